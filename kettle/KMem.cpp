/* KMem: the tagged block allocator.
 *
 * Memory comes from many small heaps, one per allocation site (tag text and
 * line). A heap is a region of reserved address space, 64 KiB aligned, whose
 * header sits at its start and whose blocks follow without gaps; committed
 * memory grows in steps as the top of the used part rises. Every block
 * starts with an 8-byte header in front of the caller's pointer:
 *
 *   2 bytes  block size: header, data, guard word and fill; a multiple of 8
 *   1 byte   fill count: unused bytes at the block's end
 *   1 byte   flags (BLK_*)
 *   4 bytes  heap tag word: high 16 bits KMEM_SIGNATURE, low 16 bits the
 *            heap region's base address >> 16
 *
 * Requests above KMEM_LARGEST_SMALL bytes (every request in "Protect Memory"
 * mode) get a region of their own; the heap then holds a 4-byte stub block
 * that points at the data, and the region starts with a 16-byte header:
 * requested size, address of the stub's header, and a block header with
 * flags BLK_LARGE | BLK_REGION.
 *
 * Heaps sit in 256 buckets by the low 8 bits of their key, each bucket with
 * its own lock. A map of the address space in 64 KiB units tells which units
 * belong to which heap or large region; it lets a free or reallocation reject
 * a pointer that is not ours without touching memory behind it. */
#include <windows.h>
#include <string.h>
#include <new>

#include "kettle/KMem.h"
#include "kettle/KErr.h"
#include "kettle/KReg.h"

#define KMEM_SIGNATURE        0x6F6Du   /* high half of every heap tag word */
#define KMEM_GUARD            0x12B1u   /* guard word behind data in debug mode */
#define KMEM_HEAP_RESERVE     0x10000u  /* first heap of a site: reserved ... */
#define KMEM_HEAP_COMMIT      0x1000u   /* ... committed at first and per step */
#define KMEM_HEAP_MAX_RESERVE 0x10000000u
#define KMEM_LARGEST_SMALL    65159u    /* largest request kept inside a heap */
#define KMEM_MAX_BLOCK        0xFFFFu   /* block size field limit */
#define KMEM_MAX_REQUEST      0x80000000u
#define KMEM_HEADER           8u
#define KMEM_GUARD_SIZE       2u
#define KMEM_REGION_HEADER    16u       /* large region: size, stub, header */
#define KMEM_STUB_PAYLOAD     4u
#define KMEM_KEEP_EXCESS      15u       /* excess kept as fill, not split off */
#define KMEM_FIT_THRESHOLD    16u       /* bounded best fit: first threshold */
#define KMEM_FIT_STEP         4u
#define KMEM_FIT_SCAN         8u       /* free blocks a search looks at */
#define KMEM_COALESCE_AFTER   3u
#define KMEM_BUCKETS          256
#define KMEM_LISTS            9
#define KMEM_LIST_BIG         8         /* free list of blocks >= 256 bytes */
#define KMEM_TAG_COPY         48
#define KMEM_SPIN_COUNT       4000
#define KMEM_UNIT_SHIFT       16        /* map unit: 64 KiB */
#define KMEM_UNITS            0x10000

#define BLK_GUARD      0x01   /* guard word behind the data */
#define BLK_FREE       0x02
#define BLK_LARGE      0x04   /* stub: data in a separate region */
#define BLK_REGION     0x08   /* header inside a large block's own region */
#define BLK_PREV_FREE  0x10   /* the block directly in front is free */

/* Map entries: region base in the high 16 bits, bucket in bits 8-15. */
#define MAP_HEAP       0x01
#define MAP_LARGE      0x02

struct BLOCK {
    uint16_t size;
    uint8_t fill;
    uint8_t flags;
    uint32_t tag;
};

/* Free blocks of 16 bytes or more carry their list links in the data area;
 * an 8-byte free block (a freed empty block) has no room and stays off the
 * lists until coalescing merges it. */
struct FREELINK {
    BLOCK *next;
    BLOCK *prev;
};

struct HEAP {
    HEAP *next;             /* next heap of the bucket */
    uint32_t key;
    uint32_t bucket;
    uint32_t tagWord;
    uint32_t live;          /* live blocks */
    uint32_t handedOut;     /* bytes in live blocks */
    uint8_t *start;         /* block area */
    uint8_t *top;           /* end of the used part of the block area */
    uint32_t commitStep;
    uint32_t committed;     /* from the region base */
    uint32_t reserved;
    uint32_t largeBytes;    /* requested bytes held in large regions */
    BLOCK *lists[KMEM_LISTS];
    uint32_t neighbourFree; /* frees that found a free neighbour */
    uint32_t topPrevFree;   /* BLK_PREV_FREE for a block carved at the top */
    uint32_t emptiedAt;     /* release clock when the last block went */
    int line;
    char tag[KMEM_TAG_COPY];
};

static volatile LONG g_state;    /* 0 not started, 1 starting, 2 ready, 3 failed */
static int g_debugMemory;
static int g_protectMemory;
static uint32_t g_pageSize;
static CRITICAL_SECTION g_locks[KMEM_BUCKETS];
static HEAP *g_buckets[KMEM_BUCKETS];
static volatile uint32_t g_map[KMEM_UNITS];

/* Lazy release with hysteresis: an emptied heap is kept for its site for
 * KMEM_RELEASE_AFTER allocations by other heaps before its region goes back
 * to the system, so that a site whose blocks come and go in waves (a word
 * list rebuilt per statement, a sector buffer per file) does not reserve
 * and release a region each time. The clock runs only while some bucket
 * holds an emptied heap. Plain shared words: a lost tick only delays a
 * release. */
#define KMEM_RELEASE_AFTER 4096u
static volatile uint8_t g_marked[KMEM_BUCKETS];
static volatile int g_releasePending;

/* Regions of freed large blocks kept the same way, so that a read buffer
 * taken for every file reuses memory the system has already handed over
 * instead of mapping fresh pages each time. Outside the debug modes only
 * (their placement is per size). Guarded by g_largeLock; a region in the
 * cache is not in the map, so a pointer into it is refused. */
