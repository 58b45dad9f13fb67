#!/bin/bash
# The installer's window under Wine, on the demo disc:
#   start   the launcher started again and again until the menu is up and
#           painted (bench/window_start.cpp), with the disc folder mapped
#           to E: as a plain fixed drive and as a CD-ROM drive (whose
#           archives the reader serves from its own thread);
#   touch   the pointer onto "Instalar" to the window repainted
#           (bench/window_bench.cpp), by real input and by the handlers.
# Prints each round's median, then for each kind of drive the median with
# the quartiles and the range over all rounds, and the touch medians with
# their standard deviation.
#
#   tools/bench-window.sh [ROUNDS [RUNS]] [google-benchmark flags]
#
# ROUNDS (default 3) rounds of RUNS (default 7) starts for each kind of
# drive; the first start of each prefix (cold caches) is left out. Builds
# build/win and the demo disc (tools/demo.sh --build-only) first. Runs on
# a private 1024 x 768 Xvfb display.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
runs=${2:-7}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
build="$top/build/win"
"$top/tools/demo.sh" --build-only >/dev/null
cmake --build "$build" --target window_bench window_start >/dev/null
disc="$build/demo/disc"

. "$top/tools/xvfb.sh"
start_xvfb 1024x768x24

# The two kinds of drive take turns, ROUNDS times, each in a fresh prefix,
# so that a change of the machine's load falls on both alike.
times=$(mktemp -d)
trap 'rm -rf "$times"; stop_xvfb' EXIT
for round in $(seq 1 "$rounds"); do
    for kind in drive cdrom; do
        "$top/tools/wine-run.sh" --version winxp --$kind "e:=$disc" -- \
            "$build/bench/window_start.exe" 'E:\launcher.exe' "$runs" 2>/dev/null >"$times/$kind.$round"
        echo "round $round, $kind: $(tail -n 1 "$times/$kind.$round")"
    done
done
for kind in drive cdrom; do
    # Every run but the first of each prefix (cold caches).
    cat "$times/$kind".* | awk '/^run [0-9]+:/ && $2 != "1:" { print $3 }' | sort -n >"$times/$kind.all"
    awk -v kind="$( [ $kind = cdrom ] && echo 'CD-ROM drive' || echo 'plain folder drive')" '
        { v[NR] = $1 }
        function q(p,   pos, i, f) { pos = p * (NR - 1) + 1; i = int(pos); f = pos - i
                                     return i < NR ? v[i] * (1 - f) + v[i + 1] * f : v[i] }
        END { printf "start to the painted menu, E: a %s: median %.1f ms, quartiles %.1f..%.1f ms, range %.1f..%.1f ms (%d runs)\n",
                     kind, q(0.5), q(0.25), q(0.75), v[1], v[NR], NR }' "$times/$kind.all"
done

csv=$(mktemp)
trap 'rm -rf "$csv" "$times"; stop_xvfb' EXIT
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
