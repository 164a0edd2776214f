#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, fuzz and run its demo.
# Idempotent: when everything is present it prints nothing and touches nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-svg-dev libgl-dev qcoro-qt6-dev qtkeychain-qt6-dev
  libsimdjson-dev libyaml-cpp-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libcpp-httplib-dev libsqlite3-dev libsodium-dev libssl-dev zlib1g-dev libcurl4-openssl-dev
  clang libclang-rt-14-dev
  fonts-jetbrains-mono fonts-dejavu-core
  xvfb xdotool xauth dbus dbus-x11 gnome-keyring libsecret-tools
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  dpkg-dev desktop-file-utils debootstrap g++-mingw-w64-x86-64-posix wine64 nsis unzip libz-mingw-w64-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
