#!/bin/bash
# Archive read and compression speed: builds the native benchmark in
# Release without sanitizers and runs it; the last lines are the ratios.
#   tools/bench-archive.sh [google-benchmark flags]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/native-bench"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGH_SANITIZE=OFF \
      -DGH_BENCHMARKS=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target archive_bench
"$build/bench/archive_bench" --benchmark_min_time=1 "$@"
