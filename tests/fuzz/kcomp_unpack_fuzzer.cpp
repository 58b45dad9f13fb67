/* KCompUnpack on arbitrary packed sectors. The first two bytes choose the
 * expected length (from the packed size up to 8191 bytes more) and whether
 * the sector is unpacked in place; the rest is the packed sector, in a heap
 * block of exactly its size, and the destination is exactly the expected
 * length (ASan sees any overrun). Checked: a failure is one of the
 * documented ones; a success reports no more than the expected length;
 * and when every method of the mask is lossless, packing the result with
 * those methods and unpacking it gives it back unchanged. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "archive/KComp.h"
#include "kettle/KErr.h"

static const uint32_t kSentinel = 0x5EEDu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    uint32_t extra = (uint32_t)(data[0] | (data[1] << 8));
    bool inPlace = extra & 0x8000u;
    extra &= 0x1FFFu;
    std::vector<uint8_t> src(data + 2, data + size);
    uint32_t srcSize = (uint32_t)src.size();
    uint32_t expected = srcSize + extra;

    std::vector<uint8_t> dst(expected);
    const uint8_t *from = src.data();
    if (inPlace) {
        memcpy(dst.data(), src.data(), srcSize);
        from = dst.data();
    }
    uint32_t got = expected;
    KErrSetCode(kSentinel);
    int ok = KCompUnpack(dst.data(), &got, from, srcSize);
    if (!ok) {
        uint32_t code = KErrGetCode();
        bool badMask = (src[0] & ~PACK_METHODS) && srcSize != expected;
        if (!(badMask && code == kSentinel) && code != KERR_DECOMPRESS_FAILED)
            abort();
        return 0;
    }
    if (got > expected)
        abort();
    uint32_t mask = srcSize == expected ? 0 : src[0];
    if (!mask || (mask & (PACK_ADPCM1 | PACK_ADPCM2)) || !got)
        return 0;

    std::vector<uint8_t> plain(dst.begin(), dst.begin() + got);
    std::vector<uint8_t> packed(got);
    uint32_t packedSize = got;
    if (!KCompPack(packed.data(), &packedSize, plain.data(), got, mask, 0, 0) || packedSize > got)
        abort();
    packed.resize(packedSize);
    std::vector<uint8_t> back(got);
    uint32_t backSize = got;
    if (!KCompUnpack(back.data(), &backSize, packed.data(), packedSize) || back != plain)
        abort();
    return 0;
}
