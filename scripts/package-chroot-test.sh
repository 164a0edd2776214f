#!/usr/bin/env bash
# Installs the Debian package with apt into a fresh minimal Debian 12 root made by debootstrap, as on
# a clean machine, and runs the installed programs there with chroot: the tool's and the servers'
# --help, and the application on the offscreen platform for five seconds. Needs root and access to
# deb.debian.org, and takes minutes, so the test command does not run it.
# Usage: scripts/package-chroot-test.sh [package.deb]   (default: the newest in build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "package-chroot-test.sh needs root (debootstrap, chroot, mount)." >&2; exit 1; }
deb=$(realpath "${1:-$(ls -t build/release/quorvane-insights_*.deb | head -n 1)}")
echo "Package: $deb"

root=$(mktemp -d /tmp/quorvane-chroot.XXXXXX)
mkdir -p build && log="$PWD/build/package-chroot-test.log" && : >"$log"
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "package chroot test: $* (log: $log)" >&2; exit 1; }

echo "Making a minimal Debian 12 root in $root..."
debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$log" 2>&1 ||
  fail "debootstrap failed"
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/package.deb"
echo "Installing the package with apt..."
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  /tmp/package.deb dbus gnome-keyring >>"$log" 2>&1 || fail "apt could not install the package"

for program in quorvane-insights quorvane-insights-dev-server quorvane-account-dev-server; do
  chroot "$root" "$program" --help >>"$log" 2>&1 || fail "$program --help failed"
done
echo "Installed tools answer --help."

# The application with a keyring of its own and an account service address on loopback where
# nothing listens; it must keep running until it is stopped.
cp scripts/with-keyring.sh "$root/tmp/with-keyring.sh"
status=0
chroot "$root" env HOME=/root QT_QPA_PLATFORM=offscreen QUORVANE_PREFERENCES_FILE=/tmp/preferences.ini \
  QUORVANE_ACCOUNT_SERVICE_URL=http://127.0.0.1:9/ dbus-run-session -- bash /tmp/with-keyring.sh \
  timeout 5 quorvane-gui >>"$log" 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "the application ended early with status $status"
echo "Installed application started and kept running."
echo "Package chroot test passed."
