# Functions shared by with-keyring.sh and keyring-fixture.sh; sourced, not run.
# Both start gnome-keyring-daemon's Secret Service, unlocked with a fixed password, on the session
# bus that DBUS_SESSION_BUS_ADDRESS names, with XDG_RUNTIME_DIR and XDG_DATA_HOME already private.

# The process that owns a name on the session bus ("" when nobody does).
bus_owner_pid() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" 2>/dev/null | awk '/uint32/ {print $2}' || true
}

# Starts the keyring daemon and prints its process ID once it owns the Secret Service name; fails
# when another Secret Service already runs on this bus (it would be the one the tests talk to).
start_keyring_daemon() {
  if [ -n "$(bus_owner_pid org.freedesktop.secrets)" ]; then
    echo "a Secret Service already runs on this session bus" >&2
    return 1
  fi
  printf 'quorvane-test\n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  local pid
  for _ in $(seq 1 50); do
    pid=$(bus_owner_pid org.freedesktop.secrets)
    [ -n "$pid" ] && { echo "$pid"; return 0; }
    sleep 0.1
  done
  echo "the keyring daemon did not start" >&2
  return 1
}

# Stops a process that is not a child of this shell and waits (at most five seconds) until it is
# gone, so that its files are complete and nothing writes into a folder about to be removed.
stop_process() {
  local pid=$1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
}
