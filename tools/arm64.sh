#!/bin/sh
# The aarch64 build and its tests: cross-compiled in build-arm64/ with
# cmake/aarch64-linux-gnu.cmake (what it needs from tools/install-arm64-packages.sh),
# then the unit tests and the headless end-to-end tests under qemu-user, which
# ctest puts in front of every test. The terminal and window end-to-end tests
# are left to the native suite: they drive tmux and Xvfb around the same
# program, and that build has no window.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-arm64"
"$root/tools/install-arm64-packages.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLENTA_BENCH=OFF \
  --toolchain "$root/cmake/aarch64-linux-gnu.cmake" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 600 -E '^(e2e\.(Terminal|Window)|install\.)'
