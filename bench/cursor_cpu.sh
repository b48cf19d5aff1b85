#!/usr/bin/env bash
# Host CPU of cursor moves: each move waits for the display's retrace, which
# the program polls on the input status port. Runs 500 Right presses headless
# and prints the CPU time as a percentage of one core over the run's wall
# time, with a run of no moves (start-up and the first render) for comparison.
#
#   bench/cursor_cpu.sh [BINARY] [MOVES]
set -euo pipefail

bin=$(realpath "${1:-build/vorlenta}")
moves=${2:-500}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

keys=""
for ((i = 0; i < moves; ++i)); do keys+="Right "; done

TIMEFORMAT='%R %U %S'
measure() {  # prints wall, user and system seconds of one run
  { time "$bin" --display none --keys "$1 Esc" >/dev/null 2>&1; } 2>&1
}
read -r wall user sys < <(measure "$keys")
read -r wall0 user0 sys0 < <(measure "")
awk -v n="$moves" -v w="$wall" -v u="$user" -v s="$sys" -v w0="$wall0" -v u0="$user0" -v s0="$sys0" 'BEGIN {
  printf "%d cursor moves: %.2f s wall, %.2f s CPU: %.1f %% of one core\n", n, w, u + s, 100 * (u + s) / w
  printf "no moves:         %.2f s wall, %.2f s CPU\n", w0, u0 + s0
  if (w > w0) printf "the moves alone:  %.1f %% of one core\n", 100 * (u + s - u0 - s0) / (w - w0)
}'
