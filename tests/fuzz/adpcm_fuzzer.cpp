/* The ADPCM codec on arbitrary bytes. Decoding: the first byte chooses the
 * channels, the next two the output room (0 to 8191 bytes); the rest is the
 * stream, each in a heap block of exactly its size; the decoder must stay
 * inside both and write whole samples only. Encoding: the rest as samples,
 * with the shift from the first byte and an output room of exactly the
 * stream's size and of one byte less, must fit or fail without overrun,
 * and decode to exactly the input's length. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "archive/KAdpcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    int channels = 1 + (data[0] & 1);
    int shift = KADPCM_MIN_SHIFT + (data[0] >> 1) % (KADPCM_MAX_SHIFT - KADPCM_MIN_SHIFT + 1);
    uint32_t room = (uint32_t)(data[1] | (data[2] << 8)) & 0x1FFFu;
    std::vector<uint8_t> in(data + 3, data + size);
    uint32_t inSize = (uint32_t)in.size();

    std::vector<uint8_t> out(room);
    uint32_t written = 0xFFFFFFFFu;
    int ok = KAdpcmDecode(out.data(), room, in.data(), inSize, channels, &written);
    if (written > room || (written & 1) || (!ok && written) || ok != (inSize >= 2u + 2u * channels))
        abort();

    uint32_t pcmSize = inSize & ~1u;
    if (pcmSize < 2u * channels)
        return 0;
    /* Each sample gives one byte, with at most 11 index jumps before it. */
    uint32_t bound = 2 + pcmSize * 6;
    std::vector<uint8_t> probe(bound);
    uint32_t n = KAdpcmEncode(probe.data(), bound, in.data(), pcmSize, channels, shift);
    if (!n)
        abort();
    std::vector<uint8_t> exact(n), tight(n - 1);
    if (KAdpcmEncode(exact.data(), n, in.data(), pcmSize, channels, shift) != n ||
        KAdpcmEncode(tight.data(), n - 1, in.data(), pcmSize, channels, shift) != 0)
        abort();
    std::vector<uint8_t> pcm(pcmSize);
    if (!KAdpcmDecode(pcm.data(), pcmSize, exact.data(), n, channels, &written) || written != pcmSize)
        abort();
    return 0;
}
