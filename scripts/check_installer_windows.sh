#!/usr/bin/env bash
# check_installer_windows.sh BUILD_DIR
# The Windows setup of a build with the window (the installer target's BUILD_DIR/quorvix-VERSION-setup.exe), run
# under Wine in a fresh Wine prefix of this script's own, as a person or an administrator's script would run it:
#   - the staged files: every DLL beside the programs is one that a program, a plug-in or another such DLL
#     imports, and every import is either shipped or a DLL of Windows (Wine's system folder);
#   - rounds, one per row of the table below: the setup run silently (for the current user, for all users as an
#     administrator, into a folder given with /D=), then the installed files, the Start-menu shortcut and the
#     Add/Remove Programs values checked; in the full rounds also quorvix-cli.exe analysing the build's sample
#     and quorvix.exe showing its window (under Xvfb), both as installed, with no help finding their DLLs; in the
#     first, the installed copy updating itself online from a loopback server, its running quorvix.exe replaced; a
#     setting written as the program writes it; an upgrade by a setup of the next version, which must replace the
#     files where they are, keep the setting and leave one Add/Remove entry; and the uninstall that Add/Remove
#     Programs would run (its QuietUninstallString), after which the folder, shortcut and key are gone; in the
#     full rounds also Associate pressed in the installed window, its keys checked in the classes of the
#     installation's scope and kept by the upgrade, and after the uninstall no key left that opens backups with
#     the removed program, while another program's association beside it stays;
#   - at the end, after a restart of Wine (NSIS's uninstaller leaves its copy in TEMP for Windows to delete at the
#     next start), the prefix's files and registry compared with those before the first round: nothing may
#     remain but the program's own settings (the values this script wrote, and whatever the window saved), which
#     an uninstall keeps by design, and the few keys Wine itself rewrites on every start (named below).
#   - the setup of the next version is signed with a certificate this script makes, and the signatures of the
#     setup, the programs and the installed uninstaller verify against it (osslsigncode verify);
# Exits non-zero with what differed. Needs: wine64, Xvfb, xdotool, cmake, makensis, x86_64-w64-mingw32-objdump,
# osslsigncode, openssl.
set -euo pipefail
[ $# -eq 1 ] || {
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
}
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
wine_run_sh=$source_dir/cmake/wine_run.sh
wineserver=/usr/lib/wine/wineserver
start=$SECONDS

say() { echo "check_installer_windows: $*"; }
die() {
    echo "check_installer_windows: FAILED: $*" >&2
    exit 1
}
for tool in "$wineserver" Xvfb xdotool cmake makensis x86_64-w64-mingw32-objdump osslsigncode openssl; do
    command -v "$tool" >/dev/null || die "$tool is missing"
done

# The build's version, its setup and what it staged; the program's names as the setup knows them.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
setup=$build/quorvix-$version-setup.exe
stage=$build/installer/stage
identity=$build/installer/identity.nsh
for needed in "$setup" "$stage" "$identity" "$build/sample/SAGEBACK.001"; do
    [ -e "$needed" ] || die "$needed is missing: build the targets installer and sample first"
done
define() { sed -n "s/^!define $1 \"\(.*\)\"$/\1/p" "$identity"; }
title=$(define PRODUCT_TITLE)
exe_name=$(define PRODUCT_EXE)
maker=$(define PRODUCT_MAKER)
uninstall_id=$(define PRODUCT_UNINSTALL_ID)
settings_key=$(define PRODUCT_SETTINGS_KEY)
uninstall_parent='Software\Microsoft\Windows\CurrentVersion\Uninstall'
IFS=. read -r major minor revision <<<"$version"
next_version=$major.$minor.$((revision + 1))

work=$(mktemp -d)
prefix=$work/prefix
# Users are named as people are, and Wine names the profile (C:\users\NAME) after the Unix user: every round
# installs, runs and updates under a profile and into folders whose names are not ASCII.
export USER='Zoë Ελληνικά 日本語' LOGNAME='Zoë Ελληνικά 日本語'
backup_folder='Données\Zoë Ελληνικά 日本語'
backup_top=${backup_folder%%\\*}
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

