/* The allocator against the C runtime's malloc and the process heap.
 *
 * Mixed: blocks of 8 to 512 bytes from several allocation sites, allocated
 * and released in an interleaved random order, the way scripts, archives
 * and bitmaps use memory; one and two threads (each thread with slots of
 * its own, the sites shared).
 * Grow: one buffer grown by reallocation in 1 KiB steps to 64 KiB and to
 * 256 KiB, then released, as the log and the word lists grow.
 *
 * Run by tools/bench-kmem.sh, which prints the time ratios. */
#include <windows.h>
#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

#include "kettle/KMem.h"

struct KMemOps {
    static void *alloc(size_t n, const char *tag, int line) { return KMemAlloc(n, tag, line, 0); }
    static void release(void *p, const char *tag, int line) { KMemFree(p, tag, line, 0); }
    static void *resize(void *p, size_t n, const char *tag, int line) { return KMemReAlloc(p, n, tag, line, 0); }
};

struct CrtOps {
    static void *alloc(size_t n, const char *, int) { return malloc(n); }
    static void release(void *p, const char *, int) { free(p); }
    static void *resize(void *p, size_t n, const char *, int) { return realloc(p, n); }
};

struct HeapOps {
    static void *alloc(size_t n, const char *, int) { return HeapAlloc(GetProcessHeap(), 0, n); }
    static void release(void *p, const char *, int) { HeapFree(GetProcessHeap(), 0, p); }
    static void *resize(void *p, size_t n, const char *, int)
    {
        return p ? HeapReAlloc(GetProcessHeap(), 0, p, n) : HeapAlloc(GetProcessHeap(), 0, n);
    }
};

static const char *const kSites[] = {
    "Script", "STable", "KFile", "KBmp", "MediaEx", "SymTab", "CUndo", "LOGFILE",
};
static const int kSiteCount = sizeof kSites / sizeof kSites[0];

struct MixedOp {
    uint16_t slot;
    uint16_t size;
    uint8_t site;
};

/* The same random sequence for every allocator: slot to toggle, size and
 * site of the allocation. */
static std::vector<MixedOp> mixedOps(unsigned seed, size_t count, unsigned slots)
{
    std::vector<MixedOp> ops(count);
    uint32_t s = seed;
    for (auto &op : ops) {
        s = s * 1664525u + 1013904223u;
        op.slot = (uint16_t)((s >> 8) % slots);
        s = s * 1664525u + 1013904223u;
        op.size = (uint16_t)(8 + (s >> 8) % 505);
        s = s * 1664525u + 1013904223u;
        op.site = (uint8_t)((s >> 8) % kSiteCount);
    }
    return ops;
}

static const unsigned kSlots = 512;
static const size_t kOpsPerIteration = 1024;

template <class Ops>
static void BM_Mixed(benchmark::State &state)
{
    std::vector<MixedOp> ops = mixedOps(1234u + 77u * (unsigned)state.thread_index(), 1u << 16, kSlots);
    std::vector<void *> slot(kSlots, nullptr);
    std::vector<uint8_t> slotSite(kSlots, 0);
    size_t next = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < kOpsPerIteration; i++) {
            const MixedOp &op = ops[next++ & (ops.size() - 1)];
            void *&p = slot[op.slot];
            if (p) {
                Ops::release(p, kSites[slotSite[op.slot]], 100 + slotSite[op.slot]);
                p = nullptr;
            } else {
                p = Ops::alloc(op.size, kSites[op.site], 100 + op.site);
                slotSite[op.slot] = op.site;
                *(volatile uint8_t *)p = 1;
            }
        }
    }
    for (unsigned i = 0; i < kSlots; i++)
        if (slot[i])
            Ops::release(slot[i], kSites[slotSite[i]], 100 + slotSite[i]);
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

template <class Ops>
static void BM_Grow(benchmark::State &state)
{
    const size_t limit = (size_t)state.range(0);
    const size_t step = 1024;
    for (auto _ : state) {
        uint8_t *p = (uint8_t *)Ops::alloc(step, "Grow", 1);
        for (size_t n = 2 * step; n <= limit; n += step) {
            p = (uint8_t *)Ops::resize(p, n, "Grow", 1);
            p[n - 1] = (uint8_t)n;
        }
        benchmark::DoNotOptimize(p);
        Ops::release(p, "Grow", 1);
    }
    state.SetItemsProcessed(state.iterations() * (limit / step));
}

BENCHMARK_TEMPLATE(BM_Mixed, KMemOps)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Mixed, CrtOps)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Mixed, HeapOps)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Grow, KMemOps)->Arg(64 << 10)->Arg(256 << 10)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Grow, CrtOps)->Arg(64 << 10)->Arg(256 << 10)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Grow, HeapOps)->Arg(64 << 10)->Arg(256 << 10)->UseRealTime();

BENCHMARK_MAIN();
