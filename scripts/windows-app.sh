#!/usr/bin/env bash
# Cross-builds the desktop application for Windows x64 on this Debian machine.
#
# 1. Fetches the Debian sources of qtbase (the version whose host tools are installed, so the
#    system's moc/rcc/uic serve the cross build), QCoro, QtKeychain, simdjson, yaml-cpp and curl
#    through a private apt source list, and checks every tarball's SHA-256 against the Sources index
#    apt verified.
# 2. Cross-compiles them with mingw-w64 into prefixes cached outside the repository, under
#    $QUORVANE_WINDOWS_CACHE (default /var/cache/quorvane-windows): qtbase-<hash> for Qt,
#    curl-<hash> for libcurl (which needs no Qt, so it has a lock of its own and is built first) and
#    deps-<hash> for the rest, each named after the source versions and the code below that builds
#    it, so a change to either builds a new prefix (ccache keeps the rebuild short). Qt takes about
#    30 minutes of two idle cores, at the lowest priority, the first time; the rest a few minutes.
# 3. Builds quorvane-gui.exe and its Windows test program against that prefix (build/windows-app)
#    and lays out the program's folder, with the DLLs it needs, in build/windows-app/deploy; the
#    application's test build (quorvane-gui-automation.exe) goes into a copy, build/windows-app/automation.
#
# Build output goes to logs and is shown only when a step fails.
# Usage: scripts/windows-app.sh [--prefix-only | --curl-only]
#   --prefix-only  stops after the cached prefixes
#   --curl-only    builds only the curl prefix and writes its path to build/windows-curl-prefix.txt
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

qtbase_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
simdjson_version=$(dpkg-query -W -f='${source:Version}' libsimdjson-dev)
yamlcpp_version=$(dpkg-query -W -f='${source:Version}' libyaml-cpp-dev)
qcoro_version=0.12.0-1+deb13u1
qtkeychain_version=0.15.0-1
curl_version=$(dpkg-query -W -f='${source:Version}' libcurl4-openssl-dev)
toolchain=$repo/cmake/toolchains/mingw-w64-x86_64.cmake
root=${QUORVANE_WINDOWS_CACHE:-/var/cache/quorvane-windows}
jobs=${QUORVANE_WINDOWS_JOBS:-2}

step() { # step <log> <command...>: runs quietly, shows the log's end on failure
  local log=$1; shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "Windows build step failed: $* (log: $log)" >&2
    exit 1
  fi
}

# fetch_sources <directory> <package=version[+patches]>...: the upstream tarball of each source
# package, unpacked into <directory>/<package>; "+patches" also applies Debian's patch series.
# Every file is checked against the SHA-256 of the Sources index, whose signature apt verified.
fetch_sources() {
  local dest=$1; shift
  [ -f "$dest/complete" ] && return 0
  rm -rf "$dest"
  local apt=$dest/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
  printf '%s\n' "deb-src http://deb.debian.org/debian bookworm main" \
                "deb-src http://deb.debian.org/debian trixie main" >"$apt/sources.list"
  local o=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
           -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1
           -o APT::Sandbox::User=root -qq)
  step "$apt/update.log" apt-get "${o[@]}" update
  local entry package version patches record dir hash size file patch
  for entry in "$@"; do
    package=${entry%%=*} version=${entry#*=} patches=no
    case $version in *+patches) version=${version%+patches} patches=yes ;; esac
    record=$(apt-cache "${o[@]}" showsrc "$package" | awk -v RS= -v v="$version" \
               '{ if (index($0, "\nVersion: " v "\n")) print }')
    [ -n "$record" ] || { echo "The $package $version source package is not in the archive." >&2; exit 1; }
    dir=$(sed -n 's/^Directory: //p' <<<"$record")
    mkdir -p "$dest/$package"
    while read -r hash size file; do
      # Upstream's signature (.asc) is left out: the index's SHA-256 already covers the tarball.
      case $file in
        *.asc) continue ;;
        *.orig.tar.*) ;;
        *.debian.tar.*) [ $patches = yes ] || continue ;;
        *) continue ;;
      esac
      step "$apt/download.log" /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file \
        "http://deb.debian.org/debian/$dir/$file" "$dest/$file" "SHA256:$hash"
      (cd "$dest" && echo "$hash  $file" | sha256sum --quiet -c -)
      [ "$(stat -c %s "$dest/$file")" = "$size" ]
      case $file in
        *.orig.tar.*) tar -xf "$dest/$file" -C "$dest/$package" --strip-components=1 ;;
        *) tar -xf "$dest/$file" -C "$dest/$package" ;;
      esac
      rm "$dest/$file"
    done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' <<<"$record")
    [ -f "$dest/$package/CMakeLists.txt" ] ||
      { echo "No upstream tarball for $package $version." >&2; exit 1; }
    if [ $patches = yes ]; then
      while read -r patch; do
        case $patch in ''|'#'*) continue ;; esac
        patch -d "$dest/$package" -p1 -s -N <"$dest/$package/debian/patches/$patch" ||
          { echo "Debian's $patch does not apply to $package." >&2; exit 1; }
      done <"$dest/$package/debian/patches/series"
    fi
  done
  rm -rf "$apt"
  touch "$dest/complete"
}

