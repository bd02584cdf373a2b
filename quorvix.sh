#!/usr/bin/env bash
# The developer's entry point. On a fresh Debian 12 machine:
#   ./quorvix.sh run     install what is missing, build, and open the window on the bundled sample backup
#                        (without a display: the command-line analysis of it)
#   ./quorvix.sh test    install what is missing, build, and run every test
# Further: asan (the tests under AddressSanitizer and UndefinedBehaviorSanitizer), tsan (the threaded tests
# under ThreadSanitizer), mingw (the Windows cross build and its tests under Wine), build, bench, fuzz.
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc 2>/dev/null || echo 2)

configure_and_build() { # preset
    bash scripts/bootstrap.sh
    local extra=()
    # CI holds every build to no warnings at all.
    [ "${CI:-}" = "true" ] && extra+=(-DQUORVIX_WERROR=ON)
    cmake --preset "$1" "${extra[@]}" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

case "${1:-}" in
run)
    configure_and_build dev
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        exec build/dev/src/app/quorvix build/dev/sample/SAGEBACK.001
    fi
    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): analysing the sample on the command line instead."
    echo
    build/dev/src/cli/quorvix-cli analyse build/dev/sample/SAGEBACK.001
    echo
    build/dev/src/cli/quorvix-cli contents --no-list-file build/dev/sample/SAGEBACK.001
    ;;
build)
    configure_and_build dev
    ;;
test)
    # CI builds the same with every warning an error.
    preset=dev
    [ "${CI:-}" = "true" ] && preset=ci
    configure_and_build "$preset"
    ctest --preset "$preset" -j "$jobs"
    ;;
tsan)
    configure_and_build tsan
    ctest --preset tsan -j "$jobs"
    ;;
asan)
    configure_and_build asan
    ctest --preset asan -j "$jobs"
    ;;
mingw)
    # Everything below the window built for Windows with mingw-w64, its tests run under Wine in a fresh Wine
    # prefix of the build's own, and quorvix-cli.exe compared with the Linux build's quorvix-cli on the sample.
    bash scripts/bootstrap.sh
    prefix="$PWD/build/mingw/wineprefix"
    rm -rf "$prefix"
    cmake --preset mingw >/dev/null
    cmake/wine_run.sh "$prefix" wineboot --init 2>/dev/null
    # One Wine server for the whole run, rather than one started and stopped around each test program: the one
    # that made the prefix ends first.
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -w
    WINEPREFIX="$prefix" /usr/lib/wine/wineserver -p
    # Wine's own services start with the first program and live as long as the server: started here, they hold
    # none of CTest's output pipes open.
    cmake/wine_run.sh "$prefix" cmd /c exit </dev/null >/dev/null 2>&1
    trap 'WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
    cmake --build --preset mingw -j "$jobs"
    ctest --preset mingw -j "$jobs"
    linux=dev
    extra=()
    if [ "${CI:-}" = "true" ]; then
        linux=ci
        extra+=(-DQUORVIX_WERROR=ON)
    fi
    cmake --preset "$linux" "${extra[@]}" >/dev/null
    cmake --build --preset "$linux" -j "$jobs" --target quorvix-cli sample
    bash scripts/compare_cli_windows.sh "build/$linux" build/mingw
    ;;
bench)
    shift
    configure_and_build release
    # The reference programs, when the shared folder beside the project has them: a bar to run beside ours.
    if [ -x ../shared/perf-anchors/build.sh ] || [ -f ../shared/perf-anchors/build.sh ]; then
        sh ../shared/perf-anchors/build.sh build/perf-anchors >/dev/null
    fi
    build/release/bench/quorvix-bench --anchors build/perf-anchors "$@"
    ;;
fuzz)
    shift
    exec bash fuzz/run.sh "$@"
    ;;
*)
    echo "usage: $0 run|test|asan|tsan|mingw|build|bench [OPTIONS]|fuzz [SECONDS]" >&2
    exit 2
    ;;
esac
