#!/bin/sh
# Runs a command in a network namespace of its own whose addresses are the
# loopback one and 192.0.2.1 (a documentation address, on a pair of virtual
# interfaces), so that the test of "this machine's other address" reaches
# nothing outside. Exits 77 (ctest: skipped) where no namespace can be made.
set -eu
if [ "${VORLENTA_IN_NETNS:-}" != 1 ]; then
  if ! unshare --net true 2>/dev/null; then
    echo "in_netns: cannot make a network namespace here (needs root); skipped"
    exit 77
  fi
  VORLENTA_IN_NETNS=1 exec unshare --net "$0" "$@"
fi
ip link set lo up
ip link add vorlenta0 type veth peer name vorlenta1
ip addr add 192.0.2.1/24 dev vorlenta0
ip link set vorlenta0 up
ip link set vorlenta1 up
exec "$@"