wine_run() { "$wine_run_sh" "$prefix" "$@"; }
# The programs this script starts and then watches (the window, the update server): as CTest's runs start them, a
# start that Wine itself failed (no output, and the loader's status or a signal; cmake/wine_run.sh) is tried once
# more, after saying why. Whatever the program itself does stands.
wine_start() { "$wine_run_sh" --retry-start "$prefix" "$@"; }
# Waits until every program of the prefix has ended, Wine's own services too, and the registry is on disk. Called
# when this script's programs have ended: Wine's services have been seen to stay on after them (a busy machine, a
# device service waiting on a pipe), so after a minute whatever is left of the prefix is named and ended.
wine_wait() {
    timeout 60 env WINEPREFIX="$prefix" "$wineserver" -w && return
    local left
    left=$(grep -l -z -x -F "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 |
        xargs -r -I{} cat /proc/{}/cmdline | tr '\0' ' ' || true)
    say "after a minute these of the prefix were still running, and are ended: ${left:-(none)}"
    WINEPREFIX=$prefix "$wineserver" -k || true
    WINEPREFIX=$prefix "$wineserver" -w
}
# A session's desktop on the script's display, up before the session's first program and held until desktop_down
# (cmake/wine_desktop.sh): left to the program, its start races the program's windows on a busy machine.
desktop_up() {
    rm -f "$work/desktop.hold"
    mkfifo "$work/desktop.hold"
    exec {desktop_holding}<>"$work/desktop.hold"
    QUORVIX_WINE_DISPLAY=1 DISPLAY=$display "$source_dir/cmake/wine_desktop.sh" "$prefix" "$work/desktop.hold" \
        {desktop_holding}>&- || die "Wine's desktop did not come up"
}
desktop_down() { exec {desktop_holding}>&-; }
# A Windows path as this machine's.
unix_path() { wine_run winepath -u "$1" | tr -d '\r'; }
# Wine's programs write to a pipe in the console's code page, where names that are not ASCII are lost: cmd /u
# writes UTF-16, and reg export a file in UTF-16.
windows_variable() { wine_run cmd /u /c echo "%$1%" | iconv -f UTF-16LE -t UTF-8 | tr -d '\r'; }
# A Unix path as a path of Wine's drive Z:.
win() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

# --- The DLLs beside the programs: exactly those that something installed imports. ---------------------------------
say "the staged DLLs against the programs' and plug-ins' imports"
imports_of() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p' | tr '[:upper:]' '[:lower:]'; }
mapfile -t pe_files < <(cd "$stage" && find . -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort)
[ ${#pe_files[@]} -gt 0 ] || die "$stage holds no programs"
for file in "${pe_files[@]}"; do imports_of "$stage/$file"; done | sort -u >"$work/imported"
(cd "$stage" && find . -maxdepth 1 -type f -iname '*.dll' -printf '%f\n' | tr '[:upper:]' '[:lower:]' | sort) \
    >"$work/shipped"
unused=$(comm -13 "$work/imported" "$work/shipped")
[ -z "$unused" ] || die "DLLs shipped that nothing installed imports: $unused"
for program in "$exe_name.exe" "$exe_name-cli.exe"; do
    [ -f "$stage/$program" ] || die "$program is not staged"
done

# --- A fresh prefix, settled: Wine's first start writes things a second one changes again. ------------------------
say "making a fresh Wine prefix"
wine_run wineboot --init >/dev/null 2>&1
wine_wait
wine_run wineboot --restart >/dev/null 2>&1
wine_wait
system_folder=$(unix_path 'C:\windows\system32')
for name in $(comm -23 "$work/imported" "$work/shipped"); do
    # api-ms-win-... names are API sets, which the loader maps to DLLs of the system: no file bears them.
    case "$name" in api-ms-win-* | ext-ms-win-*) continue ;; esac
    [ -n "$(find "$system_folder" -maxdepth 1 -iname "$name" -print -quit)" ] ||
        die "$name is imported, but neither shipped nor a DLL of Windows"
done

# The prefix's files (under C:) and registry, one line each, without times.
snapshot() { # output-prefix
    (cd "$prefix/drive_c" && find . -printf '%y %p\n' | LC_ALL=C sort) >"$1.files"
    local hive
    for hive in system user userdef; do
        awk -v hive="$hive" '
            /^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); print hive " " key; next }
            /^#/ || /^;/ || /^WINE REGISTRY/ || /^$/ { next }
            {
                line = $0
                while (line ~ /\\$/ && (getline more) > 0) { sub(/\\$/, "", line); sub(/^ +/, "", more); line = line more }
                print hive " " key " " line
            }' "$prefix/$hive.reg"
    done | LC_ALL=C sort >"$1.reg"
}
snapshot "$work/before"

# A virtual display for the window.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 3>"$work/display" &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || die "Xvfb did not start: $(cat "$work/xvfb.log")"
display=:$(tr -d '\n' <"$work/display")

# The setup of the next version, from the same programs, for the upgrades: signed, with a code-signing certificate
# of this run's own, given as a builder gives one (scripts/sign_windows.sh), its password one no log may show.
say "making the setup of version $next_version to upgrade with, signed with a certificate of this run's own"
export QUORVIX_SIGN_PASSWORD="pass wörd $RANDOM$RANDOM"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$maker test signer" -keyout "$work/signer.key" \
    -out "$work/signer.pem" -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    >/dev/null 2>&1 || die "openssl could not make the test's certificate"
openssl pkcs12 -export -inkey "$work/signer.key" -in "$work/signer.pem" -out "$work/signer.p12" \
    -passout env:QUORVIX_SIGN_PASSWORD || die "openssl could not make the test's PKCS#12 file"
next_setup=$work/quorvix-$next_version-setup.exe
QUORVIX_SIGN_PKCS12=$work/signer.p12 cmake -DBUILD_DIR="$build" -DOUTFILE="$next_setup" -DVERSION="$next_version" \
    -DSTAGE="$work/stage-next" -P "$source_dir/cmake/MakeWindowsSetup.cmake" >"$work/signed-build.log" 2>&1 ||
    die "the signed setup was not made: $(tail -5 "$work/signed-build.log")"
