#!/usr/bin/env bash
# Builds the application and opens it. Without a display it runs under a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target quorvane-gui quorvane-insights

app=(build/release/app/quorvane-gui)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" = "" ]; then
  echo "No display found: running under Xvfb (screen :99)."
  exec xvfb-run -n 99 -s "-screen 0 1400x900x24" "${app[@]}"
fi
exec "${app[@]}"
