# What the scripts that build Windows libraries from Debian's source packages share; sourced, not run.
# Each keeps its build in a cache folder outside the clone, named by what it builds and by the hash of the script
# and of this file, so that a change of either recipe builds anew. QUORVIX_QT_WINDOWS_CACHE overrides the folder
# that holds the caches (default: ~/.cache/quorvix).

# windows_cache_prefix NAME SCRIPT: sets prefix, stamp and work (the build folder) for NAME.
windows_cache_prefix() {
    local hash
    hash=$(cat "$2" "${BASH_SOURCE[0]}" | sha256sum | cut -c1-12)
    local root=${QUORVIX_QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvix}
    prefix="$root/$1-$hash"
    stamp="$prefix/.complete"
    work="$root/work-$1-$hash"
}

# windows_cache_options "$@": answers --print-prefix and --check, and exits when the cache is complete.
windows_cache_options() {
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
    if [ -f "$stamp" ]; then
        echo "$(basename "$0" .sh): already in $prefix"
        exit 0
    fi
}

# windows_cache_sources PACKAGE: makes sure apt can fetch Debian's source packages (the same archive as the binary
# lists) and that dpkg-source and the autotools are there.
windows_cache_sources() {
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    local list=/etc/apt/sources.list.d/quorvix-debian-src.sources
    if ! apt-cache showsrc "$1" 2>/dev/null | grep -q "^Version:"; then
        echo "adding Debian's source lists ($list)"
        printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm bookworm-updates" \
            "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
            "${as_root[@]}" tee "$list" >/dev/null
        "${as_root[@]}" apt-get update -qq
    fi
    if ! command -v dpkg-source >/dev/null || ! command -v autoreconf >/dev/null || ! command -v libtoolize >/dev/null
    then
        DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends dpkg-dev \
            autoconf automake libtool make >/dev/null
    fi
}
