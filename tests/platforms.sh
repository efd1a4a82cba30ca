#!/bin/sh
# Sets up, or takes down, the consoles the dialogue tests run the grade book
# at besides the UTF-8 one:
#   DIR/locale/zh_CN.GBK  a GBK locale, made without root, for LOCPATH=DIR/locale
#   DIR/prefix            a fresh wine prefix with code page 936, whose server
#                         (wineserver -p900) stays up until "down"; what
#                         wine said while making it is in DIR/prefix.log
# Usage: platforms.sh up DIR [CONSOLES] | platforms.sh wine DIR | platforms.sh down DIR
# CONSOLES lists the consoles wanted, e.g. "utf8,gbk"; the wine prefix is
# made only when it names wine (the default names all). "wine" makes only the
# prefix, in a DIR that "up" made (ctest does so, to leave the wine runs out
# of a run on their own).
# What cannot be made here (no localedef, no wine) is left out and the tests
# that need it say so.
set -u
what=$1
dir=$2
consoles=${3:-utf8,gbk,wine}

case $what in
up)
  # A prefix left by a run that was cut short goes with its server.
  sh "$0" down "$dir"
  mkdir -p "$dir/locale" || exit 1
  # localedef warns about some GBK characters and then exits 1 with a usable locale.
  localedef -i zh_CN -f GBK "$dir/locale/zh_CN.GBK" 2>/dev/null
  if [ ! -e "$dir/locale/zh_CN.GBK/LC_CTYPE" ]; then
    echo "platforms.sh: no GBK locale (localedef of the locales package)" >&2
  fi
  case ",$consoles," in
  *,wine,*) exec sh "$0" wine "$dir" ;;
  esac
  ;;
wine)
  if ! command -v wine >/dev/null 2>&1; then
    echo "platforms.sh: no wine" >&2
    exit 0
  fi
  export WINEPREFIX="$dir/prefix" WINEDEBUG=-all LOCPATH="$dir/locale" LANG=zh_CN.GBK LC_ALL=zh_CN.GBK
  if [ -e "$dir/prefix.ready" ]; then
    # Made already (ctest --repeat runs this setup again): the server is
    # started again only if it has ended; one that runs makes this fail.
    wineserver -p900 </dev/null >/dev/null 2>&1
    exit 0
  fi
  mkdir -p "$WINEPREFIX"
  # Started first, so the server that makes the prefix is the one that stays:
  # up to a quarter of an hour after its last program ends, so that each run
  # of the grade book needs no server of its own, and none is left for long
  # when "down" is never reached. (With a minute, the server ended during a
  # full test run's long stretches without wine, and twice a run of the grade
  # book under wine exited 1 at once, printing nothing.)
  # What wine says goes to prefix.log, and to the test's output on a failure.
  log=$dir/prefix.log
  failed() {
    echo "platforms.sh: $1 failed:" >&2
    cat "$log" >&2
    exit 1
  }
  wineserver -p900 </dev/null >"$log" 2>&1 || failed "wineserver -p900"
  wineboot -i </dev/null >>"$log" 2>&1 || failed "wineboot -i"
  # A crash must end the program, not print the debugger's registers.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /d '' /f </dev/null >>"$log" 2>&1 || failed "wine reg add"
  touch "$dir/prefix.ready"
  ;;
down)
  if [ -d "$dir/prefix" ] && command -v wineserver >/dev/null 2>&1; then
    WINEPREFIX="$dir/prefix" wineserver -k 2>/dev/null
    WINEPREFIX="$dir/prefix" wineserver -w 2>/dev/null
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 up DIR [CONSOLES] | wine DIR | down DIR" >&2
  exit 2
  ;;
esac