#define KMEM_LARGE_CACHE       8
#define KMEM_LARGE_CACHE_BYTES 0x800000u
struct LARGECACHE {
    uint8_t *base;
    uint32_t reserved;
    uint32_t freedAt;
};
static CRITICAL_SECTION g_largeLock;
static LARGECACHE g_largeCache[KMEM_LARGE_CACHE];
static uint32_t g_largeCacheBytes;
static volatile uint32_t g_releaseClock;
static volatile uint32_t g_lastSweep;

/* Keys of the sites that allocated last: a small direct-mapped cache by
 * tag pointer and line, so that a few sites taking turns (a script reader
 * allocating tokens and symbols, an archive reading sectors) do not hash
 * their texts again. Plain shared words: a torn entry only puts a block
 * into another site's heap, which is harmless. A cached text whose first
 * four bytes changed means callers build tags in reused buffers; the cache
 * is then of no use and switches itself off for good. */
#define KMEM_KEY_CACHE 16
struct KEYCACHE {
    const char *volatile tag;
    volatile int kind;
    volatile uint32_t head;
    volatile uint32_t key;
};
static KEYCACHE g_keyCache[KMEM_KEY_CACHE];
static volatile int g_cacheOff;

typedef BOOL(WINAPI *InitSpinFn)(LPCRITICAL_SECTION, DWORD);

static int readModeSetting(const char *name)
{
    uint32_t v = 0;
    if (!KRegLoadValue("Internal", name, &v))
        return 0;
    return v != 0;
}

static void startAllocator(void)
{
    DWORD lastError = GetLastError();
    g_debugMemory = readModeSetting("Debug Memory");
    g_protectMemory = readModeSetting("Protect Memory");

    SYSTEM_INFO si;
    GetSystemInfo(&si);
    g_pageSize = 1;
    while (g_pageSize < si.dwPageSize)
        g_pageSize <<= 1;

    /* The spin count keeps two threads on one bucket out of the kernel;
     * the call is missing on Windows 95. */
    InitSpinFn initSpin = (InitSpinFn)(void (*)(void))GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "InitializeCriticalSectionAndSpinCount");
    int ok = 1;
    for (int i = 0; i < KMEM_BUCKETS; i++) {
        if (initSpin) {
            if (!initSpin(&g_locks[i], KMEM_SPIN_COUNT) && (GetVersion() & 0x80000000u) == 0)
                ok = 0;
        } else {
            InitializeCriticalSection(&g_locks[i]);
        }
    }
    InitializeCriticalSection(&g_largeLock);
    SetLastError(lastError);
    InterlockedExchange(&g_state, ok ? 2 : 3);
}

/* Initialises the allocator on first use. Safe from static initialisers
 * and from several threads at once: the first caller does the work, the
 * others wait for it. Returns 0 when initialisation failed. */
static int allocatorReady(void)
{
    if (g_state == 2)
        return 1;
    if (InterlockedCompareExchange(&g_state, 1, 0) == 0)
        startAllocator();
    else
        while (g_state == 1)
            Sleep(0);
    return g_state == 2;
}

static uint32_t tagHead(const char *tag)
{
    uint32_t head = 0;
    for (int i = 0; i < 4 && tag[i]; i++)
        head |= (uint32_t)(uint8_t)tag[i] << (8 * i);
    return head;
}

/* 31-bit key of a site: FNV-1a of the text seeded with the line, finished
 * with a mix so that the low 8 bits (the bucket) spread well. */
static uint32_t hashTag(const char *tag, int kind)
{
    uint32_t h = 2166136261u ^ ((uint32_t)kind * 0x9E3779B1u);
    for (const uint8_t *s = (const uint8_t *)tag; *s; s++) {
        h ^= *s;
        h *= 16777619u;
    }
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    h &= 0x7FFFFFFFu;
    return h ? h : 1;
}

static inline unsigned keyCacheSlot(const char *tag, int kind)
{
    uint32_t x = (uint32_t)(uintptr_t)tag ^ ((uint32_t)kind * 0x9E3779B1u);
    x ^= x >> 13;
    x *= 0x5BD1E995u;
    return (x >> 24) & (KMEM_KEY_CACHE - 1);
}

static uint32_t heapKey(const char *tag, int kind)
{
    if (!tag)
        return 1;
    KEYCACHE *c = &g_keyCache[keyCacheSlot(tag, kind)];
    if (!g_cacheOff && tag == c->tag && kind == c->kind) {
        if (tagHead(tag) == c->head)
            return c->key;
        g_cacheOff = 1;
    }
    uint32_t key = hashTag(tag, kind);
    if (!g_cacheOff) {
        c->tag = NULL;
        c->kind = kind;
        c->head = tagHead(tag);
        c->key = key;
        c->tag = tag;
    }
    return key;
}

static inline uint8_t *heapBase(HEAP *h)
{
    return (uint8_t *)h;
}

static inline BLOCK *nextBlock(BLOCK *b)
{
    return (BLOCK *)((uint8_t *)b + b->size);
}

static inline FREELINK *links(BLOCK *b)
{
    return (FREELINK *)(b + 1);
}

static inline unsigned listIndex(uint32_t size)
{
    return size >= 256 ? KMEM_LIST_BIG : size / 32;
}

/* Block size for a payload, and the fill that makes it a multiple of 8. */
static inline uint32_t blockSize(uint32_t payload, int guard, uint32_t *fill)
{
    uint32_t g = guard ? KMEM_GUARD_SIZE : 0;
    uint32_t f = (uint32_t)(6 * !!guard - payload) & 7;
    if (fill)
        *fill = f;
    return payload + f + KMEM_HEADER + g;
}

static inline uint32_t payloadOf(const BLOCK *b)
{
    return b->size - KMEM_HEADER - b->fill - ((b->flags & BLK_GUARD) ? KMEM_GUARD_SIZE : 0);
}

static void listPush(HEAP *h, BLOCK *b)
{
    if (b->size < KMEM_HEADER + sizeof(FREELINK))
        return;
    unsigned i = listIndex(b->size);
    FREELINK *l = links(b);
    l->prev = NULL;
    l->next = h->lists[i];
    if (l->next)
        links(l->next)->prev = b;
    h->lists[i] = b;
}

static void listRemove(HEAP *h, BLOCK *b)
{
    if (b->size < KMEM_HEADER + sizeof(FREELINK))
        return;
    FREELINK *l = links(b);
    if (l->prev)
        links(l->prev)->next = l->next;
    else
        h->lists[listIndex(b->size)] = l->next;
    if (l->next)
        links(l->next)->prev = l->prev;
}

