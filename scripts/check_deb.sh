#!/usr/bin/env bash
# Builds the .deb from a finished build with CPack, installs it with dpkg -i, checks that the desktop knows
# the program and the backup file type, removes it with dpkg -r and checks that both are gone again.
# Needs root (CI runs as root on Debian 12); refuses to touch a quorvix package that is already installed.
# Usage: scripts/check_deb.sh [BUILD_DIR]   (default build/dev; build/package after ./quorvix.sh package)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/dev}
id=example.velmor.quorvix
sample=$build/sample/SAGEBACK.001

if [ "$(id -u)" -ne 0 ]; then
    echo "check_deb: dpkg -i needs root" >&2
    exit 1
fi
bash scripts/bootstrap.sh deb
if dpkg-query -W -f='${Status}' quorvix 2>/dev/null | grep -q 'install ok installed'; then
    echo "check_deb: a quorvix package is installed already; remove it first (dpkg -r quorvix)" >&2
    exit 1
fi
[ -f "$build/CPackConfig.cmake" ] || {
    echo "check_deb: $build is not a configured build (no CPackConfig.cmake)" >&2
    exit 1
}
# The package build makes only what the package holds; the sample the desktop's checks need is made here.
[ -f "$sample" ] || cmake --build "$build" --target sample >/dev/null

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
work=$(mktemp -d)
installed=no
cleanup() {
    [ "$installed" = yes ] && dpkg --purge quorvix >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    exit 1
}
deb=$(ls "$work"/pkg/quorvix_*.deb)
echo "check_deb: built $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libqt6widgets6 libqt6core6 libc6 qt6-qpa-plugins shared-mime-info; do
    echo "$depends" | grep -q "\b$dependency\b" || fail "Depends lacks $dependency: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/quorvix ./usr/bin/quorvix-cli ./usr/share/applications/$id.desktop \
    ./usr/share/mime/packages/quorvix.xml ./usr/share/metainfo/$id.metainfo.xml \
    ./usr/share/icons/hicolor/48x48/apps/$id.png ./usr/share/man/man1/quorvix-cli.1; do
    echo "$contents" | grep -qx "$file" || fail "the package lacks $file"
done
# The machine's databases are brought up to date by the triggers, never shipped.
! echo "$contents" | grep -q -e '^\./usr/share/mime/mime\.cache$' -e 'mimeinfo\.cache$' ||
    fail "the package holds a MIME or launcher database cache"

dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2
    exit 1
}
installed=yes

# What a user's desktop sees: the system folders only, no per-user registration.
export XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config XDG_DATA_DIRS=/usr/share
export XDG_CONFIG_DIRS=$work/config-system XDG_CURRENT_DESKTOP=GNOME
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS"
head -c 8192 /dev/urandom >"$work/random.001"
[ "$(xdg-mime query filetype "$sample")" = application/x-sage-backup ] ||
    fail "after install the sample is $(xdg-mime query filetype "$sample")"
[ "$(xdg-mime query filetype "$work/random.001")" = application/octet-stream ] ||
    fail "after install a random .001 file is $(xdg-mime query filetype "$work/random.001")"
grep -q "^application/x-sage-backup=.*$id.desktop" /usr/share/applications/mimeinfo.cache ||
    fail "the launcher database does not list the launcher for Sage backups"
gio mime application/x-sage-backup | grep -A3 '^Registered applications:' | grep -q "^\s*$id.desktop$" ||
    fail "the desktop does not offer the launcher: $(gio mime application/x-sage-backup 2>&1)"
/usr/bin/quorvix-cli analyse "$sample" >/dev/null || fail "the installed quorvix-cli does not analyse the sample"

dpkg -r quorvix >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2
    exit 1
}
installed=no
for file in /usr/bin/quorvix /usr/bin/quorvix-cli /usr/share/applications/$id.desktop \
    /usr/share/mime/packages/quorvix.xml /usr/share/mime/application/x-sage-backup.xml; do
    [ ! -e "$file" ] || fail "$file is still there after dpkg -r"
done
[ "$(xdg-mime query filetype "$sample")" = application/octet-stream ] ||
    fail "after removal the sample is still $(xdg-mime query filetype "$sample")"
! grep -q "$id.desktop" /usr/share/applications/mimeinfo.cache || fail "the launcher database still lists the launcher"
# dpkg -r keeps the package's record for its scripts; purging ends it, so the machine is as before.
dpkg --purge quorvix >/dev/null 2>&1 || fail "dpkg --purge failed"

if [ "$failures" -ne 0 ]; then
    echo "check_deb: $failures check(s) failed" >&2
    exit 1
fi
echo "check_deb: installed, checked and removed $(basename "$deb")"
