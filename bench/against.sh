#!/usr/bin/env bash
# Times the grade book against the tools a user would otherwise reach for,
# whole processes, each pair side by side in one hyperfine run (medians of
# interleaved runs, every output to /dev/null, C.UTF-8, warm cache), an older
# build beside this one in the same runs:
#
#   small   a class of 50: start, menu and quit against a small C program that
#           prints the same menu and reads its input to the end; a listing
#           against awk printing the same lines
#   big     10^6 students (numbers 2025xxxx, names of 2-8 letters, scores
#           around 75): lookup of a number nobody has against grep -m1, a
#           listing against awk printing three fields, the ranking against
#           LC_ALL=C sort -k3,3nr -s; and the peak memory of the ranking
#           (/usr/bin/time -v) against the file's size
#   windows the Windows build under wine, one wine server kept running: 100
#           round trips through the menu (a listing of 50 and a return)
#           piped, beyond one; and in wine's real console in tmux, 20 invalid
#           options typed ahead and a listing, beyond the listing alone
#
#   bench/against.sh OLD_EXE [OLD_EXE.exe]      (this tree's release and windows builds)
#   WHAT="small big" RUNS=30 bench/against.sh /work/base/build/release/student_zado
# Needs hyperfine, GNU time, gcc, awk, grep, sort; for windows wine and tmux.
set -euo pipefail
cd "$(dirname "$0")/.."
old=$(realpath "$1")
old_exe=${2:+$(realpath "$2")}
new=$PWD/build/release/student_zado
new_exe=$PWD/build/windows/student_zado.exe
what=${WHAT:-"small big windows"}
runs=${RUNS:-20}
work=$(mktemp -d)
# The wine server kept running below is ended too when the script stops early
# (a server left with its prefix removed would run on for ever).
trap 'if [[ -d $work/windows/prefix ]]; then WINEPREFIX=$work/windows/prefix wineserver -k 2>/dev/null; fi; rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

# A file of `n` students as the issue describes them.
students() {
  awk -v n="$1" 'BEGIN{srand(18); for (k = 0; k < n; k++) {
    name = ""; len = 2 + int(rand() * 7)
    for (c = 0; c < len; c++) name = name sprintf("%c", 97 + int(rand() * 26))
    printf "2025%04d  %s  %.1f\n", int(rand() * 10000), name, 60 + rand() * 30 }}'
}

# Medians in ms of a hyperfine CSV, by command name.
medians() { awk -F, 'NR>1{printf "%-14s %9.2f ms\n", $1, $4*1000}' "$1"; }
ratio() { awk -F, -v a="$2" -v b="$3" '$1==a{x=$4} $1==b{y=$4} END{printf "%s / %s = %.2f\n", a, b, x/y}' "$1"; }

if [[ $what == *small* ]]; then
  d=$work/small && mkdir -p "$d" && cd "$d"
  students 50 >a.txt
  printf '7\n' >in.quit
  printf '2\n2\n' >in.list
  printf '7\n' | "$new" >menu.bytes
  { echo '#include <stdio.h>'
    echo 'static const unsigned char menu[] = {'
    od -An -tx1 -v menu.bytes | sed 's/ *\([0-9a-f][0-9a-f]\)/0x\1,/g'
    echo '};'
    echo 'int main(void) { char b[4096]; fwrite(menu, 1, sizeof menu, stdout); fflush(stdout);'
    echo '  while (fread(b, 1, sizeof b, stdin) > 0) {} return 0; }'; } >menu.c
  gcc -O2 -o menu menu.c
  hyperfine --shell=bash --warmup 5 --runs "$((runs * 5))" --export-csv quit.csv \
    -n old "$old <in.quit" -n new "$new <in.quit" -n c "./menu <in.quit" >/dev/null
  list_awk='awk '"'"'{printf "\t\t\t%s\t%s\t%s\n", $1, $2, $3}'"'"' a.txt'
  hyperfine --shell=bash --warmup 5 --runs "$((runs * 5))" --export-csv list.csv \
    -n old "$old <in.list" -n new "$new <in.list" -n awk "$list_awk" >/dev/null
  echo "== a class of 50: start, menu and quit"; medians quit.csv; ratio quit.csv old c; ratio quit.csv new c
  echo "== a class of 50: list"; medians list.csv; ratio list.csv old awk; ratio list.csv new awk
  cd - >/dev/null
fi

