#!/usr/bin/env bash
# Host CPU time of a program that sits waiting for a key, as a percentage of
# one core, and how often the PC's thread (vorlenta-pc) wakes meanwhile: its
# sleeping calls (futex, nanosleep, poll) counted by strace, a second.
#
#   bench/idle_cpu.sh [BINARY] [SECONDS] [OPTIONS]
#   VORLENTA_FAULT=echo bench/idle_cpu.sh build/tests/fault_probe 5
#   bench/idle_cpu.sh build/vorlenta 10 "--keys 'r Space'"   # over a picture
#       the terminal front-end on a pseudo-terminal (script(1))
#   bench/idle_cpu.sh --window [BINARY] [SECONDS] [KEYS]
#       the window front-end under Xvfb (1280 x 800, no window manager), after
#       xdotool typed KEYS (e.g. "r" for a rendered view; none: the
#       information screen); 20 seconds unless told
set -euo pipefail

window=false
if [[ ${1:-} == --window ]]; then
  window=true
  shift
fi
bin=$(realpath "${1:-build/vorlenta}")
if $window; then seconds=${2:-20}; else seconds=${2:-5}; fi
options=${3:-}  # the window: keys to type
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

program_pid=
if $window; then
  exec 4> >(cat >display)
  Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [[ -s display ]] && break; sleep 0.1; done
  export DISPLAY=:$(head -n1 display)
  "$bin" --display window >/dev/null 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
  for _ in $(seq 100); do
    window_id=$(xdotool search --class vorlenta 2>/dev/null | head -n1 || true)
    [[ -n $window_id ]] && break
    sleep 0.1
  done
  if [[ -z ${window_id:-} ]]; then
    echo "idle_cpu: no window appeared" >&2
    exit 1
  fi
  sleep 1
  if [[ -n $options ]]; then
    xdotool windowfocus --sync "$window_id"
    # shellcheck disable=SC2086
    xdotool key --delay 200 $options
  fi
else
  # A keyboard that types nothing: a pipe held open that nobody writes.
  mkfifo keys
  exec 3<>keys
  script -qfc "$(printf '%q' "$bin") --display terminal $options" /dev/null <keys >/dev/null 2>&1 &
  script_pid=$!
  pids+=("$script_pid")
  # The program is the child of the shell that script(1) starts.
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
    exit 1
  fi
fi

ticks() { awk '{ print $14 + $15 }' "/proc/$program_pid/stat"; }
sleep 3  # past the start-up and a render the options ask for
start=$(ticks)
sleep "$seconds"
end=$(ticks)
hz=$(getconf CLK_TCK)

what="idle host CPU"
$window && what="idle host CPU, window${options:+ after '$options'}"
awk -v t=$((end - start)) -v hz="$hz" -v s="$seconds" -v what="$what" \
  'BEGIN { printf "%s: %.2f %% of one core over %d s\n", what, 100 * t / hz / s, s }'

pc_thread=
for task in /proc/$program_pid/task/*; do
  [[ $(cat "$task/comm" 2>/dev/null) == vorlenta-pc ]] && pc_thread=${task##*/}
done
if [[ -n $pc_thread ]] && command -v strace >/dev/null; then
  timeout "$seconds" strace -qq -p "$pc_thread" -o "$work/trace" \
    -e trace=futex,nanosleep,clock_nanosleep,poll,ppoll,select,pselect6,epoll_wait 2>/dev/null || true
  calls=$(grep -c . "$work/trace" 2>/dev/null || true)
  awk -v n="${calls:-0}" -v s="$seconds" 'BEGIN { printf "PC thread wake-ups: %.1f a second\n", n / s }'
fi
