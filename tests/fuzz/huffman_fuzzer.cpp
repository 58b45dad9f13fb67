/* The Huffman coder on arbitrary bytes. Decoding: the first two bytes
 * choose the output room (0 to 8191 bytes), the rest is the stream, each in
 * a heap block of exactly its size; the decoder must stay inside both and
 * report no more than the room. Encoding: the same bytes as data (up to
 * 1 KiB), with the type chosen by the first byte (and, for up to 256
 * bytes, the shortest type), must come back unchanged. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "archive/KHuff.h"

static const size_t kRoundTripMax = 1024;
static const size_t kBestTypeMax = 256;

static void roundTrip(const std::vector<uint8_t> &plain, int type)
{
    uint32_t size = (uint32_t)plain.size();
    uint32_t need = KHuffEncode(NULL, 0xFFFFFFFFu, plain.data(), size, type);
    if (!need)
        abort();
    std::vector<uint8_t> stream(need);
    if (KHuffEncode(stream.data(), need, plain.data(), size, type) != need || stream[0] != type)
        abort();
    if (need > 1 && KHuffEncode(stream.data(), need - 1, plain.data(), size, type) != 0)
        abort();
    std::vector<uint8_t> back(size);
    uint32_t written;
    if (!KHuffDecode(back.data(), size, stream.data(), need, &written) || written != size || back != plain)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    uint32_t room = (uint32_t)(data[0] | (data[1] << 8)) & 0x1FFFu;
    std::vector<uint8_t> stream(data + 2, data + size);
    std::vector<uint8_t> out(room);
    uint32_t written = 0xFFFFFFFFu;
    KHuffDecode(out.data(), room, stream.data(), (uint32_t)stream.size(), &written);
    if (written > room)
        abort();

    /* The encoder is checked on shorter data: it costs an order more than
       the decoder, and its paths do not depend on the length. */
    std::vector<uint8_t> plain(data, data + (size < kRoundTripMax ? size : kRoundTripMax));
    roundTrip(plain, data[0] % KHUFF_TYPES);
    if (plain.size() <= kBestTypeMax)
        roundTrip(plain, KHuffBestType(plain.data(), (uint32_t)plain.size()));
    return 0;
}
