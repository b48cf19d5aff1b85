#!/bin/sh
# The WebAssembly build with Debian's emscripten, into build-web/ (or $1), and
# its tests: the unit tests under node, and the page in chromium against the
# native program at $VORLENTA_NATIVE_BIN (default build/vorlenta; where it is
# missing those tests are skipped, saying so). Usage: tools/web.sh [BUILD_DIR] [--no-tests]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-web}
tools/install-debian-packages.sh --web
# Debian's emscripten finds its acorn here.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVORLENTA_HARDENING=OFF -DVORLENTA_BENCH=OFF \
  "-DVORLENTA_NATIVE_BIN=${VORLENTA_NATIVE_BIN:-$PWD/build/vorlenta}"
cmake --build "$build" -j"${VORLENTA_JOBS:-8}"
if [ "${2:-}" != "--no-tests" ]; then
  ctest --test-dir "$build" -j"${VORLENTA_JOBS:-8}" --output-on-failure --timeout 600
fi
