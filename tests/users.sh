#!/bin/sh
# Makes the users and the group that users_test runs the grade book as, where
# they are missing: zado_a and zado_b, two teachers of the group zado_class,
# and zado_c, who is in no group of theirs. Needs root (useradd and groupadd,
# Debian package passwd); without root it says so and fails.
set -eu
if [ "$(id -u)" -ne 0 ]; then
  echo "users.sh: needs root to make the test users" >&2
  exit 1
fi
getent group zado_class >/dev/null || groupadd zado_class
for user in zado_a zado_b; do
  id -u "$user" >/dev/null 2>&1 ||
    useradd --no-create-home --shell /usr/sbin/nologin --groups zado_class "$user"
done
id -u zado_c >/dev/null 2>&1 || useradd --no-create-home --shell /usr/sbin/nologin zado_c
