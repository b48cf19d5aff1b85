#!/usr/bin/env bash
# The wait around the render, stage by stage, for the current build, each next
# to what this machine allows for the same work, measured in the same run:
# process start against a C++ binary with the same libraries minus SDL2, the
# PC's boot against mapping its memory, drawing against memcpy of the rows,
# the dump against one buffered write of its bytes; then the whole runs
# against the plain sequential loop's colours of the same view.
#
#   bench/stages.sh [BUILD_DIR] [RUNS]     (default: build, 25 runs a command)
#
# Needs hyperfine (Debian's package; installed when missing) and the build's
# bench/stages_bench (Google Benchmark). Prints medians.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-25}
bin=$build/vorlenta
for f in "$bin" "$build/bench/stages_bench" "$build/bench/start_floor" "$build/bench/plain_colours"; do
  [[ -x $f ]] || { echo "stages.sh: no $f; build first (cmake --build build)" >&2; exit 1; }
done
if ! command -v hyperfine >/dev/null; then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q hyperfine >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

deep_x=-0.743643887037151 deep_y=0.131825904205330 deep_radius=0.001
deep_keys="g 6 Enter p \"$deep_x $deep_y\" Enter o \"$deep_radius\" Enter"
run="$bin --display none --keys"

# ---- whole processes ----
hyperfine -N -w 3 -r "$runs" --style none --export-csv processes.csv \
  -n version "$bin --display none --version" \
  -n start_floor "$build/bench/start_floor" \
  -n esc "$run Esc" \
  -n r640 "$run 'r Esc'" \
  -n plain640 "$build/bench/plain_colours 639 479 -0.5 0 2" \
  -n r1280 "$run 'g 6 Enter r Esc'" \
  -n f1280 "$run 'g 6 Enter r f Esc'" >/dev/null 2>hyperfine.err || { cat hyperfine.err >&2; exit 1; }
# The deep pair takes long and shares CPUs 0 and 1 with whatever else runs,
# so its runs alternate and each gets the median of its own.
deep_runs=$(( runs < 9 ? runs : 9 ))
deep2() { taskset -c 0,1 "$bin" --display none --keys "$deep_keys r Esc" >/dev/null; }
plain_deep1() { taskset -c 0 "$build/bench/plain_colours" 1279 1023 "$deep_x" "$deep_y" "$deep_radius" >/dev/null; }
for _ in $(seq "$deep_runs"); do
  for name in deep2 plain_deep1; do
    start=$EPOCHREALTIME
    "$name"
    echo "$name $start $EPOCHREALTIME" >>deep.times
  done
done
for name in deep2 plain_deep1; do
  awk -v n="$name" '$1 == n { print $3 - $2 }' deep.times | sort -g |
    awk -v n="$name" '{ t[NR] = $1 } END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
                                          printf "%s,0,0,%.6f\n", n, m }' >>deep.csv
done

# Threads of the deep run under the two-CPU mask: the most it had at a look.
taskset -c 0,1 "$bin" --display none --keys "$deep_keys r Esc" >/dev/null &
pid=$!
threads=0
while kill -0 "$pid" 2>/dev/null; do
  n=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
  (( n > threads )) && threads=$n
  sleep 0.002
done
wait "$pid"

# ---- stages inside one process ----
"$build/bench/stages_bench" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null >stages.csv

# Milliseconds by name: hyperfine's medians (seconds) and the benchmarks' medians.
ms() {
  local name=$1
  awk -F, -v n="$name" '$1 == n { printf "%.4f", $4 * 1000; found = 1 } END { if (!found) print "nan" }' \
    processes.csv deep.csv 2>/dev/null | head -c 32
}
bm() {
  awk -F, -v n="\"$1/real_time_median\"" '
    $1 == n { t = $3; u = $5; gsub(/"/, "", u)
              f = u == "ns" ? 1e-6 : u == "us" ? 1e-3 : u == "s" ? 1e3 : 1; printf "%.4f", t * f }' stages.csv
}

version=$(ms version) start_floor=$(ms start_floor) esc=$(ms esc) r640=$(ms r640) plain640=$(ms plain640)
r1280=$(ms r1280) f1280=$(ms f1280) deep2=$(ms deep2) plain_deep1=$(ms plain_deep1)
boot=$(bm BM_Boot) boot_floor=$(bm BM_BootFloor) pixels=$(bm BM_DrawPixelByPixel) rows=$(bm BM_DrawRows)
memcpy=$(bm BM_MemcpyRows) dump=$(bm BM_Dump) write=$(bm BM_BufferedWrite) colours=$(bm BM_Colours640x480)

awk -v version="$version" -v start_floor="$start_floor" -v esc="$esc" -v r640="$r640" -v plain640="$plain640" \
  -v r1280="$r1280" -v f1280="$f1280" -v deep2="$deep2" -v plain_deep1="$plain_deep1" -v threads="$threads" \
  -v boot="$boot" -v boot_floor="$boot_floor" -v pixels="$pixels" -v rows="$rows" -v memcpy="$memcpy" \
  -v dump="$dump" -v write="$write" -v colours="$colours" -v cpus="$(nproc)" -v runs="$runs" '
function ms(t) { return t < 0.1 ? sprintf("%.3f ms", t) : t < 10 ? sprintf("%.2f ms", t) : sprintf("%.1f ms", t) }
function diff(t) { return t > 0 ? ms(t) : "lost in the noise" }
function row(stage, now, floor, what) {
  printf "| %s | %s | %s (%s) | %.1f× |\n", stage, ms(now), ms(floor), what, now / floor
}
BEGIN {
  printf "Medians on %d CPUs; whole processes %d runs each (hyperfine), stages 9 repetitions interleaved (Google Benchmark).\n\n", cpus, runs
  print "| stage | now | what this machine allows | ratio |"
  print "|---|---|---|---|"
  row("process start (`--display none --version`)", version, start_floor, "C++ binary, same libraries minus SDL2")
  row("PC boot (`Machine()`)", boot, boot_floor, "mapping its memory, zeroed by the kernel")
  printf "| program start and exit (`Esc` run less `--version`) | %s | | |\n", diff(esc - version)
  row("drawing 1280 × 1024, a row per window step", rows, memcpy, "memcpy of the rows")
  row("drawing 1280 × 1024, `PutPixel` per pixel", pixels, memcpy, "memcpy of the rows")
  row("dump `f` at 1280 × 1024", dump, write, "one buffered write of its bytes")
  printf "| dump `f` at 1280 × 1024, whole run less the run without it | %s | | |\n", diff(f1280 - r1280)
  floor640 = start_floor + boot_floor + colours + memcpy * 640 * 480 / (1280 * 1024)
  row("whole run `r Esc`, 640 × 480", r640, floor640, "sum of the parts")
  print ""
  print "| whole run | time | plain sequential loop, same view | faster |"
  print "|---|---|---|---|"
  printf "| `r Esc`, 640 × 480 | %s | %s | %.1f× |\n", ms(r640), ms(plain640), plain640 / r640
  printf "| deep view 1280 × 1024, `taskset -c 0,1` (%s threads: host, program, workers) | %s | %s (one of those CPUs) | %.2f× |\n", \
    threads, ms(deep2), ms(plain_deep1), plain_deep1 / deep2
  printf "\ndrawing a row per window step: %.3f of pixel by pixel; deep view = (%s), radius %s\n", rows / pixels, \
    "'"$deep_x, $deep_y"'", "'"$deep_radius"'"
}'
