/* The adaptive Huffman coder: a hand-built stream, damaged and truncated
 * streams, the output room, and round trips of every table type. */
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/KHuff.h"
#include "ArchiveTest.h"

/* "aab" as a type-0 stream. Type 0 starts with no byte in its table, so the
 * tree is a root over 257 (bit 0) and 256 (bit 1); bits are taken from the
 * least significant end.
 *   8 bits 00000000         type 0
 *   'a':   0                257, then 0x61 low bit first: 1 0 0 0 0 1 1 0
 *          'a' splits the head (257) into a new leaf 'a' and a copy of 257;
 *          its two increases lift 'a' to weight 2 beside the node over 256
 *          and 257, so now 'a' = 0, 256 = 10, 257 = 11.
 *   'a':   0                'a' (type 0 increases it: 'a' and the node
 *                           over 256/257 trade places: that node = 0, 'a' = 1,
 *                           256 = 00, 257 = 01)
 *   'b':   01               257, then 0x62: 0 1 0 0 0 1 1 0
 *          'b' splits the head (256); after the increases 'a' = 0,
 *          'b' = 10, 257 = 110, 256 = 111
 *   end:   111              256
 * Bits after the type: 010000110 0 0101000110 111, padded with 0:
 * 0xC2 0x28 0x76. */
static const uint8_t kAab[] = {0x00, 0xC2, 0x28, 0x76};

/* As kAab up to its first byte, then 257 (11) with 'a' (1 0 0 0 0 1 1 0)
 * again: a byte already in the tree. */
static const uint8_t kAaDuplicate[] = {0x00, 0xC2, 0x0E, 0x03};

TEST(KHuffDecode, HandBuiltStream)
{
    GuardedBuffer out(16);
    uint32_t written = 0xDEADu;
    ASSERT_EQ(1, KHuffDecode(out.data(), out.room, kAab, sizeof kAab, &written));
    ASSERT_EQ(3u, written);
    EXPECT_EQ(0, memcmp(out.data(), "aab", 3));
    EXPECT_EQ(POISON_BYTE, out.bytes[3]);
}

TEST(KHuffEncode, WritesTheHandBuiltStream)
{
    uint8_t out[16];
    ASSERT_EQ(sizeof kAab, KHuffEncode(out, sizeof out, (const uint8_t *)"aab", 3, 0));
    EXPECT_EQ(0, memcmp(out, kAab, sizeof kAab));
    EXPECT_EQ(sizeof kAab, KHuffEncode(NULL, 16, (const uint8_t *)"aab", 3, 0)) << "length only";
}

TEST(KHuffDecode, DamagedStreams)
{
    static const struct {
        const char *name;
        std::vector<uint8_t> stream;
        int ok;
        const char *output;
    } cases[] = {
        {"empty", {}, 0, ""},
        {"type 9", {0x09, 0xC2, 0x28, 0x76}, 0, ""},
        {"type 0xFF", {0xFF, 0xC2, 0x28, 0x76}, 0, ""},
        {"type byte only", {0x00}, 0, ""},
        {"ends inside a new byte", {0x00, 0xC2}, 0, ""},
        {"ends inside the codes", {0x00, 0xC2, 0x28}, 0, "aa"},
        {"a new byte already in the tree", {kAaDuplicate, kAaDuplicate + sizeof kAaDuplicate}, 0, "a"},
        {"bytes after the end code are ignored", {0x00, 0xC2, 0x28, 0x76, 0xFF, 0xFF}, 1, "aab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBuffer out(16);
        uint32_t written = 0xDEADu;
        EXPECT_EQ(c.ok, KHuffDecode(out.data(), out.room, c.stream.data(), (uint32_t)c.stream.size(), &written));
        ASSERT_EQ(strlen(c.output), written);
        EXPECT_EQ(0, memcmp(out.data(), c.output, written));
        EXPECT_EQ(POISON_BYTE, out.bytes[written]);
    }
}

TEST(KHuffDecode, StopsAtTheRoom)
{
    std::vector<uint8_t> data = textBytes(3000);
    std::vector<uint8_t> stream(data.size() * 2);
    for (int type = 0; type < KHUFF_TYPES; type++) {
        uint32_t n = KHuffEncode(stream.data(), (uint32_t)stream.size(), data.data(), (uint32_t)data.size(), type);
        ASSERT_NE(0u, n) << "type " << type;
        for (uint32_t room : {0u, 1u, 2u, 1000u, 2999u}) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", room " << room);
            GuardedBuffer out(room);
            uint32_t written = 0xDEADu;
            EXPECT_EQ(1, KHuffDecode(out.data(), room, stream.data(), n, &written));
            ASSERT_EQ(room, written);
            EXPECT_EQ(0, memcmp(out.data(), data.data(), room));
            EXPECT_TRUE(out.guardIntact());
        }
    }
}

/* Every prefix of a stream: the decoder stops at the input's end and only
 * the whole stream succeeds. */
