#!/usr/bin/env bash
# The layer check of the lint stage: the graph of `#include "FOLDER/..."` lines between the top-level folders of
# src/ (an edge A -> B when a file under src/A includes one under src/B) and the graph of their libraries' links,
# printed, and a failure naming the cycle when the two together have one: each layer includes and links only the
# layers below it.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files -co --exclude-standard -- 'src/*.cpp' 'src/*.h' 'src/*.inc')
if [ "${#files[@]}" -eq 0 ]; then
    echo "check_layers: no sources found" >&2
    exit 1
fi
mapfile -t folders < <(find src -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)

# FROM TO, one edge a line, each once.
edges=$(awk -v list="${folders[*]}" '
    BEGIN { n = split(list, names, " "); for (i = 1; i <= n; i++) folder[names[i]] = 1 }
    match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"\/]+\//) {
        split(FILENAME, part, "/")
        to = substr($0, RSTART, RLENGTH - 1)
        sub(/^[^"]*"/, "", to)
        if (part[2] != to && (to in folder)) print part[2], to
    }' "${files[@]}" | sort -u)

# The same between the libraries of src/'s CMakeLists.txt files: quorvix_FOLDER[_...] linking quorvix_OTHER[_...]
# (a program, as quorvix-cli, is of the folder whose CMakeLists.txt builds it).
# shellcheck disable=SC2016 # the awk program's own fields and variables
links=$(find src -name CMakeLists.txt -print0 | xargs -0 awk -v list="${folders[*]}" '
    BEGIN { n = split(list, names, " "); for (i = 1; i <= n; i++) folder[names[i]] = 1 }
    function FolderOf(target,    name, best, f) {
        if (target !~ /^quorvix_/) return ""
        name = substr(target, 9)
        best = ""
        for (f in folder)
            if ((name == f || index(name, f "_") == 1) && length(f) > length(best)) best = f
        return best
    }
    FNR == 1 { split(FILENAME, part, "/"); own = (part[2] == "CMakeLists.txt") ? "" : part[2]; call = "" }
    /target_link_libraries\(/ { call = " " }
    call != "" {
        call = call " " $0
        if ($0 ~ /\)/) {
            sub(/.*target_link_libraries\(/, "", call)
            sub(/\).*/, "", call)
            count = split(call, word, /[ \t]+/)
            from = ""
            for (i = 1; i <= count; i++) {
                if (word[i] == "") continue
                if (from == "") { from = FolderOf(word[i]); if (from == "") from = own; if (from == "") break; continue }
                to = FolderOf(word[i])
                if (to != "" && to != from) print from, to
            }
            call = ""
        }
    }' | sort -u)

echo "check_layers: the includes between the folders of src/:"
echo "$edges" | awk 'NF { print "  " $1 " -> " $2 }'
echo "check_layers: the libraries of one folder linking another's:"
echo "$links" | awk 'NF { print "  " $1 " -> " $2 }'

# A depth-first walk from each folder over both graphs; a folder met again while it is still on the walk's path
# closes a cycle.
printf '%s\n%s\n' "$edges" "$links" | sort -u | awk '
    NF { next_of[$1] = next_of[$1] " " $2; node[$1] = 1; node[$2] = 1 }
    function walk(n,    i, count, to, k, cycle) {
        state[n] = 1
        path[++depth] = n
        count = split(next_of[n], to, " ")
        for (i = 1; i <= count; i++) {
            if (state[to[i]] == 1) {
                for (k = depth; path[k] != to[i]; k--) {}
                cycle = path[k]
                for (k++; k <= depth; k++) cycle = cycle " -> " path[k]
                print "check_layers: a cycle: " cycle " -> " to[i] > "/dev/stderr"
                exit 1
            }
            if (state[to[i]] == 0) walk(to[i])
        }
        state[n] = 2
        depth--
    }
    END {
        for (n in node) if (state[n] == 0) walk(n)
    }'
echo "check_layers: no cycle"
