#!/bin/sh
# wine_run.sh PREFIX PROGRAM [ARGUMENTS...]: runs a Windows program under Wine (64-bit only), headless and quiet,
# in the Wine prefix PREFIX, which Wine makes on first use.
prefix=$1
shift
WINEPREFIX=$prefix
WINELOADER=/usr/lib/wine/wine64
WINEDEBUG=${WINEDEBUG:--all}
# No window system is needed, and none is tried; no desktop integration is written into the prefix.
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}
export WINEPREFIX WINELOADER WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY
exec "$WINELOADER" "$@"
