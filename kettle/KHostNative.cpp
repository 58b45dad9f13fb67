/* The support library's memory and error calls in the native build.
 *
 * The native build exists to run the portable modules under AddressSanitizer,
 * libFuzzer and benchmarks on Linux. There KMem hands out C runtime blocks,
 * so the sanitizer sees every allocation with its exact size; KErr keeps the
 * same last-error convention and reports fatal errors on standard error. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KOs.h"
#include "kettle/KHostNative.h"

#include <atomic>
#include <mutex>
#include <unordered_set>

static uint32_t lastCode;

void KErrSetCode(uint32_t code)
{
    lastCode = code;
    KOsSetLastError(code);
}

uint32_t KErrGetCode(void)
{
    return lastCode;
}

int KErrGetText(uint32_t code, char *buf, uint32_t size)
{
    if (!buf || !size) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    snprintf(buf, size, "error %u (0x%08x)", code & 0xFFFF, code);
    return 1;
}

int KErrFatalBox(uint32_t code, const char *location, int kind, const char *extra,
                 int continueAllowed, uint32_t exitCode)
{
    fprintf(stderr, "fatal error 0x%08x at %s (%d)%s%s\n", code, location ? location : "?", kind,
            extra ? ": " : "", extra ? extra : "");
    exit((int)exitCode);
}

void KErrAbort(uint32_t code, const char *location, int kind)
{
    KErrFatalBox(code, location, kind, NULL, 0, 1);
    exit(1);
}

int KErrReportLeak(const char *, const char *)
{
    return 0;
}

void KErrSetConsoleMode(int, const char *) {}
void KErrSetMainWindow(void *) {}
void *KErrGetMainWindow(void) { return NULL; }

/* Live-block tracking for the fuzzers (KHostNative.h): the addresses are
 * kept XORed with a constant, so that the list does not keep a block
 * reachable and LeakSanitizer still reports one that is never freed. */
static const uintptr_t kDisguise = (uintptr_t)0xA5A5A5A5A5A5A5A5ull;
static std::atomic<int> tracking;
static std::mutex liveLock;

static std::unordered_set<uintptr_t> &liveBlocks()
{
    static std::unordered_set<uintptr_t> *live = new std::unordered_set<uintptr_t>(4096);
    return *live;
}

static void track(void *added, void *removed)
{
    if (!tracking.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> hold(liveLock);
    if (removed)
        liveBlocks().erase((uintptr_t)removed ^ kDisguise);
    if (added)
        liveBlocks().insert((uintptr_t)added ^ kDisguise);
}

void KMemNativeTrack(int on)
{
    tracking.store(on ? 1 : 0);
}

size_t KMemNativeLiveBlocks(void)
{
    std::lock_guard<std::mutex> hold(liveLock);
    return liveBlocks().size();
}

void KMemNativeFreeLiveBlocks(void)
{
    std::lock_guard<std::mutex> hold(liveLock);
    for (uintptr_t key : liveBlocks())
        free((void *)(key ^ kDisguise));
    liveBlocks().clear();
}

void *KMemAlloc(size_t size, const char *tag, int kind, unsigned flags)
{
    if (size >= 0x80000000u)
        KErrAbort(KERR_OUT_OF_MEMORY, tag, kind);
    void *p = (flags & KMEM_ZEROFILL) ? calloc(1, size ? size : 1) : malloc(size ? size : 1);
    if (!p)
        KErrAbort(KERR_OUT_OF_MEMORY, tag, kind);
    track(p, NULL);
    return p;
}

int KMemFree(void *p, const char *, int, unsigned)
{
    if (!p) {
        KErrSetCode(KERR_MEM_NULL_POINTER);
        return 0;
    }
    /* Freed even when it is not on the list, so that AddressSanitizer
       reports a block freed twice or a pointer that is no block. */
    track(NULL, p);
    free(p);
    return 1;
}

/* The C runtime does not tell a block's old size, so KMEM_ZEROFILL of the
 * grown part and KMEM_INPLACE are not available here; the portable modules
 * use neither on reallocation. */
void *KMemReAlloc(void *p, size_t size, const char *tag, int kind, unsigned flags)
{
    if (flags & KMEM_INPLACE)
        return NULL;
    if (size >= 0x80000000u)
        KErrAbort(KERR_OUT_OF_MEMORY, tag, kind);
    void *q = realloc(p, size ? size : 1);
    if (!q)
        KErrAbort(KERR_OUT_OF_MEMORY, tag, kind);
    track(q, p);
    return q;
}
