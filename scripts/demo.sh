#!/usr/bin/env bash
# Builds the application and opens it. Without a display it runs under a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target quorvane-gui quorvane-insights

# The local account service: a free port on 127.0.0.1, e-mails as files in demo/outbox, and a demo
# account whose password is kept in demo/account-password.txt (made once, readable only by you).
start_account_service() {
  cmake --build --preset release --target quorvane-account-dev-server
  mkdir -p demo/outbox
  local password_file=demo/account-password.txt
  if [ ! -s "$password_file" ]; then
    (umask 077 && head -c 24 /dev/urandom | base64 | tr -d '/+=\n' | head -c 20 >"$password_file")
  fi
  local log=demo/account-service.log
  build/release/servers/account_dev_server/quorvane-account-dev-server --port 0 --db demo/accounts.db \
    --outbox demo/outbox --demo-account demo@example.com --demo-password-file "$password_file" >"$log" 2>&1 &
  account_service_pid=$!
  trap 'kill "$account_service_pid" 2>/dev/null || true' EXIT
  local url=""
  for _ in $(seq 1 100); do
    url=$(sed -n 's/^Account service listening on //p' "$log")
    [ -n "$url" ] && break
    if ! kill -0 "$account_service_pid" 2>/dev/null; then
      cat "$log" >&2
      echo "The account service did not start." >&2
      exit 1
    fi
    sleep 0.1
  done
  [ -n "$url" ] || { echo "The account service did not start in time (see $log)." >&2; exit 1; }
  export QUORVANE_ACCOUNT_SERVICE_URL="$url"
  echo "Account service: $url (log: $log; e-mails with codes: demo/outbox/)"
  echo "Sign in as demo@example.com with the password in $password_file"
}
start_account_service

app=(build/release/app/quorvane-gui)
# The account key goes to the credential store; without a desktop session, bring up a keyring.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  app=(dbus-run-session -- bash scripts/with-keyring.sh "${app[@]}")
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" = "" ]; then
  echo "No display found: running under Xvfb (screen :99)."
  xvfb-run -n 99 -s "-screen 0 1400x900x24" "${app[@]}"
  exit
fi
# Not exec: the services started above are stopped when the application ends.
"${app[@]}"
