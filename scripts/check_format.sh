#!/usr/bin/env bash
# The formatting check of the lint stage: every C++ source and header of the program, its tests, tools,
# benchmarks and fuzz targets as clang-format (.clang-format) would write it. Lists each file that differs and
# fails; `clang-format -i FILE` puts one right.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files -co --exclude-standard -- \
    'src/*.cpp' 'src/*.h' 'src/*.inc' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' \
    'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
if [ "${#files[@]}" -eq 0 ]; then
    echo "check_format: no sources found" >&2
    exit 1
fi
clang-format --dry-run --Werror "${files[@]}"
echo "check_format: ${#files[@]} files formatted as .clang-format says"
