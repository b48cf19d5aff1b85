#!/bin/sh
# Makes the Debian package from the build and has lintian check it as
# Debian's archive would, pedantic: no error and no warning (infos are named
# in the log).
#
# Usage: tests/package_test.sh CPACK BUILD_DIR
set -eu
cpack=$1
build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT INT TERM

fail() {
  echo "package_test: $*" >&2
  exit 1
}

command -v lintian >/dev/null || fail "lintian is missing (Debian package lintian)"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$out"/*.deb)
report=$(lintian -E -I --pedantic "$deb" 2>&1 | grep -v '^running with root privileges') || true
printf '%s\n' "$report"
if printf '%s\n' "$report" | grep -q '^[EW]: '; then
  fail "lintian has errors or warnings for $(basename "$deb")"
fi
echo "package_test: no lintian error or warning"
