#!/usr/bin/env bash
# Builds Qt for Windows (x86-64, mingw-w64) from Debian's own source package of qt6-base, the same version as the
# host tools (moc, rcc, uic) Debian installs, and installs the modules the window needs into a cache folder
# outside the clone. Nothing is fetched but Debian's packages and that source package. A ready archive of the
# same recipe is taken instead (windows_cache.sh).
#
# Usage: scripts/build_qt_windows.sh [--print-prefix | --check | --archive | --recipe]   (see windows_cache.sh)
# QUORVIX_QT_WINDOWS_CACHE overrides the folder that holds the caches (default: ~/.cache/quorvix).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

qt_version=6.4.2
# shellcheck source=windows_cache.sh
. "$here/windows_cache.sh"
windows_cache_mode "$@"

# Debian's mingw-w64 with POSIX threads; Qt's own copies of zlib, libpng, FreeType, HarfBuzz and PCRE2; TLS by
# Schannel. Debian's source leaves out the tablet header, so tablet events are off, and with OpenGL off the Windows
# plug-in still compiles one dynamic-GL branch unless that is off too. Modules the window does not use are left
# out. The source and build folders and the install prefix come on top.
configure=(
    -G Ninja
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_SYSTEM_NAME=Windows
    -DCMAKE_SYSTEM_PROCESSOR=x86_64
    -DCMAKE_C_COMPILER=x86_64-w64-mingw32-gcc-posix
    -DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix
    -DCMAKE_RC_COMPILER=x86_64-w64-mingw32-windres
    -DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
    -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
    -DQT_HOST_PATH=/usr
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DBUILD_SHARED_LIBS=ON
    -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_tabletevent=OFF
    -DFEATURE_dbus=OFF -DFEATURE_icu=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=ON
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_jpeg=OFF
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF
    -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_vulkan=OFF -DFEATURE_sspi=ON
)
# The exact Debian revision of the host tools, so that moc and the library agree.
debian_version=$(windows_cache_version qt6-base-dev-tools)
windows_cache_recipe "qt-$qt_version-mingw" "qt6-base $debian_version" "${configure[@]}"
# What the toolchain file and the programs take from the folder.
needed=(lib/cmake/Qt6/Qt6Config.cmake)
for module in Core Gui Widgets Network Test; do
    needed+=("bin/Qt6$module.dll" "lib/libQt6$module.a" "lib/cmake/Qt6$module/Qt6${module}Config.cmake")
done
needed+=(plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll plugins/platforms/qminimal.dll
    plugins/tls/qschannelbackend.dll)
windows_cache_options "${needed[@]}"

windows_cache_sources qt6-base

# A build that was cut off (a session or CI run ending) goes on where it stopped.
if [ -f "$work/build/build.ninja" ]; then
    echo "build_qt_windows: resuming the build in $work"
    cd "$work"
else
    rm -rf "$work"
    mkdir -p "$work"
    cd "$work"
    echo "build_qt_windows: fetching Debian's source package qt6-base $debian_version"
    case "$debian_version" in
    "$qt_version"+*) ;;
    *)
        echo "build_qt_windows: the host tools are Qt $debian_version, not $qt_version" >&2
        exit 1
        ;;
    esac
    apt-get source -qq "qt6-base=$debian_version" >source.log 2>&1 || {
        cat source.log >&2
        exit 1
    }
    src=$(find . -maxdepth 1 -type d -name "qt6-base-*" | head -1)
    [ -n "$src" ] || {
        echo "build_qt_windows: the source package did not unpack" >&2
        exit 1
    }

    echo "build_qt_windows: configuring (log: $work/configure.log)"
    cmake -S "$src" -B build -DCMAKE_INSTALL_PREFIX="$prefix" "${configure[@]}" \
        >configure.log 2>&1 || {
        tail -40 configure.log >&2
        exit 1
    }
fi
echo "build_qt_windows: building (log: $work/build.log; most of an hour on two cores)"
cmake --build build --parallel "$(nproc)" >>build.log 2>&1 || {
    tail -40 build.log >&2
    exit 1
}
cmake --install build >install.log 2>&1 || {
    tail -40 install.log >&2
    exit 1
}
touch "$stamp"
cd /
rm -rf "$work"
echo "build_qt_windows: Qt $qt_version for Windows installed in $prefix"
