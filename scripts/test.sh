#!/usr/bin/env bash
# Installs what is missing, checks that includes point only downwards through the application's layers
# (scripts/check-layers.py, instant), builds with sanitizers and warnings as errors, runs the fuzz smoke
# runs and every test (those that need the credential store run against a real, unlocked keyring).
# Each step builds only what it needs: the tests and what they link (not the programs), then the
# fuzzers and what they link, then the Qt-free libraries cross-compiled for Windows (run under Wine).
# Then the Debian package is built from the release build and its programs run from an unpacked copy.
# Last, the desktop application is cross-built for Windows (Qt itself once, cached) and run under
# Wine: its tests, the real program against the local services, and its installer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
python3 scripts/check-layers.py
# Qt and the libraries for Windows (built once, then cached) build at the lowest priority beside the
# Linux steps, on the CPU time those leave idle; the Windows tests at the end wait for them.
mkdir -p build
setsid bash scripts/windows-app.sh --prefix-only >build/windows-prefix.log 2>&1 &
windows_prefix=$!
trap 'kill -TERM -- "-$windows_prefix" 2>/dev/null || true' EXIT
cmake --preset ci >/dev/null
cmake --build --preset ci --target quorvane_tests
bash scripts/fuzz-smoke.sh
bash scripts/windows-cross.sh
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0
dbus-run-session -- bash scripts/with-keyring.sh ctest --preset ci
bash scripts/package-test.sh
if ! wait "$windows_prefix"; then
  tail -n 80 build/windows-prefix.log >&2
  echo "Building Qt and the libraries for Windows failed (log: build/windows-prefix.log)." >&2
  exit 1
fi
bash scripts/windows-app-test.sh
