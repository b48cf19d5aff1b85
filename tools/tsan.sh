#!/bin/sh
# The window, terminal and recording tests once more, the programs built with
# ThreadSanitizer (clang) in their own folder, build-tsan/: the front-end's
# copy of the screen, the frames writer and the render pool share the PC with
# the program's thread. The first report ends the program with status 66, so
# the test that ran it fails.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-tsan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLENTA_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_CXX_FLAGS=-fsanitize=thread -fno-omit-frame-pointer" >/dev/null
cmake --build "$build" --target vorlenta vorlenta-window e2e_tests
# The run time leaves its SIGFPE handler by siglongjmp, which TSan cannot
# follow: it would take everything after a trap for code inside the handler.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 report_signal_unsafe=0 suppressions=$root/tools/tsan.supp"
ctest --test-dir "$build" -j"$(( $(nproc) > 8 ? 8 : $(nproc) ))" --output-on-failure --timeout 300 \
  -R '^e2e\.(WindowE2e|Terminal[A-Za-z]*E2e|E2eRecord)\.'
