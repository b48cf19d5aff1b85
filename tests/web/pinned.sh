#!/bin/sh
# Runs a browser test on the machine's last two CPUs when it has four or
# more: chromium's processes then leave the others, and the timing tests
# pinned to CPU 0 beside them, alone.
set -eu
n=$(nproc)
if [ "$n" -ge 4 ] && command -v taskset >/dev/null 2>&1; then
  exec taskset -c "$((n - 2))-$((n - 1))" "$@"
fi
exec "$@"
