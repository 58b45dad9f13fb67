/* The sector compressor: argument checks, the mask byte and the methods'
 * order, methods left out when they do not help, the unchanged case, round
 * trips of single methods and chains, overlapping buffers, and damaged
 * packed data, which must never write beyond the expected length. */
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive/KAdpcm.h"
#include "archive/KComp.h"
#include "ArchiveTest.h"
#include "kettle/KErr.h"

// Calls KCompPack and KCompUnpack directly and compares bytes, sizes and error codes. Most tests
// go through the pack helper, look at byte 0 of the result for the methods that were applied, and
// unpack into a GuardedBuffer whose guard shows writes past the expected length. ADPCM loses
// detail, so audio is judged by sample error instead of equal bytes. One size variable carries the
// room in and the length out, so it has to be set again before a second call. Tests that check the
// error code first set it to kSentinel, which tells a code set by the call from one left over.
static const uint32_t kSentinel = 0x5EEDu;

/* Bytes 0 and 1 of an implode stream: the literal mode and the dictionary
   size as a bit count. */
#define DCL_BINARY     0
// In packed data these follow the method mask, so the tests look for the mode at packed[1] and the
// dictionary at packed[2].
#define DCL_ASCII      1
// A bit count n stands for a dictionary of 64 << n bytes: 4 gives 1024, 5 gives 2048 and 6 gives
// 4096.
#define DCL_DICT_1024  4
#define DCL_DICT_2048  5
#define DCL_DICT_4096  6

/* Packs data; dst holds the packed bytes. */
static std::vector<uint8_t> pack(const std::vector<uint8_t> &data, uint32_t methods, int type = 0,
                                 int level = KCOMP_LEVEL_DEFAULT)
{
    // The extra byte gives dst real storage even when data is empty. KCompPack is still told only
    // data.size(), so it has no more room than the source is long.
    std::vector<uint8_t> dst(data.size() + 1);
    uint32_t size = (uint32_t)data.size();
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns a vector.
    EXPECT_EQ(1, KCompPack(dst.data(), &size, data.data(), (uint32_t)data.size(), methods, type, level));
    EXPECT_LE(size, data.size());
    // After the cut, callers can take packed.size() as the packed length. A result as long as data
    // is the unchanged data and has no mask byte, so packed[0] is a mask only when the data
    // shrank.
    dst.resize(size);
    return dst;
}

