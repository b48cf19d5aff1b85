#!/usr/bin/env bash
# Random key scripts against a build of the viewer, for a fixed time: every
# command, the value prompts fed from a table of nasty numbers, long runs of
# zooms in and out, now:Esc during renders, Break. A run fails on a signal, a
# sanitizer report, run-time error 200, 205 or 207, or outliving its
# time-out; its script and output are kept in the failures folder.
#
#   tools/monkey.sh [SECONDS] [BINARY]
#   (defaults: 60 s, build-san/vorlenta; MONKEY_JOBS runs at a time, MONKEY_SEED
#   repeats a session, MONKEY_RUN_TIMEOUT seconds a run may take)
#
# A run mostly waits for the retrace, so more runs than cores still fit.
set -uo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(realpath "${2:-$root/build-san/vorlenta}")
jobs=${MONKEY_JOBS:-$(nproc)}
run_timeout=${MONKEY_RUN_TIMEOUT:-60}
seed=${MONKEY_SEED:-$(date +%s)}
failures=${MONKEY_FAILURES:-$root/build-san/monkey-failures}
[[ -x $bin ]] || { echo "monkey: no binary $bin" >&2; exit 1; }

# Typed into the value prompts: ends of the 80-bit range, just past them,
# subnormals, zero, malformed tokens, the lengths the field cannot show.
nasty=(0 -0 0.0 1 -1 2 1e4932 -1e4932 1.18973149535723176502e4932 1.2e4932 1e4933 -1e4933
  1e-4932 3.6451995318824746025e-4951 1e-4951 1e-4952 1e-2465 -1e2466 1e308 1e-308
  4.9406564584124654e-324 99999999999999999999999999999 0.000000000000000000000000001
  -0.5 0.25 1e 1e+ e5 . - + -- 1..2 0x10 1,5 nan inf -inf 12345678901234567890123456789012345
  007 +3 -1e-4951)
# Every command key, with the cursor keys in all their forms.
commands=(r t Enter q f g Backspace p m o Space Left Right Up Down Shift+Left Shift+Right
  Shift+Up Shift+Down RShift+Left Home End PgUp PgDn KpPlus KpMinus Shift+KpPlus Shift+KpMinus
  = Shift+- 1 2 3 4 5 6 7 8 9 0 Shift+1 Shift+5 Shift+0 a s c h F1 Tab x Ins Del)

# No command substitution in here: a subshell would leave RANDOM's sequence,
# and a run's seed should give its script again.
pick() {
  local -n list=$1
  REPLY=${list[RANDOM % ${#list[@]}]}
}
number() {
  pick nasty
  out+="\"$REPLY\" Enter "
}

# One random script into $out, from the current RANDOM state.
script() {
  out=""
  local n=$((10 + RANDOM % 50)) k z zoomed=0
  # Mostly the small modes and draft quality, so that renders are quick.
  ((RANDOM % 3 != 0)) && out+="g \"$((1 + RANDOM % 3))\" Enter "
  ((RANDOM % 2 == 0)) && out+="q q q q "
  for ((k = 0; k < n; ++k)); do
    case $((RANDOM % 16)) in
      0) out+="p "; number; number; out+="\"0\" Enter \"0\" Enter " ;;
      1) ((RANDOM % 2)) && out+="m " || out+="o "; number; out+="\"1\" Enter " ;;
      2) out+="r now:Esc " ;;
      3) # one run of zooms a script, each applied: all in, all out, or both
        ((zoomed++ == 0)) || continue
        local way=$((RANDOM % 3))
        for ((z = RANDOM % 400; z > 0; --z)); do
          if ((way == 0 || (way == 2 && RANDOM % 2))); then out+="$((1 + RANDOM % 9)) a "; else out+="Shift+$((1 + RANDOM % 9)) a "; fi
        done
        out+="r now:Esc " ;;
      4) out+="g "; number; out+="\"$((1 + RANDOM % 6))\" Enter " ;;
      5) out+="f " ;;
      *) pick commands; out+="$REPLY " ;;
    esac
  done
  case $((RANDOM % 4)) in
    0) out+="Ctrl+Break" ;;
    1) out+="r now:Ctrl+Break" ;;
    *) out+="Esc Esc Esc" ;;
  esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$failures"

# One run in a folder of its own; prints its exit status, then why it failed.
one() {
  local id=$1 run_seed=$2 dir="$work/$1"
  mkdir -p "$dir"
  RANDOM=$run_seed
  script
  printf '%s\n' "$out" >"$dir/keys"
  (cd "$dir" && timeout -s KILL "$run_timeout" "$bin" --display none --keys-file keys >out 2>err)
  local status=$? why=""
  if ((status == 137)); then why="outlived its ${run_timeout}s time-out"
  elif ((status > 128 && status <= 192)); then why="ended by signal $((status - 128))"
  elif grep -q -e 'Sanitizer' -e 'runtime error:' "$dir/err"; then why="sanitizer report"
  elif grep -q -E 'Runtime error (200|205|207) ' "$dir/out" "$dir/err"; then why="$(grep -o -m1 -E 'Runtime error [0-9]+' "$dir/out")"
  elif ((status == 2)); then why="script refused"
  fi
  echo "$status"
  if [[ -n $why ]]; then
    mkdir -p "$failures/$id"
    cp "$dir/keys" "$dir/out" "$dir/err" "$failures/$id/"
    echo "$why (status $status, seed $run_seed): $failures/$id"
  fi
  rm -rf "$dir"
}

start=$SECONDS runs=0 failed=0
RANDOM=$seed
declare -A running=() statuses=()
finish() {  # the result of run $1
  local result
  { read -r status; read -r result; } <"$work/run$1.result"
  statuses[$status]=$((${statuses[$status]:-0} + 1))
  if [[ -n $result ]]; then echo "monkey: $result"; failed=$((failed + 1)); fi
}
echo "monkey: $bin for ${seconds}s, $jobs at a time, seed $seed"
while ((SECONDS - start < seconds)); do
  while ((${#running[@]} < jobs)); do
    one "run$runs" "$RANDOM$RANDOM" >"$work/run$runs.result" 2>/dev/null &
    running[$!]=$runs
    runs=$((runs + 1))
  done
  wait -n -p done_pid
  finish "${running[$done_pid]}"
  unset "running[$done_pid]"
done
for pid in "${!running[@]}"; do
  wait "$pid"
  finish "${running[$pid]}"
done
tally=""
for status in "${!statuses[@]}"; do tally+=" ${statuses[$status]} x $status,"; done
echo "monkey: $runs runs in $((SECONDS - start)) s, $failed failed; exit statuses:${tally%,}"
((failed == 0))
