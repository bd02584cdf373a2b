#!/usr/bin/env bash
# compare_cli_release.sh BUILD RELEASE_BUILD
# The release quorvix-cli is linked differently from the test builds' (a static program): runs both on the
# sample backup, one part of it, all three parts on two jobs and a path that does not exist, and fails on
# any difference in what they print, report or end with.
set -euo pipefail
build=$(cd "$1" && pwd)
release=$(cd "$2" && pwd)
sample="$build/sample"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
n=0
while IFS= read -r command; do
    n=$((n + 1))
    for side in build release; do
        dir=$build
        [ "$side" = release ] && dir=$release
        set +e
        # shellcheck disable=SC2086
        "$dir/src/cli/quorvix-cli" $command >"$out/$n.$side" 2>"$out/$n.$side.err"
        echo "$?" >"$out/$n.$side.rc"
        set -e
    done
    if ! diff -u "$out/$n.build.rc" "$out/$n.release.rc" || ! diff -u "$out/$n.build" "$out/$n.release" ||
        ! diff -u "$out/$n.build.err" "$out/$n.release.err"; then
        echo "compare: the release quorvix-cli $command differs" >&2
        status=1
    elif [ ! -s "$out/$n.build" ] && [ ! -s "$out/$n.build.err" ]; then
        echo "compare: quorvix-cli $command printed nothing" >&2
        status=1
    else
        echo "compare: quorvix-cli $command: the same in the release build (exit $(cat "$out/$n.build.rc"))"
    fi
done <<COMMANDS
analyse --json $sample/SAGEBACK.001
analyse $sample/SAGEBACK.002
contents --json --no-list-file $sample/SAGEBACK.001
contents --no-list-file $sample/SAGEBACK.003
contents --json --no-list-file --jobs 2 $sample/SAGEBACK.001 $sample/SAGEBACK.002 $sample/SAGEBACK.003
analyse $sample/NOSUCH.001
COMMANDS
exit $status