if [[ $what == *big* ]]; then
  d=$work/big && mkdir -p "$d" && cd "$d"
  students 1000000 >a.txt
  printf '4\n1\n19990000\n2\n' >in.lookup
  printf '2\n2\n' >in.list
  printf '6\n2\n' >in.rank
  hyperfine --shell=bash --warmup 1 --runs "$runs" --export-csv lookup.csv \
    -n old "$old <in.lookup" -n new "$new <in.lookup" -i -n grep "grep -m1 '^19990000 ' a.txt" >/dev/null
  hyperfine --shell=bash --warmup 1 --runs "$runs" --export-csv list.csv \
    -n old "$old <in.list" -n new "$new <in.list" -n awk "awk '{print \$1, \$2, \$3}' a.txt" >/dev/null
  hyperfine --shell=bash --warmup 1 --runs "$runs" --export-csv rank.csv \
    -n old "$old <in.rank" -n new "$new <in.rank" -n sort "LC_ALL=C sort -k3,3nr -s a.txt" >/dev/null
  echo "== 10^6: lookup of a number nobody has"; medians lookup.csv; ratio lookup.csv old grep; ratio lookup.csv new grep
  echo "== 10^6: list"; medians list.csv; ratio list.csv old awk; ratio list.csv new awk
  echo "== 10^6: rank"; medians rank.csv; ratio rank.csv old sort; ratio rank.csv new sort
  size=$(stat -c %s a.txt)
  for exe in old new; do
    bin=$old; [[ $exe == new ]] && bin=$new
    /usr/bin/time -v "$bin" <in.rank 2>&1 >/dev/null | awk -F: -v s="$size" -v e="$exe" \
      '/Maximum resident/{printf "peak of the ranking, %s: %.1f MiB, %.2f x the file (%.1f MiB)\n", e, $2/1024, $2*1024/s, s/1048576}'
  done
  cd - >/dev/null
fi

if [[ $what == *windows* && -n $old_exe ]]; then
  d=$work/windows && mkdir -p "$d" && cd "$d"
  students 50 | sed 's/$/\r/' >a.txt
  export WINEPREFIX=$d/prefix WINEDEBUG=-all
  wineboot -i >/dev/null 2>&1
  wineserver -w
  wineserver -p  # kept running until the end
  printf '2\n1\n7\n' >in.one
  { for _ in $(seq 100); do printf '2\n1\n'; done; printf '7\n'; } >in.hundred
  hyperfine --shell=bash --warmup 1 --runs 5 --export-csv wine.csv \
    -n old-1 "wine $old_exe <in.one" -n old-100 "wine $old_exe <in.hundred" \
    -n new-1 "wine $new_exe <in.one" -n new-100 "wine $new_exe <in.hundred" >/dev/null
  echo "== Windows build under wine, piped: 100 round trips beyond one"; medians wine.csv
  awk -F, '{t[$1]=$4} END{printf "old: + %.2f s   new: + %.2f s\n", t["old-100"]-t["old-1"], t["new-100"]-t["new-1"]}' wine.csv
  # The real console: tmux runs wine's console; once the menu shows, the keys
  # are typed at once (typed ahead), and the time is from then to the end of
  # the program.
  tmx="tmux -u -f /dev/null -S $d/tmux.socket"
  console_run() {  # exe keys -> seconds
    local start end
    $tmx new-session -d -s w -x 120 -y 45 -c "$d" \
      "env LC_ALL=C.UTF-8 wine cmd /c $1; $tmx wait-for -S over"
    local waited=0
    until $tmx capture-pane -p -t w 2>/dev/null | grep -q '请输入选项'; do
      sleep 0.02
      if ((++waited > 3000)); then echo "the menu never showed" >&2; exit 1; fi
    done
    start=$(date +%s.%N)
    $tmx send-keys -t w -l "$2"
    $tmx wait-for over
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f\n", b-a}'
    $tmx kill-server 2>/dev/null || true
    while $tmx has-session 2>/dev/null; do sleep 0.05; done
  }
  typed_ahead=""
  for _ in $(seq 20); do typed_ahead+=$'9\r'; done
  for exe in old new; do
    bin=$old_exe; [[ $exe == new ]] && bin=$new_exe
    for k in 1 2 3 4 5; do
      echo "$exe alone $(console_run "$bin" $'2\r2\r')"
      echo "$exe ahead $(console_run "$bin" "$typed_ahead"$'2\r2\r')"
    done
  done >console.txt
  echo "== Windows build in wine's console: 20 invalid options typed ahead and a listing, beyond the listing alone (medians of 5)"
  median() { grep "^$1 " console.txt | awk '{print $3}' | sort -n | sed -n 3p; }
  for exe in old new; do
    alone=$(median "$exe alone") ahead=$(median "$exe ahead")
    awk -v e="$exe" -v a="$alone" -v b="$ahead" 'BEGIN{printf "%s: %.2f s alone, + %.2f s\n", e, a, b-a}'
  done
  $tmx kill-server 2>/dev/null || true
  wineserver -k
  cd - >/dev/null
fi
