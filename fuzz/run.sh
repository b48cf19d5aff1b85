#!/bin/sh
# Builds the fuzz targets with clang in their own folder and runs each for
# SECONDS (default 60).
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLENTA_FUZZ=ON -DVORLENTA_TESTS=OFF -DVORLENTA_BENCH=OFF >/dev/null
ninja -C "$build" fuzz_tokens fuzz_format
for target in fuzz_tokens fuzz_format; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  "$build/fuzz/$target" -max_total_time="$seconds" -max_len=160 "$corpus"
done
