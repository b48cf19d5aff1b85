#!/bin/sh
# Installs the browser tests' npm packages (tests/web/package-lock.json:
# puppeteer-core, which drives Debian's chromium and downloads no browser),
# once for each version of the lock file.
set -eu
web="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
stamp="$web/node_modules/.vorlenta-lock"
if [ -f "$stamp" ] && cmp -s "$stamp" "$web/package-lock.json"; then
  exit 0
fi
(cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
cp "$web/package-lock.json" "$stamp"
