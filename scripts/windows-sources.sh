#!/usr/bin/env bash
# Fetches the Debian source packages of simdjson and yaml-cpp, in the versions whose -dev packages
# are installed, and unpacks them (Debian's patches applied) for the Windows cross build, which
# compiles them with the mingw-w64 compiler. Uses a private apt source list, so the system's apt
# configuration is left as it is. Does nothing when the sources are already there.
# Usage: scripts/windows-sources.sh <directory>   (prints nothing on success)
set -euo pipefail
dest=$(realpath -m "${1:?usage: windows-sources.sh <directory>}")
[ -f "$dest/complete" ] && exit 0

mkdir -p "$dest/apt/lists/partial" "$dest/apt/cache/archives/partial"
echo "deb-src http://deb.debian.org/debian bookworm main" >"$dest/apt/sources.list"
apt_options=(
  -o "Dir::Etc::SourceList=$dest/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$dest/apt/lists" -o "Dir::Cache=$dest/apt/cache" -o Debug::NoLocking=1
  -o APT::Sandbox::User=root -qq
)
apt-get "${apt_options[@]}" update >"$dest/apt/update.log" 2>&1 || { cat "$dest/apt/update.log" >&2; exit 1; }

cd "$dest"
for pair in simdjson:libsimdjson-dev yaml-cpp:libyaml-cpp-dev; do
  source=${pair%%:*}
  version=$(dpkg-query -W -f='${source:Version}' "${pair#*:}")
  rm -rf "$source"
  apt-get "${apt_options[@]}" source --download-only "$source=$version" >/dev/null 2>&1 ||
    { echo "Cannot download the $source $version source package." >&2; exit 1; }
  dpkg-source --no-check -x "${source}_${version#*:}.dsc" "$source" >/dev/null
done
rm -rf apt/lists apt/cache
touch complete
