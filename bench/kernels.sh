#!/bin/sh
# The row kernels on one thread, in one run: the x87 build's (BUILD, default
# build/: the x87 loop, the certified kernel in AVX2 and in portable code) and
# then the software 80-bit type's (build-soft-bench/, -DVORLENTA_SOFT_EXTENDED=ON:
# its loop, and the certified kernels in front of it, the portable one as on
# aarch64). Medians of REPS runs (default 3).
#   bench/kernels.sh [BUILD] [REPS]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
native=${1:-$root/build}
reps=${2:-3}
soft="$root/build-soft-bench"
cmake -S "$root" -B "$soft" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLENTA_SOFT_EXTENDED=ON \
  -DVORLENTA_TESTS=OFF >/dev/null
cmake --build "$native" --target render_bench
cmake --build "$soft" --target render_bench
for build in "$native" "$soft"; do
  echo "== $build"
  "$build/bench/render_bench" --benchmark_filter='^kernel/' --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true | sed -n '/^view, one thread/,/^$/p'
done
