# The package steps both install scripts share; sourced, with $me naming the
# script for its messages.

# Installed, or installed with triggers still to run: the files are there.
installed() {
  dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null | grep -qx 'installed\|triggers-pending\|triggers-awaited'
}

# Sets $sudo for apt-get. Without root or sudo, names the packages missing ($1)
# and the command that installs them ($2), and stops.
as_root() {
  sudo=""
  [ "$(id -u)" -eq 0 ] && return 0
  if ! command -v sudo >/dev/null 2>&1; then
    {
      echo "$me: these packages are missing: $1"
      echo "$me: as root, install them with:"
      echo "  $2"
      echo "$me: then run the command again."
    } >&2
    exit 1
  fi
  sudo="sudo"
}

# apt-get as root. While another package manager holds the lock, waits and
# tries again, up to the limit.
limit=${VORLENTA_APT_LOCK_WAIT:-600}
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
apt_get() {
  waited=0
  while :; do
    status=0
    # shellcheck disable=SC2086
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$errors" || status=$?
    if [ "$status" -eq 0 ]; then
      cat "$errors" >&2
      return 0
    fi
    if ! grep -q 'Could not get lock\|Unable to acquire the dpkg frontend lock\|Unable to lock' "$errors"; then
      cat "$errors" >&2
      return "$status"
    fi
    if [ "$waited" -ge "$limit" ]; then
      cat "$errors" >&2
      echo "$me: another package manager still holds the lock after ${limit} s; run this again once it has finished" >&2
      return "$status"
    fi
    if [ "$waited" -eq 0 ]; then
      echo "$me: another package manager holds the lock; waiting for it (up to ${limit} s)..." >&2
    fi
    sleep 5
    waited=$((waited + 5))
  done
}
