# What the scripts that build Windows libraries from Debian's source packages share; sourced, not run.
#
# Each keeps its build in a cache folder outside the clone, named by its recipe: what decides the built files (the
# source package and its version, the compiler and its version, the configure arguments). A change of any of them
# builds anew; a change of how the sources are fetched, or of a message, keeps the cache. A ready archive of such a
# folder is taken instead of a build when windows_cache_archives lists it with this recipe; it is checked as
# complete as a built folder is.
#
# Usage of each script: [--print-prefix | --check | --archive | --recipe]
#   (none)          build and install it, unless the cache folder is already complete or a ready archive of the
#                   same recipe can be taken
#   --print-prefix  print the cache folder and stop
#   --check         exit 0 when the cache folder is complete, 1 when not
#   --archive       print the ready archive of this recipe and exit 0, or exit 1 when there is none
#   --recipe        print the recipe and its id (what windows_cache_archives lists an archive under)
# QUORVIX_QT_WINDOWS_CACHE overrides the folder that holds the caches (default: ~/.cache/quorvix);
# QUORVIX_WINDOWS_ARCHIVES the folder of the ready archives (default: shared/windows-cache in the folder that holds
# the clone).

windows_cache_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=apt.sh
. "$windows_cache_scripts/apt.sh"

# windows_cache_mode "$@": sets mode (build, print-prefix, check, archive or recipe); a build first installs Debian's
# mingw-w64 and the rest of the mingw stage's packages.
windows_cache_mode() {
    case "${1:-}" in
    --print-prefix) mode=print-prefix ;;
    --check) mode=check ;;
    --archive) mode=archive ;;
    --recipe) mode=recipe ;;
    "")
        mode=build
        bash "$windows_cache_scripts/bootstrap.sh" mingw
        ;;
    *)
        echo "usage: $0 [--print-prefix | --check | --archive | --recipe]" >&2
        exit 2
        ;;
    esac
}

# windows_cache_version PACKAGE: the installed Debian version of PACKAGE; a missing package ends the script.
windows_cache_version() {
    local version
    version=$(dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null | sed -n 's/^install ok installed //p')
    if [ -z "$version" ]; then
        echo "$(basename "$0" .sh): $1 is not installed (bash scripts/bootstrap.sh mingw installs it)" >&2
        exit 1
    fi
    echo "$version"
}

# windows_cache_recipe NAME SOURCE CONFIGURE...: sets recipe (the text of what decides the built files: SOURCE,
# the source package and its version; the cross compilers and the Windows headers and libraries they build with;
# the configure arguments but the install prefix) and recipe_id, and from them prefix, stamp, work (the build folder) and
# archive_name and archive_sha256 (empty when no ready archive has this recipe). NAME names the folder.
windows_cache_recipe() {
    local name=$1 source=$2
    shift 2
    recipe=$(
        echo "source: $source"
        local package
        for package in gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev; do
            echo "compiler: $package $(windows_cache_version "$package")"
        done
        echo "configure:"
        printf '%s\n' "$@"
    ) || exit 1
    recipe_id=$(printf '%s\n' "$recipe" | sha256sum | cut -c1-12)
    archive_name="" archive_sha256=""
    local listed_id listed_name listed_sha256
    while read -r listed_id listed_name listed_sha256; do
        if [ "$listed_id" = "$recipe_id" ]; then
            archive_name=$listed_name
            archive_sha256=$listed_sha256
        fi
    done < <(grep -v '^#' "$windows_cache_scripts/windows_cache_archives")
    # A recipe with an archive keeps the folder name it was archived under, so that the paths written into its
    # files at install time stay right in the default cache root.
    local folder="$name-$recipe_id"
    [ -z "$archive_name" ] || folder=${archive_name%.tar.xz}
    cache_root=${QUORVIX_QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvix}
    prefix="$cache_root/$folder"
    stamp="$prefix/.complete"
    work="$cache_root/work-$folder"
}

# windows_cache_complete FILE...: whether the cache folder is complete: the stamp its build or unpacking writes
# last, and FILE... (relative to it), the files the toolchain file and the programs need.
windows_cache_complete() {
    local folder=${windows_cache_folder:-$prefix} file
    [ -f "$folder/.complete" ] || return 1
    for file in "$@"; do
        [ -e "$folder/$file" ] || return 1
    done
}

# windows_cache_archive_file: the ready archive of this recipe, when there is one and it is in the archives folder.
windows_cache_archive_file() {
    [ -n "$archive_name" ] || return 1
    local folder=${QUORVIX_WINDOWS_ARCHIVES:-$(dirname "$(dirname "$windows_cache_scripts")")/shared/windows-cache}
    [ -f "$folder/$archive_name" ] || return 1
    echo "$folder/$archive_name"
}

