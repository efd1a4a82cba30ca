#!/bin/sh
# Sets up, or takes down, the consoles the dialogue tests run the grade book
# at besides the UTF-8 one:
#   DIR/locale/zh_CN.GBK  a GBK locale, made without root, for LOCPATH=DIR/locale
#   DIR/prefix            a fresh wine prefix with code page 936, whose server
#                         (wineserver -p60) stays up until "down"
# Usage: platforms.sh up DIR [CONSOLES] | platforms.sh down DIR
# CONSOLES lists the consoles wanted, e.g. "utf8,gbk"; the wine prefix is
# made only when it names wine (the default names all).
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
  *,wine,*) ;;
  *) exit 0 ;;
  esac
  if ! command -v wine >/dev/null 2>&1; then
    echo "platforms.sh: no wine" >&2
    exit 0
  fi
  export WINEPREFIX="$dir/prefix" WINEDEBUG=-all LOCPATH="$dir/locale" LANG=zh_CN.GBK LC_ALL=zh_CN.GBK
  mkdir -p "$WINEPREFIX"
  # Started first, so the server that makes the prefix is the one that stays:
  # up to a minute after its last program ends, so that each run of the
  # grade book needs no server of its own, and none is left for long when
  # "down" is never reached.
  wineserver -p60 </dev/null >/dev/null 2>&1 || exit 1
  wineboot -i </dev/null >/dev/null 2>&1 || exit 1
  # A crash must end the program, not print the debugger's registers.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /d '' /f </dev/null >/dev/null 2>&1 || exit 1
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
  echo "usage: $0 up DIR | down DIR" >&2
  exit 2
  ;;
esac