static void mapSet(uint8_t *base, uint32_t size, uint32_t entry)
{
    uint32_t first = (uint32_t)(uintptr_t)base >> KMEM_UNIT_SHIFT;
    uint32_t count = (size + 0xFFFF) >> KMEM_UNIT_SHIFT;
    for (uint32_t i = 0; i < count && first + i < KMEM_UNITS; i++)
        g_map[first + i] = entry;
}

static inline uint32_t mapEntry(uint8_t *base, unsigned bucket, uint32_t kind)
{
    return ((uint32_t)(uintptr_t)base & 0xFFFF0000u) | (bucket << 8) | kind;
}

/* Commits the heap's region up to `end` in whole commit steps. */
static int commitTo(HEAP *h, uint8_t *end)
{
    uint32_t need = (uint32_t)(end - heapBase(h));
    if (need <= h->committed)
        return 1;
    if (need > h->reserved)
        return 0;
    uint32_t want = (need + h->commitStep - 1) / h->commitStep * h->commitStep;
    if (want > h->reserved)
        want = h->reserved;
    if (!VirtualAlloc(heapBase(h) + h->committed, want - h->committed, MEM_COMMIT, PAGE_READWRITE))
        return 0;
    h->committed = want;
    return 1;
}

/* Reserves and sets up a heap; null when the system has no memory for it. */
static HEAP *createHeap(uint32_t key, unsigned bucket, const char *tag, int kind,
                        uint32_t reserve, uint32_t commit)
{
    uint8_t *base = (uint8_t *)VirtualAlloc(NULL, reserve, MEM_RESERVE, PAGE_NOACCESS);
    if (!base)
        return NULL;
    if (((uintptr_t)base & 0xFFFF) || !VirtualAlloc(base, commit, MEM_COMMIT, PAGE_READWRITE)) {
        VirtualFree(base, 0, MEM_RELEASE);
        return NULL;
    }
    HEAP *h = (HEAP *)base;
    memset(h, 0, sizeof *h);
    h->key = key;
    h->bucket = bucket;
    h->tagWord = (KMEM_SIGNATURE << 16) | ((uint32_t)(uintptr_t)base >> 16);
    h->start = base + ((sizeof(HEAP) + 7) & ~7u);
    h->top = h->start;
    h->commitStep = commit;
    h->committed = commit;
    h->reserved = reserve;
    h->line = kind;
    if (tag)
        lstrcpynA(h->tag, tag, KMEM_TAG_COPY);
    else
        h->line = KERR_LOC_FUNCTION;
    mapSet(base, reserve, mapEntry(base, bucket, MAP_HEAP));
    return h;
}

static void releaseHeapRegion(HEAP *h)
{
    mapSet(heapBase(h), h->reserved, 0);
    VirtualFree(heapBase(h), 0, MEM_RELEASE);
}

/* A heap of the same site with twice the reservation, in front of the
 * site's first heap so that it serves the site from now on. */
static HEAP *growHeap(HEAP *full)
{
    uint32_t reserve = full->reserved;
    if (reserve < KMEM_HEAP_MAX_RESERVE)
        reserve *= 2;
    HEAP *g = createHeap(full->key, full->bucket, full->tag[0] ? full->tag : NULL,
                         full->line, reserve, reserve / 8);
    if (!g)
        return NULL;
    HEAP **link = &g_buckets[full->bucket];
    while (*link && (*link)->key != full->key)
        link = &(*link)->next;
    g->next = *link;
    *link = g;
    return g;
}

/* Merges runs of adjacent free blocks and rebuilds the free lists. A block
 * size that cannot be right (an overrun destroyed a header) ends the walk
 * rather than sending it through foreign memory. */
static void coalesce(HEAP *h)
{
    for (int i = 0; i < KMEM_LISTS; i++)
        h->lists[i] = NULL;
    h->neighbourFree = 0;
    BLOCK *run = NULL;
    uint32_t runSize = 0;
    uint8_t *p = h->start;
    while (p < h->top) {
        BLOCK *b = (BLOCK *)p;
        uint32_t size = b->size;
        if (size < KMEM_HEADER || (size & 7) || p + size > h->top) {
            run = NULL;
            break;
        }
        if (b->flags & BLK_FREE) {
            if (run && runSize + size <= KMEM_MAX_BLOCK) {
                runSize += size;
            } else {
                if (run) {
                    run->size = (uint16_t)runSize;
                    listPush(h, run);
                }
                run = b;
                runSize = size;
            }
        } else if (run) {
            run->size = (uint16_t)runSize;
            listPush(h, run);
            run = NULL;
        }
        p += size;
    }
    if (run) {
        /* A free run that reaches the top goes back to the top. */
        h->top = (uint8_t *)run;
        h->topPrevFree = run->flags & BLK_PREV_FREE;
    }
}

/* Bounded best fit in the first non-empty list from the size's class up,
 * among the first KMEM_FIT_SCAN blocks of that list. */
static BLOCK *takeFree(HEAP *h, uint32_t size)
{
    unsigned i = listIndex(size);
    if (!h->lists[i] && h->neighbourFree > KMEM_COALESCE_AFTER)
        coalesce(h);
    while (i < KMEM_LISTS && !h->lists[i])
        i++;
    if (i == KMEM_LISTS)
        return NULL;
    BLOCK *best = NULL;
    uint32_t bestExcess = 0xFFFFFFFFu;
    uint32_t threshold = KMEM_FIT_THRESHOLD;
    /* The walk stops after KMEM_FIT_SCAN blocks: each is a cache miss, and
     * a long list of blocks just too small would otherwise cost more than
     * carving at the top. */
    unsigned seen = 0;
    for (BLOCK *b = h->lists[i]; b && seen < KMEM_FIT_SCAN; b = links(b)->next, seen++) {
        if (b->size < size)
            continue;
        uint32_t excess = b->size - size;
        if (excess < threshold) {
            best = b;
            break;
        }
        if (excess < bestExcess) {
            bestExcess = excess;
            best = b;
            threshold += KMEM_FIT_STEP;
        }
    }
    if (!best)
        return NULL;
    listRemove(h, best);

    uint32_t excess = best->size - size;
    BLOCK *after = nextBlock(best);
    if (excess > KMEM_KEEP_EXCESS) {
        if ((uint8_t *)after == h->top) {
            h->top = (uint8_t *)best + size;
            h->topPrevFree = 0;
        } else {
            BLOCK *rest = (BLOCK *)((uint8_t *)best + size);
            rest->size = (uint16_t)excess;
            rest->fill = 0;
            rest->flags = BLK_FREE;
            rest->tag = h->tagWord;
            listPush(h, rest);
        }
        best->size = (uint16_t)size;
    } else if ((uint8_t *)after != h->top) {
        after->flags &= ~BLK_PREV_FREE;
    } else {
        h->topPrevFree = 0;
    }
    return best;
}