# qtbase for x86_64-w64-mingw32, shared libraries, with the installed host tools. Without OpenGL,
# D-Bus, SQL, printing or XML; TLS through Schannel; its own copies of zlib, PCRE2, libpng,
# libjpeg, FreeType and HarfBuzz. Wintab is not in Debian's source, so no tablet events.
build_qtbase() {
  local dir=$1
  [ -f "$dir/toolchain.cmake" ] || cp "$toolchain" "$dir/toolchain.cmake"
  local off=() f
  for f in pkg_config dbus sql printsupport xml opengl vulkan direct2d directwrite3 tabletevent icu \
           zstd brotli system_zlib system_pcre2 system_png system_jpeg system_freetype \
           system_harfbuzz system_doubleconversion system_libb2 system_textmarkdownreader; do
    off+=("-DFEATURE_$f=OFF")
  done
  local build=$dir/build
  # An interrupted build carries on where it stopped.
  [ -f "$build/build.ninja" ] || rm -rf "$build"
  mkdir -p "$build"
  [ -f "$build/build.ninja" ] || step "$dir/configure.log" cmake -S "$dir/src/qt6-base" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dir/prefix" \
    -DCMAKE_TOOLCHAIN_FILE="$dir/toolchain.cmake" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DINPUT_opengl=no -DINPUT_openssl=no -DFEATURE_schannel=ON "${off[@]}"
  # Paths relative to the cache directory, so a rebuild under a new name still hits ccache.
  step "$dir/build.log" env CCACHE_BASEDIR="$dir" \
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime \
    nice -n 19 cmake --build "$build" --parallel "$jobs"
  step "$dir/install.log" cmake --install "$build"
  rm -rf "$build"
}

# cmake_project <log-name> <source> <cmake options...>: builds and installs into $deps/prefix.
cmake_project() {
  local name=$1 source=$2; shift 2
  local build=$deps/build/$name
  rm -rf "$build"; mkdir -p "$build"
  step "$deps/$name-configure.log" cmake -S "$source" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps/prefix" \
    -DCMAKE_TOOLCHAIN_FILE="$qt/prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_ADDITIONAL_PACKAGES_PREFIX_PATH="$deps/prefix" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
  step "$deps/$name-build.log" env CCACHE_BASEDIR="$deps" \
    nice -n 19 cmake --build "$build" --parallel "$jobs"
  step "$deps/$name-install.log" cmake --install "$build"
  rm -rf "$build"
}

