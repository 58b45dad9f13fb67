#!/bin/bash
# Sets up the machine, builds everything and runs every test.
#
#   tools/test.sh            the whole suite (what CI runs)
#   tools/test.sh -R kettle  extra arguments go to ctest
#
# The Windows programs and their tests are cross-compiled with mingw-w64 and
# run under Wine, each test program in a fresh throw-away prefix and on a
# private Xvfb display of its own.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"

build="$top/build/win"
cmake --no-warn-unused-cli -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build"

# The portable modules natively, under the sanitizers, with the fuzzers.
native="$top/build/native"
cmake -S "$top" -B "$native" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGH_SANITIZE=ON -DGH_FUZZERS=ON >/dev/null
cmake --build "$native"

# No shared X display: every Wine run starts a private Xvfb of its own
# (tools/wine-run.sh does when DISPLAY is empty), so that GUI tests running
# side by side never take each other's focus or pointer, and nothing opens
# on the user's screen.
unset DISPLAY

echo "== native tests (sanitizers, fuzzer smoke runs)"
(cd "$native" && ctest --output-on-failure -j2 "$@")
echo "== Windows tests under Wine"
cd "$build"
ctest --output-on-failure -j4 "$@"
