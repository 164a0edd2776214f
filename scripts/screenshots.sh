#!/usr/bin/env bash
# Refreshes the pictures in docs/screenshots/: builds the screenshot tour, creates a demo server
# project in a temporary folder, starts its development insights service with simulated traffic and
# the local account service, and runs the tour under a virtual display (Xvfb). Every scene is saved
# as <scene>-light.png and <scene>-dark.png, and a few at 150 % scale as <scene>-150.png. Nothing of
# the user's own settings or keyrings is read or written: the preference file lives in the temporary
# folder, the keyring in one of its own.
#
#   scripts/screenshots.sh [scene...]      (PRESET=ci to reuse the debug build instead of release)
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${PRESET:-release}"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target quorvane-gui-screenshots quorvane-insights \
  quorvane-insights-dev-server quorvane-account-dev-server

build="build/$preset"
tool="$build/tools/quorvane_insights/quorvane-insights"
server="$build/servers/insights_dev_server/quorvane-insights-dev-server"
account_server="$build/servers/account_dev_server/quorvane-account-dev-server"
tour="$build/app/quorvane-gui-screenshots"
out="$PWD/docs/screenshots"

work="$(mktemp -d -t quorvane-screenshots.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

export QUORVANE_PREFERENCES_FILE="$work/preferences.ini"
export QUORVANE_CREDENTIAL_SERVICE="Quorvane Insights screenshots"
export QUORVANE_DATA_DIR="$work/data"
# shellcheck source=scripts/demo-services.sh
source scripts/demo-services.sh
start_demo_services "$tool" "$server" "$account_server"

# The tour opens the demo project: remember it and make it the current one.
"$tool" projects add "$project" --select >/dev/null

# Let the simulated traffic fill the session log and the health records for a moment.
sleep "${SETTLE_SECONDS:-3}"

mkdir -p "$out"
# Only the system's default fonts (DejaVu): a font installed by hand, or one the project's own
# packages install such as JetBrains Mono, must not stand in for a font the program fails to embed.
mkdir -p "$work/fontcache"
cat >"$work/fonts.conf" <<FONTS
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>$work/fontcache</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
FONTS
export FONTCONFIG_FILE="$work/fonts.conf"
# The tour signs in: always with a keyring of its own on a bus of its own, removed afterwards, never
# the desktop's.
run=(dbus-run-session -- bash scripts/with-keyring.sh "$tour" --out "$out" "$@")
# A virtual screen with room for the 1280x800 window.
xvfb-run -a -s "-screen 0 1400x900x24" "${run[@]}"
# A few screens again at a scale factor of 150 % (light theme only), as <scene>-150.png: the window
# is 1920x1200 pixels then.
scaled=("$@")
[ ${#scaled[@]} -gt 0 ] || scaled=(sessions health-hour log-settings)
QT_SCALE_FACTOR=1.5 xvfb-run -a -s "-screen 0 2100x1350x24" \
  dbus-run-session -- bash scripts/with-keyring.sh "$tour" --out "$out" --label 150 "${scaled[@]}"
echo "Screenshots in $out"
