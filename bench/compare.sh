#!/usr/bin/env bash
# Times two builds of the grade book side by side in one run: each command of
# bench/run.sh on one generated file, the old executable's runs and then the
# new one's in one hyperfine call per command, so that the two are measured
# moments apart on the same file. Prints each command's medians and the ratio
# new/old; on a busy machine, run it twice and trust what both runs agree on.
#
#   bench/compare.sh OLD_EXE [NEW_EXE]     (NEW_EXE: this tree's release build)
#   SIZE=100000 RUNS=20 bench/compare.sh /path/to/old/student_zado
# Needs hyperfine (Debian package hyperfine).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v hyperfine >/dev/null 2>&1; then
  echo "bench/compare.sh: missing hyperfine (package hyperfine; tests/setup.sh installs it)" >&2
  exit 1
fi
old=$(realpath "$1")
if [[ $# -ge 2 ]]; then
  new=$(realpath "$2")
else
  cmake --preset release >/dev/null && cmake --build --preset release -j4 >/dev/null
  new=$PWD/build/release/student_zado
fi
size=${SIZE:-1000000}
runs=${RUNS:-10}
gen=${GEN:-$PWD/build/release/make_grades}
[[ -x $gen ]] || { cmake --preset release >/dev/null && cmake --build --preset release -j4 --target make_grades >/dev/null; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source bench/answers.sh
commands=(list bands lookup change entry rank)

"$gen" "$size" >"$work/orig.txt"
last=$(tail -n 1 "$work/orig.txt" | awk '{print $1}')
printf '%-8s %12s %12s %9s\n' command old_ms new_ms new/old
for c in "${commands[@]}"; do
  printf "${answers[$c]//LAST/$last}" >"$work/in.$c"
  (cd "$work" && hyperfine --shell=bash --warmup 1 --runs "$runs" --prepare "cp orig.txt a.txt" \
    --export-csv "$work/$c.csv" -n old "$old < in.$c" -n new "$new < in.$c" >/dev/null 2>&1)
  awk -F, -v c="$c" '$1=="old"{o=$4*1000} $1=="new"{n=$4*1000}
    END{printf "%-8s %12.1f %12.1f %9.2f\n", c, o, n, n/o}' "$work/$c.csv"
done