/* Carves a block at the top; null when the region cannot hold it. Sets
 * *oom when it could but the system refused to commit the memory. */
static BLOCK *carveTop(HEAP *h, uint32_t size, int *oom)
{
    uint8_t *end = h->top + size;
    if (end > heapBase(h) + h->reserved)
        return NULL;
    if (!commitTo(h, end)) {
        *oom = 1;
        return NULL;
    }
    BLOCK *b = (BLOCK *)h->top;
    b->size = (uint16_t)size;
    b->flags = (uint8_t)h->topPrevFree;
    h->topPrevFree = 0;
    h->top = end;
    return b;
}

/* Size of a large region: where its header goes (shift) and how much is
 * reserved and committed. Debug memory ends the data within 4 bytes of a
 * page end; protect memory ends it exactly at a page end in front of a
 * reserved page that is never committed. Otherwise the region fills whole
 * 64 KiB units (the rest of a unit could serve nobody else), at least
 * `atLeast` bytes, so that the block can later grow in place. */
static void largeLayout(uint32_t size, uint32_t atLeast, uint32_t *shift, uint32_t *reserve, uint32_t *commit)
{
    uint32_t total = size + KMEM_REGION_HEADER;
    uint32_t toPageEnd = (g_pageSize - (total & (g_pageSize - 1))) & (g_pageSize - 1);
    *shift = 0;
    if (g_protectMemory)
        *shift = toPageEnd;
    else if (g_debugMemory)
        *shift = toPageEnd & ~3u;
    *commit = total + *shift;
    if (!g_protectMemory && !g_debugMemory) {
        uint32_t want = total > atLeast ? total : atLeast;
        if (want <= KMEM_MAX_REQUEST)
            *commit = (want + 0xFFFFu) & ~0xFFFFu;
    }
    *reserve = g_protectMemory ? *commit + 4 : *commit;
}

/* Bytes of address space from a large region's base that the map gives
 * to that region. */
static uint32_t largeReserved(uint8_t *base)
{
    uint32_t first = (uint32_t)(uintptr_t)base >> KMEM_UNIT_SHIFT;
    uint32_t entry = g_map[first];
    uint32_t n = 0;
    while (first + n < KMEM_UNITS && g_map[first + n] == entry)
        n++;
    return n << KMEM_UNIT_SHIFT;
}

static void largeSetSize(uint8_t *data, uint32_t size)
{
    uint8_t *hdr = data - KMEM_REGION_HEADER;
    ((uint32_t *)hdr)[0] = size;
    ((BLOCK *)(hdr + 8))->size = (uint16_t)((size + 0xFFFFu) >> 16);
}

/* A cached region of at least *reserve bytes and at most twice that, or
 * null; *reserve becomes the region's size. Only outside the debug modes,
 * where a region's layout depends on its size alone. */
static uint8_t *largeFromCache(uint32_t *reserve)
{
    if (g_debugMemory || g_protectMemory || !g_largeCacheBytes)
        return NULL;
    uint8_t *base = NULL;
    EnterCriticalSection(&g_largeLock);
    int best = -1;
    for (int i = 0; i < KMEM_LARGE_CACHE; i++) {
        LARGECACHE *c = &g_largeCache[i];
        if (c->base && c->reserved >= *reserve && c->reserved / 2 <= *reserve &&
            (best < 0 || c->reserved < g_largeCache[best].reserved))
            best = i;
    }
    if (best >= 0) {
        base = g_largeCache[best].base;
        *reserve = g_largeCache[best].reserved;
        g_largeCacheBytes -= *reserve;
        g_largeCache[best].base = NULL;
    }
    LeaveCriticalSection(&g_largeLock);
    return base;
}

/* Keeps a freed large region for reuse when the cache has room (the oldest
 * entry makes room); returns 0 when the caller should release it. */
static int largeToCache(uint8_t *base, uint32_t reserved)
{
    if (g_debugMemory || g_protectMemory || reserved > KMEM_LARGE_CACHE_BYTES / 2)
        return 0;
    uint8_t *drop[KMEM_LARGE_CACHE];
    int dropped = 0;
    EnterCriticalSection(&g_largeLock);
    int slot = -1;
    for (;;) {
        int oldest = -1;
        slot = -1;
        for (int i = 0; i < KMEM_LARGE_CACHE; i++) {
            LARGECACHE *c = &g_largeCache[i];
            if (!c->base)
                slot = i;
            else if (oldest < 0 || (int32_t)(c->freedAt - g_largeCache[oldest].freedAt) < 0)
                oldest = i;
        }
        if (slot >= 0 && g_largeCacheBytes + reserved <= KMEM_LARGE_CACHE_BYTES)
            break;
        drop[dropped++] = g_largeCache[oldest].base;
        g_largeCacheBytes -= g_largeCache[oldest].reserved;
        g_largeCache[oldest].base = NULL;
    }
    g_largeCache[slot].base = base;
    g_largeCache[slot].reserved = reserved;
    g_largeCache[slot].freedAt = g_releaseClock;
    g_largeCacheBytes += reserved;
    g_releasePending = 1;
    LeaveCriticalSection(&g_largeLock);
    for (int i = 0; i < dropped; i++)
        VirtualFree(drop[i], 0, MEM_RELEASE);
    return 1;
}

/* Releases cached large regions that waited KMEM_RELEASE_AFTER ticks;
 * returns nonzero while some are still waiting. */
