#!/usr/bin/env bash
# Installs what is missing (tests/setup.sh), then builds the grade book in
# every configuration and runs every test: the Windows executable first (the
# dialogue tests run it under wine), the debug build with warnings as errors,
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, the
# end-to-end tests under valgrind's memcheck, the fuzz targets for about a
# minute each, the packages, and a smoke run of the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

tests/setup.sh
cmake --workflow --preset windows
cmake --workflow --preset dev
cmake --workflow --preset asan
tests/valgrind.sh
fuzz/run.sh
cmake --workflow --preset release
tests/packages.sh

# The benchmark's generator and one command on its file of 1000 students
# (a smoke run, not a measurement; bench/run.sh measures).
smoke=$(mktemp -d)
trap 'rm -rf "$smoke"' EXIT
build/dev/make_grades 1000 >"$smoke/a.txt"
places=$(cd "$smoke" && printf '6\n2\n' | "$OLDPWD/build/dev/student_zado" | grep -c '名:')
[ "$places" -eq 1000 ] || { echo "bench smoke run: $places places, not 1000" >&2; exit 1; }
echo "bench smoke run: 1000 students ranked"

# The benchmark program, each benchmark once for a moment (a smoke run, not a
# measurement; BENCH=1 bench/run.sh measures).
build/dev/gradebook_bench --benchmark_min_time=0.001 >/dev/null
echo "bench smoke run: gradebook_bench ran every benchmark"
