#!/usr/bin/env bash
# Checks what the release and windows presets ship: cmake --install puts a
# grade book that runs in bin/; the .deb holds the same under /usr, with its
# dependencies; the Windows .zip holds student_zado.exe, an x86-64 executable
# that needs no DLL beyond those every Windows has (kernel32 and msvcrt).
# Run after "cmake --workflow --preset release" and "--preset windows".
set -euo pipefail
cd "$(dirname "$0")/.."

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "packages.sh: $*" >&2
  exit 1
}

# The grade book at `$1` shows its menu and quits on option 7, with status 0.
runs() {
  mkdir -p "$tmp/run"
  local out
  out=$(cd "$tmp/run" && printf '7\n' | LC_ALL=C.UTF-8 "$1") || fail "$1 failed"
  grep -q '成绩记录薄' <<<"$out" || fail "$1 did not show the menu"
}

cmake --install build/release --prefix "$tmp/installed" >/dev/null
[[ -x $tmp/installed/bin/student_zado ]] || fail "cmake --install left no bin/student_zado"
runs "$tmp/installed/bin/student_zado"
echo "packages.sh: cmake --install: bin/student_zado runs"

deb=(build/release/packages/student-zado_*_amd64.deb)
[[ -f ${deb[0]} ]] || fail "no .deb in build/release/packages"
dpkg-deb -x "${deb[0]}" "$tmp/deb"
runs "$tmp/deb/usr/bin/student_zado"
[[ $(dpkg-deb -f "${deb[0]}" Package) == student-zado ]] || fail ".deb has the wrong name"
[[ -n $(dpkg-deb -f "${deb[0]}" Depends) ]] || fail ".deb has no dependencies"
echo "packages.sh: ${deb[0]}: /usr/bin/student_zado runs"

zip=(build/windows/packages/student-zado-*-win64.zip)
[[ -f ${zip[0]} ]] || fail "no .zip in build/windows/packages"
mkdir -p "$tmp/zip"
(cd "$tmp/zip" && cmake -E tar xf "$OLDPWD/${zip[0]}")
exe=("$tmp"/zip/*/student_zado.exe)
[[ -f ${exe[0]} ]] || fail ".zip holds no student_zado.exe"
headers=$(x86_64-w64-mingw32-objdump -p "${exe[0]}")
grep -q 'Magic.*20b' <<<"$headers" || fail "student_zado.exe is not a 64-bit executable"
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
[[ $dlls == "kernel32.dll msvcrt.dll " ]] || fail "student_zado.exe needs DLLs: $dlls"
echo "packages.sh: ${zip[0]}: student_zado.exe needs only $dlls"
