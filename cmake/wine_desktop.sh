#!/bin/sh
# wine_desktop.sh PREFIX HOLD: brings up the desktop of the Wine session of PREFIX on $DISPLAY before the programs
# that use it, as Windows has its shell's desktop before programs, and keeps it up for as long as the caller holds
# the FIFO HOLD open for writing.
#
# Left to itself, Wine starts the desktop (explorer.exe /desktop) for the first program that makes a window, and
# ends it a second after the last program using it has gone. Started so, it races that program's other threads,
# it may miss Wine's wait for it on a busy machine (every window of the program then fails: "The explorer process
# failed to start"), and it keeps that program's standard error open for as long as it runs, so that whoever
# reads that program's output (CTest, a test's pipe) waits on a program long ended.
#
# Here a program that holds the desktop (cmd, reading HOLD until the caller closes it) starts first, and then one
# that makes a window (rundll32, which makes its own before it calls the entry point it is given), both with no
# output that anyone waits on. The desktop is up once that window is made; a start that Wine reports as failed is
# tried again. Exits 0 once it is up; 1, with Wine's words, when it never came up.
#
#   mkfifo hold; exec {holding}<>hold        # open for writing, without waiting for a reader
#   cmake/wine_desktop.sh PREFIX hold {holding}>&-   # not handed on to the holder, which would hold itself
#   ...                                      # the programs
#   exec {holding}>&-                        # the holder ends, and the desktop a second later
[ $# -eq 2 ] || {
    echo "usage: $0 PREFIX HOLD" >&2
    exit 2
}
prefix=$1
here=$(dirname "$0")
# What Wine says goes to a file: the desktop the window starts inherits it, and a pipe would stay open with it.
said=$(mktemp)
trap 'rm -f "$said"' EXIT
"$here/wine_run.sh" "$prefix" cmd /k <"$2" >/dev/null 2>&1 &
tries=0
while :; do
    tries=$((tries + 1))
    status=0
    WINEDEBUG=-all,err+winediag "$here/wine_run.sh" "$prefix" rundll32.exe user32.dll,GetDesktopWindow \
        </dev/null >/dev/null 2>"$said" || status=$?
    [ "$status" = 0 ] && [ ! -s "$said" ] && exit 0
    if [ "$tries" -ge 5 ]; then
        echo "wine_desktop.sh: the desktop of $prefix did not come up in $tries tries (rundll32 ended with $status):" \
            "$(cat "$said")" >&2
        exit 1
    fi
    sleep 1
done
