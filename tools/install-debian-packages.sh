#!/bin/sh
# Installs what building, running and testing need on Debian (12 or later).
set -eu
packages="build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
  libbenchmark-dev libpng-dev zlib1g-dev libsdl2-dev libchafa-dev libsixel-dev console-data
  tmux xvfb xdotool x11-utils imagemagick openbox clang man-db ffmpeg"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing
