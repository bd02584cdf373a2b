#!/usr/bin/env bash
# The developer's entry point. On a fresh Debian 12 machine:
#   ./quorvix.sh run     install what the window and quorvix-cli need, build just them (the app preset), and
#                        open the window on the bundled sample backup (without a display: the command-line
#                        analysis of it)
#   ./quorvix.sh test    install what is missing for the tests too, build everything (dev), run every test
# run ends by saying where the two programs are and how to try them on one's own backup.
# Further: package (the .deb, built from only what it holds), asan (the tests under AddressSanitizer and
# UndefinedBehaviorSanitizer), tsan (the threaded tests under ThreadSanitizer), lint (the formatting and the
# layers checked, and clang-tidy on the sources and the tests as the test build compiles them), mingw (the Windows
# cross build without the window and its tests under Wine, and quorvix-cli.exe compared with the Linux build's),
# windows (the same with the window, on Qt for Windows built from Debian's sources, the setup's test included),
# installer (that test alone), build, bench, fuzz, release-cli (the static release quorvix-cli compared with the
# tests' build), tested-build (prints the tests' build folder). Each installs the packages of its own stage
# (scripts/bootstrap.sh).
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc 2>/dev/null || echo 2)

# The tests' build: dev, or under CI the ci preset (every warning an error). CI holds every other build it makes to
# no warnings at all too.
tested_preset=dev
werror=()
if [ "${CI:-}" = "true" ]; then
    tested_preset=ci
    werror=(-DQUORVIX_WERROR=ON)
fi

configure() { # preset
    cmake --preset "$1" "${werror[@]}" >/dev/null
}

configure_and_build() { # preset bootstrap-stage
    bash scripts/bootstrap.sh "$2"
    configure "$1"
    cmake --build --preset "$1" -j "$jobs"
}

# wine_prefix BUILD: a fresh Wine prefix for the build's tests, with one Wine server for the whole run rather than
# one started and stopped around each test program; the server ends with this script. No test starts while the
# prefix is still being made or before its server and Wine's own services run: each step waits for the one before.
wine_prefix() {
    local prefix="$PWD/$1/wineprefix" file status=0 said="$PWD/$1/wineboot.log"
    rm -rf "$prefix"
    # What Wine says while it makes the prefix is kept, to be shown when the making fails.
    cmake/wine_run.sh "$prefix" wineboot --init 2>"$said" || status=$?
    # The server that made the prefix ends first, with every program Wine started for it: the prefix is then
    # written in full.
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w
    for file in system.reg user.reg userdef.reg .update-timestamp drive_c/windows/system32/kernel32.dll; do
        if [ ! -e "$prefix/$file" ]; then
            echo "quorvix.sh: Wine did not make the prefix $prefix (wineboot ended with $status; no $file):" \
                "$(tail -5 "$said")" >&2
            exit 1
        fi
    done
    # The persistent server is listening once this returns.
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -p
    cleanup+=("WINEPREFIX='$prefix' /usr/lib/wine/wineserver -k 2>/dev/null || true")
    # Wine's own services start with the first program and live as long as the server: started here, they hold
    # none of CTest's output pipes open. That program must start, as every test's will.
    status=0
    cmake/wine_run.sh --retry-start "$prefix" cmd /c exit </dev/null >/dev/null || status=$?
    if [ "$status" -ne 0 ]; then
        echo "quorvix.sh: a first program in the Wine prefix $prefix ended with $status" >&2
        exit 1
    fi
    # With a display, the desktop too is up before the first test and stays up for the run (cmake/wine_desktop.sh):
    # started by a test, it would race that test's windows and hold its output open long after it ended.
    if [ "${QUORVIX_WINE_DISPLAY:-}" = 1 ]; then
        local hold="$PWD/$1/wine-desktop.hold"
        rm -f "$hold"
        mkfifo "$hold"
        exec {desktop_holding}<>"$hold"
        cmake/wine_desktop.sh "$prefix" "$hold" {desktop_holding}>&- || exit 1
    fi
}

# virtual_display: a virtual X server of the run's own for Wine's windows, so that the tests of the system's own
# dialogs and of the window as a user starts it have a desktop, and nothing appears on the developer's screen.
# Wine's session takes its display from its first program: call this before wine_prefix.
virtual_display() {
    local number
    number=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" 2>/dev/null &
    cleanup+=("kill $! 2>/dev/null || true")
    for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
    [ -s "$number" ] || { echo "quorvix.sh: Xvfb did not start" >&2; exit 1; }
    DISPLAY=:$(tr -d '\n' <"$number")
    rm -f "$number"
    export DISPLAY QUORVIX_WINE_DISPLAY=1
}

# compare_with_linux BUILD: the Windows build's quorvix-cli.exe under Wine prints, on the sample, exactly what the
# Linux test build's quorvix-cli prints (built first when it is not up to date).
compare_with_linux() {
    configure "$tested_preset"
    cmake --build --preset "$tested_preset" -j "$jobs" --target quorvix-cli sample
    bash scripts/compare_cli_windows.sh "build/$tested_preset" "$1"
}

# What ends with this script: the Wine server and the virtual display, in the reverse order of their start.
cleanup=()
end_run() {
    local i
    for ((i = ${#cleanup[@]} - 1; i >= 0; i--)); do eval "${cleanup[$i]}"; done
}
trap end_run EXIT

case "${1:-}" in
run)
    configure_and_build app app
    window=$PWD/build/app/src/app/quorvix
    cli=$PWD/build/app/src/cli/quorvix-cli
    status=0
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        try=$(printf '%q /path/to/SAGEBACK.001' "$window")
        echo "The sample is damaged on purpose: Contents marks one of its stored files <== CORRUPT."
        "$window" build/app/sample/SAGEBACK.001 || status=$?
    else
        try=$(printf '%q analyse /path/to/SAGEBACK.001' "$cli")
        echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): analysing the sample on the command line instead."
        echo
        "$cli" analyse build/app/sample/SAGEBACK.001 || status=$?
        echo
        "$cli" contents --no-list-file build/app/sample/SAGEBACK.001 || status=$?
        echo "(The sample is damaged on purpose: the stored file marked <== CORRUPT shows how damage is listed.)"
    fi
    # Where the programs are, for the user's own backups; they are not on the PATH.
    echo
    echo "The window:       $window"
    echo "The command line: $cli"
    echo "On your own backup: $try"
    exit "$status"
    ;;
package)
    # The Debian package, from a build of only what it holds: the window, quorvix-cli and their files (the
    # package preset: optimised, no tests, benchmark or fuzz targets).
    bash scripts/bootstrap.sh deb
    cmake --preset package >/dev/null
    cmake --build --preset package -j "$jobs"
    rm -f build/package/quorvix_*.deb
    cpack -G DEB --config build/package/CPackConfig.cmake -B build/package >/dev/null
    deb=$(ls "$PWD"/build/package/quorvix_*.deb)
    echo "The package: $deb"
    if [ "$(id -u)" -eq 0 ]; then
        echo "Install it: apt install $(printf '%q' "$deb")"
    else
        echo "Install it: sudo apt install $(printf '%q' "$deb")"
    fi
    ;;
build)
    configure_and_build dev test
    ;;
test)
    # CI builds the same with every warning an error.
    configure_and_build "$tested_preset" test
    ctest --preset "$tested_preset" -j "$jobs"
    ;;
tested-build)
    # The folder of the tests' build, for the stages that take its programs.
    echo "build/$tested_preset"
    ;;
release-cli)
    # The release quorvix-cli (a static program, optimised, so with warnings of its own) and the sample, compared
    # with the tests' build on the sample.
    bash scripts/bootstrap.sh app
    configure release
    cmake --build --preset release -j "$jobs" --target quorvix-cli sample
    bash scripts/compare_cli_release.sh "build/$tested_preset" build/release
    ;;
tsan)
    configure_and_build tsan tsan
    ctest --preset tsan -j "$jobs"
    ;;
lint)
    # The formatting of every source and test and the layers' includes and links first (quick), then clang-tidy over
    # the sources and the tests as the test build compiles them (built first when it is not up to date; CI has just
    # built it); any finding fails.
    bash scripts/bootstrap.sh lint
    bash scripts/check_format.sh
    bash scripts/check_layers.sh
    configure_and_build "$tested_preset" test
    bash scripts/clang_tidy.sh "build/$tested_preset"
    echo "lint: clang-format, the layer check and clang-tidy found nothing"
    ;;
asan)
    configure_and_build asan test
    ctest --preset asan -j "$jobs"
    ;;
mingw)
    # Everything below the window built for Windows with mingw-w64, its tests run under Wine in a fresh Wine
    # prefix of the build's own, and quorvix-cli.exe compared with the Linux build's quorvix-cli on the sample.
    bash scripts/bootstrap.sh mingw
    bash scripts/build_sqlite_windows.sh
    cmake --preset mingw >/dev/null
    wine_prefix build/mingw
    cmake --build --preset mingw -j "$jobs"
    ctest --preset mingw -j "$jobs"
    compare_with_linux build/mingw
    ;;
windows)
    # The whole program for Windows, the window included, with Qt, libsodium and SQLite for Windows built from Debian's
    # source packages into their cache folders when they are not there yet (most of an hour on two cores, once),
    # or unpacked from ready archives of the same recipes, and every test run under Wine.
    bash scripts/bootstrap.sh mingw
    bash scripts/build_sodium_windows.sh
    bash scripts/build_sqlite_windows.sh
    bash scripts/build_qt_windows.sh
    cmake --preset mingw-gui >/dev/null
    virtual_display
    wine_prefix build/mingw-gui
    cmake --build --preset mingw-gui -j "$jobs"
    ctest --preset mingw-gui -j "$jobs"
    compare_with_linux build/mingw-gui
    ;;
installer)
    # The Windows setup of the window build (the mingw-gui preset, Qt for Windows from scripts/build_qt_windows.sh)
    # made and tried under Wine: installed for the user and for the machine, run, upgraded and removed again
    # (scripts/check_installer_windows.sh; the test builds the setup and the sample first).
    bash scripts/bootstrap.sh mingw
    bash scripts/build_sqlite_windows.sh
    cmake --preset mingw-gui >/dev/null
    ctest --preset mingw-gui-installer
    ;;
bench)
    shift
    configure_and_build release app
    # The reference programs, a bar to run beside ours, only when asked for: --anchors DIR names the folder they
    # are built in, or their sources' folder (with build.sh), which builds them into build/perf-anchors first.
    args=()
    while [ $# -gt 0 ]; do
        if [ "$1" = --anchors ] && [ $# -ge 2 ] && [ -f "$2/build.sh" ]; then
            echo "bench: building the reference programs of $2 into build/perf-anchors"
            sh "$2/build.sh" build/perf-anchors >/dev/null
            args+=(--anchors build/perf-anchors)
            shift 2
        else
            args+=("$1")
            shift
        fi
    done
    build/release/bench/quorvix-bench "${args[@]}"
    ;;
fuzz)
    shift
    exec bash fuzz/run.sh "$@"
    ;;
*)
    echo "usage: $0 run|test|package|asan|tsan|lint|mingw|windows|installer|build|bench [--anchors DIR] [OPTIONS]|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
