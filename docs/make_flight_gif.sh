#!/bin/sh
# The README's zoom video: a flight made by the program itself, through
# --movie, small enough to sit in the repository.
#
#   docs/make_flight_gif.sh [BUILD_DIR]     (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$build/vorlenta" --display none --movie "$root/docs/flight.gif" \
  --movie-to '-0.743643887037151 0.131825904205330 0.0002' \
  --movie-seconds 5 --movie-fps 10 --movie-size 320x200