static int largeCacheExpire(uint32_t now)
{
    if (!g_largeCacheBytes)
        return 0;
    uint8_t *drop[KMEM_LARGE_CACHE];
    int dropped = 0;
    EnterCriticalSection(&g_largeLock);
    for (int i = 0; i < KMEM_LARGE_CACHE; i++) {
        LARGECACHE *c = &g_largeCache[i];
        if (c->base && now - c->freedAt >= KMEM_RELEASE_AFTER) {
            drop[dropped++] = c->base;
            g_largeCacheBytes -= c->reserved;
            c->base = NULL;
        }
    }
    int left = g_largeCacheBytes != 0;
    LeaveCriticalSection(&g_largeLock);
    for (int i = 0; i < dropped; i++)
        VirtualFree(drop[i], 0, MEM_RELEASE);
    return left;
}

static void *largeAlloc(HEAP *h, BLOCK *stub, uint32_t size, uint32_t atLeast)
{
    uint32_t shift, reserve, commit;
    largeLayout(size, atLeast, &shift, &reserve, &commit);
    uint8_t *base = largeFromCache(&reserve);
    if (base) {
        commit = reserve;
    } else if (reserve != commit) {
        base = (uint8_t *)VirtualAlloc(NULL, reserve, MEM_RESERVE, PAGE_NOACCESS);
        if (base && !VirtualAlloc(base, commit, MEM_COMMIT, PAGE_READWRITE)) {
            VirtualFree(base, 0, MEM_RELEASE);
            base = NULL;
        }
    } else {
        base = (uint8_t *)VirtualAlloc(NULL, commit, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    }
    if (!base)
        return NULL;
    uint8_t *hdr = base + shift;
    ((BLOCK **)hdr)[1] = stub;
    BLOCK *rb = (BLOCK *)(hdr + 8);
    rb->fill = 0;
    rb->flags = BLK_LARGE | BLK_REGION;
    rb->tag = h->tagWord;
    largeSetSize(hdr + KMEM_REGION_HEADER, size);
    mapSet(base, reserve, mapEntry(base, h->bucket, MAP_LARGE));
    h->largeBytes += size;
    return hdr + KMEM_REGION_HEADER;
}

static void largeFree(HEAP *h, BLOCK *stub)
{
    uint8_t *data = *(uint8_t **)(stub + 1);
    uint32_t size = *(uint32_t *)(data - KMEM_REGION_HEADER);
    uint32_t shift, reserve, commit;
    largeLayout(size, 0, &shift, &reserve, &commit);
    uint8_t *base = data - KMEM_REGION_HEADER - shift;
    h->largeBytes -= size;
    uint32_t reserved = largeReserved(base);
    mapSet(base, reserved, 0);
    if (!largeToCache(base, reserved))
        VirtualFree(base, 0, MEM_RELEASE);
}

/* Resizes a large block inside its own region: possible outside the debug
 * modes (whose placement ties the data's end to a page end) while the new
 * size stays large and fits the region. */
static int largeResize(HEAP *h, BLOCK *stub, uint32_t newSize)
{
    if (g_debugMemory || g_protectMemory || newSize <= KMEM_LARGEST_SMALL)
        return 0;
    uint8_t *data = *(uint8_t **)(stub + 1);
    uint8_t *base = data - KMEM_REGION_HEADER;
    if ((uint64_t)newSize + KMEM_REGION_HEADER > largeReserved(base))
        return 0;
    uint32_t old = *(uint32_t *)base;
    h->largeBytes += newSize - old;
    largeSetSize(data, newSize);
    return 1;
}

/* The allocation step inside the chosen heap *ph (which may be replaced by
 * a grown heap of the same site). Null when the system is out of memory;
 * *ph then names the heap for the report. */
static void *KMemHeapAlloc(HEAP **ph, uint32_t size, unsigned flags, uint32_t largeAtLeast)
{
    HEAP *h = *ph;
    int large = size > KMEM_LARGEST_SMALL || g_protectMemory;
    int guard = g_debugMemory && !large;
    uint32_t payload = large ? KMEM_STUB_PAYLOAD : size;
    uint32_t fill;
    uint32_t bsize = blockSize(payload, guard, &fill);
    int oom = 0;

    BLOCK *b = takeFree(h, bsize);
    if (!b)
        b = carveTop(h, bsize, &oom);
    if (!b && !oom) {
        HEAP *g = growHeap(h);
        if (!g)
            return NULL;
        *ph = h = g;
        b = carveTop(h, bsize, &oom);
    }
    if (!b)
        return NULL;
    /* A reused free block may be up to KMEM_KEEP_EXCESS bytes bigger than
     * asked for; the excess becomes fill. */
    b->fill = (uint8_t)(fill + (b->size - bsize));
    b->flags = (b->flags & BLK_PREV_FREE) | (guard ? BLK_GUARD : 0) | (large ? BLK_LARGE : 0);
    b->tag = h->tagWord;
    uint8_t *data = (uint8_t *)(b + 1);
    if (guard) {
        uint16_t g = KMEM_GUARD;
        memcpy(data + payload, &g, sizeof g);
    }
    h->live++;
    h->handedOut += b->size;
    if (large) {
        uint8_t *p = (uint8_t *)largeAlloc(h, b, size, largeAtLeast);
        if (!p) {
            /* Give the stub back so that the heap stays consistent. */
            h->live--;
            h->handedOut -= b->size;
            b->flags = (b->flags & BLK_PREV_FREE) | BLK_FREE;
            if ((uint8_t *)nextBlock(b) == h->top) {
                h->top = (uint8_t *)b;
                h->topPrevFree = b->flags & BLK_PREV_FREE;
            } else {
                nextBlock(b)->flags |= BLK_PREV_FREE;
                listPush(h, b);
            }
            return NULL;
        }
        *(uint8_t **)data = p;
        data = p;
    }
    if (flags & KMEM_ZEROFILL)
        memset(data, 0, size);
    return data;
}

static void markEmptied(HEAP *h)
{
    h->top = h->start;
    for (int i = 0; i < KMEM_LISTS; i++)
        h->lists[i] = NULL;
    h->neighbourFree = 0;
    h->topPrevFree = 0;
    h->emptiedAt = g_releaseClock;
    g_marked[h->bucket] = 1;
    g_releasePending = 1;
}

/* Frees a heap block (a stub after its region is gone). */
static void heapFree(HEAP *h, BLOCK *b)
{
    h->live--;
    h->handedOut -= b->size;
    uint8_t prevFree = b->flags & BLK_PREV_FREE;
    b->flags = prevFree | BLK_FREE;
    BLOCK *after = nextBlock(b);
    if ((uint8_t *)after == h->top) {
        h->top = (uint8_t *)b;
        h->topPrevFree = prevFree;
    } else {
        after->flags |= BLK_PREV_FREE;
        listPush(h, b);
        if (prevFree || (after->flags & BLK_FREE))
            h->neighbourFree++;
    }
    if (h->live == 0)
        markEmptied(h);
}

/* Advances the release clock after an allocation served by `used` and,
 * every KMEM_RELEASE_AFTER ticks, releases the regions of heaps that have
 * stayed empty that long; a heap its site used again in the meantime has
 * live blocks and stays. Takes one bucket lock at a time. */
static void releaseEmptied(HEAP *used)
{
    uint32_t now = ++g_releaseClock;
    if (now - g_lastSweep < KMEM_RELEASE_AFTER)
        return;
    g_lastSweep = now;
    /* Cleared first: a heap emptied during the sweep sets it again. */
    g_releasePending = 0;
    int left = 0;
    for (int i = 0; i < KMEM_BUCKETS; i++) {
        if (!g_marked[i])
            continue;
        EnterCriticalSection(&g_locks[i]);
        g_marked[i] = 0;
        HEAP **link = &g_buckets[i];
        while (*link) {
            HEAP *h = *link;
            if (h->live == 0 && h != used && now - h->emptiedAt >= KMEM_RELEASE_AFTER) {
                *link = h->next;
                releaseHeapRegion(h);
            } else {
                if (h->live == 0)
                    g_marked[i] = 1;
                link = &h->next;
            }
        }
        left |= g_marked[i];
        LeaveCriticalSection(&g_locks[i]);
    }
    left |= largeCacheExpire(now);
    if (left)
        g_releasePending = 1;
}

[[noreturn]] static void outOfMemory(HEAP *h, const char *tag, int kind)
{
    if (h) {
        if (h->tag[0]) {
            tag = h->tag;
            kind = h->line;
        } else {
            tag = NULL;
        }
    }
    if (!tag) {
        tag = "KMemHeapAlloc()";
        kind = KERR_LOC_FUNCTION;
    }
    KErrAbort(KERR_OUT_OF_MEMORY, tag, kind);
}

/* True when [p, p + n) is committed readable memory. */
static int readable(const void *p, size_t n)
{
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(p, &mbi, sizeof mbi) != sizeof mbi)
        return 0;
    if (mbi.State != MEM_COMMIT || (mbi.Protect & (PAGE_NOACCESS | PAGE_GUARD)))
        return 0;
    return (const uint8_t *)p + n <= (const uint8_t *)mbi.BaseAddress + mbi.RegionSize;
}

