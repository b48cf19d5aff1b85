#!/bin/sh
# The whole suite once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (no recovery: the first report fails the test)
# in its own folder, build-san/, leaks checked everywhere (tools/lsan.supp
# names what libraries outside the project keep for the process's life).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-san"
# GCC 12 with the sanitizers warns of uninitialized members inside
# libstdc++'s <regex> that are not (the e2e tests use it): a warning there
# stays a warning even where warnings are errors.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLENTA_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -Wno-error=maybe-uninitialized" >/dev/null
cmake --build "$build"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1"
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 300
