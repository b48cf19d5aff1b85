#!/bin/sh
# The aarch64 build and its tests: cross-compiled in build-arm64/ with
# cmake/aarch64-linux-gnu.cmake (what it needs from tools/install-arm64-packages.sh),
# then the unit tests and the headless end-to-end tests under qemu-user, which
# ctest puts in front of every test. Left to the native suite: the browser,
# terminal and window end-to-end tests (they drive Chromium, tmux and Xvfb around the same program,
# and this build has no window), and the slowest comparisons under emulation,
# each 3 to 7 minutes there and checked natively in the same arithmetic: the
# portable kernel's bound step by step (IEEE double and the 80-bit type's
# results are the same on every target), the renderer against the plain loop
# and the cursor's two end-to-end renders (the E2eDigest dumps hold the x87
# build's pixels), the reference views through the kernel (E2eDigest has them),
# the cycle check's tests (they count cycles the AVX2 kernel finds; the
# portable one has no check), the terminal's picture scaling and the movies
# (host code, not the program's arithmetic). Also left out for now: the
# flight's precision limit, worked out in the host's long double, which is not
# 80-bit there.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-arm64"
"$root/tools/install-arm64-packages.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLENTA_BENCH=OFF \
  --toolchain "$root/cmake/aarch64-linux-gnu.cmake" >/dev/null
cmake --build "$build"
left_out='^(e2e\.(Terminal|Window)|install\.|web\.)'
left_out="$left_out|BoundHoldsAtEveryStep|OnTheReferenceViews|RenderColours\.MatchThePlainLoopPixelForPixel"
left_out="$left_out|E2eExplore\.(ShownCursorLeavesItsMarksInTheDump|ApplyingTheFrameRendersItAsTheNextView)"
left_out="$left_out|^CycleCheck|^TerminalPainter\.|^e2e\.Movie\."
left_out="$left_out|^FlightLimits\."
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 600 -E "$left_out"
