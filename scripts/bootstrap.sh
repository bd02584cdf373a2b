#!/usr/bin/env bash
# Installs the Debian 12 packages Quorvix needs to build, test and run, when any is missing.
# Works as root or through sudo; does nothing when everything is already there.
set -euo pipefail

packages=(
    # compiler and build tools
    g++ make cmake ninja-build pkg-config
    # libraries
    qt6-base-dev libgl-dev nlohmann-json3-dev libcli11-dev libsqlite3-dev libsodium-dev
    # tests, benchmarks and fuzzers
    libgtest-dev libgmock-dev clang libclang-rt-14-dev
    # a real browser that draws the report's pages for their tests
    chromium
    # running the window without a desktop, with a readable font; Liberation Sans is close to the width of
    # the window's designed face, so captions fit their places
    xvfb xauth fonts-dejavu-core fonts-liberation2
    # the Linux desktop side: the MIME database and launcher tools and their validators, GIO to ask what the
    # desktop makes of a file, the manual-page formatter, Qt's display plug-ins, and the .deb build
    shared-mime-info desktop-file-utils appstream xdg-utils libglib2.0-bin groff-base qt6-qpa-plugins
    hicolor-icon-theme dpkg-dev file
    # the Windows cross build: the mingw-w64 compiler (POSIX threads), GoogleTest's sources to build with it, and
    # 64-bit Wine to run the tests (no i386 architecture needed)
    g++-mingw-w64-x86-64-posix googletest wine wine64
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "bootstrap: these packages are missing and I am not root (and there is no sudo): ${missing[*]}" >&2
    exit 1
fi

echo "bootstrap: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
