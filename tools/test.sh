#!/bin/bash
# Sets up the machine, builds everything and runs every test.
#
#   tools/test.sh            the whole suite (what CI runs)
#   tools/test.sh -R kettle  extra arguments go to ctest
#
# The Windows programs and their tests are cross-compiled with mingw-w64 and
# run under Wine, each test program in a fresh throw-away prefix; GUI tests
# use a private Xvfb display started here.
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

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 70 89); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
fi

echo "== native tests (sanitizers, fuzzer smoke runs)"
(cd "$native" && ctest --output-on-failure -j2 "$@")
echo "== Windows tests under Wine"
cd "$build"
ctest --output-on-failure -j2 "$@"
