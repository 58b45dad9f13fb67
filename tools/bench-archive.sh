#!/bin/bash
# Archive benchmarks, native Linux: builds archive_bench and qar in Release
# without sanitizers, then
#  1. runs archive_bench (reads, codecs, the writer's cost per file at 1,000,
#     10,000 and 60,000 files, the handles' cost with 10 to 60,000 files
#     open), repetitions interleaved at random, pinned to one core;
#  2. makes the corpus folder (archive_bench --make-corpus: the mix of text,
#     Windows code, bitmaps, sound and packed data) and times `qar c` and
#     `qar x` against GNU tar's `tar cf` and `tar xf` of the same folder, in
#     interleaved rounds, each command pinned to the same core after a sync;
#     the figures are the median and range over the rounds, and the ratios
#     are taken round by round.
#
#   tools/bench-archive.sh [google-benchmark flags]
#
# Environment: BENCH_CPU the core (default the last one), BENCH_FILES the
# corpus's files (60000), BENCH_ROUNDS (7), BENCH_REPS archive_bench's
# repetitions (5), BENCH_DIR the work folder (default build/native-bench/work;
# a tmpfs such as /dev/shm/... leaves the disk's writeback out), QAR_BASELINE
# another qar program timed beside this one (an older build, say),
# BENCH_ONLY=micro or BENCH_ONLY=tools for one half.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/native-bench"
cpu=${BENCH_CPU:-$(($(nproc) - 1))}
files=${BENCH_FILES:-60000}
rounds=${BENCH_ROUNDS:-7}
reps=${BENCH_REPS:-5}
work=${BENCH_DIR:-$build/work}
only=${BENCH_ONLY:-}
baseline=${QAR_BASELINE:-}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGH_SANITIZE=OFF \
      -DGH_BENCHMARKS=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target archive_bench qar >/dev/null
bench="$build/bench/archive_bench"
qar="$build/archive/qar/qar"

if [ "$only" != tools ]; then
    echo "== archive_bench, core $cpu, $reps repetitions interleaved"
    taskset -c "$cpu" "$bench" --benchmark_min_time=0.5 --benchmark_repetitions="$reps" \
        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=false "$@" |
        sed -n '/^corpus:/,$p'
fi
[ "$only" = micro ] && exit 0

mkdir -p "$work"
corpus="$work/corpus"
if [ ! -f "$corpus.$files.done" ]; then
    rm -rf "$corpus" "$corpus".*.done
    "$bench" --make-corpus "$corpus" "$files"
    touch "$corpus.$files.done"
fi
echo
echo "== qar against GNU tar: $(find "$corpus" -type f | wc -l) files, $(du -sh "$corpus" | cut -f1)," \
     "$(df -T "$work" | awk 'NR == 2 { print $2 }') at $work, core $cpu, $rounds rounds"
tar --version | head -1

times="$work/times.tsv"
: >"$times"
# Times one command (after the sync, which is not timed): label, command...
run() {
    local label=$1
    shift
    sync
    local t0 t1
    t0=$(date +%s%N)
    taskset -c "$cpu" "$@" >/dev/null 2>"$work/stderr" || {
        echo "$label failed:" >&2
        cat "$work/stderr" >&2
        exit 1
    }
    t1=$(date +%s%N)
    echo "$round	$label	$(((t1 - t0) / 1000))" >>"$times"
}

tools=("tar" "qar")
[ -n "$baseline" ] && tools+=("baseline")
for round in $(seq 1 "$rounds"); do
    # Each round starts with another tool, so that none always runs first.
    n=${#tools[@]}
    order=()
    for k in $(seq 0 $((n - 1))); do order+=("${tools[$(((round + k) % n))]}"); done
    for what in c x; do
        for tool in "${order[@]}"; do
            case $tool$what in
                tarc) rm -f "$work/out.tar"; run "tar cf" tar cf "$work/out.tar" -C "$corpus" . ;;
                qarc) rm -f "$work/out.qar"; run "qar c" "$qar" c "$work/out.qar" "$corpus" ;;
                baselinec) rm -f "$work/out.base"; run "baseline qar c" "$baseline" c "$work/out.base" "$corpus" ;;
                tarx) rm -rf "$work/x.tar"; mkdir "$work/x.tar"; run "tar xf" tar xf "$work/out.tar" -C "$work/x.tar" ;;
                qarx) rm -rf "$work/x.qar"; mkdir "$work/x.qar"; run "qar x" "$qar" x "$work/out.qar" -C "$work/x.qar" ;;
                baselinex) rm -rf "$work/x.baseline"; mkdir "$work/x.baseline"; run "baseline qar x" "$baseline" x "$work/out.base" -C "$work/x.baseline" ;;
            esac
        done
    done
    if [ "$round" = 1 ]; then
        diff -rq "$corpus" "$work/x.qar" >/dev/null || { echo "qar x did not give the corpus back" >&2; exit 1; }
        [ -z "$baseline" ] || cmp -s "$work/out.qar" "$work/out.base" ||
            echo "note: the baseline's archive differs from this qar's"
    fi
done
rm -rf "$work"/x.* "$work"/out.*

# Median and range of each command, and of the ratios round by round.
awk -F'\t' '
    function median(list, n,    v, i, j, t) {
        n = split(list, v, " ")
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
        lo = v[1]; hi = v[n]
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { t[$2] = t[$2] " " $3; at[$1, $2] = $3; if (!($2 in seen)) { seen[$2] = 1; order[++k] = $2 } ; r[$1] = 1 }
    END {
        for (i = 1; i <= k; i++) {
            m = median(t[order[i]])
            printf "  %-16s %8.3f s [%.3f-%.3f]\n", order[i], m / 1e6, lo / 1e6, hi / 1e6
        }
        split("qar c|tar cf|qar x|tar xf|baseline qar c|tar cf|baseline qar x|tar xf|qar c|baseline qar c|qar x|baseline qar x", p, "|")
        for (i = 1; i <= 12; i += 2) {
            list = ""
            for (round in r) if ((round, p[i]) in at && (round, p[i + 1]) in at) list = list " " at[round, p[i]] / at[round, p[i + 1]]
            if (list != "") { m = median(list); printf "  %-16s / %-16s %.2f [%.2f-%.2f]\n", p[i], p[i + 1], m, lo, hi }
        }
    }' "$times"
