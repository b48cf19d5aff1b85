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

installed() {
  dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null | grep -qx 'installed\|triggers-pending\|triggers-awaited'
}

missing=""
for p in $native; do installed "$p" || missing="$missing $p"; done
for p in $arm64; do installed "$p:arm64" || missing="$missing $p:arm64"; done
missing=${missing# }
[ -z "$missing" ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    {
      echo "$me: these packages are missing: $missing"
      echo "$me: as root, install them with:"
      echo "  dpkg --add-architecture arm64 && apt-get update && apt-get install --no-install-recommends $missing"
    } >&2
    exit 1
  fi
  sudo="sudo"
fi

limit=${VORLENTA_APT_LOCK_WAIT:-600}
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
# apt-get as root, waiting while another package manager holds the lock.
apt_get() {
  waited=0
  while :; do
    status=0
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$errors" || status=$?
    cat "$errors" >&2
    [ "$status" -eq 0 ] && return 0
    grep -q 'Could not get lock\|Unable to acquire the dpkg frontend lock\|Unable to lock' "$errors" || return "$status"
    if [ "$waited" -ge "$limit" ]; then
      echo "$me: another package manager still holds the lock after ${limit} s" >&2
      return "$status"
    fi
    sleep 5
    waited=$((waited + 5))
  done
}

echo "$me: installing $missing" >&2
dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
apt_get update -q
# shellcheck disable=SC2086
apt_get install -y -q --no-install-recommends $missing
