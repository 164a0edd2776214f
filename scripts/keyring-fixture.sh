#!/usr/bin/env bash
# The tests' private desktop session, as a CTest fixture: a session bus of its own with an unlocked
# Secret Service keyring on it, and a home with XDG folders, all inside one folder.
#
#   keyring-fixture.sh start DIR   starts the bus (DIR/bus) and the keyring daemon
#   keyring-fixture.sh stop DIR    stops both and removes DIR
#
# The tests find them through the environment that the CTest preset sets (HOME=DIR/home,
# DBUS_SESSION_BUS_ADDRESS=unix:path=DIR/bus, XDG_* inside DIR): nothing of the user's own keyrings,
# preferences, credential entries or session bus is read or written.
set -euo pipefail
source "$(dirname "$0")/keyring-common.sh"

[ $# -eq 2 ] && { [ "$1" = start ] || [ "$1" = stop ]; } ||
  { echo "usage: keyring-fixture.sh start|stop DIR" >&2; exit 2; }
dir=$(realpath -m "$2")

stop() {
  [ -f "$dir/keyring.pid" ] && stop_process "$(cat "$dir/keyring.pid")"
  [ -f "$dir/bus.pid" ] && stop_process "$(cat "$dir/bus.pid")"
  rm -rf "$dir"
}

if [ "$1" = stop ]; then
  stop
  exit 0
fi

stop # what an interrupted run left behind
home="$dir/home"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$dir/runtime"
mkdir -p -m 700 "$dir" "$XDG_RUNTIME_DIR" "$home" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" \
  "$XDG_STATE_HOME"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
dbus-daemon --session --fork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" --print-pid >"$dir/bus.pid"
if ! start_keyring_daemon >"$dir/keyring.pid"; then
  echo "keyring-fixture.sh: could not start the keyring" >&2
  stop
  exit 1
fi
echo "keyring fixture: session bus and unlocked keyring in $dir"