# The libraries the application links besides Qt: QCoro and QtKeychain from trixie (the bookworm
# versions' tarballs are not in the archive any more), simdjson and yaml-cpp in the versions
# installed for the Linux build. QCoro is static; QtKeychain is a DLL using the Credential Manager.
build_deps() {
  cmake_project qcoro "$deps/src/qcoro" -DUSE_QT_VERSION=6 -DBUILD_TESTING=OFF \
    -DQCORO_BUILD_EXAMPLES=OFF -DQCORO_WITH_QML=OFF -DQCORO_WITH_QTQUICK=OFF \
    -DQCORO_WITH_QTWEBSOCKETS=OFF -DQCORO_WITH_QTDBUS=OFF -DKDE_INSTALL_USE_QT_SYS_PATHS=OFF
  # QtKeychain passes the MSVC-only /utf-8 on Windows; MinGW reads UTF-8 sources anyway.
  sed -i 's| /utf-8||' "$deps/src/qtkeychain/qtkeychain/CMakeLists.txt"
  cmake_project qtkeychain "$deps/src/qtkeychain" -DBUILD_WITH_QT6=ON -DBUILD_TRANSLATIONS=OFF \
    -DBUILD_TEST_APPLICATION=OFF
  cmake_project simdjson "$deps/src/simdjson" -DBUILD_SHARED_LIBS=OFF -DSIMDJSON_DEVELOPER_MODE=OFF
  cmake_project yaml-cpp "$deps/src/yaml-cpp" -DBUILD_SHARED_LIBS=OFF -DYAML_BUILD_SHARED_LIBS=OFF \
    -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF -DYAML_CPP_BUILD_CONTRIB=OFF
  local name file
  for name in qcoro qtkeychain simdjson yaml-cpp; do
    mkdir -p "$deps/prefix/share/licenses/$name"
    for file in "$deps/src/$name"/COPYING "$deps/src/$name"/LICENSE "$deps/src/$name"/LICENSES/*.txt; do
      if [ -f "$file" ]; then cp "$file" "$deps/prefix/share/licenses/$name/"; fi
    done
  done
}

# libcurl as a DLL (libcurl.dll) for the HTTP client, the version of the Linux build's
# libcurl4-openssl-dev with Debian's patches (its security fixes; the patches for the GnuTLS and NSS
# flavours touch only the autotools files). TLS through Schannel, so certificates are checked
# against the Windows certificate store; zlib from libz-mingw-w64-dev linked in statically; no other
# optional library (no HTTP/2, IDN, PSL, SSH or brotli), no LDAP, no curl program.
build_curl() {
  local dir=$1 build=$1/build
  rm -rf "$build"; mkdir -p "$build"
  step "$dir/configure.log" cmake -S "$dir/src/curl" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dir/prefix" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON -DZLIB_USE_STATIC_LIBS=ON \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON
  step "$dir/build.log" env CCACHE_BASEDIR="$dir" nice -n 19 cmake --build "$build" --parallel "$jobs"
  step "$dir/install.log" cmake --install "$build"
  mkdir -p "$dir/prefix/share/licenses/curl"
  cp "$dir/src/curl/COPYING" "$dir/prefix/share/licenses/curl/"
  rm -rf "$build"
}

# Each cached directory is named after what goes into it: the source versions and the code of the
# functions that build it (and for the libraries, the Qt they are built against).
digest() { printf '%s\n' "$@" | sha256sum | cut -c1-16; }
# Skipping upstream signatures changes no file that Qt is built from, so that line is left out of Qt's
# name: the cached Qt stays valid.
qt=$root/qtbase-$(digest "$qtbase_version" "$(declare -f fetch_sources | sed '/\.asc)/,/;;/d'; declare -f step build_qtbase)" \
                         "$(cat "$toolchain")")
curl=$root/curl-$(digest "$curl_version" "$(declare -f fetch_sources step build_curl)" \
                          "$(cat "$toolchain")")
deps=$root/deps-$(digest "$qt" "$qcoro_version" "$qtkeychain_version" "$simdjson_version" \
                         "$yamlcpp_version" "$(declare -f fetch_sources step cmake_project build_deps)")

mkdir -p "$root"
exec 8>"$root/curl.lock"
flock 8
if [ ! -f "$curl/done" ]; then
  mkdir -p "$curl"
  SECONDS=0
  fetch_sources "$curl/src" "curl=$curl_version+patches"
  build_curl "$curl"
  rm -rf "$curl/src"
  touch "$curl/done"
  echo "Built curl $curl_version for Windows in $((SECONDS / 60)) min $((SECONDS % 60)) s."
fi
exec 8>&-
if [ "${1:-}" = --curl-only ]; then
  mkdir -p "$repo/build"
  echo "$curl/prefix" >"$repo/build/windows-curl-prefix.txt"
  exit 0
fi
exec 9>"$root/lock"
flock 9
if [ ! -f "$qt/done" ]; then
  mkdir -p "$qt"
  fetch_sources "$qt/src" "qt6-base=$qtbase_version+patches"
  build_qtbase "$qt"
  # The licences shipped with the program: Qt's own, and Debian's record of every bundled library's.
  mkdir -p "$qt/prefix/share/licenses/qtbase"
  cp "$qt/src/qt6-base/LICENSES/LGPL-3.0-only.txt" "$qt/src/qt6-base/LICENSES/GPL-3.0-only.txt" \
    "$qt/prefix/share/licenses/qtbase/"
  cp "$qt/src/qt6-base/debian/copyright" "$qt/prefix/share/licenses/qtbase/copyright"
  rm -rf "$qt/src"
  touch "$qt/done"
fi
if [ ! -f "$deps/done" ]; then
  mkdir -p "$deps"
  fetch_sources "$deps/src" "qcoro=$qcoro_version" "qtkeychain=$qtkeychain_version" \
    "simdjson=$simdjson_version" "yaml-cpp=$yamlcpp_version+patches"
  build_deps
  rm -rf "$deps/src" "$deps/build"
  touch "$deps/done"
fi
exec 9>&-
echo "Windows Qt: $qt/prefix, libraries: $deps/prefix and $curl/prefix"
[ "${1:-}" = --prefix-only ] && exit 0
# For scripts/windows-app-test.sh: where the test program finds Qt's DLLs and plugins, and the
# libraries' DLLs.
printf '%s\n' "$qt/prefix" "$deps/prefix" "$curl/prefix" >"$repo/build/windows-app-prefixes.txt"

out=$repo/build/windows-app
mkdir -p "$out/host" "$out/icons"

# The program's .ico, rendered from the SVG by the icon renderer built for this machine (the cross
# build cannot run its own).
if [ ! "$out/host/render_icon" -nt packaging/icons/render_icon.cpp ]; then
  # shellcheck disable=SC2046
  step "$out/host/build.log" g++ -std=c++20 -O1 -fPIC packaging/icons/render_icon.cpp \
    -o "$out/host/render_icon" $(pkg-config --cflags --libs Qt6Svg Qt6Gui)
fi
step "$out/host/render.log" env QT_QPA_PLATFORM=offscreen "$out/host/render_icon" \
  packaging/icons/quorvane-insights.svg "$out/icons/quorvane-insights.ico" 16 20 24 32 40 48 64 128 256

build=$out/build
# A build configured against other prefixes (a new Qt, new libraries) starts again: CMake cannot
# change a build directory's toolchain in place.
prefixes="$qt/prefix $deps/prefix $curl/prefix"
[ "$(cat "$build/prefixes" 2>/dev/null)" = "$prefixes" ] || rm -rf "$build"
if [ ! -f "$build/build.ninja" ]; then
  step "$out/configure.log" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" "-DQT_ADDITIONAL_PACKAGES_PREFIX_PATH=$deps/prefix;$curl/prefix" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    -DQUORVANE_WERROR=ON -DQUORVANE_BUILD_DEV_TOOLS=OFF -DQUORVANE_BUILD_TESTS=OFF \
    -DQUORVANE_BUILD_WINDOWS_TESTS=ON -DZLIB_USE_STATIC_LIBS=ON \
    -DQUORVANE_WINDOWS_ICON="$out/icons/quorvane-insights.ico" \
    "-DQUORVANE_WINDOWS_LICENSES=$qt/prefix/share/licenses;$deps/prefix/share/licenses;$curl/prefix/share/licenses"
  echo "$prefixes" >"$build/prefixes"
fi
step "$out/build.log" cmake --build "$build" --parallel "$jobs" --target quorvane-gui \
  quorvane-gui-automation quorvane_windows_app_test

# The program's folder, laid out by the install rules of packaging/windows.
rm -rf "$out/deploy"
step "$out/install.log" cmake --install "$build" --prefix "$out/deploy" --strip

# Every DLL the program and its plugins import must be in the folder or part of Windows.
windows_dlls='^(kernel32|user32|gdi32|shell32|ole32|oleaut32|advapi32|comdlg32|comctl32|ws2_32|winmm|imm32|version|dwmapi|uxtheme|netapi32|userenv|mpr|iphlpapi|dnsapi|secur32|crypt32|bcrypt|ncrypt|shlwapi|setupapi|wtsapi32|authz|d3d9|d3d11|dxgi|dwrite|d2d1|msvcrt|shcore|cfgmgr32|winhttp|rpcrt4|credui|usp10|winspool|ntdll|opengl32|powrprof|psapi|dbghelp|wininet|api-ms-win-[a-z0-9-]+)\.dll$'
missing=0
while IFS= read -r -d '' binary; do
  while read -r dll; do
    lower=${dll,,}
    if ! find "$out/deploy" -maxdepth 1 -iname "$dll" | grep -q . && ! [[ $lower =~ $windows_dlls ]]; then
      echo "$(basename "$binary") imports $dll, which is neither shipped nor part of Windows." >&2
      missing=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\tDLL Name: //p')
done < <(find "$out/deploy" -iname '*.exe' -print0 -o -iname '*.dll' -print0)
[ $missing = 0 ] || exit 1
echo "Windows program: $out/deploy/quorvane-gui.exe ($(du -sh "$out/deploy" | cut -f1))"

# The application's test build (the picture tour for scripts/windows-app-test.sh) in a copy of the
# folder, where it finds the same DLLs and plugins; never installed.
rm -rf "$out/automation"
cp -r "$out/deploy" "$out/automation"
x86_64-w64-mingw32-strip -o "$out/automation/quorvane-gui-automation.exe" "$build/app/quorvane-gui-automation.exe"
