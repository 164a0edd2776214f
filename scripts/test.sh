#!/usr/bin/env bash
# Installs what is missing, then runs `cmake --workflow --preset ci`: configure, build the tests with
# sanitizers and warnings as errors, and run every CTest test (the include layer check, the unit,
# widget and end-to-end tests in a private session with a keyring of their own, and the fuzz smoke
# runs, which build the clang fuzz targets first). Then the Qt-free libraries are cross-compiled for
# Windows and run under Wine, the Debian package is built from the release build and its programs run
# from an unpacked copy, and last the desktop application is cross-built for Windows (Qt itself once,
# cached) and run under Wine: its tests, the real program against the local services, its installer.
# Any part of the CTest run can be rerun alone: `ctest --preset ci -L fuzz`, `ctest --preset ci -R X`.
# The run leaves the user's home as it found it (its own build folder and caches aside): it lists the
# home before and after and fails on anything new.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
mkdir -p build
# ccache serves a clone in another folder from the same cache: paths below the repository count as
# relative, and the compiler's working folder is not part of the key.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1

# Every file under the home, outside the caches and this repository (which may live there).
home_files() {
  find "$HOME" -xdev \( -path "$HOME/.cache" -o -path "$PWD" \) -prune -o -print 2>/dev/null | sort
}
home_files >build/home-before.txt

# Qt and the libraries for Windows (built once, then cached) build at the lowest priority beside the
# Linux steps, on the CPU time those leave idle; the Windows tests at the end wait for them.
setsid bash scripts/windows-app.sh --prefix-only >build/windows-prefix.log 2>&1 &
windows_prefix=$!
trap 'kill -TERM -- "-$windows_prefix" 2>/dev/null || true' EXIT
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
cmake --workflow --preset ci
bash scripts/windows-cross.sh
bash scripts/package-test.sh
if ! wait "$windows_prefix"; then
  tail -n 80 build/windows-prefix.log >&2
  echo "Building Qt and the libraries for Windows failed (log: build/windows-prefix.log)." >&2
  exit 1
fi
bash scripts/windows-app-test.sh

home_files >build/home-after.txt
if new=$(comm -13 build/home-before.txt build/home-after.txt) && [ -n "$new" ]; then
  echo "The test run left files in the home folder:" >&2
  echo "$new" >&2
  exit 1
fi
