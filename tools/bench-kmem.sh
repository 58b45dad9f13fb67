#!/bin/bash
# Builds and runs the allocator benchmark under Wine and prints the time
# ratios against the C runtime.
#
#   tools/bench-kmem.sh [build-dir] [benchmark options...]
#
# build-dir defaults to build/win (configured with the mingw toolchain if it
# is not yet). For each workload it prints KMem time / CRT time and
# HeapAlloc time / CRT time (real time per iteration; below 1 is faster than
# the C runtime's malloc, free and realloc).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/win}
[ $# -gt 0 ] && shift

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" >/dev/null
fi
cmake --build "$build" --target kmem_bench -j2 >/dev/null

csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
"$top/tools/wine-run.sh" -- "$build/bench/kmem_bench.exe" --benchmark_format=csv \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@" >"$csv"

# Rows look like "BM_Mixed<KMemOps>/real_time/threads:2_median",...,real_time,...
awk -F, '
    /_median"?,/ {
        name = $1; gsub(/"/, "", name)
        ops = name; sub(/^[^<]*</, "", ops); sub(/>.*/, "", ops)
        load = name; sub(/<[^>]*>/, "", load); sub(/_median$/, "", load); sub(/\/real_time/, "", load)
        t[load, ops] = $3; unit[load] = $5
        if (!(load in seen)) { seen[load] = 1; order[++n] = load }
    }
    END {
        printf "%-28s %12s %12s %12s %10s %10s\n", "workload", "KMem", "CRT", "HeapAlloc", "KMem/CRT", "Heap/CRT"
        for (i = 1; i <= n; i++) {
            l = order[i]; k = t[l, "KMemOps"]; c = t[l, "CrtOps"]; h = t[l, "HeapOps"]
            printf "%-28s %10.0f%s %10.0f%s %10.0f%s %10.3f %10.3f\n", l, k, unit[l], c, unit[l], h, unit[l], k / c, h / c
        }
    }' "$csv"
