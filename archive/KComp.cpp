/*
 * Runs a buffer through a chain of packing methods, or back through it, with the target and one
 * scratch buffer taking turns as output. Both directions share the order table and stepOutput,
 * which picks each output from where the current data lies and how many steps remain. Packing
 * tries each requested method on the result of the last one kept and clears the mask bit of a
 * method that gains nothing. Unpacking reads the mask from the first byte and stops at the first
 * method that fails.
 */
#include "kettle/KPortable.h"

#include "archive/KComp.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "archive/KAdpcm.h"
#include "archive/KHuff.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "platform/pkware/pkware.h"

static const char kModule[] = "KComp";

/* Packing order; unpacking walks it backwards. */
static const uint32_t kMethodOrder[] = {PACK_ADPCM1, PACK_ADPCM2, PACK_HUFF, PACK_IMPLODE};
#define METHOD_COUNT  (sizeof kMethodOrder / sizeof kMethodOrder[0])

/* Dictionary sizes of implode by input length. */
#define IMPLODE_SMALL_INPUT   1536u
#define IMPLODE_MEDIUM_INPUT  3072u
#define IMPLODE_DICT_SMALL    1024u
#define IMPLODE_DICT_MEDIUM   2048u
#define IMPLODE_DICT_LARGE    4096u

// The shift sets how many magnitudes KAdpcmEncode may choose from, 1 << shift: 32 for the fine
// one, 8 for the coarse one.
#define ADPCM_SHIFT_FINE     5
#define ADPCM_SHIFT_DEFAULT  4
#define ADPCM_SHIFT_COARSE   3

/* Where a step's current data lies. */
enum DataPlace { IN_SOURCE, IN_TARGET, IN_SCRATCH };

// Both callers refuse bits outside PACK_METHODS first, so this is the number of steps that can
// run, which stepOutput needs for its parity.
static int methodCount(uint32_t mask)
{
    int n = 0;
    for (size_t i = 0; i < METHOD_COUNT; i++)
        n += (mask & kMethodOrder[i]) != 0;
    return n;
}

static int overlaps(const void *a, uint32_t aSize, const void *b, uint32_t bSize)
{
    uintptr_t pa = (uintptr_t)a, pb = (uintptr_t)b;
    // The ranges are half-open, so buffers that only touch do not overlap: 16 bytes at 100 and a
    // buffer at 116 fail the second or first test, as 116 < 116 is false.
    return pa < pb + bSize && pb < pa + aSize;
}

static int adpcmShift(int level)
{
    if (level == 1)
        return ADPCM_SHIFT_FINE;
    if (level >= 3)
        return ADPCM_SHIFT_COARSE;
    return ADPCM_SHIFT_DEFAULT;
}

/* Output of the next step: the buffer that does not hold the current data,
   chosen so that when every remaining step applies, the last one writes to
   target. Source data that overlaps the destination goes to scratch first,
   so that no step writes over its own input. */
static uint8_t *stepOutput(DataPlace place, int remaining, int sourceOverlaps, uint8_t *target,
                           uint8_t *scratch)
{
    if (place == IN_TARGET)
        return scratch;
    if (place == IN_SCRATCH)
        return target;
    // The count includes this step. With 2 left the data goes source, scratch, target; with 3 it
    // goes target, scratch, target.
    return sourceOverlaps || remaining % 2 == 0 ? scratch : target;
}

/* One packing method into out (room bytes); returns the output length, 0
   when it failed or did not fit. */
static uint32_t packWith(uint32_t method, uint8_t *out, uint32_t room, const uint8_t *in,
                         uint32_t size, int type, int level)
{
    switch (method) {
    case PACK_ADPCM1:
        return KAdpcmEncode(out, room, in, size, 1, adpcmShift(level));
    case PACK_ADPCM2:
        return KAdpcmEncode(out, room, in, size, 2, adpcmShift(level));
    case PACK_HUFF:
        return KHuffEncode(out, room, in, size, KHuffBestType(in, size));
    case PACK_IMPLODE: {
        unsigned int mode = type == KCOMP_TYPE_ASCII ? CMP_ASCII : CMP_BINARY;
        // A size equal to a limit takes the larger dictionary: 1535 bytes give 1024, 1536 give
        // 2048 and 3072 give 4096.
        unsigned int dict = size < IMPLODE_SMALL_INPUT    ? IMPLODE_DICT_SMALL
                            : size < IMPLODE_MEDIUM_INPUT ? IMPLODE_DICT_MEDIUM
                                                          : IMPLODE_DICT_LARGE;
        char *work = (char *)KMemAlloc(CMP_BUFFER_SIZE, kModule, __LINE__, 0);
        unsigned int packed;
        int overflow;
        unsigned int result = implodeBuffer(in, size, out, room, work, mode, dict, &packed, &overflow);
        KMemFree(work, kModule, __LINE__, 0);
        return result == CMP_NO_ERROR && !overflow ? packed : 0;
    }
    }
    return 0;
}

/* One unpacking method into out (room bytes); returns 1 with *written, 0
   for damaged data. */
