#!/usr/bin/env bash
# Builds the grade book in every configuration and runs every test:
# the debug build with warnings as errors, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset dev
cmake --workflow --preset asan
