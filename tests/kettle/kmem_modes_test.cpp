/* The allocator's "Debug Memory" and "Protect Memory" modes. A process reads
 * them once, at its first allocation, so each mode runs in a child process
 * of this program: the parent sets the registry value and runs the
 * DISABLED_ suite of that mode, which skips itself when the mode is off. */
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "kettle/KMem.h"
#include "kettle/KErr.h"
#include "KettleTest.h"
#include "support/UiDriver.h"

static const uint32_t kSentinel = 0x5EED0002u;

static uint32_t pageSize()
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwPageSize;
}

// An exit code of 0 is not enough, because gtest also returns 0 when every test was skipped or the
// filter matched none. The two last checks rule out these cases, so a mode that did not reach the
// child cannot pass unnoticed.
static void expectChildPassed(const ChildOutput &r)
{
    EXPECT_EQ(0u, r.exitCode) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("[  PASSED  ]")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("[  SKIPPED ]")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("[  PASSED  ] 0 tests")) << r.output;
}

TEST(KMemModes, DebugMemory)
{
    // Must be set before the child starts and outlive it; the destructor removes the value even
    // when an expectation fails.
    ScopedDword mode(HKEY_CURRENT_USER, INTERNAL_KEY, "Debug Memory", 1);
    expectChildPassed(runChildSuite("DebugMemory"));
}

TEST(KMemModes, ProtectMemory)
{
    ScopedDword mode(HKEY_CURRENT_USER, INTERNAL_KEY, "Protect Memory", 1);
    expectChildPassed(runChildSuite("ProtectMemory"));
}

TEST(KMemModes, ProtectMemoryOverrunFaultsAtOnce)
{
    ScopedDword mode(HKEY_CURRENT_USER, INTERNAL_KEY, "Protect Memory", 1);
    // With gtest's own exception catching on, the fault would be turned into an ordinary test
    // failure and never reach the filter that prints the offset and sets the exit code.
    ChildOutput r = runChildSuite("ProtectOverrun", "--gtest_catch_exceptions=0");
    EXPECT_EQ((DWORD)EXCEPTION_ACCESS_VIOLATION, r.exitCode) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("write fault at data + 100")) << r.output;
}

class DISABLED_DebugMemory : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so starting the disabled suites by
        // hand without the mode does no harm.
        if (!modeIsOn("Debug Memory"))
            GTEST_SKIP() << "run by KMemModes.DebugMemory";
    }
};

TEST_F(DISABLED_DebugMemory, GuardWordFollowsTheData)
{
    for (size_t size : {0, 1, 2, 5, 6, 7, 8, 100, 1001, (int)LARGEST_SMALL}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        uint8_t *p = (uint8_t *)KMemAlloc(size, "DebugTest.Guard", 1, 0);
        BlockHeader h = headerOf(p);
        EXPECT_EQ(FLAG_GUARD, h.flags & (FLAG_GUARD | FLAG_LARGE));
        EXPECT_EQ(0, h.size % 8);
        // A block is header, data, 2 guard bytes and fill, rounded up to a multiple of 8. Size 5
        // needs 15 bytes and gets fill 1, total 16; size 6 needs exactly 16; size 7 needs 17 and
        // gets fill 7, total 24.
        EXPECT_EQ(size + 8 + 2 + h.fill, h.size);
        EXPECT_LT(h.fill, 8);
        uint16_t g;
        // Copied bytewise because the guard directly follows the data and may lie at an odd
        // address.
        memcpy(&g, p + size, 2);
        EXPECT_EQ(GUARD_WORD, g);
        memset(p, 0xFF, size);
        KErrSetCode(kSentinel);
        EXPECT_EQ(1, KMemFree(p, "DebugTest", 1, 0));
        EXPECT_EQ(kSentinel, KErrGetCode()) << "an intact guard is no error";
    }
}

TEST_F(DISABLED_DebugMemory, DamagedGuardIsReportedAndTheBlockStillFreed)
{
    for (size_t offset : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "byte " << offset << " past the data");
        uint8_t *p = (uint8_t *)KMemAlloc(21, "DebugTest.Damage", 1, 0);
        void *next = KMemAlloc(8, "DebugTest.Damage", 1, 0);
        // Flipping a bit is sure to change the byte whatever it held. The loop damages each of the
        // two guard bytes in turn, so a check of only one of them would be caught.
        p[21 + offset] ^= 0x40;
        KErrSetCode(kSentinel);
        EXPECT_EQ(1, KMemFree(p, "DebugTest", 1, 0));
        EXPECT_EQ(KERR_MEM_GUARD_DAMAGED, KErrGetCode());
        EXPECT_EQ(0, KMemFree(p, "DebugTest", 1, 0));
        EXPECT_EQ(KERR_MEM_ALREADY_FREE, KErrGetCode());
        EXPECT_EQ(1, KMemFree(next, "DebugTest", 1, 0));
    }
}

