/* KMem: the tagged block allocator all of the program's memory comes from.
 *
 * Every call carries a tag (text and location kind, see KErr.h): callers
 * pass their module name and __LINE__; the global operator new and delete
 * pass "new" and "delete" with KERR_LOC_FUNCTION. Blocks of one allocation
 * site share a heap. Exhausted memory is fatal, never a null result.
 *
 * This header includes no Windows header so that portable code can use it. */
#ifndef KETTLE_KMEM_H
#define KETTLE_KMEM_H

#include <stddef.h>

#define KMEM_ZEROFILL  0x08u   /* zero the new bytes */
#define KMEM_INPLACE   0x10u   /* KMemReAlloc: resize in place or fail */

/* At least size bytes, 4-byte aligned (8 inside a heap); never null.
 * In "Protect Memory" mode the data ends exactly at a page end, so a size
 * that is not a multiple of 4 gets a pointer aligned only as far as its
 * size allows. Sizes of 2 GiB or more and exhausted memory are fatal. */
void *KMemAlloc(size_t size, const char *tag, int kind, unsigned flags);

/* 1 on success; 0 with the error code set for a rejected pointer
 * (null, not a block of this allocator, already free). Never faults on
 * such pointers. flags are ignored. */
int KMemFree(void *p, const char *tag, int kind, unsigned flags);

/* A null or rejected pointer behaves as KMemAlloc (a rejected one leaves
 * its error code set). With KMEM_INPLACE returns null and leaves the block
 * untouched when it cannot be resized in place. */
void *KMemReAlloc(void *p, size_t size, const char *tag, int kind, unsigned flags);

#endif
