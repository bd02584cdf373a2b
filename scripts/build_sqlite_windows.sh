#!/usr/bin/env bash
# Builds SQLite for Windows (x86-64, mingw-w64, a static library) from Debian's own source package, the same
# version as the libsqlite3-dev the Linux build uses, into a cache folder outside the clone. The command line keeps
# its history between runs in it. Debian ships SQLite's source tree, not the one-file amalgamation: that is made
# first with the tree's own build (tclsh and this machine's compiler), then compiled for Windows. A ready archive of
# the same recipe is taken instead (windows_cache.sh).
#
# Usage: scripts/build_sqlite_windows.sh [--print-prefix | --check | --archive | --recipe]   (see windows_cache.sh)
# QUORVIX_QT_WINDOWS_CACHE overrides the folder that holds the caches (default: ~/.cache/quorvix).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=windows_cache.sh
. "$here/windows_cache.sh"
windows_cache_mode "$@"

# How the amalgamation is compiled: one thread-safe static library, without loadable extensions (nothing here loads
# any).
compile=(x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION)
debian_version=$(windows_cache_version libsqlite3-dev)
windows_cache_recipe sqlite-mingw "sqlite3 $debian_version" "${compile[@]}"
windows_cache_options include/sqlite3.h lib/libsqlite3.a lib/pkgconfig/sqlite3.pc

windows_cache_sources sqlite3
if ! command -v tclsh >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt_get build_sqlite_windows install -y -qq --no-install-recommends tcl >/dev/null
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"
echo "build_sqlite_windows: fetching Debian's source package sqlite3 $debian_version"
apt-get source -qq "sqlite3=$debian_version" >source.log 2>&1 || {
    cat source.log >&2
    exit 1
}
src=$(find . -maxdepth 1 -type d -name "sqlite3-*" | head -1)
cd "$src"
echo "build_sqlite_windows: building (log: $work/build.log)"
{
    # The amalgamation, made by the tree's own rules on this machine.
    mkdir amalgamation &&
        (cd amalgamation && ../configure --disable-tcl --disable-readline >/dev/null && make -j "$(nproc)" sqlite3.c) &&
        "${compile[@]}" -c amalgamation/sqlite3.c -o sqlite3.o &&
        x86_64-w64-mingw32-ar rcs libsqlite3.a sqlite3.o &&
        mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" &&
        cp amalgamation/sqlite3.h amalgamation/sqlite3ext.h "$prefix/include/" &&
        cp libsqlite3.a "$prefix/lib/" &&
        printf '%s\n' "prefix=$prefix" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' '' 'Name: SQLite' \
            'Description: SQL database engine' "Version: ${debian_version%%-*}" 'Libs: -L${libdir} -lsqlite3' \
            'Cflags: -I${includedir}' >"$prefix/lib/pkgconfig/sqlite3.pc"
} >"$work/build.log" 2>&1 || {
    tail -30 "$work/build.log" >&2
    exit 1
}
touch "$stamp"
cd /
rm -rf "$work"
echo "build_sqlite_windows: SQLite for Windows installed in $prefix"
