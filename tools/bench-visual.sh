#!/bin/bash
# Screen composing and picture decoding speed: builds the native benchmark
# in Release without sanitizers, runs it with repetitions and prints the
# medians, the spread and pixelsCopy's throughput as a share of memcpy's
# (copying the same rows, and copying each block in one call).
#   tools/bench-visual.sh [google-benchmark flags]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/native-bench"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGH_SANITIZE=OFF \
      -DGH_BENCHMARKS=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target visual_bench >/dev/null
csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
"$build/bench/visual_bench" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv "$@" >"$csv"
# Rows: "name_aggregate",iterations,real_time,cpu_time,time_unit,bytes_per_second,...
awk -F, '
    /_(median|stddev|cv)"?,/ {
        name = $1; gsub(/"/, "", name)
        agg = name; sub(/.*_/, "", agg); sub(/_[a-z]+$/, "", name)
        v[name, agg] = $6
        if (!(name in seen)) { seen[name] = 1; order[++n] = name }
    }
    END {
        printf "%-26s %14s %14s\n", "benchmark", "median MB/s", "stddev MB/s"
        for (i = 1; i <= n; i++) {
            b = order[i]
            printf "%-26s %14.0f %14.0f\n", b, v[b, "median"] / 1e6, v[b, "stddev"] / 1e6
        }
        p = v["BM_ComposeWithPixelsCopy", "median"]
        if (v["BM_ComposeWithMemcpyRows", "median"] > 0)
            printf "pixelsCopy / memcpy per row:   %.3f\n", p / v["BM_ComposeWithMemcpyRows", "median"]
        if (v["BM_ComposeWithMemcpyBlocks", "median"] > 0)
            printf "pixelsCopy / memcpy per block: %.3f\n", p / v["BM_ComposeWithMemcpyBlocks", "median"]
    }' "$csv"
