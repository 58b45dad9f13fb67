#!/bin/bash
# The installer's window under Wine, on the demo disc:
#   start   the launcher started again and again until the menu is up and
#           painted (bench/window_start.cpp), with the disc folder mapped
#           to E: as a plain fixed drive and as a CD-ROM drive (whose
#           archives the reader serves from its own thread);
#   touch   the pointer onto "Instalar" to the window repainted
#           (bench/window_bench.cpp), by real input and by the handlers.
# Prints each start, the medians with their spread, and the touch medians.
#
#   tools/bench-window.sh [RUNS] [google-benchmark flags]
#
# RUNS (default 9) starts per drive kind; the first start of each prefix
# (cold caches) is shown but left out of its median. Builds build/win and
# the demo disc (tools/demo.sh --build-only) first. Runs on a private
# 1024 x 768 Xvfb display.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-9}
[ $# -gt 0 ] && shift
build="$top/build/win"
"$top/tools/demo.sh" --build-only >/dev/null
cmake --build "$build" --target window_bench window_start >/dev/null
disc="$build/demo/disc"

. "$top/tools/xvfb.sh"
start_xvfb 1024x768x24
trap stop_xvfb EXIT

for kind in drive cdrom; do
    echo "start to the painted menu, disc as $( [ $kind = cdrom ] && echo 'CD-ROM drive' || echo 'plain folder drive') E:"
    "$top/tools/wine-run.sh" --version winxp --$kind "e:=$disc" -- \
        "$build/bench/window_start.exe" 'E:\launcher.exe' "$runs" 2>/dev/null | sed 's/^/  /'
done

csv=$(mktemp)
trap 'rm -f "$csv"; stop_xvfb' EXIT
"$top/tools/wine-run.sh" --version winxp --cdrom "e:=$disc" -- "$build/bench/window_bench.exe" \
    --benchmark_repetitions=10 --benchmark_report_aggregates_only=true --benchmark_format=csv "$@" \
    >"$csv" 2>/dev/null
# Rows: "name_aggregate",iterations,real_time,cpu_time,time_unit,...,label,...
echo "touch to repaint (10 repetitions)"
awk -F, '
    /_(median|stddev)"?,/ {
        name = $1; gsub(/"/, "", name)
        agg = name; sub(/.*_/, "", agg)
        label = $8; gsub(/"/, "", label)
        v[label, agg] = $3; unit = $5
        if (!(label in seen)) { seen[label] = 1; order[++n] = label }
    }
    END {
        for (i = 1; i <= n; i++)
            printf "  %-9s median %8.3f ms  stddev %7.3f ms\n", order[i], v[order[i], "median"] / 1000,
                   v[order[i], "stddev"] / 1000
    }' "$csv"
