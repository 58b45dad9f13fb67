/* The allocator in its normal mode: block format, free lists, heap growth
 * and release, rejected pointers, reallocation, the global new and delete,
 * and a two-thread stress run against a shadow model. Each test uses tags
 * of its own so that it starts with fresh heaps. */
#include <windows.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <new>
#include <vector>

#include "kettle/KMem.h"
#include "kettle/KErr.h"
#include "KettleTest.h"
#include "support/UiDriver.h"

// Exercises KMemAlloc, KMemFree and KMemReAlloc and judges them by their return values, by the
// header in front of a block and by what VirtualQuery says about its pages. fillPattern and
// hasPattern work as a pair to show that contents survive a resize or another thread's work.
// Before a call whose error code matters, kSentinel is planted so that a code set by the call can
// be told from one left alone. Several tests count addresses from earlier blocks, so the order of
// allocations and frees in them is part of the check, and sharing a tag would upset it.
static const uint32_t kSentinel = 0x5EED0001u;

/* Bytes reserved for the region starting at the allocation base of p. */
static SIZE_T reservationOf(const void *p)
{
    MEMORY_BASIC_INFORMATION mbi;
    VirtualQuery(p, &mbi, sizeof mbi);
    uint8_t *base = (uint8_t *)mbi.AllocationBase;
    SIZE_T total = 0;
    // VirtualQuery describes one run of pages with equal attributes at a time, so a reservation
    // that is partly committed takes several steps. With 4 KiB committed out of 64 KiB the sum is
    // 0x1000 + 0xF000 = 0x10000.
    for (;;) {
        // The walk ends where another allocation base or free space begins. The state needs its
        // own test because AllocationBase is undefined for free pages.
        if (VirtualQuery(base + total, &mbi, sizeof mbi) != sizeof mbi ||
            mbi.AllocationBase != (void *)base || mbi.State == MEM_FREE)
            break;
        total += mbi.RegionSize;
    }
    return total;
}

static DWORD stateOf(const void *p)
{
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(p, &mbi, sizeof mbi) != sizeof mbi)
        return 0;
    return mbi.State;
}

// Byte i is seed * 131 + i * 7 modulo 256: seed 1 gives 131, 138, 145. As 7 is odd, the pattern
// repeats only after 256 bytes, so data shifted by a smaller distance is noticed.
static void fillPattern(void *p, size_t n, unsigned seed)
{
    uint8_t *b = (uint8_t *)p;
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)(seed * 131 + i * 7);
}

// Checks the first n bytes only, so a shrunken block can be tested against the pattern written at
// its old size. With n = 0 it returns true.
static bool hasPattern(const void *p, size_t n, unsigned seed)
{
    const uint8_t *b = (const uint8_t *)p;
    for (size_t i = 0; i < n; i++)
        if (b[i] != (uint8_t)(seed * 131 + i * 7))
            return false;
    return true;
}

