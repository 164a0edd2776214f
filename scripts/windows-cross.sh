#!/usr/bin/env bash
# Cross-compiles the Qt-free libraries and their Windows test program for x86_64-w64-mingw32 and
# runs the program under Wine. The program also tests the libcurl DLL that the Windows program ships
# (built and cached by scripts/windows-app.sh --curl-only). The build output goes to
# build/windows-cross/build.log and is shown only when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/windows-cross
sources=build/windows-sources
bash scripts/windows-sources.sh "$sources"
bash scripts/windows-app.sh --curl-only
curl_prefix=$(cat build/windows-curl-prefix.txt)
mkdir -p "$out"
log="$out/build.log"
if ! { cmake -S windows -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
         -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
         -DQUORVANE_WINDOWS_SOURCES="$PWD/$sources" -DQUORVANE_WINDOWS_CURL_PREFIX="$curl_prefix" &&
       cmake --build "$out" --target quorvane_windows_test; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "The Windows cross build failed (log: $log)." >&2
  exit 1
fi
echo "Windows cross build: OK ($out/quorvane_windows_test.exe)"

# A Wine prefix of its own, made once (quietly): the user's ~/.wine is left alone.
export WINEPREFIX="$PWD/$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
[ -d "$WINEPREFIX" ] || /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
# libcurl's DLL is found through WINEPATH, in its prefix.
WINEPATH=$(/usr/lib/wine/wine64 winepath -w "$curl_prefix/bin" 2>/dev/null | tr -d '\r') \
  /usr/lib/wine/wine64 "$out/quorvane_windows_test.exe" --gtest_brief=1
