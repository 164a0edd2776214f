#!/usr/bin/env bash
# Builds the Windows program (scripts/windows-app.sh) and runs it under Wine in a virtual display
# (Xvfb), on Qt's windows platform plugin, against the local account service and the development
# insights server running natively on 127.0.0.1:
#   1. it signs in through the form (the account key goes to the Windows Credential Manager),
#      opens the demo project by its Windows path (Z:\...) and takes the picture tour: the
#      sessions page, a log entry's details, the health page, the log settings;
#   2. a second start is already signed in (the key is read back from the Credential Manager);
#   3. the installer installs silently, the installed program starts, the uninstaller removes it.
# With --screenshots, the tour's pictures of those pages are copied to docs/screenshots/windows-*.png.
# The Wine prefix (set to Windows 10) is build/windows-app/wine; the user's ~/.wine is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
screenshots=no
[ "${1:-}" = --screenshots ] && screenshots=yes

bash scripts/windows-app.sh
out=$repo/build/windows-app

# The native programs: the demo project maker and the two development services.
preset=${PRESET:-ci}
build=build/$preset
log=$out/native-build.log
if ! { cmake --preset "$preset" && cmake --build --preset "$preset" --target quorvane-insights \
         quorvane-insights-dev-server quorvane-account-dev-server; } >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "Building the development services failed (log: $log)." >&2
  exit 1
fi
export ASAN_OPTIONS=detect_leaks=0
tool=$build/tools/quorvane_insights/quorvane-insights
server=$build/servers/insights_dev_server/quorvane-insights-dev-server
account_server=$build/servers/account_dev_server/quorvane-account-dev-server

work=$(mktemp -d -t quorvane-windows.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# shellcheck source=scripts/demo-services.sh
source scripts/demo-services.sh
start_demo_services "$tool" "$server" "$account_server"

# Wine: a prefix of its own, reporting Windows 10 (Qt 6's minimum); no Mono or Gecko prompts.
export WINEPREFIX=$out/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
if [ ! -f "$WINEPREFIX/windows10" ]; then
  rm -rf "$WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1
  "$wine" winecfg -v win10 >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
  touch "$WINEPREFIX/windows10"
fi
windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# The Windows test program: the platform layer's Windows behaviour, HTTP calls to a server on
# 127.0.0.1, the models and the charts, on the offscreen platform, with the DLLs and plugins of the
# cached prefixes.
mapfile -t prefixes <build/windows-app-prefixes.txt
echo "Windows test program under Wine..."
WINEPATH="$(windows_path "${prefixes[0]}/bin");$(windows_path "${prefixes[1]}/bin");$(windows_path "${prefixes[2]}/bin");$(windows_path "$out/deploy")" \
QT_PLUGIN_PATH=$(windows_path "${prefixes[0]}/plugins") QT_QPA_PLATFORM=offscreen \
  "$wine" "$out/build/tests/windows_app/quorvane_windows_app_test.exe" --gtest_brief=1

# The application's preferences: the INI file named by QUORVANE_PREFERENCES_FILE, which remembers
# the demo project by its Windows path. The credential store gets a name of its own.
win_project=$(windows_path "$project")
ini_path=${win_project//\\/\\\\}
printf '[current_project_path]\ntext=%s\n\n[projects]\nlist\\1\\v=%s\nlist\\size=1\n' \
  "$ini_path" "$ini_path" >"$work/preferences.ini"
export QUORVANE_PREFERENCES_FILE=$(windows_path "$work/preferences.ini")
export QUORVANE_CREDENTIAL_SERVICE="Quorvane Insights Wine test $$"
sleep "${SETTLE_SECONDS:-3}" # let the simulated traffic fill the session log

run_in_display() { xvfb-run -a -s "-screen 0 1400x900x24" "$@"; }
app=$out/automation/quorvane-gui-automation.exe
shots=$work/shots
echo "Windows program under Wine: signing in and taking the picture tour..."
if ! run_in_display "$wine" "$app" --tour "$(windows_path "$work")\\shots" --sign-in-as demo@example.com \
       --password-file "$(windows_path "$password_file")" >"$work/tour.log" 2>&1; then
  cat "$work/tour.log" >&2
  echo "The Windows program's tour failed under Wine." >&2
  exit 1
fi
for scene in main-window sessions log-entry-details main-window-health log-settings; do
  [ -s "$shots/$scene-light.png" ] || { cat "$work/tour.log" >&2; echo "No picture of $scene." >&2; exit 1; }
done
grep -q "Signed in as demo@example.com" "$work/tour.log" ||
  { cat "$work/tour.log" >&2; echo "The tour did not sign in through the form." >&2; exit 1; }

echo "Windows program under Wine: a second start is signed in already..."
if ! run_in_display "$wine" "$app" --tour "$(windows_path "$work")\\shots2" >"$work/tour2.log" 2>&1; then
  cat "$work/tour2.log" >&2
  echo "The second start under Wine was not signed in (the account key was not kept)." >&2
  exit 1
fi
if grep -q "Signed in as" "$work/tour2.log"; then
  echo "The second start signed in again instead of reading the kept key." >&2
  exit 1
fi

if [ $screenshots = yes ]; then
  for scene in main-window sessions log-entry-details main-window-health log-settings project-manager sign-in; do
    cp "$shots/$scene-light.png" "docs/screenshots/windows-$scene.png"
  done
  cp "$shots/main-window-dark.png" docs/screenshots/windows-main-window-dark.png
  echo "Pictures of the Windows program in docs/screenshots/windows-*.png"
fi

bash scripts/windows-package-test.sh
echo "Windows program under Wine: OK"