TEST(KMemAlloc, BlockHeaderHoldsSizeFillAndTagWord)
{
    // The block is the request plus an 8-byte header, rounded up to a multiple of 8, and fill is
    // what the rounding added: 100 + 8 = 108 gives 112 with fill 4. LARGEST_SMALL gives 65159 + 8
    // + 1 = 65168.
    static const struct { size_t size; uint16_t blockSize; uint8_t fill; } cases[] = {
        {0, 8, 0}, {1, 16, 7}, {4, 16, 4}, {7, 16, 1}, {8, 16, 0}, {9, 24, 7},
        {100, 112, 4}, {255, 264, 1}, {1000, 1008, 0}, {LARGEST_SMALL, 65168, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        uint8_t *p = (uint8_t *)KMemAlloc(c.size, "KMemTest.Header", __LINE__, 0);
        ASSERT_TRUE(p != NULL);
        EXPECT_EQ(0u, (uintptr_t)p % 8);
        BlockHeader h = headerOf(p);
        EXPECT_EQ(c.blockSize, h.size);
        EXPECT_EQ(c.fill, h.fill);
        EXPECT_EQ(0, h.flags & (FLAG_GUARD | FLAG_FREE | FLAG_LARGE | FLAG_REGION));
        EXPECT_EQ(TAG_SIGNATURE, h.tag >> 16);
        /* A fresh heap's first block lies in the heap's first 64 KiB. */
        EXPECT_EQ((uintptr_t)(p - 8) >> 16, h.tag & 0xFFFF);
        // Writes up to the last requested byte. For size 8 the fill is 0 and that is the last byte
        // of the block, so the free that follows also shows that using a block in full does no
        // harm.
        memset(p, 0xCC, c.size);
        KErrSetCode(kSentinel);
        EXPECT_EQ(1, KMemFree(p, "KMemTest", __LINE__, 0));
        EXPECT_EQ(kSentinel, KErrGetCode());
    }
}

TEST(KMemAlloc, ZeroFillClearsReusedMemory)
{
    const char *tag = "KMemTest.ZeroFill";
    uint8_t *dirty = (uint8_t *)KMemAlloc(300, tag, 1, 0);
    // A live block behind dirty keeps the heap from being emptied and dirty from bordering on the
    // top, so the next request finds a freed block with old bytes in it.
    uint8_t *keep = (uint8_t *)KMemAlloc(8, tag, 1, 0);
    memset(dirty, 0xAB, 300);
    ASSERT_EQ(1, KMemFree(dirty, tag, 1, 0));
    uint8_t *p = (uint8_t *)KMemAlloc(300, tag, 1, KMEM_ZEROFILL);
    ASSERT_EQ(dirty, p) << "the freed block is reused";
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(0, p[i]) << "byte " << i;
    KMemFree(p, tag, 1, 0);
    KMemFree(keep, tag, 1, 0);
}

/* An emptied heap, or a freed large block's region, waits while other
 * heaps serve this many allocations, then goes back to the system. */
static const int kReleaseAfter = 4096;

TEST(KMemAlloc, RequestsAbove65159BytesGetTheirOwnRegion)
{
    uint8_t *small = (uint8_t *)KMemAlloc(LARGEST_SMALL, "KMemTest.Boundary", 1, 0);
    uint8_t *large = (uint8_t *)KMemAlloc(LARGEST_SMALL + 1, "KMemTest.Boundary", 1, 0);
    ASSERT_TRUE(small && large);

    BlockHeader hs = headerOf(small);
    EXPECT_EQ(0, hs.flags & (FLAG_LARGE | FLAG_REGION));
    EXPECT_EQ(65168, hs.size);

    /* The large region: requested size, stub header, block header, data. */
    BlockHeader hl = headerOf(large);
    EXPECT_EQ(FLAG_LARGE | FLAG_REGION, hl.flags);
    EXPECT_EQ(1, hl.size) << "size in 64 KiB units, rounded up";
    EXPECT_EQ(hs.tag, hl.tag) << "the owning heap's tag word";
    uint32_t requested;
    memcpy(&requested, large - 16, 4);
    EXPECT_EQ(LARGEST_SMALL + 1, requested);
    MEMORY_BASIC_INFORMATION mbi;
    VirtualQuery(large, &mbi, sizeof mbi);
    EXPECT_EQ((void *)(large - 16), mbi.AllocationBase);

    /* The stub in the heap points back at the data. */
    uint8_t *stub;
    // Addresses are stored as four bytes, so copying them into a pointer this way requires a
    // 32-bit process.
    memcpy(&stub, large - 12, 4);
    BlockHeader st = headerOf(stub + 8);
    EXPECT_EQ(FLAG_LARGE, st.flags & (FLAG_LARGE | FLAG_REGION | FLAG_FREE));
    EXPECT_EQ(16, st.size);
    uint8_t *back;
    memcpy(&back, stub + 8, 4);
    EXPECT_EQ(large, back);

    memset(large, 0x5A, LARGEST_SMALL + 1);
    EXPECT_EQ(1, KMemFree(large, "KMemTest", 1, 0));
    EXPECT_EQ(1, KMemFree(small, "KMemTest", 1, 0));
}

/* A freed large block's region is kept a while for the next large block
 * of about its size, and released when none comes. */
TEST(KMemAlloc, FreedLargeRegionsAreReusedAndReleasedLater)
{
    const char *tag = "KMemTest.LargeReuse";
    // With 16 bytes of headers, 300000 and 280000 bytes both take 5 units of 64 KiB, while the
    // 100000 below take 2.
    uint8_t *a = (uint8_t *)KMemAlloc(300000, tag, 1, 0);
    KMemFree(a, tag, 1, 0);
    uint8_t *b = (uint8_t *)KMemAlloc(280000, tag, 1, 0);
    EXPECT_EQ(a, b) << "a region of about the size is taken again";
    uint8_t *c = (uint8_t *)KMemAlloc(100000, tag, 1, 0);
    EXPECT_NE(a, c);
    KMemFree(c, tag, 1, 0);
    KMemFree(b, tag, 1, 0);
    for (int i = 0; i < 2 * kReleaseAfter; i++)
        KMemFree(KMemAlloc(16, "KMemTest.LargeReuseOther", 1, 0), "KMemTest", 1, 0);
    DWORD later = stateOf(a - 16);
    EXPECT_EQ((DWORD)MEM_FREE, later);
}

TEST(KMemFree, RejectsPointersThatAreNotLiveBlocks)
{
    const char *tag = "KMemTest.Foreign";
    uint8_t *block = (uint8_t *)KMemAlloc(64, tag, 1, KMEM_ZEROFILL);
    uint8_t *large = (uint8_t *)KMemAlloc(100000, tag, 1, 0);
    // The first block lies in the heap's first 64 KiB and reservations start on 64 KiB boundaries,
    // so clearing the low 16 bits gives the heap's base.
    uint8_t *heapBase = (uint8_t *)((uintptr_t)(block - 8) & ~0xFFFFu);
    uint8_t *stub;
    memcpy(&stub, large - 12, 4);

    /* Reserved but never committed: the heap commits its first 4 KiB only. */
    ASSERT_EQ((DWORD)MEM_RESERVE, stateOf(heapBase + 0x8000));
    /* Unmapped: a region reserved and released again. */
    void *gone = VirtualAlloc(NULL, 0x10000, MEM_RESERVE, PAGE_NOACCESS);
    VirtualFree(gone, 0, MEM_RELEASE);
    /* A header forged inside a block's data, with the signature but the tag
     * word of a heap that does not exist. */
    BlockHeader forged = {16, 0, 0, (TAG_SIGNATURE << 16) | 0x0001u};
    // Data for this header would begin 8 bytes on, at block + 24, the address used in the table.
    // Its low tag word 0x0001 would name a heap at 0x10000.
    memcpy(block + 16, &forged, sizeof forged);

    void *fromHeap = HeapAlloc(GetProcessHeap(), 0, 64);
    void *fromCrt = malloc(64);
    int onStack[4] = {0, 0, 0, 0};

    // The header belonging to a pointer lies 8 bytes before it. heapBase + 0x8008 puts that header
    // on a reserved page, where reading it blindly would fault, and heapBase + 0xF00 puts it on a
    // committed page beyond the last block. Null has a code of its own.
    const struct { const char *name; void *p; uint32_t code; } cases[] = {
        {"null", NULL, KERR_MEM_NULL_POINTER},
        {"stack", &onStack[2], KERR_MEM_BAD_POINTER},
        {"HeapAlloc", fromHeap, KERR_MEM_BAD_POINTER},
        {"malloc", fromCrt, KERR_MEM_BAD_POINTER},
        {"unmapped", (uint8_t *)gone + 0x100, KERR_MEM_BAD_POINTER},
        {"uncommitted heap memory", heapBase + 0x8008, KERR_MEM_BAD_POINTER},
        {"heap above the top", heapBase + 0xF00, KERR_MEM_BAD_POINTER},
        {"inside a block", block + 8, KERR_MEM_BAD_POINTER},
        {"unaligned", block + 1, KERR_MEM_BAD_POINTER},
        {"forged header", block + 24, KERR_MEM_BAD_POINTER},
        {"large stub", stub + 8, KERR_MEM_BAD_POINTER},
        {"inside a large block", large + 16, KERR_MEM_BAD_POINTER},
        {"code", (void *)&reservationOf, KERR_MEM_BAD_POINTER},
        {"low address", (void *)0x10, KERR_MEM_BAD_POINTER},
        {"high address", (void *)0xFFFFFFF0u, KERR_MEM_BAD_POINTER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KErrSetCode(kSentinel);
        SetLastError(0);
        EXPECT_EQ(0, KMemFree(c.p, tag, 1, 0));
        EXPECT_EQ(c.code, KErrGetCode());
        EXPECT_EQ(c.code, GetLastError());

        /* Reallocation treats them as no block at all. */
        KErrSetCode(kSentinel);
        uint8_t *q = (uint8_t *)KMemReAlloc(c.p, 40, tag, 1, KMEM_ZEROFILL);
        ASSERT_TRUE(q != NULL);
        // Null is left out because reallocating it counts as a plain allocation and sets no code.
        if (c.p) {
            EXPECT_EQ(c.code, KErrGetCode());
        }
        for (int i = 0; i < 40; i++)
            ASSERT_EQ(0, q[i]);
        EXPECT_EQ(1, KMemFree(q, tag, 1, 0));
    }
    EXPECT_EQ(1, KMemFree(block, tag, 1, 0));
    EXPECT_EQ(1, KMemFree(large, tag, 1, 0));
    HeapFree(GetProcessHeap(), 0, fromHeap);
    free(fromCrt);
}

TEST(KMemFree, SecondFreeOfABlockIsRejected)
{
    const char *tag = "KMemTest.Twice";
    static const struct { const char *name; size_t size; bool last; } cases[] = {
        {"empty block", 0, false}, {"small block", 100, false},
        {"block below the top", 200, true}, {"largest small block", LARGEST_SMALL, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        void *p = KMemAlloc(c.size, tag, __LINE__, 0);
        void *after = c.last ? NULL : KMemAlloc(16, tag, __LINE__, 0);
        ASSERT_EQ(1, KMemFree(p, tag, 1, 0));
        KErrSetCode(kSentinel);
        // Nothing is allocated under this tag between the two frees; otherwise the address could
        // be live again and the second free would be valid.
        EXPECT_EQ(0, KMemFree(p, tag, 1, 0));
        EXPECT_EQ(KERR_MEM_ALREADY_FREE, KErrGetCode());
        if (after) {
            EXPECT_EQ(1, KMemFree(after, tag, 1, 0));
        }
    }
    /* A large block's region is gone after the first free; the second free
     * finds no block there. */
    void *large = KMemAlloc(200000, tag, 1, 0);
    ASSERT_EQ(1, KMemFree(large, tag, 1, 0));
    KErrSetCode(kSentinel);
    EXPECT_EQ(0, KMemFree(large, tag, 1, 0));
    EXPECT_EQ(KERR_MEM_BAD_POINTER, KErrGetCode());
}

TEST(KMemHeap, SplitsFreeBlocksAndKeepsSmallExcessAsFill)
{
    const char *tag = "KMemTest.Split";
    uint8_t *a = (uint8_t *)KMemAlloc(100, tag, 1, 0);
    uint8_t *b = (uint8_t *)KMemAlloc(100, tag, 1, 0);
    uint8_t *c = (uint8_t *)KMemAlloc(100, tag, 1, 0);
    ASSERT_EQ(a + 112, b);
    ASSERT_EQ(b + 112, c);
    ASSERT_EQ(1, KMemFree(b, tag, 1, 0));

    /* 48-byte blocks out of b's 112: 64 bytes split off, then 16. */
    uint8_t *p1 = (uint8_t *)KMemAlloc(40, tag, 1, 0);
    EXPECT_EQ(b, p1);
    EXPECT_EQ(48, headerOf(p1).size);
    uint8_t *p2 = (uint8_t *)KMemAlloc(40, tag, 1, 0);
    EXPECT_EQ(b + 48, p2);
    EXPECT_EQ(48, headerOf(p2).size);
    /* The last 16 bytes serve an empty block; 8 bytes stay as fill. */
    uint8_t *p3 = (uint8_t *)KMemAlloc(0, tag, 1, 0);
    EXPECT_EQ(b + 96, p3);
    EXPECT_EQ(16, headerOf(p3).size);
    EXPECT_EQ(8, headerOf(p3).fill);
    // b's space is fully in use again, so c's header must no longer report a free block before it.
    EXPECT_EQ(0, headerOf(c).flags & FLAG_PREV_FREE);

    for (void *p : {(void *)a, (void *)c, (void *)p1, (void *)p2, (void *)p3})
        EXPECT_EQ(1, KMemFree(p, tag, 1, 0));
}

TEST(KMemHeap, BestFitIsBoundedToOneList)
{
    const char *tag = "KMemTest.BestFit";
    /* Free blocks of 400, 264 and 304 bytes, apart from each other. */
    uint8_t *x1 = (uint8_t *)KMemAlloc(392, tag, 1, 0);
    // s1, s2 and s3 stay in use so that the three freed blocks are not neighbours and cannot
    // merge.
    void *s1 = KMemAlloc(8, tag, 1, 0);
    uint8_t *x2 = (uint8_t *)KMemAlloc(256, tag, 1, 0);
    void *s2 = KMemAlloc(8, tag, 1, 0);
    uint8_t *x3 = (uint8_t *)KMemAlloc(296, tag, 1, 0);
    void *s3 = KMemAlloc(8, tag, 1, 0);
    ASSERT_EQ(400, headerOf(x1).size);
    ASSERT_EQ(264, headerOf(x2).size);
    ASSERT_EQ(304, headerOf(x3).size);
    // The order counts: the block freed last is looked at first, so x3 comes before x2 and x1.
    KMemFree(x1, tag, 1, 0);
    KMemFree(x2, tag, 1, 0);
    KMemFree(x3, tag, 1, 0);

    /* A 256-byte block: x3 (excess 48) is seen first, then x2 (excess 8)
     * falls below the raised threshold and is taken. */
    uint8_t *p = (uint8_t *)KMemAlloc(248, tag, 1, 0);
    EXPECT_EQ(x2, p);
    EXPECT_EQ(264, headerOf(p).size) << "8 bytes of excess stay as fill";
    /* Now nothing falls below the threshold: the least excess wins. */
    uint8_t *q = (uint8_t *)KMemAlloc(248, tag, 1, 0);
    // x1 would leave 400 - 256 = 144 bytes and x3 leaves 48. Those 48 are split off, which is why
    // the block is then exactly 256.
    EXPECT_EQ(x3, q);
    EXPECT_EQ(256, headerOf(q).size);

    for (void *r : {(void *)p, (void *)q, s1, s2, s3})
        EXPECT_EQ(1, KMemFree(r, tag, 1, 0));
}

TEST(KMemHeap, CoalescesAfterMoreThanThreeNeighbouringFrees)
{
    const char *tag = "KMemTest.Coalesce";
    uint8_t *b[5];
    for (int i = 0; i < 5; i++)
        b[i] = (uint8_t *)KMemAlloc(100, tag, 1, 0);
    void *end = KMemAlloc(8, tag, 1, 0);
    // b[0] has no free neighbour when it is freed; b[1], b[2] and b[3] each do. Merged, the four
    // would make 448 bytes, enough for the 408 requested next, so a block from beyond end shows
    // that no merging has happened.
    for (int i = 0; i < 4; i++)
        KMemFree(b[i], tag, 1, 0);

    /* Three frees found a free neighbour: not yet enough, the 408-byte
     * block comes from the top. */
    uint8_t *top = (uint8_t *)KMemAlloc(400, tag, 1, 0);
    EXPECT_LT((uint8_t *)end, top);
    KMemFree(b[4], tag, 1, 0);
    /* The fourth: the five 112-byte blocks merge into one of 560. */
    uint8_t *merged = (uint8_t *)KMemAlloc(400, tag, 1, 0);
    EXPECT_EQ(b[0], merged);
    EXPECT_EQ(408, headerOf(merged).size);

    for (void *r : {(void *)merged, (void *)top, end})
        EXPECT_EQ(1, KMemFree(r, tag, 1, 0));
}

TEST(KMemHeap, GrowsBySitesHeapOfTwiceTheSize)
{
    const char *tag = "KMemTest.Grow";
    void *p[4];
    // Each request makes a block of 60008 bytes. A 64 KiB heap holds one, the 128 KiB heap two
    // (120016 bytes), and the fourth needs a heap of 256 KiB.
    for (int i = 0; i < 4; i++)
        p[i] = KMemAlloc(60000, tag, 1, 0);
    MEMORY_BASIC_INFORMATION m[4];
    for (int i = 0; i < 4; i++)
        VirtualQuery(p[i], &m[i], sizeof m[i]);
    EXPECT_EQ(0x10000u, reservationOf(p[0]));
    EXPECT_EQ(0x20000u, reservationOf(p[1]));
    EXPECT_EQ(m[1].AllocationBase, m[2].AllocationBase) << "the doubled heap holds two";
    EXPECT_EQ(0x40000u, reservationOf(p[3]));
    BlockHeader h1 = headerOf(p[1]), h3 = headerOf(p[3]);
    // The tag word names the heap the block lies in, not the site's first heap, so it must follow
    // each new reservation.
    EXPECT_EQ((uintptr_t)m[1].AllocationBase >> 16, h1.tag & 0xFFFF);
    EXPECT_EQ((uintptr_t)m[3].AllocationBase >> 16, h3.tag & 0xFFFF);
    for (void *q : p)
        EXPECT_EQ(1, KMemFree(q, tag, 1, 0));
}

/* No allocation may happen between the frees and the allocation that is
 * meant to trigger (or not trigger) the release, so these tests keep gtest
 * macros out of that stretch. */
TEST(KMemHeap, EmptiedHeapIsReleasedAfterOtherHeapsServeAWhile)
{
    const char *tag = "KMemTest.Release";
    const char *other = "KMemTest.ReleaseOther";
    uint8_t *a = (uint8_t *)KMemAlloc(100, tag, 1, 0);
    // A large block leaves a stub in the site's heap, so b alone keeps that heap live once a is
    // freed.
    uint8_t *b = (uint8_t *)KMemAlloc(100000, tag, 1, 0);
    uint8_t *base = (uint8_t *)((uintptr_t)(a - 8) & ~0xFFFFu);
    KMemFree(a, tag, 1, 0);
    for (int i = 0; i < 2 * kReleaseAfter; i++)
        KMemFree(KMemAlloc(16, other, 1, 0), other, 1, 0);
    DWORD whileLive = stateOf(base);
    KMemFree(b, tag, 1, 0);
    // 2048 passes stay below the 4096 that make an emptied heap due for release; the 8192 that
    // follow go well past it.
    for (int i = 0; i < kReleaseAfter / 2; i++)
        KMemFree(KMemAlloc(16, other, 1, 0), other, 1, 0);
    DWORD soonAfter = stateOf(base);
    for (int i = 0; i < 2 * kReleaseAfter; i++)
        KMemFree(KMemAlloc(16, other, 1, 0), other, 1, 0);
    DWORD later = stateOf(base);

    EXPECT_EQ((DWORD)MEM_COMMIT, whileLive) << "a heap with a live block stays";
    EXPECT_EQ((DWORD)MEM_COMMIT, soonAfter) << "an emptied heap is kept a while for its site";
    EXPECT_EQ((DWORD)MEM_FREE, later) << "and released when its site stays away";
}

TEST(KMemHeap, EmptiedHeapIsKeptWhileItsSiteAllocatesAgain)
{
    const char *tag = "KMemTest.Keep";
    uint8_t *a = (uint8_t *)KMemAlloc(100, tag, 1, 0);
    uint8_t *base = (uint8_t *)((uintptr_t)(a - 8) & ~0xFFFFu);
    KMemFree(a, tag, 1, 0);
    uint8_t *again = (uint8_t *)KMemAlloc(100, tag, 1, 0);
    DWORD state = stateOf(base);
    EXPECT_EQ((DWORD)MEM_COMMIT, state);
    EXPECT_EQ(a, again) << "the reset heap starts again at its first block";
    KMemFree(again, tag, 1, 0);
}

TEST(KMemReAlloc, SameSizeReturnsTheBlockUnchanged)
{
    for (size_t size : {(size_t)0, (size_t)10, (size_t)LARGEST_SMALL, (size_t)100000}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        void *p = KMemAlloc(size, "KMemTest.Same", 1, 0);
        fillPattern(p, size, 1);
        EXPECT_EQ(p, KMemReAlloc(p, size, "KMemTest.Same", 1, KMEM_INPLACE));
        EXPECT_EQ(p, KMemReAlloc(p, size, "KMemTest.Same", 1, 0));
        EXPECT_TRUE(hasPattern(p, size, 1));
        EXPECT_EQ(1, KMemFree(p, "KMemTest", 1, 0));
    }
}

TEST(KMemReAlloc, ResizesInPlaceWhereTheNeighboursAllow)
{
    const char *tag = "KMemTest.InPlace";
    // 98 bytes leave 6 bytes of fill in a block of 112, room enough for 100. For 200 bytes 208 are
    // needed, which 112 plus the free neighbour's 312 provide. 30000 bytes reach past the 4 KiB a
    // heap commits at first.
    static const struct { const char *name; bool neighbourFree; bool atTop; size_t from, to; } cases[] = {
        {"shrink", false, false, 200, 50},
        {"shrink below the top", false, true, 200, 50},
        {"grow within the fill", false, false, 98, 100},
        {"grow into a free neighbour", true, false, 100, 200},
        {"grow at the top", false, true, 100, 3000},
        {"grow at the top past the commitment", false, true, 100, 30000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a site of its own, so the layout one case leaves cannot decide whether the
        // next can grow in place.
        std::string site = std::string(tag) + c.name;
        uint8_t *p = (uint8_t *)KMemAlloc(c.from, site.c_str(), 1, 0);
        void *neighbour = c.atTop ? NULL : KMemAlloc(300, site.c_str(), 1, 0);
        // Keeps the neighbour from bordering on the top; freeing it then leaves a free block
        // between two live ones.
        void *beyond = c.atTop ? NULL : KMemAlloc(8, site.c_str(), 1, 0);
        if (c.neighbourFree)
            KMemFree(neighbour, site.c_str(), 1, 0);
        fillPattern(p, c.from, 2);
        uint8_t *q = (uint8_t *)KMemReAlloc(p, c.to, site.c_str(), 1, KMEM_INPLACE | KMEM_ZEROFILL);
        ASSERT_EQ(p, q);
        size_t kept = c.from < c.to ? c.from : c.to;
        EXPECT_TRUE(hasPattern(q, kept, 2));
        for (size_t i = c.from; i < c.to; i++)
            ASSERT_EQ(0, q[i]) << "new byte " << i;
        // Greater is allowed, since excess too small to split stays in the block as fill.
        EXPECT_GE(headerOf(q).size, c.to + 8);
        memset(q, 0x77, c.to);
        if (!c.neighbourFree && neighbour) {
            EXPECT_EQ(1, KMemFree(neighbour, site.c_str(), 1, 0));
        }
        if (beyond) {
            EXPECT_EQ(1, KMemFree(beyond, site.c_str(), 1, 0));
        }
        EXPECT_EQ(1, KMemFree(q, site.c_str(), 1, 0));
    }
}

/* A large block has its region to itself in whole 64 KiB units; it grows
 * and shrinks inside them, and one that outgrows them moves to a region
 * twice the size, so a buffer grown in small steps moves a few times. */
TEST(KMemReAlloc, LargeBlocksResizeInsideTheirRegion)
{
    const char *tag = "KMemTest.LargeGrow";
    // 70000 bytes take 2 units, 131072 bytes, of which 16 are headers; 131056 is therefore the
    // most that fits without moving.
    uint8_t *p = (uint8_t *)KMemAlloc(70000, tag, 1, 0);
    fillPattern(p, 70000, 6);
    EXPECT_EQ(p, KMemReAlloc(p, 131072 - 16, tag, 1, KMEM_INPLACE)) << "up to the region's end";
    EXPECT_EQ(NULL, KMemReAlloc(p, 131072 - 15, tag, 1, KMEM_INPLACE)) << "one byte beyond";
    EXPECT_EQ(p, KMemReAlloc(p, 80000, tag, 1, 0)) << "shrink, still large";
    EXPECT_TRUE(hasPattern(p, 70000, 6));
    uint32_t requested;
    memcpy(&requested, p - 16, 4);
    EXPECT_EQ(80000u, requested);
    EXPECT_EQ((80000u + 0xFFFF) >> 16, headerOf(p).size);

    int moves = 0;
    // Starting from 128 KiB, doubling gives regions of 256 KiB, 512 KiB, 1, 2, 4 and 8 MiB, six
    // moves in all. The last is needed because 4 MiB of data and 16 bytes of headers exceed 4 MiB.
    for (size_t n = 81920; n <= (4u << 20); n += 1024) {
        uint8_t *q = (uint8_t *)KMemReAlloc(p, n, tag, 1, 0);
        moves += q != p;
        // Touches the newest byte to prove that it is committed. It lies beyond the first 70000
        // bytes, so the pattern checked at the end is unaffected.
        q[n - 1] = 0x77;
        p = q;
    }
    EXPECT_TRUE(hasPattern(p, 70000, 6));
    EXPECT_LE(moves, 7) << "grown to 4 MiB in 1 KiB steps";
    EXPECT_EQ(1, KMemFree(p, tag, 1, 0));
}

TEST(KMemReAlloc, InPlaceOnlyFailsAndLeavesTheBlockValid)
{
    const char *tag = "KMemTest.InPlaceFail";
    static const struct { const char *name; size_t from, to; } cases[] = {
        {"neighbour in use", 100, 200},
        {"beyond the largest small block", 1000, LARGEST_SMALL + 1},
        {"large block", 100000, 200000},
        {"large to small", 100000, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t *p = (uint8_t *)KMemAlloc(c.from, tag, 1, 0);
        void *neighbour = KMemAlloc(16, tag, 1, 0);
        fillPattern(p, c.from, 3);
        BlockHeader before = headerOf(p);
        EXPECT_EQ(NULL, KMemReAlloc(p, c.to, tag, 1, KMEM_INPLACE));
        BlockHeader after = headerOf(p);
        EXPECT_EQ(0, memcmp(&before, &after, sizeof before));
        EXPECT_TRUE(hasPattern(p, c.from, 3));
        EXPECT_EQ(1, KMemFree(p, tag, 1, 0));
        EXPECT_EQ(1, KMemFree(neighbour, tag, 1, 0));
    }
}

TEST(KMemReAlloc, MovesKeepTheContents)
{
    const char *tag = "KMemTest.Move";
    static const struct { const char *name; size_t from, to; } cases[] = {
        {"small, neighbour in use", 100, 500},
        {"small to large", 60000, 70000},
        {"large to small", 70000, 1000},
        {"large to larger", 70000, 300000},
        {"large to smaller large", 300000, 70000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t *p = (uint8_t *)KMemAlloc(c.from, tag, 1, 0);
        void *neighbour = KMemAlloc(16, tag, 1, 0);
        fillPattern(p, c.from, 4);
        uint8_t *q = (uint8_t *)KMemReAlloc(p, c.to, tag, 1, KMEM_ZEROFILL);
        ASSERT_TRUE(q != NULL);
        size_t kept = c.from < c.to ? c.from : c.to;
        EXPECT_TRUE(hasPattern(q, kept, 4));
        for (size_t i = c.from; i < c.to; i++)
            ASSERT_EQ(0, q[i]) << "new byte " << i;
        EXPECT_EQ(c.to > LARGEST_SMALL, (headerOf(q).flags & FLAG_REGION) != 0);
        // A large block may shrink inside its region and keep its address, so the old pointer is
        // tested only after a move. The code is not compared, because a small block would report
        // KERR_MEM_ALREADY_FREE and a released region KERR_MEM_BAD_POINTER.
        if (q != p) {
            KErrSetCode(kSentinel);
            EXPECT_EQ(0, KMemFree(p, tag, 1, 0)) << "the old block is gone";
        }
        EXPECT_EQ(1, KMemFree(q, tag, 1, 0));
        EXPECT_EQ(1, KMemFree(neighbour, tag, 1, 0));
    }
}

TEST(KMemReAlloc, NullPointerAllocates)
{
    const char *tag = "KMemTest.ReNull";
    uint8_t *dirty = (uint8_t *)KMemAlloc(64, tag, 1, 0);
    void *keep = KMemAlloc(8, tag, 1, 0);
    memset(dirty, 0xEE, 64);
    KMemFree(dirty, tag, 1, 0);
    KErrSetCode(kSentinel);
    uint8_t *p = (uint8_t *)KMemReAlloc(NULL, 64, tag, 1, KMEM_ZEROFILL);
    ASSERT_EQ(dirty, p);
    EXPECT_EQ(kSentinel, KErrGetCode()) << "a null pointer is no error";
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(0, p[i]);
    KMemFree(p, tag, 1, 0);
    KMemFree(keep, tag, 1, 0);
}

// 64 is more than the 8-byte alignment checked for ordinary blocks, so new has to provide it
// separately. The 100 bytes are padded to a size of 128.
struct Aligned64 {
    alignas(64) char bytes[100];
};

TEST(KMemNew, GlobalNewAndDeleteUseTheAllocator)
{
    int *one = new int(5);
    BlockHeader h = headerOf(one);
    EXPECT_EQ(TAG_SIGNATURE, h.tag >> 16);
    // Freed by KMemFree instead of delete, which only works if new took the block from the same
    // allocator.
    EXPECT_EQ(1, KMemFree(one, "KMemTest", 1, 0)) << "new gives a tagged block";

    char *arr = new char[300];
    EXPECT_EQ(TAG_SIGNATURE, headerOf(arr).tag >> 16);
    // volatile makes the compiler load the old address again after the delete instead of reasoning
    // about a dead pointer.
    void *volatile stale = arr;
    delete[] arr;
    KErrSetCode(kSentinel);
    EXPECT_EQ(0, KMemFree(stale, "KMemTest", 1, 0));
    EXPECT_EQ(KERR_MEM_ALREADY_FREE, KErrGetCode()) << "delete[] freed it";

    void *nt = operator new(40, std::nothrow);
    EXPECT_EQ(TAG_SIGNATURE, headerOf(nt).tag >> 16);
    operator delete(nt, std::nothrow);

    /* delete of a KMemAlloc block frees it. */
    void *k = KMemAlloc(24, "KMemTest.New", 1, 0);
    stale = k;
    operator delete(k, (size_t)24);
    KErrSetCode(kSentinel);
    EXPECT_EQ(0, KMemFree(stale, "KMemTest", 1, 0));
    EXPECT_EQ(KERR_MEM_ALREADY_FREE, KErrGetCode());

    Aligned64 *a = new Aligned64;
    EXPECT_EQ(0u, (uintptr_t)a % 64);
    memset(a->bytes, 1, sizeof a->bytes);
    delete a;

    /* delete of null does nothing, not even to the last error. */
    KErrSetCode(kSentinel);
    SetLastError(1234);
    delete (int *)NULL;
    EXPECT_EQ(kSentinel, KErrGetCode());
    EXPECT_EQ(1234u, GetLastError());
}

TEST(KMemAllocDeath, ExhaustedMemoryIsFatal)
{
    char text[512];
    // The expected wording is fetched here and quoted, since it comes from the system and may hold
    // characters special to a regex.
    ASSERT_TRUE(KErrGetText(KERR_OUT_OF_MEMORY, text, sizeof text));
    /* The box shows the system's text for code 8 and the allocation's tag. */
    std::string intro = "UI shown: kettle_tests\\|.*critical error:\n\n" + regexQuote(text) +
                        "\nProgram:\t.*\n";
    // EXPECT_EXIT runs the block in a child process and checks its exit code and error output. The
    // answer for the message box is scripted inside the block, so it is set in the process that
    // shows the box.
    EXPECT_EXIT({
        uiScriptAnswers({IDOK});
        KMemAlloc(0x80000000u, "KMemOom", 77, 0);
    }, testing::ExitedWithCode(1), intro + "File:\tKMemOom\nLine:\t77\n");
    /* A large block whose region cannot be had. */
    EXPECT_EXIT({
        uiScriptAnswers({IDOK});
        KMemAlloc(0x7FFF0000u, "KMemOom", 78, 0);
    }, testing::ExitedWithCode(1), intro + "File:\tKMemOom\nLine:\t78\n\n\n\nPress OK to terminate the application\\.");
    /* Without a tag the report names the allocation step. */
    EXPECT_EXIT({
        uiScriptAnswers({IDOK});
        KMemAlloc(0x80000000u, NULL, 0, 0);
    }, testing::ExitedWithCode(1), intro + "Function:\tKMemHeapAlloc\\(\\)\n");
    EXPECT_EXIT({
        uiScriptAnswers({IDOK});
        void *p = KMemAlloc(10, "KMemOom", 79, 0);
        KMemReAlloc(p, 0x90000000u, "KMemOom", 79, 0);
    }, testing::ExitedWithCode(1), intro + "File:\tKMemOom\nLine:\t79\n");
}

/* Two threads on shared and private sites, every block checked against a
 * shadow record of its size and fill pattern. */
struct Shadow {
    void *p;
    size_t size;
    unsigned seed;
    int site;
};

// One record per thread, written by that thread alone and read by the test after both have ended,
// so it needs no lock.
struct StressArgs {
    unsigned seed;
    int thread;
    int failures;
    char firstFailure[200];
};

static const char *const kStressTags[] = {
    "Stress.A", "Stress.B", "Stress.C", "Stress.D", "Stress.E", "Stress.F",
};

// A linear congruential generator modulo 2^32. The lowest bit of its state merely alternates,
// because multiplier and increment are odd, so the low 8 bits are dropped and 24 returned.
static uint32_t nextRandom(uint32_t *state)
{
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

static void stressFail(StressArgs *a, const char *what, int op)
{
    if (a->failures++ == 0)
        snprintf(a->firstFailure, sizeof a->firstFailure, "thread %d op %d: %s", a->thread, op, what);
}

// Repeats a fixed sequence of operations for a given seed; only the interleaving with the other
// thread varies. Each operation picks a slot, checks it, then allocates, frees or reallocates.
static DWORD WINAPI stressThread(void *param)
{
    StressArgs *a = (StressArgs *)param;
    const int kSlots = 200, kOps = 15000;
    Shadow slots[kSlots];
    memset(slots, 0, sizeof slots);
    uint32_t rnd = a->seed;
    for (int op = 0; op < kOps; op++) {
        Shadow &s = slots[nextRandom(&rnd) % kSlots];
        uint32_t r = nextRandom(&rnd);
        // About one size in a hundred ranges up to 300000 and so can reach large blocks; the
        // others are 0 to 599.
        size_t size = (r % 100 == 0) ? nextRandom(&rnd) % 300001 : nextRandom(&rnd) % 600;
        /* Sites 0-3 are shared by both threads, 4-5 per thread via the line. */
        int site = (int)(nextRandom(&rnd) % 6);
        const char *tag = kStressTags[site];
        int line = site >= 4 ? a->thread : 0;
        // Only this thread writes to its blocks, so a changed byte means that a block overlaps
        // another or the allocator wrote into it.
        if (s.p && !hasPattern(s.p, s.size, s.seed))
            stressFail(a, "contents changed", op);
        if (!s.p) {
            s.p = KMemAlloc(size, tag, line, 0);
            s.size = size;
        } else if (r & 1) {
            // The site is drawn anew for each operation, so blocks are often freed and reallocated
            // under tags other than the one they were allocated with.
            if (KMemFree(s.p, tag, line, 0) != 1)
                stressFail(a, "free failed", op);
            s.p = NULL;
            // Skips the refill below, which would write through the NULL just stored.
            continue;
        } else {
            void *q = KMemReAlloc(s.p, size, tag, line, 0);
            // Must precede the update of s.size, as the old size limits what was kept. Growing
            // from 100 to 500 checks 100 bytes.
            if (!hasPattern(q, s.size < size ? s.size : size, s.seed))
                stressFail(a, "reallocation lost contents", op);
            s.p = q;
            s.size = size;
        }
        if ((uintptr_t)s.p % 4)
            stressFail(a, "misaligned", op);
        s.seed = nextRandom(&rnd);
        fillPattern(s.p, s.size, s.seed);
    }
    for (Shadow &s : slots) {
        if (s.p) {
            if (!hasPattern(s.p, s.size, s.seed))
                stressFail(a, "contents changed at the end", kOps);
            if (KMemFree(s.p, "Stress", 0, 0) != 1)
                stressFail(a, "final free failed", kOps);
        }
    }
    return 0;
}

TEST(KMemStress, TwoThreadsAgainstAShadowModel)
{
    StressArgs args[2] = {{12345u, 0, 0, ""}, {987654u, 1, 0, ""}};
    HANDLE threads[2];
    for (int i = 0; i < 2; i++)
        threads[i] = CreateThread(NULL, 0, stressThread, &args[i], 0, NULL);
    // args lives on this stack and is written by the threads, so both must have ended before it is
    // read or goes out of scope.
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    for (int i = 0; i < 2; i++) {
        CloseHandle(threads[i]);
        EXPECT_EQ(0, args[i].failures) << args[i].firstFailure;
    }
}
