#!/bin/sh
# The unit tests once more with the 80-bit type in software
# (-DVORLENTA_SOFT_EXTENDED=ON) in its own folder, build-soft/: the suite's
# answers must not depend on whether the x87 computes them. The renderer's
# whole-view comparisons (RenderColours, CycleCheck) compare the type with
# itself and take minutes in software; they are left to the full run
# (ctest --test-dir build-soft).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-soft"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLENTA_BENCH=OFF \
  -DVORLENTA_SOFT_EXTENDED=ON >/dev/null
cmake --build "$build"
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure --timeout 300 -E '^(e2e|RenderColours|CycleCheck)\.'
# The run-time errors of the real program, raised from the type's own flags.
ctest --test-dir "$build" --output-on-failure --timeout 300 -R '^e2e\.E2eHost\.RunTimeErrors'