TEST_F(DISABLED_DebugMemory, ReallocationChecksAndRewritesTheGuard)
{
    const char *tag = "DebugTest.Realloc";
    static const struct { const char *name; size_t from, to; bool neighbour; } cases[] = {
        {"shrink", 100, 30, true}, {"grow in place", 30, 100, false}, {"move", 30, 500, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t *p = (uint8_t *)KMemAlloc(c.from, tag, 1, 0);
        // The small block allocated next takes the space behind p, so the "move" case cannot
        // simply extend; "grow in place" leaves that space open.
        void *n = c.neighbour ? KMemAlloc(8, tag, 1, 0) : NULL;
        memset(p, 0x3C, c.from);
        // The guard's first byte in memory is 0xB1, the low byte of 0x12B1, so writing 0 does
        // change it.
        p[c.from] = 0;   /* damage the guard */
        KErrSetCode(kSentinel);
        uint8_t *q = (uint8_t *)KMemReAlloc(p, c.to, tag, 1, 0);
        EXPECT_EQ(KERR_MEM_GUARD_DAMAGED, KErrGetCode());
        size_t kept = c.from < c.to ? c.from : c.to;
        for (size_t i = 0; i < kept; i++)
            ASSERT_EQ(0x3C, q[i]);
        uint16_t g;
        memcpy(&g, q + c.to, 2);
        EXPECT_EQ(GUARD_WORD, g);
        // The damage was already reported by the reallocation. A silent free now shows that a
        // fresh guard was written at the end of the new size.
        KErrSetCode(kSentinel);
        EXPECT_EQ(1, KMemFree(q, tag, 1, 0));
        EXPECT_EQ(kSentinel, KErrGetCode());
        if (n)
            KMemFree(n, tag, 1, 0);
    }
}

TEST_F(DISABLED_DebugMemory, LargeBlocksEndWithinFourBytesOfAPageEnd)
{
    uint32_t page = pageSize();
    // The first size, 65160, is one more than a small block can hold.
    for (size_t size : {(size_t)LARGEST_SMALL + 1, (size_t)70001, (size_t)100002, (size_t)131072}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        uint8_t *p = (uint8_t *)KMemAlloc(size, "DebugTest.Large", 1, 0);
        EXPECT_EQ(0u, (uintptr_t)p % 4);
        EXPECT_EQ(FLAG_LARGE | FLAG_REGION, headerOf(p).flags);
        uintptr_t end = (uintptr_t)p + size;
        // Rounds up to a page boundary, which works because the page size is a power of two. Since
        // p is a multiple of 4, a size of 70001 leaves a remainder of 1 and so must end 3 bytes
        // before the boundary.
        uintptr_t pageEnd = (end + page - 1) & ~(uintptr_t)(page - 1);
        EXPECT_LT(pageEnd - end, 4u);
        memset(p, 0x11, size);
        EXPECT_EQ(1, KMemFree(p, "DebugTest", 1, 0));
    }
}

TEST_F(DISABLED_DebugMemory, LeakReportShowsTheHandle)
{
    std::string name300(300, 'h');
    // An empty detail is treated like a null one: the brackets are left out.
    static const struct { const char *name; const char *detail; const char *line; } cases[] = {
        {"archive", "setup.qar", "Handle:\tarchive (setup.qar)\n"},
        {"file", "", "Handle:\tfile\n"},
        {"file", NULL, "Handle:\tfile\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        uiScriptAnswers({IDNO});
        EXPECT_EQ(1, KErrReportLeak(c.name, c.detail));
        ASSERT_EQ(1u, uiShown().size());
        std::string text = uiShown()[0].text(0xFFFF);
        EXPECT_NE(std::string::npos, text.find("ERROR #127 (0x8510007f)")) << text;
        EXPECT_NE(std::string::npos, text.find(c.line)) << text;
    }
    /* The report text is at most 255 characters. */
    uiScriptAnswers({IDNO});
    // The 300 characters of the name use up the whole limit, so the line ends after 255 of them
    // and the detail does not appear.
    EXPECT_EQ(1, KErrReportLeak(name300.c_str(), "detail"));
    ASSERT_EQ(1u, uiShown().size());
    std::string text = uiShown()[0].text(0xFFFF);
    EXPECT_NE(std::string::npos, text.find("Handle:\t" + std::string(255, 'h') + "\n")) << text;
    uiScriptStop();
}

class DISABLED_ProtectMemory : public testing::Test {
protected:
    void SetUp() override
    {
        if (!modeIsOn("Protect Memory"))
            GTEST_SKIP() << "run by KMemModes.ProtectMemory";
    }
};

TEST_F(DISABLED_ProtectMemory, EveryBlockEndsAtAPageEndBeforeAnInaccessiblePage)
{
    uint32_t page = pageSize();
    for (size_t size : {0, 1, 3, 4, 100, 4096, 4097, 65160}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        uint8_t *p = (uint8_t *)KMemAlloc(size, "ProtectTest", 1, KMEM_ZEROFILL);
        EXPECT_EQ(FLAG_LARGE | FLAG_REGION, headerOf(p).flags);
        // Here the end is exact, with no rounding of the start: a block of 3 bytes begins 3 bytes
        // before the page end, so p need not be aligned.
        EXPECT_EQ(0u, ((uintptr_t)p + size) % page);
        MEMORY_BASIC_INFORMATION mbi;
        VirtualQuery(p + size, &mbi, sizeof mbi);
        // Reserved but not committed: the address range is taken, yet any access to it faults.
        EXPECT_EQ((DWORD)MEM_RESERVE, mbi.State);
        // Kept because mbi is reused after the free, when a query at this address must show that
        // the whole region was given back.
        void *base = mbi.AllocationBase;
        for (size_t i = 0; i < size; i++)
            ASSERT_EQ(0, p[i]);
        memset(p, 0x22, size);
        EXPECT_EQ(1, KMemFree(p, "ProtectTest", 1, 0));
        VirtualQuery(base, &mbi, sizeof mbi);
        EXPECT_EQ((DWORD)MEM_FREE, mbi.State);
    }
}

TEST_F(DISABLED_ProtectMemory, ReallocationMovesAndKeepsTheContents)
{
    uint8_t *p = (uint8_t *)KMemAlloc(10, "ProtectTest", 1, 0);
    memcpy(p, "0123456789", 10);
    for (size_t size : {20, 5000, 70000, 3}) {
        SCOPED_TRACE(testing::Message() << "size " << size);
        uint8_t *q = (uint8_t *)KMemReAlloc(p, size, "ProtectTest", 1, 0);
        ASSERT_TRUE(q != NULL);
        // The last size is 3, so only the first three characters survive all the steps.
        EXPECT_EQ(0, memcmp(q, "012", 3));
        EXPECT_EQ(0u, ((uintptr_t)q + size) % pageSize());
        // The block already touches the page end, so even one more byte cannot be had in place.
        // The refusal leaves q valid, and the next round goes on with it.
        EXPECT_EQ(NULL, KMemReAlloc(q, size + 1, "ProtectTest", 1, KMEM_INPLACE));
        p = q;
    }
    EXPECT_EQ(1, KMemFree(p, "ProtectTest", 1, 0));
}

// The pointer itself is volatile, so it is reloaded at each use and the compiler cannot tie the
// write at index 100 to the allocation's size.
static uint8_t *volatile g_overrunBlock;

// For an access violation the first parameter is 0 for a read and the second is the address, so
// the printed offset is counted from the block's start. Ending the process with the exception code
// gives the parent the exit code it compares.
static LONG WINAPI reportFault(EXCEPTION_POINTERS *ep)
{
    const EXCEPTION_RECORD *er = ep->ExceptionRecord;
    if (er->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && er->NumberParameters >= 2) {
        fprintf(stderr, "%s fault at data + %ld\n", er->ExceptionInformation[0] ? "write" : "read",
                (long)((uint8_t *)er->ExceptionInformation[1] - g_overrunBlock));
        fflush(stderr);
    }
    TerminateProcess(GetCurrentProcess(), er->ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

// A suite of its own because the fault ends the process and would take other tests with it; the
// filter for ProtectMemory does not match it. The mode check is inherited.
class DISABLED_ProtectOverrun : public DISABLED_ProtectMemory {};

TEST_F(DISABLED_ProtectOverrun, WriteOneBytePastTheEnd)
{
    SetUnhandledExceptionFilter(reportFault);
    g_overrunBlock = (uint8_t *)KMemAlloc(100, "ProtectTest", 1, 0);
    // Writing all 100 bytes first shows that the block is usable up to its end, so the fault can
    // only come from index 100.
    memset(g_overrunBlock, 0, 100);
    g_overrunBlock[100] = 1;
    ADD_FAILURE() << "the write past the end did not fault";
}
