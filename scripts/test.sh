#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers and warnings as errors, runs the fuzz smoke runs
# and every test (those that need the credential store run against a real, unlocked keyring).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset ci >/dev/null
cmake --build --preset ci
bash scripts/fuzz-smoke.sh
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0
dbus-run-session -- bash scripts/with-keyring.sh ctest --preset ci
