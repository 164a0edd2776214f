#!/usr/bin/env bash
# scripts/with-keyring.sh on a machine whose home already holds a login keyring of another password,
# locked: the keyring-backed tests run through it as the test command runs them must pass, and leave
# that home as it was (the planted keyring byte for byte and with its time), and the private folder
# the script made must be gone. Everything happens in a temporary folder: the real home is never used.
#
#   keyring_scripts_test.sh REPOSITORY KEYRING_TEST_PROGRAM [GTEST_FILTER]
set -euo pipefail
repo=$1
program=$2
filter=${3:-KeychainFixture.*:KeyStoreTest.*}

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-keyring-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "keyring scripts test: $*" >&2; exit 1; }

home="$work/home"
mkdir -p "$home" "$work/tmp"
# The environment of a desktop user's shell with no XDG folders set: only HOME says where things go.
user_env=(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR
          -u DBUS_SESSION_BUS_ADDRESS -u QUORVANE_PRIVATE_KEYRING -u GNOME_KEYRING_CONTROL HOME="$home")

# Plant a login keyring of another password holding one entry, made by a keyring daemon that is
# stopped afterwards (so the file is complete and locked at rest).
mkdir -m 700 "$work/plant-runtime"
"${user_env[@]}" XDG_RUNTIME_DIR="$work/plant-runtime" dbus-run-session -- bash -c '
  printf "another password\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  printf "planted secret" | secret-tool store --label="planted" quorvane-test planted
  pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk "/uint32/ {print \$2}")
  kill -TERM "$pid"
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || exit 0; sleep 0.1; done
  exit 1' >"$work/plant.log" 2>&1 || fail "could not plant a keyring: $(cat "$work/plant.log")"
planted="$home/.local/share/keyrings/login.keyring"
[ -s "$planted" ] || fail "no keyring was planted: $(find "$home")"

# What the home holds: every path with its size, time (to the nanosecond) and bytes.
snapshot() {
  (cd "$home" && find . -printf '%p %s %T@\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}
snapshot >"$work/before"
# Let the clock move, so that a rewrite with the same bytes would still show.
sleep 1.1

status=0
"${user_env[@]}" TMPDIR="$work/tmp" dbus-run-session -- bash "$repo/scripts/with-keyring.sh" \
  "$program" --gtest_filter="$filter" --gtest_brief=0 >"$work/run.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the keyring-backed tests failed (status $status):
$(tail -n 60 "$work/run.log")"
grep -q '^\[  PASSED  \] [1-9]' "$work/run.log" || fail "no test ran: $(tail -n 20 "$work/run.log")"
! grep -q '^\[  SKIPPED \]' "$work/run.log" || fail "tests were skipped: $(grep SKIPPED "$work/run.log")"

snapshot >"$work/after"
diff -u "$work/before" "$work/after" >"$work/diff" || fail "the home changed:
$(cat "$work/diff")"
leftovers=$(find "$work/tmp" -mindepth 1 -maxdepth 1)
[ -z "$leftovers" ] || fail "the private keyring folder was left behind: $leftovers"
echo "keyring scripts test: the tests passed and the planted keyring is untouched"
