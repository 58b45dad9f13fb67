#!/bin/bash
# Builds and runs the allocator benchmark under Wine and prints the time
# ratios against the C runtime.
#
#   tools/bench-kmem.sh [build-dir] [benchmark options...]
#
# build-dir defaults to build/win (configured with the mingw toolchain if it
# is not yet). For each workload it prints the median real time per
# iteration of KMem, the C runtime (malloc, free, realloc) and HeapAlloc on
# the process heap, each with its coefficient of variation over the
# repetitions, and KMem time / CRT time and HeapAlloc time / CRT time (below
# 1 is faster than the C runtime). The repetitions of all allocators are
# interleaved in random order, so that a busy machine slows them alike.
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
    --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true "$@" >"$csv"

# Rows look like "BM_Mixed<KMemOps>/real_time/threads:2_median",...,real_time,...
# and "..._mean" and "..._stddev", whose ratio is the coefficient of variation.
awk -F, '
    /_(median|mean|stddev)"?,/ {
        name = $1; gsub(/"/, "", name)
        agg = name; sub(/.*_/, "", agg)
        ops = name; sub(/^[^<]*</, "", ops); sub(/>.*/, "", ops)
        load = name; sub(/<[^>]*>/, "", load); sub(/_(median|mean|stddev)$/, "", load); sub(/\/real_time/, "", load)
        if (agg == "mean") { mean[load, ops] = $3; next }
        if (agg == "stddev") { sd[load, ops] = $3; next }
        t[load, ops] = $3; unit[load] = $5
        if (!(load in seen)) { seen[load] = 1; order[++n] = load }
    }
    END {
        printf "%-28s %18s %18s %18s %9s %9s\n", "workload (median, cv)", "KMem", "CRT", "HeapAlloc", "KMem/CRT", "Heap/CRT"
        for (i = 1; i <= n; i++) {
            l = order[i]; k = t[l, "KMemOps"]; c = t[l, "CrtOps"]; h = t[l, "HeapOps"]
            split("KMemOps CrtOps HeapOps", names, " ")
            for (j = 1; j <= 3; j++) { o = names[j]; cv[l, o] = mean[l, o] > 0 ? 100 * sd[l, o] / mean[l, o] : 0 }
            printf "%-28s %10.0f%s %4.1f%% %10.0f%s %4.1f%% %10.0f%s %4.1f%% %9.3f %9.3f\n", l,
                   k, unit[l], cv[l, "KMemOps"], c, unit[l], cv[l, "CrtOps"], h, unit[l], cv[l, "HeapOps"], k / c, h / c
        }
    }' "$csv"
