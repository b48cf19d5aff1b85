#!/bin/sh
# Installs what the aarch64 cross build and its test run need on Debian (12 or
# later) on x86-64: the cross compiler, qemu-user, and the arm64 builds of the
# libraries through multiarch. Only tools/arm64.sh (and so CI) needs them; the
# window's libraries are left out, so that build has no window.
#
# The arm64 libraries must be the installed amd64 ones' versions, so apt may
# bring those up to date too. Like install-debian-packages.sh it waits up to
# VORLENTA_APT_LOCK_WAIT seconds (default 600) for another package manager's
# lock, and without root or sudo it says what to run.
set -eu
native="g++-aarch64-linux-gnu qemu-user"
arm64="libstdc++6 libboost-dev libpng-dev zlib1g-dev libchafa-dev libglib2.0-dev libsixel-dev libgtest-dev libgmock-dev"
me="install-arm64-packages"
case $0 in */*) here=${0%/*} ;; *) here=. ;; esac
# shellcheck source=tools/apt-steps.sh
. "$here/apt-steps.sh"

missing=""
for p in $native; do installed "$p" || missing="$missing $p"; done
for p in $arm64; do installed "$p:arm64" || missing="$missing $p:arm64"; done
missing=${missing# }
[ -z "$missing" ] && exit 0

as_root "$missing" "dpkg --add-architecture arm64 && apt-get update && apt-get install --no-install-recommends $missing"

echo "$me: installing $missing" >&2
dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
apt_get update -q
# shellcheck disable=SC2086
apt_get install -y -q --no-install-recommends $missing
