#!/usr/bin/env bash
# Builds the Windows installer and the portable .zip from the cross build (run scripts/windows-app.sh
# first), then, under Wine: installs silently (/S), checks the program, its Start menu entry and
# its Add/Remove Programs entry, starts the installed program in a virtual display until its first
# frame, and uninstalls silently, checking that nothing is left behind.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$PWD/build/windows-app
version=$(sed -n 's/^project(quorvane_insights_gui VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=QuorvaneInsights-$version-win64

log=$out/cpack.log
rm -rf "$out/packages"
if ! (cd "$out/build" && cpack -B "$out/packages") >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "Building the Windows packages failed (log: $log)." >&2
  exit 1
fi
installer=$out/packages/$name.exe
zip=$out/packages/$name.zip
for file in "$installer" "$zip"; do
  [ -s "$file" ] || { echo "cpack made no $file" >&2; exit 1; }
done
# The portable folder holds the same program and DLLs as the installer.
# (The listing is read whole first: grep -q stopping early would fail the pipe under pipefail.)
listing=$(unzip -Z1 "$zip")
grep -qx "$name/quorvane-gui.exe" <<<"$listing" ||
  { echo "$zip holds no $name/quorvane-gui.exe" >&2; exit 1; }
grep -qx "$name/platforms/qwindows.dll" <<<"$listing" ||
  { echo "$zip holds no windows platform plugin" >&2; exit 1; }
grep -qx "$name/libcurl.dll" <<<"$listing" || { echo "$zip holds no libcurl.dll" >&2; exit 1; }

# A Wine prefix of its own for the package test, so an install never meets an earlier one.
export WINEPREFIX=$out/wine-package WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
rm -rf "$WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1
"$wine" winecfg -v win10 >/dev/null 2>&1
/usr/lib/wine/wineserver -w

"$wine" "$installer" /S >/dev/null 2>&1
/usr/lib/wine/wineserver -w
installed="$WINEPREFIX/drive_c/Program Files/Quorvane Insights"
for file in quorvane-gui.exe Qt6Core.dll libcurl.dll platforms/qwindows.dll licenses/Quorvane-Insights.txt \
            licenses/curl/COPYING Uninstall.exe; do
  [ -f "$installed/$file" ] || { echo "The installer did not install $file." >&2; exit 1; }
done
# Everything of the program's folder is installed.
(cd "$out/deploy" && find . -type f) | while read -r file; do
  [ -f "$installed/$file" ] || { echo "The installer did not install $file." >&2; exit 1; }
done
shortcut=$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/*' -iname 'Quorvane Insights.lnk' | head -n 1)
[ -n "$shortcut" ] || { echo "The installer made no Start menu entry." >&2; exit 1; }
"$wine" reg.exe query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvane Insights' \
  >/dev/null 2>&1 || { echo "The installer made no Add/Remove Programs entry." >&2; exit 1; }

# The installed program starts (its DLLs and plugins are found) and draws its first frame.
if ! timeout 120 xvfb-run -a -s "-screen 0 1400x900x24" \
       "$wine" "C:\\Program Files\\Quorvane Insights\\quorvane-gui.exe" --first-frame=quit \
       >"$out/installed-start.log" 2>&1; then
  cat "$out/installed-start.log" >&2
  echo "The installed program did not start under Wine." >&2
  exit 1
fi

"$wine" "C:\\Program Files\\Quorvane Insights\\Uninstall.exe" /S >/dev/null 2>&1
/usr/lib/wine/wineserver -w
if [ -e "$installed" ]; then
  find "$installed" >&2
  echo "The uninstaller left files behind." >&2
  exit 1
fi
shortcut=$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/*' -iname 'Quorvane Insights.lnk' | head -n 1)
[ -z "$shortcut" ] || { echo "The uninstaller left the Start menu entry." >&2; exit 1; }
/usr/lib/wine/wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
echo "Windows packages: $name.exe installs, starts and uninstalls under Wine; $name.zip"
