#!/bin/sh
# Runs a browser test (NODE --test FILE) on the CPUs of pinned.sh, or exits 77
# (ctest: skipped), saying what is missing, where puppeteer-core or chromium
# is not there: a browser test would otherwise fail, or wait for one.
# Usage: with_browser.sh NODE ARGS...
set -eu
here=$(dirname "$0")
status=0
"$1" "$here/needs_browser.mjs" || status=$?
[ "$status" -eq 0 ] || exit "$status"
exec sh "$here/pinned.sh" "$@"
