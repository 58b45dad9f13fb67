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

void KErrSetMainWindow(void *) {}
void *KErrGetMainWindow(void) { return NULL; }

void *KMemAlloc(size_t size, const char *tag, int kind, unsigned flags)
{
    if (size >= 0x80000000u)
        KErrAbort(KERR_OUT_OF_MEMORY, tag, kind);
    void *p = (flags & KMEM_ZEROFILL) ? calloc(1, size ? size : 1) : malloc(size ? size : 1);
    if (!p)
        KErrAbort(KERR_OUT_OF_MEMORY, tag, kind);
    return p;
}

int KMemFree(void *p, const char *, int, unsigned)
{
    if (!p) {
        KErrSetCode(KERR_MEM_NULL_POINTER);
        return 0;
    }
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
    return q;
}
