#!/bin/sh
# wine_run.sh PREFIX [--path FOLDER]... PROGRAM [ARGUMENTS...]: runs a Windows program under Wine (64-bit only),
# headless and quiet, in the Wine prefix PREFIX, which Wine makes on first use. Each --path FOLDER goes on Wine's
# DLL search path (WINEPATH, as the Z: drive Wine maps to /), after any already there.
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
exec "$WINELOADER" "$@"
