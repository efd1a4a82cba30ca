#!/usr/bin/env bash
# Installs the Debian packages that building and testing the grade book need
# and that are missing: as root with apt-get, otherwise through sudo where
# there is one; without either it names what to install and fails. Runs
# "apt-get update" once, only when something is missing. tests/all.sh runs it
# first.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

# What each step of tests/all.sh uses:
#   cmake make g++          the builds
#   libgtest-dev            the tests (GoogleTest)
#   libbenchmark-dev        the benchmark program, built and run once as a smoke test
#   g++-mingw-w64-x86-64    the Windows executable and its .zip (and objdump for its check)
#   locales                 the GBK locale the dialogues run at (localedef's sources)
#   tmux                    terminal_test, a real terminal
#   valgrind                tests/valgrind.sh
#   clang libclang-rt-14-dev  the fuzz targets and libFuzzer's runtime
#   dpkg-dev                dpkg-shlibdeps, which gives the .deb its dependencies
#   acl                     setfacl, for users_test's files shared through an ACL
#   passwd util-linux       useradd (tests/users.sh) and setpriv, for users_test's users
#   hyperfine time          bench/run.sh and bench/compare.sh (timings, peak memory)
packages=(cmake make g++ libgtest-dev libbenchmark-dev g++-mingw-w64-x86-64 locales tmux
  valgrind clang libclang-rt-14-dev dpkg-dev acl passwd util-linux hyperfine time)
# wine and wine64 run the Windows executable's dialogues; installed with what
# they recommend, as on the machines they were tried on.
wine_packages=(wine wine64)

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup.sh: not a Debian system; the tests need: ${packages[*]} ${wine_packages[*]}" >&2
  exit 0
fi
missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}
mapfile -t missing_packages < <(missing "${packages[@]}")
mapfile -t missing_wine < <(missing "${wine_packages[@]}")
if ((${#missing_packages[@]} + ${#missing_wine[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo --preserve-env=DEBIAN_FRONTEND)
else
  echo "setup.sh: missing packages; as root, run:" >&2
  echo "  apt-get update && apt-get install -y ${missing_packages[*]} ${missing_wine[*]}" >&2
  exit 1
fi
echo "setup.sh: installing ${missing_packages[*]} ${missing_wine[*]}"
"${as_root[@]}" apt-get update
if ((${#missing_packages[@]})); then
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing_packages[@]}"
fi
if ((${#missing_wine[@]})); then
  "${as_root[@]}" apt-get install -y "${missing_wine[@]}"
fi
