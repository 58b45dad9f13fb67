#!/bin/bash
# An installation out of imploded and enciphered archives against a plain
# CopyFileA of the same files, with and without a flush of each copy (the
# installation flushes every file), under Wine: builds install_bench in the
# Windows build and runs it with the data folder mapped twice, as the fixed
# drive G: and as the CD-ROM drive E:, with the whole install run under the
# progress dialog as well (--dialog). The data (200 MB unless told) is made
# at run time from a fixed seed in a throw-away folder.
#
#   tools/bench-install.sh [build-dir] [install_bench options...]
#     e.g. tools/bench-install.sh build/win --mb 200 --rounds 7
#
# build-dir defaults to build/win (configured with the mingw toolchain, in
# Release, if it is not yet).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/win}
[ $# -gt 0 ] && shift

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" \
          -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target install_bench -j2 >/dev/null

data=$(mktemp -d "${TMPDIR:-/tmp}/gh-bench-install-XXXXXX")
trap 'rm -rf "$data"' EXIT
"$top/tools/wine-run.sh" --drive g:="$data" --cdrom e:="$data" -- \
    "$build/bench/install_bench.exe" --dialog --dir 'G:\' --cdrom 'E:\' "$@"
