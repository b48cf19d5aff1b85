#!/bin/sh
# Installs the Debian (12 or later) packages the project needs that are not
# installed yet: with no argument what building and running the viewer needs
# (./run), with --tests the test tools as well (./test, CI), with --web the
# WebAssembly build's tools (tools/web.sh, CI).
#
# A package in any installed state counts (held, triggers pending). While
# another package manager holds apt's or dpkg's lock, it waits up to
# VORLENTA_APT_LOCK_WAIT seconds (default 600). Without root or sudo it names
# the packages and the command to install them, and stops.
set -eu

# What building and running the viewer needs.
viewer_packages="
  build-essential cmake ninja-build pkg-config
  libpng-dev zlib1g-dev libsdl2-dev libchafa-dev libsixel-dev
  console-data libboost-dev
"
# What the tests, the benchmarks and the package checks add.
test_packages="
  libgtest-dev libgmock-dev libbenchmark-dev
  tmux xvfb xdotool x11-utils imagemagick openbox
  clang libclang-rt-14-dev man-db ffmpeg appstream lintian strace
  chromium iproute2 nodejs
"

# The WebAssembly build: the compiler, node for its tests, GoogleTest's sources.
web_packages="
  emscripten nodejs googletest
"

me="install-debian-packages"
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
# shellcheck source=tools/apt-steps.sh
. "$here/apt-steps.sh"
packages=$viewer_packages
case "${1:-}" in
  "") ;;
  --tests) packages="$viewer_packages $test_packages" ;;
  --web) packages="$viewer_packages $web_packages" ;;
  *)
    echo "usage: $0 [--tests | --web]" >&2
    exit 2
    ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
  # shellcheck disable=SC2086
  echo "$me: not a Debian system; the project needs the equivalents of:" $packages >&2
  exit 0
fi

missing=""
for p in $packages; do
  installed "$p" || missing="$missing $p"
done
missing=${missing# }
# The browser tests' npm: Debian's, unless the installed Node.js brings its
# own (Debian's npm would conflict with that one).
if [ "${1:-}" = --tests ] && ! dpkg-query -S /usr/bin/npm >/dev/null 2>&1; then
  missing="${missing:+$missing }npm"
fi
[ -z "$missing" ] && exit 0

as_root "$missing" "apt-get update && apt-get install --no-install-recommends $missing"

echo "$me: installing $missing" >&2
apt_get update -q
# shellcheck disable=SC2086
apt_get install -y -q --no-install-recommends $missing
