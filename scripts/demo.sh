#!/usr/bin/env bash
# Builds the application, creates the demo server project under ./demo when it is missing, starts its
# development insights service with simulated traffic in the background and opens the application.
# It also starts the local account service. The services stop when the application exits. Without a display it runs under a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Configured once (later builds re-run the configuration themselves when a CMake file changed).
# Builds quietly: the compiler's output goes to a log that is shown only when the build fails.
build_log=build/demo-build.log
mkdir -p build && : >"$build_log"
quiet_build() {
  echo "Building $*..."
  if ! { { [ -f build/release/build.ninja ] || cmake --preset release; } && cmake --build --preset release --target "$@"; } >>"$build_log" 2>&1; then
    tail -n 60 "$build_log" >&2
    echo "The build failed; its full output is in $build_log." >&2
    exit 1
  fi
}
quiet_build quorvane-gui quorvane-gui-automation quorvane-insights quorvane-insights-dev-server

tool=build/release/tools/quorvane_insights/quorvane-insights
server=build/release/servers/insights_dev_server/quorvane-insights-dev-server
project="$PWD/demo/demo_server"
mkdir -p demo
# The demo keeps its preferences and its account key apart from the user's own.
export QUORVANE_PREFERENCES_FILE="$PWD/demo/preferences.ini"
export QUORVANE_CREDENTIAL_SERVICE="Quorvane Insights demo"
export QUORVANE_DATA_DIR="$PWD/demo/data"

if [ ! -d "$project" ]; then
  "$tool" demo-project "$PWD/demo"
fi

log="$PWD/demo/insights-dev-server.log"
"$server" --project "$project" --simulate >"$log" 2>&1 &
server_pid=$!
account_service_pid=""
# Stops the services started here when the application (or this script) ends.
stop_server() {
  for pid in "$server_pid" $account_service_pid; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
}
trap stop_server EXIT INT TERM

# Wait (at most ten seconds) until the service listens, and stop early when it failed to start.
for _ in $(seq 1 100); do
  if grep -q "listening on" "$log" 2>/dev/null; then break; fi
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "The insights service did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
sed -n '1,3p' "$log"
# The application opens the demo project: remember it and make it the current one.
"$tool" projects add "$project" --select
echo "Demo project: $project"

# The local account service: a free port on 127.0.0.1, e-mails as files in demo/outbox, and a demo
# account whose password is kept in demo/account-password.txt (made once, readable only by you).
start_account_service() {
  quiet_build quorvane-account-dev-server
  mkdir -p demo/outbox
  local password_file=demo/account-password.txt
  if [ ! -s "$password_file" ]; then
    (umask 077 && head -c 24 /dev/urandom | base64 | tr -d '/+=\n' | head -c 20 >"$password_file")
  fi
  local log=demo/account-service.log
  build/release/servers/account_dev_server/quorvane-account-dev-server --port 0 --db demo/accounts.db \
    --outbox demo/outbox --demo-account demo@example.com --demo-password-file "$password_file" >"$log" 2>&1 &
  account_service_pid=$!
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
headless=no
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" = "" ]; then
  # The picture tour is in the application's test build only.
  headless=yes
  app=(build/release/app/quorvane-gui-automation)
fi
# The account key goes to the credential store; without a desktop session, bring up a keyring whose
# files live in demo/keyring, apart from the user's own.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  app=(dbus-run-session -- bash scripts/with-keyring.sh --keep "$PWD/demo/keyring" "${app[@]}")
fi
if [ $headless = yes ]; then
  # Without a display the application runs in a virtual one, signs in as the demo account when
  # nobody is signed in, saves a picture of every page of its window and exits.
  shots="$PWD/demo/screenshots"
  echo "No display found: running under Xvfb and saving pictures of every page to $shots/"
  xvfb-run -a -s "-screen 0 1400x900x24" "${app[@]}" --tour "$shots" \
    --sign-in-as demo@example.com --password-file "$PWD/demo/account-password.txt"
  echo "Pictures of every page are in $shots/"
else
  "${app[@]}"
fi
