#!/usr/bin/env bash
# clang-tidy over the project's own sources and tests exactly as a build compiles them (its compile_commands.json),
# without compiling them again: the build must have run, so that the headers it generates (moc, uic) are there.
# The files the build generates itself (under its folder: moc, rcc, configured sources) are not ours and are
# passed over. One clang-tidy per source, as many at once as there are processors; each file's findings are
# printed together, and any finding fails.
# Usage: scripts/clang_tidy.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: clang_tidy.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
database=$build/compile_commands.json
if [ ! -f "$database" ]; then
    echo "clang_tidy: $database is missing: configure and build $build first" >&2
    exit 1
fi

# CMake writes one "file" line per compile command, the path absolute and with nothing to escape in this tree.
mapfile -t files < <(sed -n 's/^  "file": "\(.*\)",\{0,1\}$/\1/p' "$database" | sort -u |
    grep -F "$root/" | grep -vF "$build/")
if [ "${#files[@]}" -eq 0 ]; then
    echo "clang_tidy: $database names none of the project's sources" >&2
    exit 1
fi

tidy_one() { # build file
    local out status=0
    # Its count of the warnings it found and hid in system headers is left out.
    out=$(clang-tidy -p "$1" --quiet --warnings-as-errors='*' "$2" 2>&1) || status=$?
    out=$(grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' <<<"$out" || true)
    [ -z "$out" ] || printf '%s\n' "$out"
    return "$status"
}
export -f tidy_one

status=0
printf '%s\0' "${files[@]}" |
    xargs -0 -n 1 -P "$(nproc 2>/dev/null || echo 2)" bash -c 'tidy_one "$0" "$1"' "$build" || status=$?
if [ "$status" -ne 0 ]; then
    echo "clang_tidy: findings in the files above" >&2
    exit 1
fi
echo "clang_tidy: ${#files[@]} files, no findings"
