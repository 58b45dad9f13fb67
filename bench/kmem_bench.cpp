/* The allocator against the C runtime's malloc and the process heap.
 *
 * Mixed: blocks of 8 to 512 bytes from several allocation sites, allocated
 * and released in an interleaved random order, the way scripts, archives
 * and bitmaps use memory; one and two threads (each thread with slots of
 * its own, the sites shared).
 * MixedOwnSites: the same with two threads, each on site names of its own.
 * Installer: what an install run does: many short strings that live a
 * while (symbols, words), path buffers taken and given back at once,
 * 4096-byte sector buffers, one per open file, and now and then a large
 * read buffer (64 KiB to 1 MiB, every page written).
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

/* Toggles the slots of ops in turn, kOpsPerIteration an iteration: a full
 * slot is freed, an empty one gets a block of the op's size from site
 * sites[op.site & siteMask] (every block's first byte written). */
template <class Ops>
static void runMixed(benchmark::State &state, const std::vector<MixedOp> &ops, const char *const *sites,
                     unsigned siteMask)
{
    std::vector<void *> slot(kSlots, nullptr);
    std::vector<uint8_t> slotSite(kSlots, 0);
    size_t next = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < kOpsPerIteration; i++) {
            const MixedOp &op = ops[next++ & (ops.size() - 1)];
            void *&p = slot[op.slot];
            unsigned site = op.site & siteMask;
            if (p) {
                Ops::release(p, sites[slotSite[op.slot]], 100 + slotSite[op.slot]);
                p = nullptr;
            } else {
                p = Ops::alloc(op.size, sites[site], 100 + site);
                slotSite[op.slot] = (uint8_t)site;
                *(volatile uint8_t *)p = 1;
            }
        }
    }
    for (unsigned i = 0; i < kSlots; i++)
        if (slot[i])
            Ops::release(slot[i], sites[slotSite[i]], 100 + slotSite[i]);
    state.SetItemsProcessed(state.iterations() * kOpsPerIteration);
}

template <class Ops>
static void BM_Mixed(benchmark::State &state)
{
    std::vector<MixedOp> ops = mixedOps(1234u + 77u * (unsigned)state.thread_index(), 1u << 16, kSlots);
    runMixed<Ops>(state, ops, kSites, kSiteCount - 1);
}
static_assert((kSiteCount & (kSiteCount - 1)) == 0, "the sites' mask takes every site");

static const char *const kOwnSites[2][4] = {
    {"Script.0", "STable.0", "KFile.0", "MediaEx.0"},
    {"Script.1", "STable.1", "KFile.1", "MediaEx.1"},
};

template <class Ops>
static void BM_MixedOwnSites(benchmark::State &state)
{
    const int t = state.thread_index() & 1;
    std::vector<MixedOp> ops = mixedOps(1234u + 77u * (unsigned)t, 1u << 16, kSlots);
    runMixed<Ops>(state, ops, kOwnSites[t], 3);
}

enum InstallerKind : uint8_t { kString, kPath, kSector, kLargeRead };

struct InstallerOp {
    uint8_t kind;
    uint16_t slot;
    uint32_t size;
};

/* One fixed sequence: 60 % strings of 8 to 72 bytes toggled in a pool of
 * 2048, 30 % path buffers, 10 % sector buffers replaced in a ring of 8 open
 * files, and one large read per 1024 operations. */
#ifndef LARGE_EVERY
#define LARGE_EVERY 1024
#endif
static const size_t kLargeEvery = LARGE_EVERY;
static std::vector<InstallerOp> installerOps(size_t count)
{
    std::vector<InstallerOp> ops(count);
    uint32_t s = 4321u;
    for (size_t i = 0; i < count; i++) {
        InstallerOp &op = ops[i];
        s = s * 1664525u + 1013904223u;
        uint32_t r = (s >> 8) % 100;
        s = s * 1664525u + 1013904223u;
        if (kLargeEvery && i % kLargeEvery == kLargeEvery - 1) {
            op.kind = kLargeRead;
            op.size = (64u << 10) << ((s >> 8) % 5);
        } else if (r < 60) {
            op.kind = kString;
            op.slot = (uint16_t)((s >> 8) % 2048);
            op.size = 8 + (s >> 20) % 65;
        } else if (r < 90) {
            op.kind = kPath;
            op.size = 260;
        } else {
            op.kind = kSector;
            op.slot = (uint16_t)((s >> 8) % 8);
            op.size = 4096;
        }
    }
    return ops;
}

template <class Ops>
static void BM_Installer(benchmark::State &state)
{
    static const std::vector<InstallerOp> ops = installerOps(1u << 16);
    std::vector<void *> strings(2048, nullptr);
    void *sectors[8] = {};
    size_t next = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < kOpsPerIteration; i++) {
            const InstallerOp &op = ops[next++ & (ops.size() - 1)];
            switch (op.kind) {
            case kString: {
                void *&p = strings[op.slot];
                if (p) {
                    Ops::release(p, "SymTab", 40);
                    p = nullptr;
                } else {
                    p = Ops::alloc(op.size, "SymTab", 40);
                    memset(p, 'a', op.size);
                }
                break;
            }
            case kPath: {
                static const char kDir[] = "C:\\Juegos\\Gloamhold\\data\\";
                char *p = (char *)Ops::alloc(op.size, "FileUtil", 120);
                memcpy(p, kDir, sizeof kDir);
                benchmark::DoNotOptimize(p);
                Ops::release(p, "FileUtil", 120);
                break;
            }
            case kSector: {
                void *&p = sectors[op.slot];
                if (p)
                    Ops::release(p, "KFile", 300);
                p = Ops::alloc(op.size, "KFile", 300);
                *(volatile uint8_t *)p = 1;
                break;
            }
            case kLargeRead: {
                uint8_t *p = (uint8_t *)Ops::alloc(op.size, "SafeKF", 77);
                for (uint32_t at = 0; at < op.size; at += 4096)
                    p[at] = (uint8_t)at;
                benchmark::DoNotOptimize(p);
                Ops::release(p, "SafeKF", 77);
                break;
            }
            }
        }
    }
    for (void *p : strings)
        if (p)
            Ops::release(p, "SymTab", 40);
    for (void *p : sectors)
        if (p)
            Ops::release(p, "KFile", 300);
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
BENCHMARK_TEMPLATE(BM_MixedOwnSites, KMemOps)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedOwnSites, CrtOps)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedOwnSites, HeapOps)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Installer, KMemOps)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Installer, CrtOps)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Installer, HeapOps)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Grow, KMemOps)->Arg(64 << 10)->Arg(256 << 10)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Grow, CrtOps)->Arg(64 << 10)->Arg(256 << 10)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Grow, HeapOps)->Arg(64 << 10)->Arg(256 << 10)->UseRealTime();

BENCHMARK_MAIN();