/* Checks that p is the data pointer of a live block of this allocator.
 * On success returns 0 with the block's bucket locked, its heap and its
 * heap block (for a large block: the stub); otherwise returns the error
 * code with no lock held. Nothing behind p is read before the map says
 * the memory is ours and committed. */
static uint32_t findBlock(void *p, unsigned *bucket, HEAP **ph, BLOCK **pb)
{
    uintptr_t a = (uintptr_t)p;
    if (a < KMEM_REGION_HEADER + 0x10000u)
        return KERR_MEM_BAD_POINTER;
    uint32_t unit = (uint32_t)((a - KMEM_HEADER) >> KMEM_UNIT_SHIFT);
    for (;;) {
        uint32_t e = g_map[unit];
        if (!e)
            return KERR_MEM_BAD_POINTER;
        unsigned bk = (e >> 8) & 0xFF;
        EnterCriticalSection(&g_locks[bk]);
        if (g_map[unit] != e) {
            /* The region changed hands before the lock was ours. */
            LeaveCriticalSection(&g_locks[bk]);
            continue;
        }
        uint32_t err = KERR_MEM_BAD_POINTER;
        uint8_t *base = (uint8_t *)(uintptr_t)(e & 0xFFFF0000u);
        BLOCK *hdr = (BLOCK *)(a - KMEM_HEADER);
        if (e & MAP_HEAP) {
            HEAP *h = (HEAP *)base;
            uint8_t *q = (uint8_t *)hdr;
            if (q < h->start || q + KMEM_HEADER > base + h->committed || ((q - h->start) & 7))
                goto reject;
            if (hdr->tag != h->tagWord || (hdr->flags & (BLK_LARGE | BLK_REGION)))
                goto reject;
            if (hdr->flags & BLK_FREE) {
                err = KERR_MEM_ALREADY_FREE;
                goto reject;
            }
            if (hdr->size < KMEM_HEADER || (hdr->size & 7) || q + hdr->size > h->top)
                goto reject;
            *ph = h;
            *pb = hdr;
        } else {
            uint8_t *rh = (uint8_t *)a - KMEM_REGION_HEADER;
            /* Outside the debug modes a large region is committed to the
             * end of its last 64 KiB unit, so whatever the map gives it
             * can be read; their regions end inside a unit or in front of
             * an inaccessible page, and asking the system costs a call. */
            if (rh < base || ((g_debugMemory || g_protectMemory) && !readable(rh, KMEM_REGION_HEADER)))
                goto reject;
            if ((hdr->tag >> 16) != KMEM_SIGNATURE || (hdr->flags & (BLK_LARGE | BLK_REGION)) != (BLK_LARGE | BLK_REGION))
                goto reject;
            /* The stub must be a live block of the heap the tag word names,
             * and must point back here. */
            uint8_t *sq = ((uint8_t **)rh)[1];
            uint32_t se = g_map[(uint32_t)(uintptr_t)sq >> KMEM_UNIT_SHIFT];
            if (!(se & MAP_HEAP) || ((se >> 8) & 0xFF) != bk)
                goto reject;
            HEAP *h = (HEAP *)(uintptr_t)(se & 0xFFFF0000u);
            if (h->tagWord != hdr->tag)
                goto reject;
            if (sq < h->start || sq + KMEM_HEADER + KMEM_STUB_PAYLOAD > h->top || ((sq - h->start) & 7))
                goto reject;
            BLOCK *stub = (BLOCK *)sq;
            if (stub->tag != h->tagWord || (stub->flags & (BLK_LARGE | BLK_FREE)) != BLK_LARGE ||
                *(uintptr_t *)(stub + 1) != a)
                goto reject;
            *ph = h;
            *pb = stub;
        }
        *bucket = bk;
        return 0;
    reject:
        LeaveCriticalSection(&g_locks[bk]);
        return err;
    }
}

