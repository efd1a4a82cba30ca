#!/usr/bin/env bash
# Times the grade book's commands as whole processes on generated files of
# 10^3 .. 10^6 students, side by side in one run with hyperfine, against awk
# printing the same three fields (listing) and sort ordering by score
# (ranking); prints the ratios, the cost per student of every command at
# 10^3 and 10^6, and the peak memory beside the size of a.txt (both in MiB).
# With BENCH=1 it then runs the benchmarks of the speed tricks one by one
# (build/release/gradebook_bench, Google Benchmark, medians of 5); with
# BENCH=only it runs just those.
#
#   bench/run.sh            (builds the release preset first)
#   SIZES="1000 100000" RUNS=5 bench/run.sh
#   BENCH=only bench/run.sh
# Needs hyperfine and GNU time (Debian packages hyperfine and time), and for
# the benchmarks libbenchmark-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=${SIZES:-"1000 10000 100000 1000000"}
runs=${RUNS:-10}
bench=${BENCH:-}
# What is missing is named, with its Debian package, before anything runs.
missing=()
command -v hyperfine >/dev/null 2>&1 || missing+=("hyperfine (package hyperfine)")
[[ -x /usr/bin/time ]] || missing+=("/usr/bin/time, GNU time (package time)")
command -v cmake >/dev/null 2>&1 || missing+=("cmake (package cmake)")
if ((${#missing[@]})); then
  printf 'bench/run.sh: missing %s\n' "${missing[@]}" >&2
  echo "bench/run.sh: tests/setup.sh installs them (or as root: apt-get install -y hyperfine time)" >&2
  exit 1
fi
cmake --preset release >/dev/null && cmake --build --preset release -j4 >/dev/null

# The benchmarks of the speed tricks, each beside the plain way it stands in for.
tricks() {
  if [[ ! -x build/release/gradebook_bench ]]; then
    echo "bench/run.sh: no build/release/gradebook_bench (needs libbenchmark-dev)" >&2
    exit 1
  fi
  build/release/gradebook_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_display_aggregates_only=true 2>/dev/null | grep -E '^Benchmark|_median'
}
if [[ $bench == only ]]; then
  tricks
  exit 0
fi
exe=$PWD/build/release/student_zado
gen=$PWD/build/release/make_grades
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source bench/answers.sh
commands=(start list bands lookup change entry rank)

printf '%-8s %-7s %10s %14s %14s %8s %8s\n' size command median_ms ns_per_student above_start_ns peak_MiB file_MiB
for n in $sizes; do
  dir=$work/$n
  mkdir -p "$dir"
  "$gen" "$n" >"$dir/orig.txt"
  cp "$dir/orig.txt" "$dir/a.txt"
  last=$(tail -n 1 "$dir/orig.txt" | awk '{print $1}')
  file_mb=$(awk -v b="$(stat -c %s "$dir/orig.txt")" 'BEGIN{printf "%.1f", b/1048576}')
  args=()
  for c in "${commands[@]}"; do
    printf "${answers[$c]//LAST/$last}" >"$dir/in.$c"
    args+=(-n "$c" "$exe < in.$c")
  done
  (cd "$dir" && hyperfine --shell=bash --warmup 1 --runs "$runs" \
      --prepare "cp orig.txt a.txt" --export-csv "$dir/own.csv" "${args[@]}" \
      -n awk "awk '{print \$1 \"\t\" \$2 \"\t\" \$3}' a.txt" \
      -n sort "env LC_ALL=C sort -k3,3nr -s a.txt" >/dev/null 2>&1)
  start=$(awk -F, '$1=="start"{print $4*1000}' "$dir/own.csv")
  for c in "${commands[@]}"; do
    median=$(awk -F, -v c="$c" '$1==c{print $4*1000}' "$dir/own.csv")
    peak=$( (cd "$dir" && cp orig.txt a.txt && /usr/bin/time -v "$exe" <"in.$c" 2>&1 >/dev/null) |
      awk -F: '/Maximum resident/{printf "%.1f", $2/1024}')
    awk -v n="$n" -v c="$c" -v m="$median" -v s="$start" -v p="$peak" -v f="$file_mb" \
      'BEGIN{printf "%-8s %-7s %10.2f %14.1f %14.1f %8s %8s\n", n, c, m, m*1e6/n, (m-s)*1e6/n, p, f}'
  done
  awk -F, -v n="$n" '
    {t[$1]=$4}
    END{printf "%-8s ratios   list/awk %.2f   rank/sort %.2f   (awk %.1f ms, sort %.1f ms)\n",
        n, t["list"]/t["awk"], t["rank"]/t["sort"], t["awk"]*1000, t["sort"]*1000}' "$dir/own.csv"
done
if [[ -n $bench ]]; then
  tricks
fi
