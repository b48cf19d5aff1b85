#!/bin/sh
# The package step of ./run and ./test (tools/install-debian-packages.sh)
# against stand-ins for dpkg-query, id and apt-get on a PATH of their own: it
# takes any installed state as installed, installs only what is missing,
# waits while another package manager holds the lock, and without root or
# sudo names the packages and the command.
#
# Usage: tests/setup_test.sh SOURCE_DIR
set -eu
script="$1/tools/install-debian-packages.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

fail() {
  echo "setup_test: $*" >&2
  exit 1
}

# The tools the script uses, and nothing else: no sudo unless a case adds one.
bin="$work/bin"
mkdir "$bin"
for tool in sh grep cat mktemp rm sleep env; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
# Every package installed (held ones too) unless STUB_STATES says "name=state".
cat >"$bin/dpkg-query" <<'EOF'
#!/bin/sh
for p; do :; done
for entry in $STUB_STATES; do
  [ "${entry%%=*}" = "$p" ] || continue
  [ "${entry#*=}" = unknown ] && { echo "dpkg-query: no packages found matching $p" >&2; exit 1; }
  echo "${entry#*=}"
  exit 0
done
echo installed
EOF
cat >"$bin/id" <<'EOF'
#!/bin/sh
echo "${STUB_UID:-0}"
EOF
# Logs each call; an install fails on the lock while $STUB_WORK/locked_tries is above 0.
cat >"$bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$STUB_WORK/calls"
tries=$(cat "$STUB_WORK/locked_tries" 2>/dev/null || echo 0)
if [ "$1" = install ] && [ "$tries" -gt 0 ]; then
  echo $((tries - 1)) >"$STUB_WORK/locked_tries"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
EOF
chmod +x "$bin/dpkg-query" "$bin/id" "$bin/apt-get"

# run CASE ARGS...: the script with the stand-ins; its status in $status, its
# standard error in $work/err, apt-get's calls in $work/calls.
run() {
  rm -f "$work/calls"
  status=0
  env -i PATH="$bin" STUB_WORK="$work" STUB_STATES="${states:-}" STUB_UID="${uid:-0}" \
    VORLENTA_APT_LOCK_WAIT="${lock_wait:-600}" sh "$script" "$@" >"$work/out" 2>"$work/err" || status=$?
}
calls() { cat "$work/calls" 2>/dev/null || true; }

# Held, with triggers pending or awaited: all installed, apt is not asked.
states="cmake=triggers-pending tmux=triggers-awaited" run --tests
[ "$status" -eq 0 ] || fail "everything installed: status $status: $(cat "$work/err")"
[ -z "$(calls)" ] || fail "everything installed, yet apt-get ran: $(calls)"

# Only what is missing is installed, after an update; ./run asks for no test tool.
states="cmake=not-installed tmux=unknown libgtest-dev=config-files" run
[ "$status" -eq 0 ] || fail "one missing: status $status: $(cat "$work/err")"
want="apt-get update -q
apt-get install -y -q --no-install-recommends cmake"
[ "$(calls)" = "$want" ] || fail "one missing: apt-get calls were: $(calls)"
states="cmake=not-installed tmux=unknown libgtest-dev=config-files" run --tests
case $(calls) in
  *"--no-install-recommends cmake libgtest-dev tmux") ;;
  *) fail "--tests: apt-get calls were: $(calls)" ;;
esac

# The lock held by another package manager: it says so, waits and goes on.
echo 1 >"$work/locked_tries"
states="cmake=half-configured" run
[ "$status" -eq 0 ] || fail "lock held once: status $status: $(cat "$work/err")"
grep -q "another package manager holds the lock; waiting" "$work/err" ||
  fail "lock held once: no word of the wait: $(cat "$work/err")"
[ "$(calls | grep -c install)" -eq 2 ] || fail "lock held once: apt-get calls were: $(calls)"

# Held past the limit: it gives up, says why, and passes apt's status on.
echo 99 >"$work/locked_tries"
states="cmake=not-installed" lock_wait=0 run
[ "$status" -eq 100 ] || fail "lock never freed: status $status"
grep -q "still holds the lock" "$work/err" || fail "lock never freed: $(cat "$work/err")"
rm -f "$work/locked_tries"

# Not root and no sudo: the packages and the command, status 1, apt not asked.
states="cmake=not-installed" uid=1000 run
[ "$status" -eq 1 ] || fail "no sudo: status $status"
grep -q "these packages are missing: cmake" "$work/err" || fail "no sudo: $(cat "$work/err")"
grep -q "apt-get install --no-install-recommends cmake" "$work/err" || fail "no sudo: $(cat "$work/err")"
[ -z "$(calls)" ] || fail "no sudo, yet apt-get ran: $(calls)"

# Not root with sudo: apt-get through it.
cat >"$bin/sudo" <<'EOF'
#!/bin/sh
echo sudo >>"$STUB_WORK/calls"
exec "$@"
EOF
chmod +x "$bin/sudo"
states="cmake=not-installed" uid=1000 run
[ "$status" -eq 0 ] || fail "with sudo: status $status: $(cat "$work/err")"
[ "$(calls | grep -c sudo)" -eq 2 ] || fail "with sudo: calls were: $(calls)"

echo "setup_test: the package step holds"
