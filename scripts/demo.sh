#!/usr/bin/env bash
# Builds the application, creates the demo server project under ./demo when it is missing, starts its
# development insights service with simulated traffic in the background and opens the application.
# The service stops when the application exits. Without a display it runs under a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target quorvane-gui quorvane-insights quorvane-insights-dev-server

tool=build/release/tools/quorvane_insights/quorvane-insights
server=build/release/servers/insights_dev_server/quorvane-insights-dev-server
project="$PWD/demo/demo_server"

if [ ! -d "$project" ]; then
  "$tool" demo-project "$PWD/demo"
fi

log="$PWD/demo/insights-dev-server.log"
"$server" --project "$project" --simulate >"$log" 2>&1 &
server_pid=$!
stop_server() {
  if kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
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

app=(build/release/app/quorvane-gui)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" = "" ]; then
  echo "No display found: running under Xvfb (screen :99)."
  xvfb-run -n 99 -s "-screen 0 1400x900x24" "${app[@]}"
else
  "${app[@]}"
fi
