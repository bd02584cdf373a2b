#!/usr/bin/env bash
# Installs the build for one user, as into ~/.local, and checks what a desktop makes of it: every file in its
# place and nothing else, the launcher, AppStream data and manual pages valid, icons of the sizes their folders
# say, the MIME and launcher databases brought up to date by the install itself, and the MIME package telling
# Sage backups by their signature and nothing else by a .001 name.
# Usage: check_install.sh BUILD_DIR SAMPLE_BACKUP
set -euo pipefail

build=$1
sample=$2
id=example.velmor.quorvix
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for tool in desktop-file-validate appstreamcli update-mime-database update-desktop-database xdg-mime gio groff; do
    command -v "$tool" >/dev/null || { echo "check_install: $tool is not installed (scripts/bootstrap.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The user's own data folder is the prefix's; the system's holds only the base types.
prefix=$work/home/.local
export XDG_DATA_HOME=$prefix/share XDG_CONFIG_HOME=$work/home/config XDG_DATA_DIRS=/usr/share
export XDG_CONFIG_DIRS=$work/config-system XDG_CURRENT_DESKTOP=GNOME
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS" "$work/files"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$work/install.log")"
! grep -q 'Warning' "$work/install.log" || fail "cmake --install warned: $(cat "$work/install.log")"

# Every file, and only these.
expected=(
    bin/quorvix
    bin/quorvix-cli
    share/applications/$id.desktop
    share/icons/hicolor/16x16/apps/$id.png
    share/icons/hicolor/32x32/apps/$id.png
    share/icons/hicolor/48x48/apps/$id.png
    share/icons/hicolor/64x64/apps/$id.png
    share/icons/hicolor/128x128/apps/$id.png
    share/icons/hicolor/256x256/apps/$id.png
    share/icons/hicolor/scalable/apps/$id.svg
    share/man/man1/quorvix-cli.1
    share/man/man1/quorvix.1
    share/metainfo/$id.metainfo.xml
    share/mime/packages/quorvix.xml
)
# Beside them the databases the install brought up to date, checked below by what they tell.
[ -f "$prefix/share/mime/mime.cache" ] || fail "the install did not update the MIME database"
grep -q "^application/x-sage-backup=.*$id.desktop" "$prefix/share/applications/mimeinfo.cache" ||
    fail "the install did not update the launcher database"
actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' |
    awk '!(/^share\/mime\// && !/^share\/mime\/packages\//) && $0 != "share/applications/mimeinfo.cache"' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$actual" != "$wanted" ]; then
    fail "installed files differ from the expected list:"
    diff <(echo "$wanted") <(echo "$actual") >&2 || true
fi
for program in quorvix quorvix-cli; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done
"$prefix/bin/quorvix-cli" --version | grep -q '^quorvix-cli [0-9]' || fail "the installed quorvix-cli does not run"

# Icons: a PNG of the size its folder names (width and height from the IHDR chunk), and an SVG.
for size in 16 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
    read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
    width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
    height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "$png is ${width}x${height}, not ${size}x${size}"
done
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || fail "the scalable icon is not an SVG"

# The launcher, the AppStream data and the manual pages, by their own validators.
launcher=$prefix/share/applications/$id.desktop
out=$(desktop-file-validate "$launcher" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx 'Exec=quorvix %f' "$launcher" || fail "the launcher does not start quorvix with the file"
grep -qx 'MimeType=application/x-sage-backup;application/x-sage-payroll-backup;' "$launcher" ||
    fail "the launcher does not name both backup types"
grep -qx "Icon=$id" "$launcher" || fail "the launcher's icon is not $id"
out=$(appstreamcli validate --no-net --no-color "$prefix/share/metainfo/$id.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $out"
for page in quorvix quorvix-cli; do
    out=$(groff -man -ww -z -Tutf8 "$prefix/share/man/man1/$page.1" 2>&1) || fail "groff $page.1: $out"
    [ -z "$out" ] || fail "groff $page.1: $out"
    head -1 "$prefix/share/man/man1/$page.1" | grep -q '^\.TH ' || fail "$page.1 has no title line"
done

# The MIME package: magic only, no file-name pattern.
package=$prefix/share/mime/packages/quorvix.xml
! grep -q '<glob' "$package" || fail "the system MIME package holds a file-name pattern"

# The file types as the user's desktop sees them straight after the install, nothing run by hand.
cp "$sample" "$work/files/SAGEBACK.001"
head -c 8192 /dev/urandom >"$work/files/random.001"
{ printf 'SAGEPAY\0'; head -c 265 /dev/zero | tr '\0' '\1'; } >"$work/files/PAYROLL"
{ printf 'SAGEBACK\0'; head -c 264 /dev/zero | tr '\0' '\1'; } >"$work/files/near-miss.001"
expect_type() { # file type
    local got
    got=$(xdg-mime query filetype "$1")
    [ "$got" = "$2" ] || fail "xdg-mime query filetype $(basename "$1"): $got, expected $2"
}
expect_type "$work/files/SAGEBACK.001" application/x-sage-backup
expect_type "$sample" application/x-sage-backup
expect_type "${sample%.001}.002" application/x-sage-backup
expect_type "$work/files/PAYROLL" application/x-sage-payroll-backup
expect_type "$work/files/random.001" application/octet-stream
expect_type "$work/files/near-miss.001" application/octet-stream
# A launcher is offered only when its program is on the PATH.
offered=$(PATH=$prefix/bin:$PATH gio mime application/x-sage-backup 2>&1)
echo "$offered" | grep -A3 '^Registered applications:' | grep -q "^\s*$id.desktop$" ||
    fail "the desktop does not offer the launcher for Sage backups: $offered"

if [ "$failures" -ne 0 ]; then
    echo "check_install: $failures check(s) failed" >&2
    exit 1
fi
echo "check_install: all checks passed"
