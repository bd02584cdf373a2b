#!/usr/bin/env bash
# Builds libsodium for Windows (x86-64, mingw-w64, a static library) from Debian's own source package, the same
# version as the libsodium-dev the Linux build uses, into a cache folder outside the clone. The update client
# checks release signatures with it.
#
# Usage: scripts/build_sodium_windows.sh [--print-prefix | --check]   (as scripts/build_qt_windows.sh)
# QUORVIX_QT_WINDOWS_CACHE overrides the folder that holds the caches (default: ~/.cache/quorvix).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

recipe_hash=$(sha256sum "$here/build_sodium_windows.sh" | cut -c1-12)
cache_root=${QUORVIX_QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvix}
prefix="$cache_root/libsodium-mingw-$recipe_hash"
stamp="$prefix/.complete"

case "${1:-}" in
--print-prefix)
    echo "$prefix"
    exit 0
    ;;
--check)
    [ -f "$stamp" ]
    exit $?
    ;;
"") ;;
*)
    echo "usage: $0 [--print-prefix | --check]" >&2
    exit 2
    ;;
esac
[ -f "$stamp" ] && exit 0

bash "$here/bootstrap.sh" mingw
if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
src_list=/etc/apt/sources.list.d/quorvix-debian-src.sources
if ! apt-cache showsrc libsodium 2>/dev/null | grep -q "^Version:"; then
    echo "build_sodium_windows: adding Debian's source lists ($src_list)"
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm bookworm-updates" \
        "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
        "${as_root[@]}" tee "$src_list" >/dev/null
    "${as_root[@]}" apt-get update -qq
fi
# dpkg-source unpacks the package; Debian's source has no configure script, so the autotools make it.
if ! command -v dpkg-source >/dev/null || ! command -v autoreconf >/dev/null || ! command -v libtoolize >/dev/null; then
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends dpkg-dev autoconf \
        automake libtool make >/dev/null
fi

work="$cache_root/work-libsodium-$recipe_hash"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
debian_version=$(dpkg-query -W -f='${Version}' libsodium-dev)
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
        ./configure --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static \
        CC=x86_64-w64-mingw32-gcc-posix &&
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