! grep -q -F "$QUORVIX_SIGN_PASSWORD" "$work/signed-build.log" || die "the signed build printed the password"
# Every signature verifies against the certificate: the setup's, and the programs' as staged (the uninstaller's is
# checked once installed).
verify_signature() { # file
    osslsigncode verify -CAfile "$work/signer.pem" -in "$1" >"$work/verify.log" 2>&1 ||
        die "$(basename "$1") carries no signature that verifies: $(tail -5 "$work/verify.log")"
}
for signed in "$next_setup" "$work/stage-next/$exe_name.exe" "$work/stage-next/$exe_name-cli.exe"; do
    verify_signature "$signed"
done
# Without a certificate (as the build's own setup was made, unless its builder gave one), nothing is signed.
if [ -z "${QUORVIX_SIGN_PKCS12:-}" ]; then
    ! osslsigncode verify -in "$setup" >/dev/null 2>&1 || die "the setup built without a certificate is signed"
fi

# --- Checks used by the rounds. --------------------------------------------------------------------------------------
# The values of a registry key, as "name<TAB>type<TAB>data" lines (the unnamed one as @); nothing when the key is
# not there.
reg_values() { # key
    rm -f "$work/export.reg"
    wine_run reg export "$1" "$(win "$work/export.reg")" /y >/dev/null 2>&1 || return 0
    # The key's own values, up to its first subkey: "name"="text" and "name"=dword:hex, with \\ and \" escaped.
    iconv -f UTF-16 -t UTF-8 "$work/export.reg" | tr -d '\r' | perl -ne '
        sub text { my $t = shift; $t =~ s/\\(.)/$1/g; $t }
        my $name = qr/"((?:[^"\\]|\\.)*)"/;
        if (/^\[/) { last if $in; $in = 1; next }
        next unless $in;
        if (/^$name="((?:[^"\\]|\\.)*)"$/) { print text($1), "\tREG_SZ\t", text($2), "\n" }
        elsif (/^@="((?:[^"\\]|\\.)*)"$/) { print "@\tREG_SZ\t", text($1), "\n" }
        elsif (/^$name=dword:([0-9a-f]{8})$/) { printf "%s\tREG_DWORD\t0x%x\n", text($1), hex $2 }
        elsif (/^$name=/) { print text($1), "\tOTHER\t\n" }'
}
# How many Add/Remove entries, for this user and the machine, show the program's name.
count_entries() {
    local hive
    for hive in HKCU HKLM; do
        wine_run reg query "$hive\\$uninstall_parent" /s 2>/dev/null | tr -d '\r' || true
    done | grep -c -x -F "    DisplayName    REG_SZ    $title" || true
}
check_value() { # values-file name type data
    local line
    line=$(grep -P "^\Q$2\E\t" "$1" || true)
    [ "$line" = "$2"$'\t'"$3"$'\t'"$4" ] ||
        die "Add/Remove value $2 is '${line//$'\t'/ }', not '$2 $3 $4'"
}
# The installed folder holds exactly the staged files, each as staged, and the uninstaller.
check_files() { # unix-folder stage
    (cd "$2" && find . -type f | sort) >"$work/expected_files"
    echo "./uninstall.exe" >>"$work/expected_files"
    sort -o "$work/expected_files" "$work/expected_files"
    (cd "$1" && find . -type f | sort) >"$work/installed_files"
    diff -u "$work/expected_files" "$work/installed_files" >&2 || die "the installed files are not the staged ones"
    local file
    while read -r file; do
        [ "$file" = ./uninstall.exe ] || cmp -s "$2/$file" "$1/$file" || die "$file is not the one staged"
    done <"$work/installed_files"
    local writable
    writable=$(find "$1" -perm -0002 -print -quit)
    [ -z "$writable" ] || die "$writable may be written by anyone"
}
check_registration() { # hive windows-folder version
    local other=HKLM
    [ "$1" = HKLM ] && other=HKCU
    reg_values "$1\\$uninstall_parent\\$uninstall_id" >"$work/values"
    [ -s "$work/values" ] || die "no Add/Remove entry under $1"
    check_value "$work/values" DisplayName REG_SZ "$title"
    check_value "$work/values" DisplayVersion REG_SZ "$3"
    check_value "$work/values" Publisher REG_SZ "$maker"
    check_value "$work/values" DisplayIcon REG_SZ "$2\\$exe_name.ico"
    check_value "$work/values" InstallLocation REG_SZ "$2"
    check_value "$work/values" UninstallString REG_SZ "\"$2\\uninstall.exe\""
    check_value "$work/values" QuietUninstallString REG_SZ "\"$2\\uninstall.exe\" /S"
    check_value "$work/values" NoModify REG_DWORD 0x1
    check_value "$work/values" NoRepair REG_DWORD 0x1
    # The size in KiB, as the files add up.
    local size_hex bytes
    size_hex=$(grep -P '^EstimatedSize\tREG_DWORD\t0x' "$work/values" | cut -f3) || die "no EstimatedSize"
    bytes=$(find "$(unix_path "$2")" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    if [ $((size_hex)) -lt $((bytes / 1024 - 64)) ] || [ $((size_hex)) -gt $((bytes / 1024 + 64)) ]; then
        die "EstimatedSize is $((size_hex)) KiB for $((bytes / 1024)) KiB of files"
    fi
    [ -z "$(reg_values "$other\\$uninstall_parent\\$uninstall_id")" ] || die "an Add/Remove entry under $other too"
    [ "$(count_entries)" = 1 ] || die "$(count_entries) Add/Remove entries for $title"
}
check_shortcut() { # unix-start-menu windows-folder
    local link="$1/$title.lnk"
    [ -f "$link" ] || die "no Start-menu shortcut $link"
    # The link names its target by a list of items, one per name of the path, each in UTF-16 (its path in the code
    # page loses names that are not ASCII): the names in order, at either byte alignment.
    TARGET="$2\\$exe_name.exe" perl -0777 -MEncode -ne '
        my (undef, @names) = split /\\/, lc decode("UTF-8", $ENV{TARGET});
        SKIP: for my $skip (0, 1) {
            my ($text, $at) = (lc decode("UTF-16LE", substr($_, $skip)), 0);
            for my $name (@names) { $at = index($text, $name, $at); next SKIP if $at < 0; $at += length $name }
            exit 0
        }
        exit 1' "$link" || die "the shortcut does not start $2\\$exe_name.exe"
}
check_cli() { # unix-folder
    # The sample's parts in a folder of the user's whose name is not ASCII, named on the command line by their
    # Windows path.
    local folder unix_folder output
    folder="$(windows_variable USERPROFILE)\\$backup_folder"
    unix_folder=$(unix_path "$folder")
    mkdir -p "$unix_folder"
    cp "$build"/sample/SAGEBACK.00[1-3] "$unix_folder/"
    output=$(wine_run "$1/$exe_name-cli.exe" analyse "$folder\\SAGEBACK.001" | tr -d '\r') ||
        die "the installed $exe_name-cli.exe failed: $output"
    local expected="$folder\\SAGEBACK.001"'
  Status:          File is a multi part .001 backup - other parts found
  Part:            Part 1 of 3
  Company:         Harbour Lights Trading Ltd
  Description:     Month end backup - November 2026
  Sage 50 Version: 26'
    rm -rf "$(unix_path "$(windows_variable USERPROFILE)\\$backup_top")"
    [ "$output" = "$expected" ] || die "the installed $exe_name-cli.exe printed:
$output"
}
check_window() { # unix-folder windows-folder
    # Wine's desktop process, which every window of a session goes through, takes its display from the first
    # program of the session: this one starts a session of its own. WINEDEBUG=+loaddll has Wine name every
    # module it loads, and where from.
    wine_wait
    desktop_up
    WINEDEBUG=+loaddll QUORVIX_WINE_DISPLAY=1 DISPLAY=$display wine_start "$1/$exe_name.exe" >"$work/window.log" 2>&1 &
    local pid=$! window=
    for _ in $(seq 120); do
        window=$(DISPLAY=$display xdotool search --name "^$title" 2>/dev/null | head -1) && [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
    done
    [ -n "$window" ] || die "the window of the installed $exe_name.exe did not appear: $(tail -20 "$work/window.log")"
    # Closed as a person closes it: Wine's taskkill without /F asks the window to close.
    wine_run taskkill /im "$exe_name.exe" >/dev/null 2>&1 || true
    local status=0
    wait "$pid" || status=$?
    [ "$status" = 0 ] || die "the installed $exe_name.exe ended with $status: $(tail -20 "$work/window.log")"
    desktop_down

    # The window loaded every DLL installed, Qt's plug-ins too, from the installed folder, and nothing from
    # anywhere but there and Windows' own folder. The one exception is the TLS backend, which Qt loads with the
    # first HTTPS connection (the update client's), and which needs a network this test does not have.
    local folder windows
    # Lower case as Windows compares names, the letters that are not ASCII too; Wine's trace writes a backslash
    # doubled and a character that is not ASCII as four hex digits after one.
    lower() { perl -CS -ne 'print lc'; }
    folder="$(printf '%s\n' "$2" | lower)\\"
    windows="$(windows_variable SystemRoot | lower)\\"
    perl -CSD -ne 'next unless /:trace:loaddll:[a-z_]* Loaded L"((?:[^"\\]|\\.)*)" at /;
        my $name = $1; $name =~ s/\\([0-9a-f]{4}|.)/length $1 == 4 ? chr hex $1 : $1/ge; print lc $name, "\n"' \
        "$work/window.log" | LC_ALL=C sort -u >"$work/loaded"
    grep -q . "$work/loaded" || die "Wine named no module the window loaded"
    local module
    : >"$work/loaded_here"
    while read -r module; do
        if [ "${module#"$folder"}" != "$module" ]; then
            printf '%s\n' "${module#"$folder"}" | sed 's|\\|/|g' >>"$work/loaded_here"
        elif [ "${module#"$windows"}" = "$module" ]; then
            die "the window loaded $module, from neither its folder nor Windows'"
        fi
    done <"$work/loaded"
    (cd "$1" && find . -type f -iname '*.dll' ! -path './tls/*' | sed 's|^\./||' | tr '[:upper:]' '[:lower:]' | sort) \
        >"$work/installed_dlls"
    diff -u "$work/installed_dlls" <(grep -i '\.dll$' "$work/loaded_here" | sort) >&2 ||
        die "the DLLs the window loaded from its folder (+) are not those installed (-)"
    # Qt's plug-ins a window needs on Windows: the platform (without it, no window), and the native style
    # (without it, Qt falls back to a look of its own); and the TLS backend is there.
    local plugin_folder
    for plugin_folder in platforms styles; do
        grep -q "^$plugin_folder/[^/]*\.dll$" "$work/loaded_here" || die "the window loaded no plug-in from $plugin_folder"
    done
    [ -n "$(find "$1/tls" -maxdepth 1 -iname '*.dll' -print -quit 2>/dev/null)" ] || die "no TLS backend installed"
}
# The installed copy updates itself online, as a user would have it do: a release of the next sequence, signed by
# the build's quorvix-release.exe with a key of this run's own, served by its update-server.exe on loopback, and the
# installed copy told to trust both (quorvix-release.exe trust); then About, Check for Update pressed in the real
# window. The release changes quorvix.exe (bytes after its image, which Windows ignores), which is running: Windows
# lets it be renamed, not replaced, so it is moved aside, replaced, and the program closes. Started again, it
# removes what was moved aside.
check_online_update() { # unix-folder windows-folder
    local release=$work/release
    rm -rf "$release" "$work/keys"
    mkdir -p "$release/next" "$work/keys"
    cp "$1/$exe_name.exe" "$1/$exe_name-cli.exe" "$release/next/"
    printf '\nrelease 1 of this test\n' >>"$release/next/$exe_name.exe"
    # The tools need only DLLs the installed copy has.
    release_tool() { wine_run --path "$1" "$build/tools/quorvix-release.exe" "${@:2}"; }
    release_tool "$1" keygen "$(win "$work/keys/release.key")" "$(win "$work/keys/release.pub")" >/dev/null ||
        die "quorvix-release.exe keygen failed"
    release_tool "$1" sign --key "$(win "$work/keys/release.key")" --out "$(win "$release/out")" --sequence 1 \
        --version "$next_version" "$(win "$release/next/$exe_name.exe")" "$(win "$release/next/$exe_name-cli.exe")" \
        >"$work/sign.log" 2>&1 || die "quorvix-release.exe sign failed: $(cat "$work/sign.log")"

    # A session of its own, on the display: Wine's desktop takes its display from the first program of a session.
    wine_wait
    desktop_up
    : >"$work/server.log"
    QUORVIX_WINE_DISPLAY=1 DISPLAY=$display wine_start --path "$1" "$build/tools/update-server.exe" \
        --folder "$(win "$release/out")" >"$work/server.log" 2>"$work/server.err" &
    local server=$! port=
    for _ in $(seq 100); do
        port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*$/\1/p' "$work/server.log")
        [ -n "$port" ] && break
        sleep 0.2
    done
    [ -n "$port" ] || die "update-server.exe did not start: $(cat "$work/server.err")"
    release_tool "$1" trust --public-key "$(win "$work/keys/release.pub")" --server "127.0.0.1:$port" >/dev/null ||
        die "quorvix-release.exe trust failed"

    QUORVIX_WINE_DISPLAY=1 DISPLAY=$display wine_start "$1/$exe_name.exe" >"$work/update.log" 2>&1 &
    local pid=$! window="" about=""
    window=$(wait_for_window "^$title\$" "$pid") ||
        no_window "the installed $exe_name.exe showed no window" "$pid" "$work/update.log"
    # About (the main window's button at 8,232, 65×25), then Check for Update (at 448,180, 97×25 in About).
    DISPLAY=$display xdotool mousemove --window "$window" 40 244 click 1
    about=$(wait_for_window "^About " "$pid") || no_window "About did not open" "$pid" "$work/update.log"
    DISPLAY=$display xdotool mousemove --window "$about" 496 192 click 1
    local ended=no
    for _ in $(seq 240); do
        kill -0 "$pid" 2>/dev/null || {
            ended=yes
            break
        }
        sleep 0.5
    done
    if [ "$ended" = no ]; then
        wine_run taskkill /f /im "$exe_name.exe" >/dev/null 2>&1 || true
        die "the program did not close after Check for Update; the server answered: $(cat "$work/server.err");" \
            "the program said: $(tail -5 "$work/update.log")"
    fi
    kill "$server" 2>/dev/null || true
    wine_run taskkill /f /im update-server.exe >/dev/null 2>&1 || true
    wait "$server" 2>/dev/null || true
    wait "$pid" || die "$exe_name.exe ended with $? after the update: $(tail -20 "$work/update.log")"
    desktop_down
    grep -q "GET /files/$exe_name.exe " "$work/server.err" || die "the program did not download $exe_name.exe"
    cmp -s "$release/next/$exe_name.exe" "$1/$exe_name.exe" || die "the update did not replace $exe_name.exe"
    cmp -s "$release/next/$exe_name-cli.exe" "$1/$exe_name-cli.exe" || die "the update changed $exe_name-cli.exe"
    [ -e "$1/$exe_name.exe.quorvix-busy" ] || die "the running $exe_name.exe was not moved aside"
}
# The text of a key's unnamed value; nothing when there is none.
default_value() { reg_values "$1" | sed -n 's/^@\tREG_SZ\t//p'; }
# The open command the program's Associate writes, and where the association's keys are in the classes of the user
# and the machine: "user", "machine", or "none" (a part of it in both would be "both").
open_command() { printf '"%s\\%s.exe" "%%1"' "$1" "$exe_name"; }
association_place() {
    local hive places=()
    for hive in HKCU HKLM; do
        [ -n "$(reg_values "$hive\\Software\\Classes\\001_ext\\shell\\open\\command")$(reg_values "$hive\\Software\\Classes\\.001")" ] &&
            places+=("$hive")
    done
    case "${places[*]}" in
    HKCU) echo user ;;
    HKLM) echo machine ;;
    "") echo none ;;
    *) echo both ;;
    esac
}
# Associate pressed in the installed program's window as a user presses it (the main window's button at 8,200,
# 65×25), the icon chooser's OK (at 232,80, 81×25) on the Sage program its search found in a folder of this run's
# own, and Yes in the confirmation, Wine's own message box, by its default button (Return, typed where the pointer
# is). The program is then closed.
associate() { # unix-folder
    local sage=$work/sage/Accounts
    mkdir -p "$sage"
    : >"$sage/sage.exe"
    wine_wait
    desktop_up
    QUORVIX_SAGE_FOLDER="$(win "$sage")\\" QUORVIX_WINE_DISPLAY=1 DISPLAY=$display wine_start "$1/$exe_name.exe" \
        >"$work/associate.log" 2>&1 &
    local pid=$! window chooser confirm
    window=$(wait_for_window "^$title\$" "$pid") ||
        no_window "the installed $exe_name.exe showed no window" "$pid" "$work/associate.log"
    DISPLAY=$display xdotool mousemove --window "$window" 40 212 click 1
    chooser=$(wait_for_window "^File containing the Icon" "$pid") ||
        no_window "Associate opened no icon chooser" "$pid" "$work/associate.log"
    DISPLAY=$display xdotool mousemove --window "$chooser" 272 92 click 1
    confirm=$(wait_for_window "^File Association\$" "$pid") ||
        no_window "Associate asked for no confirmation" "$pid" "$work/associate.log"
    DISPLAY=$display xdotool mousemove --window "$confirm" 20 20 sleep 0.2 key Return
    for _ in $(seq 60); do
        DISPLAY=$display xdotool search --onlyvisible --name "^File Association\$" >/dev/null 2>&1 || break
        sleep 0.5
    done
    wine_run taskkill /im "$exe_name.exe" >/dev/null 2>&1 || true
    wait "$pid" || die "$exe_name.exe ended with $? after Associate: $(tail -20 "$work/associate.log")"
    desktop_down
}
check_association() { # windows-folder place
    local place
    place=$(association_place)
    [ "$place" = "$2" ] || die "the association is in the classes of: $place, not of the $2"
    local hive=HKCU
    [ "$2" = machine ] && hive=HKLM
    [ "$(default_value "$hive\\Software\\Classes\\001_ext\\shell\\open\\command")" = "$(open_command "$1")" ] ||
        die "the open command is not the installed program's: $(reg_values "$hive\\Software\\Classes\\001_ext\\shell\\open\\command")"
    [ "$(default_value "$hive\\Software\\Classes\\.001")" = 001_ext ] || die ".001 does not name 001_ext"
}
# No open command in either classes names the program in FOLDER.
check_no_association_of() { # windows-folder
    local hive
    for hive in HKCU HKLM; do
        [ "$(default_value "$hive\\Software\\Classes\\001_ext\\shell\\open\\command")" != "$(open_command "$1")" ] ||
            die "$hive's classes still open backups with the removed $exe_name.exe"
    done
}
# Another program's association, which an uninstall leaves alone.
other_command='"C:\Other\archiver.exe" "%1"'
plant_other_association() { # hive
    wine_run reg add "$1\\Software\\Classes\\.001" /ve /d 001_ext /f >/dev/null
    wine_run reg add "$1\\Software\\Classes\\001_ext\\shell\\open\\command" /ve /d "$other_command" /f >/dev/null
}
check_and_remove_other_association() { # hive
    [ "$(default_value "$1\\Software\\Classes\\001_ext\\shell\\open\\command")" = "$other_command" ] ||
        die "the uninstall removed or changed another program's association in $1's classes"
    wine_run reg delete "$1\\Software\\Classes\\001_ext" /f >/dev/null
    wine_run reg delete "$1\\Software\\Classes\\.001" /f >/dev/null
}
# Whether the program runs in this script's prefix (Wine's processes carry their prefix in their environment; the
# machine may run other prefixes' at the same time).
program_runs() {
    local pid
    for pid in $(pgrep -f "$exe_name\.exe" || true); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -q -x -F "WINEPREFIX=$prefix" && return 0
    done
    return 1
}
# The first visible window of a session's display whose name matches PATTERN, while process PID runs, for a
# minute at most.
wait_for_window() { # pattern pid
    local found=
    for _ in $(seq 120); do
        found=$(DISPLAY=$display xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$found" ] &&
            break
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.5
    done
    [ -n "$found" ] && printf '%s\n' "$found"
}
# Fails with WHAT and why no window showed: the program ended (its status, and the end of its LOG), or it runs on
# without one after a minute.
no_window() { # what pid log
    local status=0
    if kill -0 "$2" 2>/dev/null; then
        die "$1: none in a minute; the program said: $(tail -20 "$3")"
    fi
    wait "$2" || status=$?
    die "$1: the program ended with $status; it said: $(tail -20 "$3")"
}
run_setup() { # setup arguments...
    local status=0
    wine_run "$@" || status=$?
    [ "$status" = 0 ] || die "$(basename "$1") ${*:2} ended with $status"
}

# --- The rounds: name, scope switch, hive, folder (Windows), whether the folder is given with /D=, Start menu, and
# whether the programs are run and an upgrade tried.
local_app_data=$(windows_variable LOCALAPPDATA)
program_files=$(windows_variable ProgramFiles)
user_start_menu=$(windows_variable APPDATA)'\Microsoft\Windows\Start Menu\Programs'
common_start_menu=$(windows_variable ProgramData)'\Microsoft\Windows\Start Menu\Programs'
given_folder='C:\Velmor Données\Ελληνικά 日本語'
rounds=(
    "current user|/CURRENTUSER|HKCU|$local_app_data\\Programs\\$title|no|$user_start_menu|full"
    "all users (an administrator's default)||HKLM|$program_files\\$title|no|$common_start_menu|full"
    "current user, a folder of one's own|/CURRENTUSER|HKCU|$given_folder|yes|$user_start_menu|short"
)

say "both scopes asked for at once is refused"
status=0
wine_run "$setup" /S /ALLUSERS /CURRENTUSER || status=$?
[ "$status" = 3 ] || die "/ALLUSERS with /CURRENTUSER ended with $status, not 3"
[ "$(count_entries)" = 0 ] || die "/ALLUSERS with /CURRENTUSER installed something"

for row in "${rounds[@]}"; do
    IFS='|' read -r name switch hive folder given start_menu depth <<<"$row"
    say "round: $name"
    arguments=(/S)
    [ -n "$switch" ] && arguments+=("$switch")
    # Wine joins the words with spaces into the command line the setup reads, where /D= comes last and is never
    # quoted: a folder with spaces goes as several words.
    [ "$given" = yes ] && read -ra words <<<"/D=$folder" && arguments+=("${words[@]}")
    run_setup "$setup" "${arguments[@]}"
    # The finish page's offer to start the program is not taken by a silent install.
    ! program_runs || die "the silent setup started $exe_name.exe"
    unix_folder=$(unix_path "$folder")
    unix_start_menu=$(unix_path "$start_menu")
    check_files "$unix_folder" "$stage"
    check_registration "$hive" "$folder" "$version"
    check_shortcut "$unix_start_menu" "$folder"

    if [ "$depth" = full ]; then
        check_cli "$unix_folder"
        check_window "$unix_folder" "$folder"
        if [ "$hive" = HKCU ]; then
            say "round: $name: updating itself online"
            check_online_update "$unix_folder" "$folder"
            # Started again, as updated: it removes the copy moved aside, and loads what it loaded before.
            check_window "$unix_folder" "$folder"
            [ ! -e "$unix_folder/$exe_name.exe.quorvix-busy" ] || die "the copy moved aside is still there"
        fi
        # Associate: a program installed for one user associates for that user alone (the user's classes, though
        # Wine runs it as an administrator), one installed for all users for the machine. Beside an association
        # of another program's in the other classes (for the user), or one another program took over since (for
        # all users), which the uninstall must leave alone.
        say "round: $name: Associate"
        [ "$hive" = HKCU ] && plant_other_association HKLM
        associate "$unix_folder"
        if [ "$hive" = HKCU ]; then
            [ "$(default_value 'HKLM\Software\Classes\001_ext\shell\open\command')" = "$other_command" ] ||
                die "Associate for one user changed the machine's classes"
            [ "$(default_value 'HKCU\Software\Classes\001_ext\shell\open\command')" = "$(open_command "$folder")" ] ||
                die "Associate for one user did not write the user's classes: $(association_place)"
        else
            check_association "$folder" machine
        fi
        # A setting the way the program saves one (a string in its key under the user's Software), and an
        # installed file damaged, to see the upgrade replace it.
        wine_run reg add "HKCU\\$settings_key" /v InstallerCheck /t REG_SZ /d "kept over $name" /f >/dev/null
        printf 'damaged' >"$unix_folder/$exe_name.ico"
        say "round: $name: upgrading to $next_version"
        run_setup "$next_setup" /S
        check_files "$unix_folder" "$work/stage-next"
        verify_signature "$unix_folder/uninstall.exe"
        check_registration "$hive" "$folder" "$next_version"
        check_shortcut "$unix_start_menu" "$folder"
        reg_values "HKCU\\$settings_key" | grep -q -x -F "InstallerCheck"$'\t'"REG_SZ"$'\t'"kept over $name" ||
            die "the upgrade lost the program's setting"
        check_cli "$unix_folder"
        # Upgraded where it is, the program keeps its association.
        [ "$(default_value "$hive\\Software\\Classes\\001_ext\\shell\\open\\command")" = "$(open_command "$folder")" ] ||
            die "the upgrade lost the association"
        if [ "$hive" = HKLM ]; then
            # Another program has taken the extension since, in the user's classes, which Explorer shows first.
            plant_other_association HKCU
        fi
    fi

    # The uninstall as Add/Remove Programs runs it: the quiet command line, path quoted.
    reg_values "$hive\\$uninstall_parent\\$uninstall_id" >"$work/values"
    quiet=$(grep -P '^QuietUninstallString\t' "$work/values" | cut -f3)
    [[ $quiet =~ ^\"([^\"]+)\"\ (.*)$ ]] || die "QuietUninstallString is not a quoted path: $quiet"
    # shellcheck disable=SC2086 # the uninstaller's switches are separate words
    wine_run "${BASH_REMATCH[1]}" ${BASH_REMATCH[2]} || die "the uninstaller failed"
    # It goes on as a copy of itself in TEMP: wait for that too.
    wine_wait
    [ ! -e "$unix_folder" ] || die "$folder is still there: $(find "$unix_folder" | head -5)"
    [ ! -e "$unix_start_menu/$title.lnk" ] || die "the Start-menu shortcut is still there"
    [ -z "$(reg_values "$hive\\$uninstall_parent\\$uninstall_id")" ] || die "the Add/Remove entry is still there"
    check_no_association_of "$folder"
    if [ "$depth" = full ]; then
        reg_values "HKCU\\$settings_key" | grep -q -F "InstallerCheck" || die "the uninstall removed the setting"
        # The program's own association went whole; the other program's stayed.
        if [ "$hive" = HKCU ]; then
            [ -z "$(reg_values 'HKCU\Software\Classes\001_ext')$(reg_values 'HKCU\Software\Classes\.001')" ] ||
                die "the uninstall left the program's association keys in the user's classes"
            check_and_remove_other_association HKLM
        else
            [ -z "$(reg_values 'HKLM\Software\Classes\001_ext')$(reg_values 'HKLM\Software\Classes\.001')" ] ||
                die "the uninstall left the program's association keys in the machine's classes"
            check_and_remove_other_association HKCU
        fi
    fi
done

# --- Nothing left behind. --------------------------------------------------------------------------------------------
say "restarting Wine, as Windows would restart, and comparing the prefix with before"
wine_run wineboot --restart >/dev/null 2>&1
wine_wait
snapshot "$work/after"
# What may differ: the program's own settings (for the user and the machine), the user's classes key itself (Windows
# always has it; Wine makes it with the first association of the user's own, which the uninstall removes from it),
# and Wine's display adapter and monitor classes, which its display driver writes anew on every start. Keys are matched as the .reg files write
# them, with doubled backslashes.
settings_parent=${settings_key%\\*}
export QUORVIX_SETTINGS_KEY="[${settings_parent//\\/\\\\}"
not_allowed() { # snapshot.reg: its lines that must not differ
    awk '
        BEGIN { settings = ENVIRON["QUORVIX_SETTINGS_KEY"] }
        { key = $0; sub(/^[a-z]+ /, "", key) }
        index(key, settings "]") == 1 || index(key, settings "\\\\") == 1 { next }
        $0 == "user [Software\\\\Classes]" { next }
        index(key, "[System\\\\CurrentControlSet\\\\Control\\\\Class\\\\{4D36E968-E325-11CE-BFC1-08002BE10318}") == 1 { next }
        index(key, "[System\\\\CurrentControlSet\\\\Control\\\\Class\\\\{4D36E96E-E325-11CE-BFC1-08002BE10318}") == 1 { next }
        { print }' "$1"
}
# Files: the program's own per user, which the uninstall keeps too (the release sequence an online update accepted,
# so that no older release is taken after the program is installed again).
own_files() { grep -v -E "^. \./users/[^/]+/AppData/Local/$exe_name(/|\$)" "$1" || true; }
status=0
diff <(own_files "$work/before.files") <(own_files "$work/after.files") >"$work/files.diff" || status=1
diff <(not_allowed "$work/before.reg") <(not_allowed "$work/after.reg") >"$work/reg.diff" || status=1
if [ "$status" != 0 ]; then
    cat "$work/files.diff" "$work/reg.diff" >&2
    die "the prefix differs from before the setup (< before, > after)"
fi
kept=$(grep -c -F "$QUORVIX_SETTINGS_KEY" "$work/after.reg" || true)
say "passed: ${#rounds[@]} rounds; the prefix is as before but for $kept lines of the program's own settings" \
    "($((SECONDS - start)) s)"