TEST(KHuffDecode, TruncatedStreamsFailCleanly)
{
    std::vector<uint8_t> data = textBytes(500);
    std::vector<uint8_t> stream(data.size() * 2);
    for (int type : {0, 1, 6}) {
        uint32_t n = KHuffEncode(stream.data(), (uint32_t)stream.size(), data.data(), (uint32_t)data.size(), type);
        ASSERT_NE(0u, n);
        for (uint32_t size = 0; size < n; size++) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << size << " of " << n << " bytes");
            /* A copy of exactly the prefix on the heap, so that a read past
               it is seen by the sanitizers. */
            std::vector<uint8_t> prefix(stream.begin(), stream.begin() + size);
            /* Room for more than the data, so that only the end code ends
               a whole stream. */
            GuardedBuffer out((uint32_t)data.size() + 1);
            uint32_t written = 0xDEADu;
            ASSERT_EQ(0, KHuffDecode(out.data(), out.room, size ? prefix.data() : NULL, size, &written));
            ASSERT_LE(written, data.size());
            EXPECT_EQ(0, memcmp(out.data(), data.data(), written));
            EXPECT_TRUE(out.guardIntact());
        }
    }
}

TEST(KHuffDecode, RandomStreamsStayInsideTheirBuffers)
{
    for (uint32_t seed = 1; seed <= 300; seed++) {
        std::vector<uint8_t> stream = randomBytes(1 + seed % 97, seed);
        stream[0] = (uint8_t)(seed % KHUFF_TYPES);
        uint32_t room = seed % 257;
        GuardedBuffer out(room);
        uint32_t written = 0xDEADu;
        KHuffDecode(out.data(), room, stream.data(), (uint32_t)stream.size(), &written);
        ASSERT_LE(written, room) << "seed " << seed;
        ASSERT_TRUE(out.guardIntact()) << "seed " << seed;
    }
}

static std::vector<uint8_t> everyByteTwice()
{
    std::vector<uint8_t> v;
    for (int round = 0; round < 2; round++)
        for (int b = 255; b >= 0; b--)
            v.push_back((uint8_t)b);
    return v;
}

TEST(KHuff, RoundTripOfEveryType)
{
    static const struct { const char *name; std::vector<uint8_t> data; } kinds[] = {
        {"text", textBytes(4096)},
        {"random", randomBytes(4096, 99)},
        {"sine", sineBytes(2048, 1)},
        {"every byte twice", everyByteTwice()},
        {"one byte", {0x41}},
        {"one value repeated", std::vector<uint8_t>(4096, 0xEE)},
        {"nothing", {}},
    };
    for (const auto &k : kinds)
        for (int type = 0; type < KHUFF_TYPES; type++) {
            SCOPED_TRACE(testing::Message() << k.name << ", type " << type);
            std::vector<uint8_t> stream(k.data.size() * 2 + 64);
            uint32_t n = KHuffEncode(stream.data(), (uint32_t)stream.size(), k.data.data(),
                                     (uint32_t)k.data.size(), type);
            ASSERT_NE(0u, n);
            ASSERT_EQ(type, stream[0]);
            stream.resize(n);
            GuardedBuffer out((uint32_t)k.data.size());
            uint32_t written = 0xDEADu;
            ASSERT_EQ(1, KHuffDecode(out.data(), out.room, stream.data(), n, &written));
            ASSERT_EQ(k.data.size(), written);
            EXPECT_TRUE(std::equal(k.data.begin(), k.data.end(), out.bytes.begin()));
            EXPECT_TRUE(out.guardIntact());
        }
}

TEST(KHuffEncode, FailsWithoutRoomAndWritesNoFurther)
{
    std::vector<uint8_t> data = randomBytes(1000, 5);
    uint32_t needed = KHuffEncode(NULL, 0xFFFFFFFFu, data.data(), (uint32_t)data.size(), 0);
    ASSERT_GT(needed, data.size()) << "random bytes grow";
    for (uint32_t room : {0u, 1u, 100u, needed - 1}) {
        SCOPED_TRACE(testing::Message() << "room " << room);
        GuardedBuffer out(room);
        EXPECT_EQ(0u, KHuffEncode(out.data(), room, data.data(), (uint32_t)data.size(), 0));
        EXPECT_TRUE(out.guardIntact());
    }
    GuardedBuffer out(needed);
    EXPECT_EQ(needed, KHuffEncode(out.data(), needed, data.data(), (uint32_t)data.size(), 0));
    EXPECT_TRUE(out.guardIntact());
    for (int type : {-1, KHUFF_TYPES})
        EXPECT_EQ(0u, KHuffEncode(out.data(), needed, data.data(), (uint32_t)data.size(), type)) << type;
}

TEST(KHuffBestType, PicksTheShortestStream)
{
    std::vector<uint8_t> data = textBytes(4096);
    int best = KHuffBestType(data.data(), (uint32_t)data.size());
    uint32_t bestSize = KHuffEncode(NULL, 0xFFFFFFFFu, data.data(), (uint32_t)data.size(), best);
    ASSERT_NE(0u, bestSize);
    EXPECT_LT(bestSize, data.size() * 3 / 4) << "text packs";
    for (int type = 0; type < KHUFF_TYPES; type++)
        EXPECT_LE(bestSize, KHuffEncode(NULL, 0xFFFFFFFFu, data.data(), (uint32_t)data.size(), type)) << type;
}
