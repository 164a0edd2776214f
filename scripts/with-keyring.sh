#!/usr/bin/env bash
# Runs a command with an unlocked Secret Service keyring. Call it inside `dbus-run-session`.
set -euo pipefail
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
export HOME="${HOME:-/root}"
eval "$(printf 'quorvane-test\n' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
exec "$@"
