#!/bin/sh
# Writes docs/terminal.png, the README's picture of the terminal front-end:
# the start view with the zoom cursor in an 80 x 25 tmux pane, in symbols
# and 24-bit colour, captured with its colours (tmux capture-pane -e) and
# drawn cell by cell by docs/render_capture.py.
#
# Usage: docs/make_terminal_screenshot.sh [path/to/vorlenta]   (default: build/vorlenta)
# Needs tmux, python3, ImageMagick and the DejaVu fonts.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-"$root/build/vorlenta"}
case $bin in /*) ;; *) bin="$(pwd)/$bin" ;; esac
if [ ! -x "$bin" ]; then
  echo "make_terminal_screenshot.sh: no program at $bin; build it first or name it" >&2
  exit 1
fi

work=$(mktemp -d)
socket="vorlenta-docs-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM

tmux -L "$socket" -f /dev/null new-session -d -s docs -x 80 -y 25 \
  "cd '$work' && env TERM=xterm-256color COLORTERM=truecolor '$bin' --display terminal --terminal-graphics symbols --keys 'r Space'; sleep 60"
# The capture is the picture (the information screen gone) once it has
# stopped changing for a second.
last="" still=0
for _ in $(seq 200); do
  sleep 0.3
  now=$(tmux -L "$socket" capture-pane -p -e -t docs)
  if [ "$now" = "$last" ] && ! printf '%s' "$now" | grep -q 'Vorlenta v'; then
    still=$((still + 1))
    [ "$still" -ge 3 ] && break
  else
    still=0
  fi
  last=$now
done
if [ "$still" -lt 3 ]; then
  echo "make_terminal_screenshot.sh: the picture did not settle" >&2
  exit 1
fi
printf '%s\n' "$now" > "$work/capture.txt"
python3 "$root/docs/render_capture.py" "$work/capture.txt" "$work/terminal.png" 80 25
cp "$work/terminal.png" "$root/docs/terminal.png"
echo "wrote $root/docs/terminal.png"
