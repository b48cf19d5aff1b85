#!/usr/bin/env bash
# Host CPU time of a program that sits waiting for a key, as a percentage of
# one core. The program runs with the terminal front-end on a pseudo-terminal
# (script(1)), so the host's idle wait is what is measured.
#
#   bench/idle_cpu.sh [BINARY] [SECONDS] [OPTIONS]
#   VORLENTA_FAULT=echo bench/idle_cpu.sh build/tests/fault_probe 5
#   bench/idle_cpu.sh build/vorlenta 10 "--keys 'r Space'"   # over a picture
set -euo pipefail

bin=$(realpath "${1:-build/vorlenta}")
seconds=${2:-5}
options=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$work"
# A keyboard that types nothing: a pipe held open that nobody writes.
mkfifo keys
exec 3<>keys
script -qfc "$(printf '%q' "$bin") --display terminal $options" /dev/null <keys >/dev/null 2>&1 &
script_pid=$!

# The program is the child of the shell that script(1) starts.
program_pid=
for _ in $(seq 50); do
  for shell in $(cat /proc/$script_pid/task/*/children 2>/dev/null); do
    for child in $(cat /proc/$shell/task/*/children 2>/dev/null) $shell; do
      if [[ $(readlink /proc/$child/exe 2>/dev/null) == "$bin" ]]; then program_pid=$child; fi
    done
  done
  [[ -n $program_pid ]] && break
  sleep 0.1
done
if [[ -z $program_pid ]]; then
  echo "idle_cpu: $bin did not start" >&2
  kill "$script_pid" 2>/dev/null || true
  exit 1
fi

ticks() { awk '{ print $14 + $15 }' "/proc/$program_pid/stat"; }
sleep 3  # past the start-up and a render the options ask for
start=$(ticks)
sleep "$seconds"
end=$(ticks)
hz=$(getconf CLK_TCK)
kill "$program_pid" 2>/dev/null || true
kill "$script_pid" 2>/dev/null || true
wait "$script_pid" 2>/dev/null || true

awk -v t=$((end - start)) -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "idle host CPU: %.2f %% of one core over %d s\n", 100 * t / hz / s, s }'
