#!/usr/bin/env bash
# The time per frame of a zoom video: a 10-second flight at 30 frames a second
# (300 frames) to the deep view at 640 x 480, made into PNGs, an .mp4, a .webm
# and a .gif, next to the same 300 views typed and rendered with no frame
# taken, and to the deep view's render alone.
#
#   bench/movie.sh [BUILD_DIR] [RUNS]     (default: build, 3 runs each)
#
# Needs the ffmpeg command (Debian's package ffmpeg). Prints medians in ms.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-3}
bin=$build/vorlenta
[[ -x $bin ]] || { echo "movie.sh: no $bin; build first (cmake --build build)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "movie.sh: needs ffmpeg (apt install ffmpeg)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

to="-0.743643887037151 0.131825904205330 0.001"
frames=300

# Median wall time in seconds of running "$@" $runs times; `prepare` runs first each time.
median() {
  local times=() t0 t1
  for ((i = 0; i < runs; ++i)); do
    prepare
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    times+=("$(awk "BEGIN { print $t1 - $t0 }")")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p"
}
per_frame() { awk "BEGIN { printf \"%8.1f\", $1 * 1000 / $2 }"; }

prepare() { rm -rf frames && mkdir frames; }
png=$(median "$bin" --display none --movie frames --movie-to "$to")
# The views the flight typed, as a plain key script: the same renders, no frame taken.
prepare
"$bin" --display none --movie frames --movie-to "$to"
{
  echo 'g 3 Enter'
  grep -v '^##' frames/flight.txt | while read -r _ x y r; do echo "p \"$x\" Enter \"$y\" Enter o \"$r\" Enter r"; done
  echo Esc
} > views.keys
prepare() { :; }
typed=$(median "$bin" --display none --keys-file views.keys)
# The deep view alone, rendered 30 times (r in graphics state renders again).
{ echo "p \"-0.743643887037151\" Enter \"0.131825904205330\" Enter o \"0.001\" Enter"; for ((i = 0; i < 30; ++i)); do echo r; done; echo Esc; } > deep.keys
{ echo "p \"-0.743643887037151\" Enter \"0.131825904205330\" Enter o \"0.001\" Enter Esc"; } > none.keys
deep=$(median "$bin" --display none --keys-file deep.keys)
base=$(median "$bin" --display none --keys-file none.keys)
prepare() { rm -f zoom.mp4 zoom.webm zoom.gif; }
mp4=$(median "$bin" --display none --movie zoom.mp4 --movie-to "$to")
webm=$(median "$bin" --display none --movie zoom.webm --movie-to "$to")
gif=$(median "$bin" --display none --movie zoom.gif --movie-to "$to")

echo "10-second flight to $to at 640 x 480, $frames frames, $(nproc) cores; ms per frame (median of $runs runs)"
echo "  --movie folder of PNGs       $(per_frame "$png" $frames)"
echo "  --movie .mp4 (H.264)         $(per_frame "$mp4" $frames)"
echo "  --movie .webm (VP9)          $(per_frame "$webm" $frames)"
echo "  --movie .gif                 $(per_frame "$gif" $frames)"
echo "  the 300 views typed, no frame taken  $(per_frame "$typed" $frames)"
echo "  the deep view's render alone         $(per_frame "$(awk "BEGIN { print $deep - $base }")" 30)"