static int unpackWith(uint32_t method, uint8_t *out, uint32_t room, const uint8_t *in,
                      uint32_t size, uint32_t *written)
{
    switch (method) {
    case PACK_ADPCM1:
        return KAdpcmDecode(out, room, in, size, 1, written);
    case PACK_ADPCM2:
        return KAdpcmDecode(out, room, in, size, 2, written);
    case PACK_HUFF:
        return KHuffDecode(out, room, in, size, written);
    case PACK_IMPLODE: {
        char *work = (char *)KMemAlloc(EXP_BUFFER_SIZE, kModule, __LINE__, 0);
        unsigned int unpacked;
        unsigned int result = explodeBuffer(in, size, out, room, work, &unpacked, NULL);
        KMemFree(work, kModule, __LINE__, 0);
        *written = unpacked;
        return result == CMP_NO_ERROR;
    }
    }
    *written = 0;
    return 0;
}

int KCompPack(void *dst, uint32_t *dstSize, const void *src, uint32_t srcSize, uint32_t methods,
              int type, int level)
{
    if (!dst || !dstSize || !src || *dstSize < srcSize) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (methods & ~PACK_METHODS)
        return 0;
    uint8_t *out = (uint8_t *)dst;
    int remaining = methodCount(methods);
    int sourceOverlaps = overlaps(dst, srcSize, src, srcSize);
    uint8_t *scratch = NULL;
    // A single step on separate buffers writes straight to the target and needs no scratch. With
    // no input every step is skipped, so a null scratch is never written.
    if (srcSize && (remaining > 1 || (remaining && sourceOverlaps)))
        scratch = (uint8_t *)KMemAlloc(srcSize, kModule, __LINE__, 0);

    uint32_t mask = methods;
    const uint8_t *cur = (const uint8_t *)src;
    uint32_t curSize = srcSize;
    DataPlace place = IN_SOURCE;
    for (size_t i = 0; i < METHOD_COUNT; i++) {
        uint32_t method = kMethodOrder[i];
        if (!(methods & method))
            continue;
        // The count drops even if the method is then left out, so the last kept result may end in
        // scratch and need the copy below.
        uint8_t *next = stepOutput(place, remaining--, sourceOverlaps, out + 1, scratch);
        /* The result plus the mask byte must be shorter than the data. */
        uint32_t n = curSize > 1 ? packWith(method, next, curSize - 1, cur, curSize, type, level) : 0;
        // With 100 bytes in hand, 98 are kept and 99 refused. This keeps packed data shorter than
        // srcSize, so KCompUnpack cannot take it for stored input.
        if (!n || n + 1 >= curSize) {
            mask &= ~method;
            continue;
        }
        cur = next;
        curSize = n;
        place = next == scratch ? IN_SCRATCH : IN_TARGET;
    }

    if (!mask) {
        // No step was kept, so the source is still whole: if it overlaps dst, every attempt went
        // to scratch. Otherwise this overwrites what failed attempts left in dst.
        memmove(out, src, srcSize);
        *dstSize = srcSize;
    } else {
        if (place != IN_TARGET)
            memcpy(out + 1, cur, curSize);
        // All four methods together give 0xC9, so the mask fits one byte.
        out[0] = (uint8_t)mask;
        *dstSize = curSize + 1;
    }
    if (scratch)
        KMemFree(scratch, kModule, __LINE__, 0);
    return 1;
}

int KCompUnpack(void *dst, uint32_t *dstSize, const void *src, uint32_t srcSize)
{
    if (!dst || !dstSize || !src || !srcSize || *dstSize < srcSize) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    uint32_t expected = *dstSize;
    // Length decides before the first byte is looked at, so stored data that happens to begin with
    // a valid mask is still copied unchanged.
    if (srcSize == expected) {
        memmove(dst, src, srcSize);
        return 1;
    }
    const uint8_t *in = (const uint8_t *)src;
    uint32_t mask = in[0];
    if (mask & ~PACK_METHODS)
        return 0;
    uint8_t *out = (uint8_t *)dst;
    int remaining = methodCount(mask);
    // Steps may write up to the expected length, so that range is tested, not just srcSize.
    int sourceOverlaps = overlaps(dst, expected, src, srcSize);
    uint8_t *scratch = NULL;
    if (remaining > 1 || (remaining && sourceOverlaps))
        scratch = (uint8_t *)KMemAlloc(expected, kModule, __LINE__, 0);

    const uint8_t *cur = in + 1;
    uint32_t curSize = srcSize - 1;
    DataPlace place = IN_SOURCE;
    int ok = 1;
    // The index is tested before it is decremented, so the body sees 3 down to 0 and never a
    // wrapped value.
    for (size_t i = METHOD_COUNT; i-- > 0 && ok;) {
        uint32_t method = kMethodOrder[i];
        if (!(mask & method))
            continue;
        uint8_t *next = stepOutput(place, remaining--, sourceOverlaps, out, scratch);
        uint32_t n;
        // The full length is room enough for intermediate results too, since packing kept only
        // steps that shrank the data.
        ok = unpackWith(method, next, expected, cur, curSize, &n);
        cur = next;
        curSize = n;
        place = next == scratch ? IN_SCRATCH : IN_TARGET;
    }

    if (ok) {
        // Besides a result left in scratch, this covers a mask of 0, where the bytes after it are
        // copied from a source that may overlap.
        if (place != IN_TARGET)
            memmove(out, cur, curSize);
        *dstSize = curSize;
    }
    if (scratch)
        KMemFree(scratch, kModule, __LINE__, 0);
    // On failure *dstSize keeps the caller's value, though dst may already hold partial output.
    if (!ok)
        KErrSetCode(KERR_DECOMPRESS_FAILED);
    return ok;
}
