#!/usr/bin/env bash
# The lint build's clang-tidy: runs it on the project's own sources and passes over the files the build
# generates (moc, rcc and the configured headers' sources), which are not ours to tidy. Its count of the
# warnings it found and hid in system headers is left out.
# Usage (CMake's CXX_CLANG_TIDY): clang_tidy.sh BINARY_DIR CLANG_TIDY_ARGS... SOURCE -- COMPILE_COMMAND...
binary_dir=$1
shift
for arg in "$@"; do
    [ "$arg" = -- ] && break
    case "$arg" in
    "$binary_dir"/*) exit 0 ;;
    esac
done
clang-tidy "$@" 2> >(grep -Ev '^[0-9]+ warnings? generated\.$' >&2)
