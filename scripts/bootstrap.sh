#!/usr/bin/env bash
# Installs the Debian 12 packages that one stage of the work needs, when any is missing.
# Usage: scripts/bootstrap.sh [STAGE...]   (without a stage: all of them)
#   app     building and running the window and quorvix-cli (./quorvix.sh run, the release build, bench)
#   test    app, and the test libraries and the desktop tools the tests check the install with
#   tsan    the threaded tests without the window
#   lint    app, the test libraries (the tests are linted too), clang-tidy and clang-format
#   fuzz    the fuzz targets, with clang and libFuzzer
#   mingw   test (the Linux build compared with), the Windows cross compiler and Wine, and NSIS for the setup
#   deb     app, and what builds the .deb and checks what the desktop makes of it
# Works as root or through sudo; does nothing when everything is already there.
set -euo pipefail
# shellcheck source=apt.sh
. "$(dirname "$0")/apt.sh"

# the compiler, the build tools and the libraries every build links
build=(g++ cmake ninja-build pkg-config nlohmann-json3-dev libcli11-dev libsqlite3-dev libsodium-dev)
# the window: Qt 6 and a readable font; Liberation Sans is close to the width of the window's designed face, so
# captions fit their places
window=(qt6-base-dev libgl-dev fonts-dejavu-core fonts-liberation2)
gtest=(libgtest-dev libgmock-dev)
# a real browser that draws the report's pages for their tests
browser=(chromium poppler-utils)
# the Linux desktop side: the MIME database and launcher tools and their validators, GIO to ask what the desktop
# makes of a file, the manual-page formatter, Qt's further display plug-ins; and a virtual X server with its
# authority tool, to show the window without a desktop
desktop=(shared-mime-info desktop-file-utils appstream xdg-utils libglib2.0-bin groff-base qt6-qpa-plugins
    hicolor-icon-theme xvfb xauth)

[ $# -gt 0 ] || set -- app test tsan lint fuzz mingw deb
packages=()
for stage in "$@"; do
    case "$stage" in
    app) packages+=("${build[@]}" "${window[@]}") ;;
    test) packages+=("${build[@]}" "${window[@]}" "${gtest[@]}" "${desktop[@]}" "${browser[@]}") ;;
    tsan) packages+=("${build[@]}" "${gtest[@]}") ;;
    lint) packages+=("${build[@]}" "${window[@]}" "${gtest[@]}" clang-tidy clang-format) ;;
    fuzz) packages+=("${build[@]}" clang libclang-rt-14-dev) ;;
    # the mingw-w64 compiler (POSIX threads), GoogleTest's sources to build with it, and 64-bit Wine to run the
    # tests (no i386 architecture needed); NSIS for the setup, osslsigncode to sign it (and openssl for the test's
    # own certificate), xdotool to find its program's window, and xz for the ready archives of the Windows libraries
    mingw) packages+=("${build[@]}" "${window[@]}" "${gtest[@]}" "${desktop[@]}" g++-mingw-w64-x86-64-posix
        googletest wine wine64 nsis osslsigncode openssl xdotool xz-utils) ;;
    # dpkg-shlibdeps for the package's dependencies, file for CPack to find the programs; the tools that tell
    # whether the desktop knows the installed program and file type; Qt's plug-ins, which the package depends on
    deb) packages+=("${build[@]}" "${window[@]}" dpkg-dev file shared-mime-info desktop-file-utils xdg-utils
        libglib2.0-bin qt6-qpa-plugins) ;;
    *)
        echo "bootstrap: unknown stage '$stage' (the stages are app, test, tsan, lint, fuzz, mingw and deb)" >&2
        exit 2
        ;;
    esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
    echo "bootstrap: these packages are missing and I am not root (and there is no sudo): ${missing[*]}" >&2
    exit 1
fi

echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_get bootstrap update -qq
apt_get bootstrap install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
