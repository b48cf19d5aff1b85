#!/bin/sh
# Writes the README's pictures: docs/info-screen.png (the information screen
# at start), docs/render.png (the default view rendered) and docs/zoom.png (a
# view in the valley between the cardioid and the big bulb), from headless
# runs of the program with key scripts; and the desktop icons
# dist/icons/vorlenta-SIZE.png, the centre square of zoom.png (ImageMagick).
#
# Usage: docs/make_screenshots.sh [path/to/vorlenta]   (default: build/vorlenta)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-"$root/build/vorlenta"}
case $bin in /*) ;; *) bin="$(pwd)/$bin" ;; esac
if [ ! -x "$bin" ]; then
  echo "make_screenshots.sh: no program at $bin; build it first or name it" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# The program writes each picture when it next waits for a key.
status=0
(cd "$work" && "$bin" --display none --keys "shot:info-screen.png r shot:render.png Esc" &&
  "$bin" --display none --keys 'p "-0.743643887037151 0.131825904205330" Enter o "0.001" Enter r shot:zoom.png Esc') ||
  status=$?
if [ "$status" -ne 0 ]; then
  echo "make_screenshots.sh: the program ended with status $status" >&2
  exit 1
fi
for picture in info-screen.png render.png zoom.png; do
  if [ ! -s "$work/$picture" ]; then
    echo "make_screenshots.sh: the program wrote no $picture" >&2
    exit 1
  fi
done
cp "$work/info-screen.png" "$work/render.png" "$work/zoom.png" "$root/docs/"
echo "wrote $root/docs/info-screen.png, render.png and zoom.png"

# -strip keeps the files the same from run to run (no time stamps).
mkdir -p "$root/dist/icons"
for size in 48 64 128 256; do
  convert "$work/zoom.png" -gravity center -crop 480x480+0+0 +repage -resize "${size}x${size}" \
    -strip "$root/dist/icons/vorlenta-$size.png"
done
echo "wrote $root/dist/icons/vorlenta-48.png, -64, -128 and -256"
