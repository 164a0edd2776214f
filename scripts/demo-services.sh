# Sourced by the scripts that run the real window against live services (screenshots.sh,
# windows-app-test.sh). start_demo_services <tool> <insights-server> <account-server> makes a demo
# project in $work, starts the development insights server on it with simulated traffic and the
# local account service with the demo account (its password in $work/account-password.txt), adds
# both processes to the caller's pids array (the caller stops them), and sets project,
# password_file and QUORVANE_ACCOUNT_SERVICE_URL.

# Waits (at most ten seconds) for a line matching $2 in log $1 of process $3.
wait_for_line() {
  for _ in $(seq 1 100); do
    if grep -q "$2" "$1" 2>/dev/null; then return 0; fi
    if ! kill -0 "$3" 2>/dev/null; then
      echo "A service did not start:" >&2
      cat "$1" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "A service did not start in time (see $1)." >&2
  exit 1
}

start_demo_services() {
  local tool=$1 server=$2 account_server=$3
  "$tool" demo-project "$work" >/dev/null
  project=$work/demo_server
  "$server" --project "$project" --simulate >"$work/insights.log" 2>&1 &
  pids+=($!)
  wait_for_line "$work/insights.log" "listening on" "${pids[-1]}"

  password_file=$work/account-password.txt
  (umask 077 && head -c 24 /dev/urandom | base64 | tr -d '/+=\n' | head -c 20 >"$password_file")
  mkdir -p "$work/outbox"
  "$account_server" --port 0 --db "$work/accounts.db" --outbox "$work/outbox" \
    --demo-account demo@example.com --demo-password-file "$password_file" >"$work/account.log" 2>&1 &
  pids+=($!)
  wait_for_line "$work/account.log" "^Account service listening on " "${pids[-1]}"
  QUORVANE_ACCOUNT_SERVICE_URL="$(sed -n 's/^Account service listening on //p' "$work/account.log")"
  export QUORVANE_ACCOUNT_SERVICE_URL
}
