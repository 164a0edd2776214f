#!/usr/bin/env bash
# Builds the Debian package from the release build, checks its contents and that apt can satisfy
# its dependencies on Debian 12, then unpacks it into a scratch root and runs what it installed from
# there: the tool's and the servers' --help, a development server serving on loopback, and the
# application started on the offscreen platform and stopped again.
# Usage: scripts/package-test.sh [package.deb]   (with a package, tests that one without building)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -gt 0 ]; then
  deb=$(realpath "$1")
else
  bash scripts/install-deps.sh
  build=build/release
  log="$build/package-build.log"
  mkdir -p "$build"
  echo "Building the package (log: $log)..."
  if ! { cmake --preset release && cmake --build --preset release --target quorvane_package_contents &&
         (cd "$build" && cpack -G DEB); } >"$log" 2>&1; then
    tail -n 80 "$log" >&2
    echo "Building the package failed (full log: $log)." >&2
    exit 1
  fi
  deb=$(realpath "$(ls -t "$build"/quorvane-insights_*.deb | head -n 1)")
fi
echo "Package: $deb"

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

# Contents: every program, the desktop entry, the icon in each size, the font licences.
contents=$(dpkg-deb -c "$deb")
for path in usr/bin/quorvane-gui usr/bin/quorvane-insights usr/bin/quorvane-insights-dev-server \
            usr/bin/quorvane-account-dev-server usr/share/applications/quorvane-insights.desktop \
            usr/share/icons/hicolor/scalable/apps/quorvane-insights.svg \
            usr/share/icons/hicolor/16x16/apps/quorvane-insights.png \
            usr/share/icons/hicolor/256x256/apps/quorvane-insights.png \
            usr/share/doc/quorvane-insights/copyright \
            usr/share/doc/quorvane-insights/MaterialIcons-LICENSE.txt; do
  grep -q " \./$path\$" <<<"$contents" || fail "the package lacks /$path"
done
# Only the shipped programs: the application's test build (its remote control and picture tour) stays out.
! grep -q "quorvane-gui-" <<<"$contents" || fail "the package holds a test program: $(grep "quorvane-gui-" <<<"$contents")"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6network6 libqt6svg6 libqt6keychain1 libyaml-cpp0.7 libsimdjson14 libcurl4 \
               libsqlite3-0 libsodium23; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# apt resolves the dependencies against the configured Debian archive without installing anything.
apt-get install --simulate --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 ||
  { cat "$scratch/apt.log" >&2; fail "apt cannot install the package"; }

root="$scratch/root"
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/quorvane-insights.desktop" >"$scratch/desktop.log" 2>&1 ||
  fail "the desktop entry is not valid: $(cat "$scratch/desktop.log")"
bin="$root/usr/bin"
for program in quorvane-insights quorvane-insights-dev-server quorvane-account-dev-server; do
  "$bin/$program" --help >"$scratch/help.txt" 2>&1 || fail "$program --help failed: $(cat "$scratch/help.txt")"
  grep -qi "usage" "$scratch/help.txt" || fail "$program --help printed no usage: $(cat "$scratch/help.txt")"
done
echo "Installed tools answer --help."

# The installed tool makes a demo project and the installed server serves it on loopback.
home="$scratch/home"
mkdir -p "$home"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" QUORVANE_PREFERENCES_FILE="$home/preferences.ini"
"$bin/quorvane-insights" demo-project "$home/demo" >"$scratch/demo.log" 2>&1 ||
  fail "quorvane-insights demo-project failed: $(cat "$scratch/demo.log")"
# Waits up to ten seconds for the last started program to write a line matching PATTERN to LOG.
wait_for_line() {
  local pattern=$1 log=$2 what=$3
  for _ in $(seq 1 100); do
    grep -q "$pattern" "$log" && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || fail "the installed $what stopped: $(cat "$log")"
    sleep 0.1
  done
  fail "the installed $what did not start in time"
}
"$bin/quorvane-insights-dev-server" --project "$home/demo/demo_server" >"$scratch/server.log" 2>&1 &
pids+=($!)
wait_for_line "listening on" "$scratch/server.log" "insights server"
echo "Installed insights server: $(grep -m1 'listening on' "$scratch/server.log")"

# The installed account service on a free loopback port, for the application to ask.
"$bin/quorvane-account-dev-server" --port 0 --db "$home/accounts.db" --outbox "$home/outbox" \
  >"$scratch/account.log" 2>&1 &
pids+=($!)
wait_for_line "^Account service listening on " "$scratch/account.log" "account service"
url=$(sed -n 's/^Account service listening on //p' "$scratch/account.log" | head -n 1)
echo "Installed account service: $url"

# The application starts on the offscreen platform with a keyring of its own, keeps running for five
# seconds, and stops on SIGTERM.
export QUORVANE_ACCOUNT_SERVICE_URL="$url" QUORVANE_CREDENTIAL_SERVICE="Quorvane Insights package test"
status=0
QT_QPA_PLATFORM=offscreen dbus-run-session -- bash scripts/with-keyring.sh bash -c '
  "$1" >"$2" 2>&1 &
  gui=$!
  sleep 5
  kill -0 "$gui" 2>/dev/null || exit 3
  kill -TERM "$gui"
  status=0
  wait "$gui" || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 143 ] || exit 4' _ "$bin/quorvane-gui" "$scratch/gui.log" \
  2>"$scratch/session.log" || status=$?
case $status in
  0) echo "Installed application started and stopped." ;;
  3) fail "the application exited at start: $(cat "$scratch/gui.log")" ;;
  4) fail "the application did not stop cleanly: $(cat "$scratch/gui.log")" ;;
  *) fail "the keyring session failed (status $status): $(cat "$scratch/session.log")" ;;
esac
# The installed program carries its own fonts: without them every icon draws as an empty box on a
# machine that has no copy of the icon font installed. The program says so on standard error when it
# cannot load one; it has loaded them all by its first frame.
QT_QPA_PLATFORM=offscreen dbus-run-session -- bash scripts/with-keyring.sh bash -c '
  timeout 60 "$1" --first-frame=quit >"$2" 2>&1' _ "$bin/quorvane-gui" "$scratch/fonts.log" \
  2>"$scratch/session.log" || fail "the application did not start to its first frame: $(cat "$scratch/fonts.log")"
grep -q "^first frame painted after" "$scratch/fonts.log" ||
  fail "the application painted no first frame: $(cat "$scratch/fonts.log")"
! grep -q "Could not load the embedded font" "$scratch/fonts.log" ||
  fail "the installed application could not load its fonts: $(cat "$scratch/fonts.log")"
! grep -qaF -- "--automation" "$bin/quorvane-gui" || fail "the installed application holds the test remote control"
echo "Installed application carries its fonts, and no test controls."
echo "Package test passed: $deb"