/* Verifies the guard word of a small block; a damaged guard is reported
 * through the code but does not stop the operation. */
static void checkGuard(BLOCK *b)
{
    if (!(b->flags & BLK_GUARD))
        return;
    uint16_t g;
    memcpy(&g, (uint8_t *)(b + 1) + payloadOf(b), sizeof g);
    if (g != KMEM_GUARD)
        KErrSetCode(KERR_MEM_GUARD_DAMAGED);
}

static void writeGuard(BLOCK *b)
{
    if (b->flags & BLK_GUARD) {
        uint16_t g = KMEM_GUARD;
        memcpy((uint8_t *)(b + 1) + payloadOf(b), &g, sizeof g);
    }
}

/* Gives the tail of a block beyond newSize back: as a free block, to the
 * top, or as fill when it is too small to stand alone. */
static void shrinkBlock(HEAP *h, BLOCK *b, uint32_t newSize)
{
    uint32_t tail = b->size - newSize;
    if (tail > KMEM_KEEP_EXCESS) {
        BLOCK *after = nextBlock(b);
        b->size = (uint16_t)newSize;
        h->handedOut -= tail;
        BLOCK *rest = nextBlock(b);
        if ((uint8_t *)after == h->top) {
            h->top = (uint8_t *)rest;
            h->topPrevFree = 0;
        } else {
            rest->size = (uint16_t)tail;
            rest->fill = 0;
            rest->flags = BLK_FREE;
            rest->tag = h->tagWord;
            after->flags |= BLK_PREV_FREE;
            listPush(h, rest);
            if (after->flags & BLK_FREE)
                h->neighbourFree++;
        }
    }
}

/* Grows a block to newSize using the free blocks behind it or the space
 * above the top. Changes nothing and returns 0 when that is not enough;
 * *oom is set when the space exists but cannot be committed. */
static int growBlock(HEAP *h, BLOCK *b, uint32_t newSize, int *oom)
{
    if (newSize > KMEM_MAX_BLOCK)
        return 0;
    uint8_t *end = (uint8_t *)nextBlock(b);
    uint32_t have = b->size;
    int toTop = 0;
    while (have < newSize) {
        if (end == h->top) {
            if ((uint8_t *)b + newSize > heapBase(h) + h->reserved)
                return 0;
            toTop = 1;
            break;
        }
        BLOCK *n = (BLOCK *)end;
        if (!(n->flags & BLK_FREE) || n->size < KMEM_HEADER)
            return 0;
        have += n->size;
        end += n->size;
    }
    if (toTop && !commitTo(h, (uint8_t *)b + newSize)) {
        *oom = 1;
        return 0;
    }
    for (uint8_t *q = (uint8_t *)nextBlock(b); q < end; q += ((BLOCK *)q)->size)
        listRemove(h, (BLOCK *)q);
    uint32_t old = b->size;
    if (toTop) {
        b->size = (uint16_t)newSize;
        h->top = (uint8_t *)b + newSize;
        h->topPrevFree = 0;
    } else if (have - newSize > KMEM_KEEP_EXCESS) {
        b->size = (uint16_t)newSize;
        BLOCK *rest = nextBlock(b);
        rest->size = (uint16_t)(have - newSize);
        rest->fill = 0;
        rest->flags = BLK_FREE;
        rest->tag = h->tagWord;
        listPush(h, rest);
    } else {
        b->size = (uint16_t)have;
        if (end != h->top)
            ((BLOCK *)end)->flags &= ~BLK_PREV_FREE;
        else
            h->topPrevFree = 0;
    }
    h->handedOut += b->size - old;
    return 1;
}

static void setPayload(BLOCK *b, uint32_t payload)
{
    b->fill = (uint8_t)(b->size - KMEM_HEADER - payload - ((b->flags & BLK_GUARD) ? KMEM_GUARD_SIZE : 0));
    writeGuard(b);
}

void *KMemAlloc(size_t size, const char *tag, int kind, unsigned flags)
{
    if (!allocatorReady())
        KErrAbort(KERR_NOT_INITIALIZED, "KMemAlloc()", KERR_LOC_FUNCTION);
    if (size >= KMEM_MAX_REQUEST)
        outOfMemory(NULL, tag, kind);
    uint32_t key = heapKey(tag, kind);
    unsigned bucket = key & 0xFF;
    EnterCriticalSection(&g_locks[bucket]);
    HEAP *h = g_buckets[bucket];
    while (h && h->key != key)
        h = h->next;
    if (!h) {
        h = createHeap(key, bucket, tag, kind, KMEM_HEAP_RESERVE, KMEM_HEAP_COMMIT);
        if (!h) {
            LeaveCriticalSection(&g_locks[bucket]);
            outOfMemory(NULL, tag, kind);
        }
        h->next = g_buckets[bucket];
        g_buckets[bucket] = h;
    }
    void *p = KMemHeapAlloc(&h, (uint32_t)size, flags, 0);
    LeaveCriticalSection(&g_locks[bucket]);
    if (!p)
        outOfMemory(h, tag, kind);
    if (g_releasePending)
        releaseEmptied(h);
    return p;
}

int KMemFree(void *p, const char *tag, int kind, unsigned flags)
{
    if (!allocatorReady()) {
        KErrSetCode(KERR_NOT_INITIALIZED);
        return 0;
    }
    if (!p) {
        KErrSetCode(KERR_MEM_NULL_POINTER);
        return 0;
    }
    unsigned bucket;
    HEAP *h;
    BLOCK *b;
    uint32_t err = findBlock(p, &bucket, &h, &b);
    if (err) {
        KErrSetCode(err);
        return 0;
    }
    checkGuard(b);
    if (b->flags & BLK_LARGE)
        largeFree(h, b);
    heapFree(h, b);
    LeaveCriticalSection(&g_locks[bucket]);
    return 1;
}