# windows_cache_unpack FILE NEEDED...: unpacks the ready archive FILE into the cache folder, with the paths its
# files hold of the folder it was installed in changed to this one, and checks it as complete (NEEDED... as for
# windows_cache_complete). Fails, saying why and leaving no folder behind, on a wrong checksum, an archive that
# does not hold exactly the cache folder, or one that is not complete.
windows_cache_unpack() {
    local file=$1 name
    name=$(basename "$0" .sh)
    shift
    local sum
    sum=$(sha256sum "$file" | cut -d' ' -f1)
    if [ "$sum" != "$archive_sha256" ]; then
        echo "$name: $file has sha256 $sum, not the $archive_sha256 listed for it" >&2
        return 1
    fi
    mkdir -p "$cache_root"
    local unpacked folder
    unpacked=$(mktemp -d "$cache_root/unpack-XXXXXX")
    folder=${archive_name%.tar.xz}
    if ! tar -xJf "$file" -C "$unpacked" || [ "$(ls -A "$unpacked")" != "$folder" ]; then
        echo "$name: $file does not hold just the folder $folder" >&2
        rm -rf "$unpacked"
        return 1
    fi
    local windows_cache_folder="$unpacked/$folder"
    if ! windows_cache_complete "$@"; then
        echo "$name: $file is not complete (its .complete stamp or one of: $*)" >&2
        rm -rf "$unpacked"
        return 1
    fi
    # The libtool, pkg-config, qmake and CMake files name the prefix they were installed at; the compiled files
    # hold it only in debug information and source file names.
    local installed
    installed=$(sed -n 's/^prefix=//p' "$windows_cache_folder"/lib/pkgconfig/*.pc | head -1)
    if [ -n "$installed" ] && [ "$installed" != "$prefix" ]; then
        local from to
        from=$(printf '%s' "$installed" | sed 's/[][\.*^$|]/\\&/g')
        to=$(printf '%s' "$prefix" | sed 's/[\&|]/\\&/g')
        grep -rlIF --null "$installed" "$windows_cache_folder" | xargs -0 -r sed -i "s|$from|$to|g"
    fi
    # The stamp comes last, so that a cut-off unpacking is not taken for a complete folder.
    rm -f "$windows_cache_folder/.complete"
    rm -rf "$prefix"
    mv "$windows_cache_folder" "$prefix"
    rmdir "$unpacked"
    touch "$stamp"
}

# windows_cache_options NEEDED...: answers --print-prefix, --check, --archive and --recipe, and exits when the cache folder is
# complete or the ready archive of this recipe was taken (NEEDED... as for windows_cache_complete).
windows_cache_options() {
    local name file
    name=$(basename "$0" .sh)
    case "$mode" in
    print-prefix)
        echo "$prefix"
        exit 0
        ;;
    check)
        windows_cache_complete "$@"
        exit $?
        ;;
    archive)
        windows_cache_archive_file
        exit $?
        ;;
    recipe)
        printf '%s\n' "$recipe" "id: $recipe_id"
        exit 0
        ;;
    esac
    if windows_cache_complete "$@"; then
        echo "$name: already in $prefix"
        exit 0
    fi
    if file=$(windows_cache_archive_file); then
        echo "$name: taking $file, built with the same recipe"
        if windows_cache_unpack "$file" "$@"; then
            echo "$name: unpacked into $prefix"
            exit 0
        fi
        echo "$name: building instead"
    fi
}

# windows_cache_sources PACKAGE: makes sure apt can fetch Debian's source packages, from the same archives as the
# machine's own binary package lists (each of their deb entries as a deb-src entry), and that dpkg-source and the
# autotools are there.
windows_cache_sources() {
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    local list=/etc/apt/sources.list.d/quorvix-debian-src
    if ! apt-cache showsrc "$1" 2>/dev/null | grep -q "^Version:"; then
        local stanzas lines
        # deb822 files: each enabled stanza of type deb again as deb-src, its other fields as they are.
        stanzas=$(
            shopt -s nullglob
            for file in /etc/apt/sources.list.d/*.sources; do
                [ "$file" = "$list.sources" ] || { cat "$file" && echo; }
            done | awk '
                function flush() {
                    if (deb && !disabled && text != "") printf "%s\n", text
                    text = ""; deb = 0; disabled = 0
                }
                /^[ \t]*$/ { flush(); next }
                /^#/ { next }
                /^Types:/ {
                    for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1
                    text = text "Types: deb-src\n"; next
                }
                /^Enabled:/ && tolower($2) == "no" { disabled = 1 }
                { text = text $0 "\n" }
                END { flush() }'
        )
        # One-line files: each deb line again as a deb-src line.
        lines=$(
            shopt -s nullglob
            cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | grep -v "^[[:space:]]*#" |
                sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' || true
        )
        if [ -z "$stanzas" ] && [ -z "$lines" ]; then
            echo "$(basename "$0" .sh): this machine's apt sources have no deb entry to fetch source packages from" >&2
            exit 1
        fi
        echo "adding source lists for the archives of this machine's own apt sources ($list.*)"
        [ -z "$stanzas" ] || printf '%s\n' "$stanzas" | "${as_root[@]}" tee "$list.sources" >/dev/null
        [ -z "$lines" ] || printf '%s\n' "$lines" | "${as_root[@]}" tee "$list.list" >/dev/null
        # A source of the machine that publishes no source packages fails its part of the update; what counts is
        # whether PACKAGE can be fetched now.
        apt_get "$(basename "$0" .sh)" update -qq || true
        if ! apt-cache showsrc "$1" 2>/dev/null | grep -q "^Version:"; then
            echo "$(basename "$0" .sh): apt finds no source package $1 in this machine's archives" >&2
            exit 1
        fi
    fi
    if ! command -v dpkg-source >/dev/null || ! command -v autoreconf >/dev/null || ! command -v libtoolize >/dev/null
    then
        DEBIAN_FRONTEND=noninteractive apt_get "$(basename "$0" .sh)" install -y -qq --no-install-recommends dpkg-dev \
            autoconf automake libtool make >/dev/null
    fi
}