TEST(KCompPack, BadArgumentsGiveCode87)
{
    // The source is 16 bytes long, so a destination of 15 is the largest that is still too small.
    // Equal room is enough, as DataThatDoesNotShrinkStaysAsItIs shows.
    uint8_t src[16] = {0};
    static const struct { const char *name; bool nullDst, nullSize, nullSrc; uint32_t dstSize; } cases[] = {
        {"null destination", true, false, false, 16},
        {"null size", false, true, false, 16},
        {"null source", false, false, true, 16},
        {"destination smaller than the source", false, false, false, 15},
        {"destination of 0", false, false, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBuffer dst(16);
        uint32_t size = c.dstSize;
        KErrSetCode(kSentinel);
        EXPECT_EQ(0, KCompPack(c.nullDst ? NULL : dst.data(), c.nullSize ? NULL : &size,
                               c.nullSrc ? NULL : src, sizeof src, PACK_IMPLODE, 0, 0));
        EXPECT_EQ(KERR_INVALID_PARAMETER, KErrGetCode());
        // A refused call must not write a length back. In the null size case the call never gets
        // the address, so there the check holds by itself.
        EXPECT_EQ(c.dstSize, size);
        EXPECT_EQ(POISON_BYTE, dst.bytes[0]);
    }
}

TEST(KCompPack, MethodBitsOutsideTheTableFailWithoutCode)
{
    // Zeros pack very well, so a failure below comes from the method bits and not from data that
    // does not shrink.
    std::vector<uint8_t> src(4096, 0);
    // The last value pairs a valid method with an unknown bit: one unknown bit fails the whole
    // request, and the valid part is not applied alone.
    for (uint32_t methods : {0x02u, 0x04u, 0x10u, 0x20u, 0x100u, 0x80000000u, PACK_IMPLODE | 0x02u}) {
        SCOPED_TRACE(testing::Message() << "methods 0x" << std::hex << methods);
        GuardedBuffer dst(4096);
        uint32_t size = 4096;
        KErrSetCode(kSentinel);
        EXPECT_EQ(0, KCompPack(dst.data(), &size, src.data(), 4096, methods, 0, 0));
        // Unlike bad arguments, this failure returns 0 and leaves the code as it was, so a caller
        // that reads the code here gets the one of an earlier call.
        EXPECT_EQ(kSentinel, KErrGetCode());
        EXPECT_EQ(4096u, size);
        EXPECT_EQ(POISON_BYTE, dst.bytes[0]);
    }
}

TEST(KCompUnpack, BadArgumentsGiveCode87)
{
    // Begins like a real implode sector, with mask, binary mode and dictionary 4096, so that each
    // refusal is due to the argument named in its case.
    const uint8_t src[4] = {PACK_IMPLODE, 0, 6, 0};
    // Packed data is never longer than what it unpacks to, so 4 source bytes for an expected 3 are
    // refused before any method runs. Equal lengths are allowed and mean a plain copy.
    static const struct { const char *name; bool nullDst, nullSize, nullSrc; uint32_t srcSize, dstSize; } cases[] = {
        {"null destination", true, false, false, 4, 100},
        {"null size", false, true, false, 4, 100},
        {"null source", false, false, true, 4, 100},
        {"source size 0", false, false, false, 0, 100},
        {"expected length below the source size", false, false, false, 4, 3},
        {"both 0", false, false, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBuffer dst(100);
        uint32_t size = c.dstSize;
        KErrSetCode(kSentinel);
        EXPECT_EQ(0, KCompUnpack(c.nullDst ? NULL : dst.data(), c.nullSize ? NULL : &size,
                                 c.nullSrc ? NULL : src, c.srcSize));
        EXPECT_EQ(KERR_INVALID_PARAMETER, KErrGetCode());
        EXPECT_EQ(c.dstSize, size);
        EXPECT_EQ(POISON_BYTE, dst.bytes[0]);
    }
}

TEST(KCompUnpack, MaskBitsOutsideTheTableFailWithoutCode)
{
    // 0x03, 0x0A and 0xFF all contain bit 0x02, which the list also has alone: other bits beside
    // it do not make the mask acceptable.
    for (uint8_t mask : {0x02, 0x04, 0x10, 0x20, 0x03, 0x0A, 0xFF}) {
        SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << (int)mask);
        // 8 bytes against an expected 100, so the lengths pass the argument check and do not ask
        // for a copy; the call has to look at the mask.
        const uint8_t src[8] = {mask, 0, 6, 0, 0, 0, 0, 0};
        GuardedBuffer dst(100);
        uint32_t size = 100;
        KErrSetCode(kSentinel);
        EXPECT_EQ(0, KCompUnpack(dst.data(), &size, src, sizeof src));
        EXPECT_EQ(kSentinel, KErrGetCode());
        EXPECT_EQ(POISON_BYTE, dst.bytes[0]);
    }
}

TEST(KComp, ZeroSectorImplodesToAShortStreamAndBack)
{
    std::vector<uint8_t> zeros(4096, 0);
    std::vector<uint8_t> packed = pack(zeros, PACK_IMPLODE);
    // ASSERT, because the lines below index bytes 0 to 2 and must not run on a shorter vector.
    ASSERT_GE(packed.size(), 3u);
    EXPECT_EQ(PACK_IMPLODE, packed[0]);
    EXPECT_LT(packed.size(), 64u);
    EXPECT_EQ(DCL_BINARY, packed[1]);
    EXPECT_EQ(DCL_DICT_4096, packed[2]);

    GuardedBuffer out(4096);
    uint32_t size = 4096;
    ASSERT_EQ(1, KCompUnpack(out.data(), &size, packed.data(), (uint32_t)packed.size()));
    EXPECT_EQ(4096u, size);
    EXPECT_EQ(0, memcmp(out.data(), zeros.data(), 4096));
    EXPECT_TRUE(out.guardIntact());
}

TEST(KComp, DataThatDoesNotShrinkStaysAsItIs)
{
    static const struct { const char *name; size_t size; uint32_t methods; } cases[] = {
        {"10 random bytes, implode", 10, PACK_IMPLODE},
        {"10 random bytes, every method", 10, PACK_METHODS},
        {"4096 random bytes, Huffman and implode", 4096, PACK_HUFF | PACK_IMPLODE},
        {"one byte", 1, PACK_METHODS},
        {"no method", 4096, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixed seed gives the same bytes on every run, so a case that does not shrink today
        // does not shrink tomorrow either.
        std::vector<uint8_t> data = randomBytes(c.size, 77);
        GuardedBuffer dst((uint32_t)c.size);
        uint32_t size = (uint32_t)c.size;
        ASSERT_EQ(1, KCompPack(dst.data(), &size, data.data(), (uint32_t)c.size, c.methods, 0, 0));
        ASSERT_EQ(c.size, size);
        EXPECT_EQ(0, memcmp(dst.data(), data.data(), c.size));
        EXPECT_TRUE(dst.guardIntact());

        GuardedBuffer out((uint32_t)c.size);
        size = (uint32_t)c.size;
        // Data that did not shrink carries no mask, so its first byte may look like any method.
        // Equal packed and expected lengths are the sign to copy; without that rule a random first
        // byte would be taken as a mask.
        ASSERT_EQ(1, KCompUnpack(out.data(), &size, dst.data(), (uint32_t)c.size)) << "copied by its length";
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(0, memcmp(out.data(), data.data(), c.size));
        EXPECT_TRUE(out.guardIntact());
    }
}

TEST(KCompPack, EmptySourceGivesEmptyResult)
{
    uint8_t src = 0x11, dst = POISON_BYTE;
    uint32_t size = 1;
    // All pointers are valid and the room is 1, so an empty source is the only special thing here.
    // It succeeds with length 0, and not even a mask byte is written.
    EXPECT_EQ(1, KCompPack(&dst, &size, &src, 0, PACK_METHODS, 0, 0));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(POISON_BYTE, dst);
}

/* Methods asked for that cannot help are left out of the mask; the others
   still apply. */
TEST(KCompPack, MethodsThatDoNotHelpAreDropped)
{
    // A mask of 0 means that no method applies and the input comes back as it is. 4095 bytes are
    // no whole number of 16-bit samples, and the 2 bytes of the last case hold one sample where a
    // stereo pair needs 4 bytes.
    static const struct { const char *name; std::vector<uint8_t> data; uint32_t methods, mask; } cases[] = {
        {"ADPCM of an odd length", std::vector<uint8_t>(4095, 0), PACK_ADPCM1 | PACK_IMPLODE, PACK_IMPLODE},
        {"implode of Huffman-coded random bytes", randomBytes(4096, 3), PACK_HUFF | PACK_IMPLODE, 0},
        {"stereo ADPCM of one sample", {1, 2}, PACK_ADPCM2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packed = pack(c.data, c.methods);
        // Without a mask byte packed[0] is plain data, so the checks of mask, size and round trip
        // below do not fit this case.
        if (!c.mask) {
            EXPECT_EQ(c.data, packed);
            continue;
        }
        ASSERT_FALSE(packed.empty());
        EXPECT_EQ(c.mask, packed[0]);
        EXPECT_LT(packed.size(), c.data.size());
        GuardedBuffer out((uint32_t)c.data.size());
        uint32_t size = out.room;
        ASSERT_EQ(1, KCompUnpack(out.data(), &size, packed.data(), (uint32_t)packed.size()));
        ASSERT_EQ(c.data.size(), size);
        EXPECT_EQ(0, memcmp(out.data(), c.data.data(), size));
    }
}

/* ADPCM2 cannot take the odd-length output of ADPCM1: the Huffman coder
   after it must read that output where ADPCM1 left it and write elsewhere,
   and implode must then take it from there. */
TEST(KCompPack, MethodDroppedBetweenTwoThatApply)
{
    std::vector<uint8_t> pcm;
    uint32_t adpcmSize = 0;
    // Tries sample counts from 1000 on until the ADPCM1 stream has an odd length. adpcmSize starts
    // at 0, which is even, so the body runs at least once, and on leaving the loop pcm holds the
    // input that gave the odd stream.
    for (size_t samples = 1000; samples < 1100 && !(adpcmSize & 1); samples++) {
        pcm = toneThenSilenceBytes(samples, 1);
        std::vector<uint8_t> stream(pcm.size());
        adpcmSize = KAdpcmEncode(stream.data(), (uint32_t)stream.size(), pcm.data(), (uint32_t)pcm.size(), 1, 4);
    }
    // The search may also end because the counts ran out. The test would then no longer reach a
    // dropped method between two applied ones, so it fails here instead of passing without
    // meaning.
    ASSERT_TRUE(adpcmSize & 1) << "no sample count gives an odd ADPCM stream";

    std::vector<uint8_t> packed = pack(pcm, PACK_METHODS);
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(PACK_ADPCM1 | PACK_HUFF | PACK_IMPLODE, packed[0]);
    GuardedBuffer out((uint32_t)pcm.size());
    uint32_t size = out.room;
    ASSERT_EQ(1, KCompUnpack(out.data(), &size, packed.data(), (uint32_t)packed.size()));
    ASSERT_EQ(pcm.size(), size);
    // sampleError gets a count of 16-bit samples, hence half the byte count. The bounds are in
    // sample units: 100 for the root mean square and 800 for the worst single sample.
    SampleError e = sampleError(pcm.data(), out.data(), pcm.size() / 2);
    EXPECT_LT(e.rms, 100.0);
    EXPECT_LT(e.maxError, 800);
}

TEST(KComp, LosslessRoundTrips)
{
    static const struct { const char *name; std::vector<uint8_t> data; uint32_t methods; int type; } cases[] = {
        {"text, Huffman", textBytes(4096), PACK_HUFF, 0},
        {"text, implode binary", textBytes(4096), PACK_IMPLODE, 0},
        {"text, implode ASCII", textBytes(4096), PACK_IMPLODE, KCOMP_TYPE_ASCII},
        {"text, Huffman and implode", textBytes(4096), PACK_HUFF | PACK_IMPLODE, KCOMP_TYPE_ASCII},
        {"short text, implode", textBytes(700), PACK_IMPLODE, KCOMP_TYPE_ASCII},
        {"last sector of 2049 bytes", textBytes(2049), PACK_HUFF | PACK_IMPLODE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packed = pack(c.data, c.methods, c.type);
        ASSERT_FALSE(packed.empty());
        EXPECT_EQ(c.methods, packed[0]);
        // Asks for a real gain and not just one byte less. The division is a whole-number one:
        // 2049 bytes give 6147 / 4 = 1536, so that sector must pack to 1535 bytes or fewer.
        EXPECT_LT(packed.size(), c.data.size() * 3 / 4);
        GuardedBuffer out((uint32_t)c.data.size());
        uint32_t size = out.room;
        ASSERT_EQ(1, KCompUnpack(out.data(), &size, packed.data(), (uint32_t)packed.size()));
        ASSERT_EQ(c.data.size(), size);
        EXPECT_EQ(0, memcmp(out.data(), c.data.data(), size));
        EXPECT_TRUE(out.guardIntact());
    }
}

TEST(KComp, AudioRoundTripsWithinErrorBounds)
{
    static const struct { const char *name; int channels; uint32_t methods; } cases[] = {
        {"mono ADPCM", 1, PACK_ADPCM1},
        {"stereo ADPCM", 2, PACK_ADPCM2},
        {"mono ADPCM and Huffman", 1, PACK_ADPCM1 | PACK_HUFF},
        {"mono ADPCM, Huffman and implode", 1, PACK_ADPCM1 | PACK_HUFF | PACK_IMPLODE},
        {"stereo ADPCM, Huffman and implode", 2, PACK_ADPCM2 | PACK_HUFF | PACK_IMPLODE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The count is divided among the channels, 2048 for mono and 1024 each for stereo, so both
        // cases carry the same number of samples.
        std::vector<uint8_t> pcm = toneThenSilenceBytes(2048 / c.channels, c.channels);
        std::vector<uint8_t> packed = pack(pcm, c.methods);
        ASSERT_FALSE(packed.empty());
        // The mask must equal the request: each method asked for has to help on this input. The
        // silent end gives the later methods runs to shorten after ADPCM.
        EXPECT_EQ(c.methods, packed[0]);
        EXPECT_LT(packed.size(), pcm.size() * 2 / 3);
        GuardedBuffer out((uint32_t)pcm.size());
        uint32_t size = out.room;
        ASSERT_EQ(1, KCompUnpack(out.data(), &size, packed.data(), (uint32_t)packed.size()));
        ASSERT_EQ(pcm.size(), size);
        SampleError e = sampleError(pcm.data(), out.data(), pcm.size() / 2);
        EXPECT_LT(e.rms, 100.0);
        EXPECT_LT(e.maxError, 800);
        EXPECT_TRUE(out.guardIntact());
    }
}

TEST(KCompPack, LevelChoosesTheAdpcmShift)
{
    // Level 1 gives shift 5, level 2 gives 4, and 3 as well as the larger 9 give 3. The levels 0
    // and -1 fall back to 4.
    static const struct { int level; int shift; } cases[] = {
        {-1, 4}, {0, 4}, {1, 5}, {2, 4}, {3, 3}, {9, 3},
    };
    std::vector<uint8_t> pcm = sineBytes(2048, 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        std::vector<uint8_t> packed = pack(pcm, PACK_ADPCM1, 0, c.level);
        ASSERT_GE(packed.size(), 3u);
        EXPECT_EQ(PACK_ADPCM1, packed[0]);
        // The ADPCM stream follows the mask at packed[0] and starts with a 0 byte and then the
        // shift, which is why the shift is read from packed[2].
        EXPECT_EQ(0, packed[1]);
        EXPECT_EQ(c.shift, packed[2]);
    }
}

TEST(KCompPack, ImplodeModeAndDictionaryFollowTypeAndLength)
{
    // The sizes sit on both sides of the limits: 1535 still gets 1024 and 1536 gets 2048, 3071
    // still gets 2048 and 3072 gets 4096. Of the types tried only KCOMP_TYPE_ASCII selects ASCII
    // mode; 1, 3 and -1 all give binary.
    static const struct { int type; size_t size; int mode, dict; } cases[] = {
        {0, 1000, DCL_BINARY, DCL_DICT_1024},
        {1, 1535, DCL_BINARY, DCL_DICT_1024},
        {KCOMP_TYPE_ASCII, 1536, DCL_ASCII, DCL_DICT_2048},
        {3, 3071, DCL_BINARY, DCL_DICT_2048},
        {KCOMP_TYPE_ASCII, 3072, DCL_ASCII, DCL_DICT_4096},
        {-1, 4096, DCL_BINARY, DCL_DICT_4096},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.size << " bytes");
        std::vector<uint8_t> packed = pack(textBytes(c.size), PACK_IMPLODE, c.type);
        ASSERT_GE(packed.size(), 3u);
        EXPECT_EQ(PACK_IMPLODE, packed[0]);
        EXPECT_EQ(c.mode, packed[1]);
        EXPECT_EQ(c.dict, packed[2]);
    }
}

/* The same buffer as source and destination, and buffers one byte apart. */
TEST(KComp, OverlappingBuffers)
{
    static const struct { const char *name; uint32_t methods; ptrdiff_t shift; } cases[] = {
        {"implode in place", PACK_IMPLODE, 0},
        {"Huffman and implode in place", PACK_HUFF | PACK_IMPLODE, 0},
        {"implode, destination one byte after the source", PACK_IMPLODE, 1},
        {"Huffman and implode, destination one byte before", PACK_HUFF | PACK_IMPLODE, -1},
    };
    std::vector<uint8_t> data = textBytes(4096);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One spare byte lies on either side of the 4096 source bytes. With shift -1 dst starts at
        // index 0, with shift 1 at index 2 and ends at 4098, exactly where the guard begins.
        std::vector<uint8_t> buf(4096 + 2 + GUARD_SIZE, POISON_BYTE);
        uint8_t *src = buf.data() + 1, *dst = src + c.shift;
        memcpy(src, data.data(), 4096);
        uint32_t size = 4096;
        ASSERT_EQ(1, KCompPack(dst, &size, src, 4096, c.methods, 0, 0));
        ASSERT_LT(size, 4096u);
        EXPECT_EQ(c.methods, dst[0]);
        std::vector<uint8_t> packed(dst, dst + size);

        /* Unpack the packed bytes where they lie back into the same
           region. */
        uint32_t packedSize = size;
        size = 4096;
        // Takes the shift back, so back equals src again. Unpacking thus overlaps the other way
        // round: packed data that lay one byte after the source is now unpacked to one byte before
        // itself.
        uint8_t *back = dst - c.shift;
        ASSERT_EQ(1, KCompUnpack(back, &size, dst, packedSize));
        ASSERT_EQ(4096u, size);
        EXPECT_EQ(0, memcmp(back, data.data(), 4096));
        for (size_t i = 4096 + 2; i < buf.size(); i++)
            ASSERT_EQ(POISON_BYTE, buf[i]) << "guard byte " << i;
    }
}

TEST(KCompUnpack, DamagedMethodDataGivesDecompressFailed)
{
    // Every mask here holds known methods only, so the failure arises inside a method and, unlike
    // an unknown mask bit, sets a code. In the last case implode is undone first, since it was the
    // last to be applied, and its stream ends after the dictionary byte.
    static const struct { const char *name; std::vector<uint8_t> src; } cases[] = {
        {"Huffman type 9", {PACK_HUFF, 0x09, 0xC2, 0x28, 0x76}},
        {"Huffman stream cut short", {PACK_HUFF, 0x00, 0xC2, 0x28}},
        {"ADPCM header cut short", {PACK_ADPCM1, 0x00, 0x04, 0xE8}},
        {"stereo ADPCM header cut short", {PACK_ADPCM2, 0x00, 0x04, 0xE8, 0x03, 0x00}},
        {"implode with a bad dictionary", {PACK_IMPLODE, 0x00, 0x09, 0x00, 0x00}},
        {"implode with a bad mode", {PACK_IMPLODE, 0x07, 0x06, 0x00, 0x00}},
        {"Huffman inside implode: implode cut short", {PACK_HUFF | PACK_IMPLODE, 0x00, 0x06}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBuffer out(100);
        uint32_t size = 100;
        KErrSetCode(kSentinel);
        EXPECT_EQ(0, KCompUnpack(out.data(), &size, c.src.data(), (uint32_t)c.src.size()));
        EXPECT_EQ(KERR_DECOMPRESS_FAILED, KErrGetCode());
        // The size stays at the room that was passed in, so after a failure it says nothing about
        // how much of the output was written.
        EXPECT_EQ(100u, size);
        EXPECT_TRUE(out.guardIntact());
    }
}

TEST(KCompUnpack, OutputStopsAtTheExpectedLength)
{
    std::vector<uint8_t> data = textBytes(4096);
    for (uint32_t methods : {PACK_HUFF, PACK_IMPLODE, PACK_HUFF | PACK_IMPLODE}) {
        std::vector<uint8_t> packed = pack(data, methods);
        // The smallest value is one above the packed size, because an equal size would mean a
        // copy. The largest is one byte short of the real 4096, and the third lies halfway between
        // packed and full size.
        for (uint32_t expected : {(uint32_t)packed.size() + 1, (uint32_t)(packed.size() + 4096) / 2, 4095u}) {
            SCOPED_TRACE(testing::Message() << "methods 0x" << std::hex << methods << std::dec
                                            << ", expected " << expected);
            GuardedBuffer out(expected);
            uint32_t size = expected;
            // A stream that holds more than expected is no error: the call succeeds and delivers
            // the first expected bytes.
            ASSERT_EQ(1, KCompUnpack(out.data(), &size, packed.data(), (uint32_t)packed.size()));
            EXPECT_EQ(expected, size);
            EXPECT_EQ(0, memcmp(out.data(), data.data(), size));
            EXPECT_TRUE(out.guardIntact());
        }
    }
}

/* Every truncation and a series of byte changes of packed sectors: the
   call may fail or succeed, but writes only within the expected length. */
TEST(KCompUnpack, DamagedSectorsStayInsideTheirBuffers)
{
    static const struct { const char *name; std::vector<uint8_t> data; uint32_t methods; } cases[] = {
        {"Huffman", textBytes(1024), PACK_HUFF},
        {"implode", textBytes(1024), PACK_IMPLODE},
        {"mono ADPCM", sineBytes(512, 1), PACK_ADPCM1},
        {"stereo ADPCM", sineBytes(256, 2), PACK_ADPCM2},
        {"ADPCM, Huffman and implode", toneThenSilenceBytes(1024, 1), PACK_ADPCM1 | PACK_HUFF | PACK_IMPLODE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packed = pack(c.data, c.methods);
        ASSERT_EQ(c.methods, packed[0]);
        const uint32_t expected = (uint32_t)c.data.size();
        std::vector<std::vector<uint8_t>> variants;
        // Starts at 1 because an empty source is refused as a bad argument, with another code than
        // the loop below accepts.
        for (size_t n = 1; n < packed.size(); n++)
            variants.emplace_back(packed.begin(), packed.begin() + n);
        for (uint32_t seed = 1; seed <= 200; seed++) {
            std::vector<uint8_t> v = packed;
            std::vector<uint8_t> r = randomBytes(3, seed);
            // Maps a random byte to an index from 1 to the last one. With 257 packed bytes, 0
            // gives 1 and 255 gives 1 + 255 * 256 / 256 = 256. Byte 0 is never hit, so the mask
            // stays valid.
            size_t at = 1 + r[0] * (v.size() - 1) / 256;
            // The | 1 keeps the value from being 0, so the XOR changes the byte in every variant.
            v[at] ^= (uint8_t)(r[1] | 1);
            variants.push_back(v);
        }
        for (size_t i = 0; i < variants.size(); i++) {
            GuardedBuffer out(expected);
            uint32_t size = expected;
            KErrSetCode(kSentinel);
            int ok = KCompUnpack(out.data(), &size, variants[i].data(), (uint32_t)variants[i].size());
            if (ok) {
                ASSERT_LE(size, expected) << "variant " << i;
            } else {
                // With the mask and the arguments intact, a failure can only come from a method,
                // so neither the sentinel nor the argument code may show up here.
                ASSERT_EQ(KERR_DECOMPRESS_FAILED, KErrGetCode()) << "variant " << i;
            }
            ASSERT_TRUE(out.guardIntact()) << "variant " << i;
        }
    }
}
