#!/usr/bin/env bash
# compare_cli_windows.sh LINUX_BUILD MINGW_BUILD
# Runs quorvix-cli of the Linux build and quorvix-cli.exe of the Windows cross build (under Wine) on the same
# sample backup, with the same relative path, and fails on any difference in what they print (Windows' CR LF line
# ends aside). Also checks that the sample maker wrote the same bytes on both systems.
set -euo pipefail
linux=$(cd "$1" && pwd)
mingw=$(cd "$2" && pwd)
top=$(dirname "$linux")
[ "$(dirname "$mingw")" = "$top" ] || { echo "compare: both builds must be in one folder" >&2; exit 2; }
# The build's own way to run its programs: Wine in its prefix, with the folders of the DLLs they load.
[ -f "$mingw/emulator.txt" ] || { echo "compare: $mingw/emulator.txt is missing: configure the build again" >&2; exit 2; }
mapfile -t run_windows <"$mingw/emulator.txt"
sample="$(basename "$linux")/sample/SAGEBACK.001"

status=0
for part in 001 002 003; do
    if ! cmp -s "$linux/sample/SAGEBACK.$part" "$mingw/sample/SAGEBACK.$part"; then
        echo "compare: the sample part SAGEBACK.$part differs between the builds" >&2
        status=1
    fi
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$top"
for command in "analyse --json" "analyse" "contents --json --no-list-file" "contents --no-list-file"; do
    name=${command// /_}
    set +e
    # shellcheck disable=SC2086
    "$linux/src/cli/quorvix-cli" $command "$sample" >"$out/$name.linux" 2>"$out/$name.linux.err"
    linux_rc=$?
    # shellcheck disable=SC2086
    "${run_windows[@]}" "$mingw/src/cli/quorvix-cli.exe" $command "$sample" >"$out/$name.raw" \
        2>"$out/$name.win.err"
    win_rc=$?
    set -e
    tr -d '\r' <"$out/$name.raw" >"$out/$name.win"
    tr -d '\r' <"$out/$name.win.err" >"$out/$name.win.err2"
    if [ "$linux_rc" != "$win_rc" ]; then
        echo "compare: quorvix-cli $command ends with $linux_rc on Linux, $win_rc on Windows" >&2
        status=1
    elif ! diff -u "$out/$name.linux" "$out/$name.win"; then
        echo "compare: quorvix-cli $command prints differently on Windows" >&2
        status=1
    elif ! diff -u "$out/$name.linux.err" "$out/$name.win.err2"; then
        echo "compare: quorvix-cli $command reports differently on Windows" >&2
        status=1
    elif [ ! -s "$out/$name.linux" ]; then
        echo "compare: quorvix-cli $command printed nothing" >&2
        status=1
    else
        echo "compare: quorvix-cli $command: the same on Linux and Windows ($(wc -l <"$out/$name.linux") lines)"
    fi
done

# report of a folder: the same overview page and diagnostics on both systems, bar the separators Windows puts in the
# paths it finds, the time the page was made and the backups' ages then (the two runs are seconds apart, which can
# carry an age over a tenth of a day).
folder="$(basename "$linux")/sample"
normalise() {
    tr -d '\r' | sed -e 's|\\|/|g' -e 's|Made [0-9-]* [0-9:]* UTC|Made (when)|' -e 's|[0-9][0-9.]* days*<|(age)<|g'
}
set +e
"$linux/src/cli/quorvix-cli" report "$folder" -o "$out/overview.linux.html" >/dev/null 2>"$out/overview.linux.err"
linux_rc=$?
"${run_windows[@]}" "$mingw/src/cli/quorvix-cli.exe" report "$folder" -o "$out/overview.win.html" \
    >/dev/null 2>"$out/overview.win.err"
win_rc=$?
set -e
for side in linux win; do
    normalise <"$out/overview.$side.err" >"$out/overview.$side.err2"
    if [ -f "$out/overview.$side.html" ]; then
        normalise <"$out/overview.$side.html" >"$out/overview.$side.page"
    else
        : >"$out/overview.$side.page"
    fi
done
if [ "$linux_rc" != "$win_rc" ]; then
    echo "compare: quorvix-cli report FOLDER ends with $linux_rc on Linux, $win_rc on Windows" >&2
    status=1
elif [ ! -s "$out/overview.linux.page" ]; then
    echo "compare: quorvix-cli report FOLDER wrote no page" >&2
    status=1
elif ! diff -u "$out/overview.linux.page" "$out/overview.win.page"; then
    echo "compare: quorvix-cli report FOLDER writes a different page on Windows" >&2
    status=1
elif ! diff -u "$out/overview.linux.err2" "$out/overview.win.err2"; then
    echo "compare: quorvix-cli report FOLDER reports differently on Windows" >&2
    status=1
else
    echo "compare: quorvix-cli report FOLDER: the same page on Linux and Windows ($(wc -c <"$out/overview.linux.html") bytes)"
fi
exit $status
