#!/usr/bin/env bash
# Builds the grade book in every configuration and runs every test:
# the Windows executable first (the dialogue tests run it under wine), the
# debug build with warnings as errors, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and then the packages.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset windows
cmake --workflow --preset dev
cmake --workflow --preset asan
cmake --workflow --preset release
tests/packages.sh
