#!/usr/bin/env bash
# Builds libsodium for Windows (x86-64, mingw-w64, a static library) from Debian's own source package, the same
# version as the libsodium-dev the Linux build uses, into a cache folder outside the clone. The update client
# checks release signatures with it. A ready archive of the same recipe is taken instead (windows_cache.sh).
#
# Usage: scripts/build_sodium_windows.sh [--print-prefix | --check | --archive | --recipe]   (see windows_cache.sh)
# QUORVIX_QT_WINDOWS_CACHE overrides the folder that holds the caches (default: ~/.cache/quorvix).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=windows_cache.sh
. "$here/windows_cache.sh"
windows_cache_mode "$@"

# A static library only; the install prefix comes on top.
configure=(--host=x86_64-w64-mingw32 --disable-shared --enable-static CC=x86_64-w64-mingw32-gcc-posix)
debian_version=$(windows_cache_version libsodium-dev)
windows_cache_recipe libsodium-mingw "libsodium $debian_version" "${configure[@]}"
windows_cache_options include/sodium.h lib/libsodium.a lib/pkgconfig/libsodium.pc

windows_cache_sources libsodium

rm -rf "$work"
mkdir -p "$work"
cd "$work"
echo "build_sodium_windows: fetching Debian's source package libsodium $debian_version"
apt-get source -qq "libsodium=$debian_version" >source.log 2>&1 || {
    cat source.log >&2
    exit 1
}
src=$(find . -maxdepth 1 -type d -name "libsodium-*" | head -1)
cd "$src"
echo "build_sodium_windows: building (log: $work/build.log)"
{
    autoreconf -fi &&
        ./configure --prefix="$prefix" "${configure[@]}" &&
        make -j "$(nproc)" &&
        make install
} >"$work/build.log" 2>&1 || {
    tail -30 "$work/build.log" >&2
    exit 1
}
touch "$stamp"
cd /
rm -rf "$work"
echo "build_sodium_windows: libsodium for Windows installed in $prefix"
