#!/usr/bin/env bash
# Runs a command with an unlocked Secret Service keyring of its own. Call it inside `dbus-run-session`,
# on a session bus where no other Secret Service runs.
#
#   with-keyring.sh [--keep DIR] COMMAND [ARGUMENT...]
#
# The keyring lives in a private temporary folder that is removed when the command ends, and so does
# the command's home: HOME and the XDG data, configuration and cache folders point there, so nothing
# of the user's own keyrings, preferences or credential entries is read or written. With --keep DIR
# the keyring's files are kept in DIR instead (DIR/keyrings), and HOME stays the user's: the demo
# uses this so that it stays signed in from one start to the next.
# The command sees QUORVANE_PRIVATE_KEYRING set to the keyring's data folder.
set -euo pipefail

keep=""
if [ "${1:-}" = "--keep" ]; then
  [ $# -ge 2 ] || { echo "with-keyring.sh: --keep needs a folder" >&2; exit 2; }
  keep=$(realpath -m "$2")
  shift 2
fi
[ $# -gt 0 ] || { echo "usage: with-keyring.sh [--keep DIR] COMMAND [ARGUMENT...]" >&2; exit 2; }
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "with-keyring.sh: no session bus; run it as dbus-run-session -- bash scripts/with-keyring.sh ..." >&2
  exit 2
fi

source "$(dirname "$0")/keyring-common.sh"
# Another keyring on this bus would be the one the command talks to: refuse rather than use it.
if [ -n "$(bus_owner_pid org.freedesktop.secrets)" ]; then
  echo "with-keyring.sh: a Secret Service already runs on this session bus; run with-keyring.sh in a" \
       "dbus-run-session of its own" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-keyring.XXXXXX")
daemon=""
cleanup() {
  stop_process "$daemon"
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The daemon's control socket goes to the runtime folder: a private one, never the desktop's.
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  export XDG_DATA_HOME="$keep"
else
  home="$scratch/home"
  export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state"
  mkdir -p -m 700 "$home" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
fi
export QUORVANE_PRIVATE_KEYRING="$XDG_DATA_HOME"

daemon=$(start_keyring_daemon) || { echo "with-keyring.sh: could not start the keyring" >&2; exit 1; }

status=0
"$@" || status=$?
exit "$status"
