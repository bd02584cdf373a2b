#!/bin/sh
# wine_run.sh [--retry-start] PREFIX [--path FOLDER]... PROGRAM [ARGUMENTS...]: runs a Windows program under Wine
# (64-bit only), headless and quiet, in the Wine prefix PREFIX, which Wine makes on first use. Each --path FOLDER
# goes on Wine's DLL search path (WINEPATH, as the Z: drive Wine maps to /), after any already there.
#
# --retry-start (the build's and CTest's runs): a start that Wine itself failed is tried once more, after saying
# why. That is a run without any output at all that ended as only Wine ends one: Wine killed by a signal (a Windows
# program's own crash ends with its exception code instead), or the loader's status for a DLL the program needs
# that was not found, did not initialise or is not a 64-bit Windows image. The second try shows the loader's error
# messages. A program that printed anything, or ended in any other way, ran: its result stands.
retry=
if [ "$1" = --retry-start ]; then
    retry=1
    shift
fi
prefix=$1
shift
while [ "$1" = --path ]; do
    WINEPATH=${WINEPATH:+$WINEPATH;}Z:$(printf '%s' "$2" | tr / '\\')
    shift 2
done
WINEPREFIX=$prefix
WINELOADER=/usr/lib/wine/wine64
WINEDEBUG=${WINEDEBUG:--all}
# No desktop integration is written into the prefix, and no Mono or Gecko is installed into it.
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}
export WINEPREFIX WINELOADER WINEDEBUG WINEDLLOVERRIDES
[ -n "${WINEPATH:-}" ] && export WINEPATH
# Headless unless a program asks for the display (QUORVIX_WINE_DISPLAY=1): the window tests use Qt's offscreen
# platform, and only the screenshot of the real window needs one.
[ "${QUORVIX_WINE_DISPLAY:-}" = 1 ] || unset DISPLAY WAYLAND_DISPLAY
[ -n "$retry" ] || exec "$WINELOADER" "$@"

# The output goes where it went, and into files that tell whether there was any.
seen=$(mktemp -d)
trap 'rm -rf "$seen"' EXIT
mkfifo "$seen/out.pipe" "$seen/err.pipe"
tee "$seen/out" <"$seen/out.pipe" &
tee "$seen/err" <"$seen/err.pipe" >&2 &
started=$(date +%s.%N)
status=0
"$WINELOADER" "$@" >"$seen/out.pipe" 2>"$seen/err.pipe" || status=$?
case $status in
53) why="the loader's status c0000135 (a DLL the program needs was not found)" ;;
66) why="the loader's status c0000142 (a DLL the program needs did not initialise)" ;;
123) why="the loader's status c000007b (a DLL or the program is not a 64-bit Windows image)" ;;
132 | 133 | 134 | 135 | 139) why="Wine was killed by SIG$(kill -l "$status")" ;;
*) exit $status ;;
esac
elapsed=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
# What the program wrote may still be on its way to the files.
sleep 0.5
[ ! -s "$seen/out" ] && [ ! -s "$seen/err" ] || exit $status
echo "wine_run.sh: Wine did not start $1: $why after $elapsed s, with no output;" \
    "starting it once more, with the loader's errors shown" >&2
WINEDEBUG=-all,err+module,err+process,err+virtual exec "$WINELOADER" "$@"