void *KMemReAlloc(void *p, size_t size, const char *tag, int kind, unsigned flags)
{
    if (!allocatorReady())
        KErrAbort(KERR_NOT_INITIALIZED, "KMemReAlloc()", KERR_LOC_FUNCTION);
    if (!p)
        return KMemAlloc(size, tag, kind, flags);
    unsigned bucket;
    HEAP *h;
    BLOCK *b;
    uint32_t err = findBlock(p, &bucket, &h, &b);
    if (err) {
        KErrSetCode(err);
        return KMemAlloc(size, tag, kind, flags);
    }
    if (size >= KMEM_MAX_REQUEST) {
        LeaveCriticalSection(&g_locks[bucket]);
        outOfMemory(h, tag, kind);
    }
    checkGuard(b);
    int large = (b->flags & BLK_LARGE) != 0;
    uint32_t oldSize = large ? *(uint32_t *)((uint8_t *)p - KMEM_REGION_HEADER) : payloadOf(b);
    uint32_t newSize = (uint32_t)size;
    if (newSize == oldSize) {
        LeaveCriticalSection(&g_locks[bucket]);
        return p;
    }

    int done = 0, oom = 0;
    if (!large && newSize <= KMEM_LARGEST_SMALL) {
        uint32_t need = blockSize(newSize, b->flags & BLK_GUARD, NULL);
        if (need <= b->size) {
            shrinkBlock(h, b, need);
            done = 1;
        } else {
            done = growBlock(h, b, need, &oom);
        }
        if (done)
            setPayload(b, newSize);
    } else if (large) {
        done = largeResize(h, b, newSize);
    }
    if (oom) {
        LeaveCriticalSection(&g_locks[bucket]);
        outOfMemory(h, tag, kind);
    }
    if (!done) {
        if (flags & KMEM_INPLACE) {
            LeaveCriticalSection(&g_locks[bucket]);
            return NULL;
        }
        /* A large block that outgrew its region moves to one twice the
         * size, so that a buffer grown step by step moves a few times
         * rather than at every step. */
        uint32_t atLeast = 0;
        if (large && newSize > oldSize) {
            uint32_t had = largeReserved((uint8_t *)p - KMEM_REGION_HEADER);
            atLeast = had < KMEM_MAX_REQUEST / 2 ? 2 * had : 0;
        }
        HEAP *target = h;
        void *q = KMemHeapAlloc(&target, newSize, 0, atLeast);
        if (!q) {
            LeaveCriticalSection(&g_locks[bucket]);
            outOfMemory(target, tag, kind);
        }
        memcpy(q, p, oldSize < newSize ? oldSize : newSize);
        if (large)
            largeFree(h, b);
        heapFree(h, b);
        p = q;
        h = target;
    }
    if ((flags & KMEM_ZEROFILL) && newSize > oldSize)
        memset((uint8_t *)p + oldSize, 0, newSize - oldSize);
    LeaveCriticalSection(&g_locks[bucket]);
    if (g_releasePending)
        releaseEmptied(h);
    return p;
}

/* The program's global new and delete: every C++ allocation is a tagged
 * block. The aligned forms keep the block's own pointer in front of the
 * aligned data. */

static void *alignedAlloc(size_t n, std::align_val_t al, const char *tag)
{
    size_t a = (size_t)al;
    if (a < sizeof(void *))
        a = sizeof(void *);
    if (n > KMEM_MAX_REQUEST - a - sizeof(void *))
        n = KMEM_MAX_REQUEST;   /* fatal in KMemAlloc */
    else
        n += a + sizeof(void *);
    uint8_t *raw = (uint8_t *)KMemAlloc(n, tag, KERR_LOC_FUNCTION, 0);
    uintptr_t q = ((uintptr_t)raw + sizeof(void *) + a - 1) & ~(uintptr_t)(a - 1);
    ((void **)q)[-1] = raw;
    return (void *)q;
}

static void alignedFree(void *p)
{
    if (p)
        KMemFree(((void **)p)[-1], "delete", KERR_LOC_FUNCTION, 0);
}

void *operator new(size_t n)
{
    return KMemAlloc(n, "new", KERR_LOC_FUNCTION, 0);
}

void *operator new[](size_t n)
{
    return KMemAlloc(n, "new", KERR_LOC_FUNCTION, 0);
}

void *operator new(size_t n, const std::nothrow_t &) noexcept
{
    return KMemAlloc(n, "new", KERR_LOC_FUNCTION, 0);
}

void *operator new[](size_t n, const std::nothrow_t &) noexcept
{
    return KMemAlloc(n, "new", KERR_LOC_FUNCTION, 0);
}

void *operator new(size_t n, std::align_val_t al)
{
    return alignedAlloc(n, al, "new");
}

void *operator new[](size_t n, std::align_val_t al)
{
    return alignedAlloc(n, al, "new");
}

void *operator new(size_t n, std::align_val_t al, const std::nothrow_t &) noexcept
{
    return alignedAlloc(n, al, "new");
}

void *operator new[](size_t n, std::align_val_t al, const std::nothrow_t &) noexcept
{
    return alignedAlloc(n, al, "new");
}

/* delete of null is a no-op and must not touch the last error. */
void operator delete(void *p) noexcept
{
    if (p)
        KMemFree(p, "delete", KERR_LOC_FUNCTION, 0);
}

void operator delete[](void *p) noexcept
{
    if (p)
        KMemFree(p, "delete", KERR_LOC_FUNCTION, 0);
}

void operator delete(void *p, size_t) noexcept
{
    if (p)
        KMemFree(p, "delete", KERR_LOC_FUNCTION, 0);
}

void operator delete[](void *p, size_t) noexcept
{
    if (p)
        KMemFree(p, "delete", KERR_LOC_FUNCTION, 0);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    if (p)
        KMemFree(p, "delete", KERR_LOC_FUNCTION, 0);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    if (p)
        KMemFree(p, "delete", KERR_LOC_FUNCTION, 0);
}

void operator delete(void *p, std::align_val_t) noexcept
{
    alignedFree(p);
}

void operator delete[](void *p, std::align_val_t) noexcept
{
    alignedFree(p);
}

void operator delete(void *p, size_t, std::align_val_t) noexcept
{
    alignedFree(p);
}

void operator delete[](void *p, size_t, std::align_val_t) noexcept
{
    alignedFree(p);
}

void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept
{
    alignedFree(p);
}

void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept
{
    alignedFree(p);
}
