#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each: first every input kept
# under fuzz/regressions/<target>/ once, then fuzzing for FUZZ_SECONDS
# (default 60) from seeds made of the dialogue cases. A crash is saved under
# fuzz/regressions/<target>/ (keep it there once it is fixed) and fails the run.
# Paths are absolute: the session fuzzer works in a scratch directory.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j4

seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
mkdir -p "$seeds/read_grades" "$seeds/dialogue"
for case in tests/dialogue/*/; do
  name=$(basename "$case")
  if [[ -f $case/before.txt ]]; then
    cp "$case/before.txt" "$seeds/read_grades/$name"
    { cat "$case/before.txt"; printf '=====\n'; cat "$case/input"; } >"$seeds/dialogue/$name"
  else
    cp "$case/input" "$seeds/dialogue/$name"
  fi
done

for target in read_grades dialogue; do
  exe=build/fuzz/fuzz/${target}_fuzz
  kept=$PWD/fuzz/regressions/$target
  mkdir -p "$kept"
  shopt -s nullglob
  regressions=("$kept"/*)
  shopt -u nullglob
  if ((${#regressions[@]})); then
    echo "== $target: replaying ${#regressions[@]} kept inputs"
    "$exe" "${regressions[@]}" 2>&1 | tail -n 1
  fi
  echo "== $target: fuzzing for $seconds s"
  "$exe" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$kept/" "$seeds/$target" "$kept" 2>"$seeds/$target.log" ||
    { tail -n 60 "$seeds/$target.log"; exit 1; }
  grep -E '^(Done|stat::number_of_executed_units)' "$seeds/$target.log"
done
