#!/usr/bin/env bash
# Runs the end-to-end tests with the grade book under valgrind's memcheck:
# every dialogue case, and every bad answer at every prompt. Any memory error
# or definite leak makes the program exit with status 99, which the tests
# take as a failure. The Windows executable's runs are left out: under wine,
# memcheck would check wine. Needs the dev build (cmake --workflow --preset dev).
set -euo pipefail
cd "$(dirname "$0")/.."
export ZADO_RUN_UNDER="valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite"
build/dev/tests/dialogue_test --gtest_brief=1 --gtest_filter='-*_wine'
build/dev/tests/faults_test --gtest_brief=1 --gtest_filter='*bad_input*'
