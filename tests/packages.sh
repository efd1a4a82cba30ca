#!/usr/bin/env bash
# Checks what the release and windows presets ship: cmake --install puts a
# grade book that runs in bin/; the .deb holds the same under /usr, with its
# dependencies; the Windows .zip holds student_zado.exe, an x86-64 executable
# that needs no DLL beyond those every Windows has (kernel32 and msvcrt) and
# carries its version information. Each holds the guide for teachers,
# 使用说明.txt: as kept in doc/ (UTF-8, LF) from cmake --install and in the
# .deb under /usr/share/doc/student-zado/; in the .zip beside the program,
# with a UTF-8 byte-order mark and CR LF line ends, for Notepad.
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

guide=doc/使用说明.txt
# The guide at `$1` is the kept one, byte for byte.
plain_guide() {
  [[ -f $1 ]] || fail "no guide $1"
  cmp -s "$1" "$guide" || fail "$1 is not $guide as kept (UTF-8, LF)"
}

cmake --install build/release --prefix "$tmp/installed" >/dev/null
[[ -x $tmp/installed/bin/student_zado ]] || fail "cmake --install left no bin/student_zado"
runs "$tmp/installed/bin/student_zado"
plain_guide "$tmp/installed/share/doc/student-zado/使用说明.txt"
echo "packages.sh: cmake --install: bin/student_zado runs, share/doc/student-zado/使用说明.txt"

deb=(build/release/packages/student-zado_*_amd64.deb)
[[ -f ${deb[0]} ]] || fail "no .deb in build/release/packages"
dpkg-deb -x "${deb[0]}" "$tmp/deb"
runs "$tmp/deb/usr/bin/student_zado"
[[ $(dpkg-deb -f "${deb[0]}" Package) == student-zado ]] || fail ".deb has the wrong name"
[[ -n $(dpkg-deb -f "${deb[0]}" Depends) ]] || fail ".deb has no dependencies"
plain_guide "$tmp/deb/usr/share/doc/student-zado/使用说明.txt"
echo "packages.sh: ${deb[0]}: /usr/bin/student_zado runs, /usr/share/doc/student-zado/使用说明.txt"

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
grep -q '^ *[0-9]* \.rsrc' < <(x86_64-w64-mingw32-objdump -h "${exe[0]}") ||
  fail "student_zado.exe has no resources (its version information)"
echo "packages.sh: ${zip[0]}: student_zado.exe needs only $dlls"

# The guide for Notepad: the byte-order mark, then the kept text with CR LF.
zguide="$(dirname "${exe[0]}")/使用说明.txt"
[[ -f $zguide ]] || fail ".zip holds no 使用说明.txt beside student_zado.exe"
{ printf '\357\273\277'; sed 's/$/\r/' "$guide"; } >"$tmp/expected_guide"
cmp -s "$zguide" "$tmp/expected_guide" ||
  fail "the .zip's 使用说明.txt is not the guide with a byte-order mark and CR LF line ends"
# Its name is marked as UTF-8 in the .zip's directory (bit 11 of the flags of
# its central header, byte 9), so that Windows shows it right.
utf8_name=
while IFS=: read -r at _; do
  len=$(od -An -j $((at + 28)) -N2 -tu2 "${zip[0]}" | tr -d ' ')
  name=$(dd if="${zip[0]}" bs=1 skip=$((at + 46)) count="$len" 2>/dev/null)
  if [[ $name == */使用说明.txt ]]; then
    flags=$(od -An -j $((at + 9)) -N1 -tu1 "${zip[0]}" | tr -d ' ')
    ((flags & 8)) && utf8_name=yes
  fi
done < <(LC_ALL=C grep -obUaP 'PK\x01\x02' "${zip[0]}")
[[ -n $utf8_name ]] || fail "the .zip does not mark the name 使用说明.txt as UTF-8"
echo "packages.sh: ${zip[0]}: 使用说明.txt beside it, with a byte-order mark and CR LF"
