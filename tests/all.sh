#!/usr/bin/env bash
# Builds the grade book in every configuration and runs every test:
# the debug build with warnings as errors, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the end-to-end tests under
# valgrind's memcheck, and the fuzz targets for about a minute each.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset dev
cmake --workflow --preset asan
tests/valgrind.sh
fuzz/run.sh
