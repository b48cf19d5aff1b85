#!/bin/sh
# Installs what the aarch64 cross build and its test run need on Debian (12 or
# later) on x86-64: the cross compiler, qemu-user, and the arm64 builds of the
# libraries through multiarch. Only tools/arm64.sh (and so CI) needs them;
# the window's libraries are left out, so that build has no window.
set -eu
native="g++-aarch64-linux-gnu qemu-user"
arm64="libstdc++6 libpng-dev zlib1g-dev libchafa-dev libglib2.0-dev libsixel-dev libgtest-dev libgmock-dev"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
missing=""
for p in $native; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
for p in $arm64; do
  dpkg-query -W -f='${Status}' "$p:arm64" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p:arm64"
done
[ -z "$missing" ] && exit 0
$sudo apt-get update -q
# The arm64 libraries must match the installed amd64 ones version for
# version, so apt may bring those up to date too.
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing
