/* The ADPCM codec: hand-built streams for each kind of code byte, the
 * decoder's limits (room, short input, any shift byte), and encoder round
 * trips of sine waves (lossy: the length is exact, the error bounded). */
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "archive/KAdpcm.h"
#include "ArchiveTest.h"

/* Start samples of the fixtures, little-endian. */
#define S1000       0xE8, 0x03
// Two's complement: -1000 is 0xFC18, low byte first.
#define S_1000      0x18, 0xFC   /* -1000 */
#define S32000      0x00, 0x7D
// -32000 is 0x8300.
#define S_32000     0x00, 0x83   /* -32000 */

/* IMA step sizes at the indexes the fixtures reach. */
#define STEP_0      7
// Index 44 - 8, after one 0x82.
#define STEP_36     230
// Index 44 - 1, after a code without bit 0 or a 0x80.
#define STEP_43     449
// The index at which the decoder is expected to start each channel.
#define STEP_44     494
// Index 44 + 8, after one 0x81 or the code 0x1F.
#define STEP_52     1060
// The last index, where further raises must stop.
#define STEP_88     32767

/* delta of code 0x3F (bits 0..5) at index 44, shift 4: base 494 >> 4 plus
   494 >> 0..5 = 30 + 494 + 247 + 123 + 61 + 30 + 15. */
#define DELTA_3F_AT_44  1000

// One stream and the exact samples it must give. A stream is a zero byte, the shift byte, a 16-bit
// start sample per channel and then the code bytes. The expected samples include the start samples
// and alternate between the channels in stereo.
struct DecodeCase {
    const char *name;
    int channels;
    std::vector<uint8_t> stream;
    std::vector<int> samples;
};

// Expected values are written as sums of steps to show which index was in force. For 0x1F: 1000 +
// 985 = 1985, the index goes from 44 to 52, and the next 0x00 adds 1060 >> 4 = 66, giving 2051.
// Six 0x81 would lead to 44 + 48 = 92, so 88 must hold and 0x00 adds 2047. Six 0x82 would lead to
// -4, so 0 must hold; there 7 >> 4 adds nothing and bit 0 adds 7.
static const DecodeCase kDecodeCases[] = {
    {"code 0x00 at index 44, shift 4", 1, {0, 4, S1000, 0x00}, {1000, 1000 + (STEP_44 >> 4)}},
    {"code 0x00 at index 44, shift 3", 1, {0, 3, S1000, 0x00}, {1000, 1000 + (STEP_44 >> 3)}},
    {"code 0x00 at index 44, shift 5", 1, {0, 5, S1000, 0x00}, {1000, 1000 + (STEP_44 >> 5)}},
    {"bits 0..5 add step >> k", 1, {0, 4, S1000, 0x3F}, {1000, 1000 + DELTA_3F_AT_44}},
    {"bit 6 subtracts", 1, {0, 4, S1000, 0x7F}, {1000, 1000 - DELTA_3F_AT_44}},
    {"code without bit 0 lowers the index by 1", 1, {0, 4, S1000, 0x00, 0x00},
     {1000, 1000 + (STEP_44 >> 4), 1000 + (STEP_44 >> 4) + (STEP_43 >> 4)}},
    {"code 0x1F raises the index by 8", 1, {0, 4, S1000, 0x1F, 0x00},
     {1000, 1000 + DELTA_3F_AT_44 - (STEP_44 >> 5), 1000 + DELTA_3F_AT_44 - (STEP_44 >> 5) + (STEP_52 >> 4)}},
    {"0x80 repeats the sample, index - 1", 1, {0, 4, S1000, 0x80, 0x00},
     {1000, 1000, 1000 + (STEP_43 >> 4)}},
    {"0x81 raises the index by 8 without output", 1, {0, 4, S1000, 0x81, 0x00},
     {1000, 1000 + (STEP_52 >> 4)}},
    {"index limited to 88", 1, {0, 4, S1000, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x00},
     {1000, 1000 + (STEP_88 >> 4)}},
    {"index limited to 0", 1, {0, 4, S1000, 0x82, 0x82, 0x82, 0x82, 0x82, 0x82, 0x80, 0x01},
     {1000, 1000, 1000 + (STEP_0 >> 4) + STEP_0}},
    {"sum limited to 32767", 1, {0, 4, S32000, 0x3F}, {32000, 32767}},
    {"sum limited to -32768", 1, {0, 4, S_32000, 0x7F}, {-32000, -32768}},
    {"shift byte far above 15: no base delta", 1, {0, 200, S1000, 0x00, 0x01},
     {1000, 1000, 1000 + STEP_43}},
    {"bytes above 0x82 are skipped", 1, {0, 4, S1000, 0x83, 0xC0, 0xFF, 0x00},
     {1000, 1000 + (STEP_44 >> 4)}},
    {"stereo: start samples, then channels in turn", 2, {0, 4, S1000, S_1000, 0x00, 0x40},
     {1000, -1000, 1000 + (STEP_44 >> 4), -1000 - (STEP_44 >> 4)}},
    {"stereo: 0x81 and the next byte act on one channel", 2, {0, 4, S1000, S_1000, 0x81, 0x00, 0x00},
     {1000, -1000, 1000 + (STEP_52 >> 4), -1000 + (STEP_44 >> 4)}},
    {"stereo: 0x82 and the next byte act on one channel", 2, {0, 4, S1000, S_1000, 0x82, 0x00, 0x00},
     {1000, -1000, 1000 + (STEP_36 >> 4), -1000 + (STEP_44 >> 4)}},
    {"stereo: a skipped byte passes the turn on", 2, {0, 4, S1000, S_1000, 0xFF, 0x00},
     {1000, -1000, -1000 + (STEP_44 >> 4)}},
    {"stereo: 0x80 passes the turn on", 2, {0, 4, S1000, S_1000, 0x80, 0x00},
     {1000, -1000, 1000, -1000 + (STEP_44 >> 4)}},
};

TEST(KAdpcmDecode, CodeBytes)
{
    for (const auto &c : kDecodeCases) {
        SCOPED_TRACE(c.name);
        // The room is exactly what the samples need, so one sample too many would land in the
        // guard zone.
        GuardedBuffer out((uint32_t)c.samples.size() * 2);
        // A value no case expects, so that a call which leaves written unset is noticed.
        uint32_t written = 0xDEADu;
        ASSERT_EQ(1, KAdpcmDecode(out.data(), out.room, c.stream.data(), (uint32_t)c.stream.size(),
                                  c.channels, &written));
        ASSERT_EQ(c.samples.size() * 2, written);
        for (size_t i = 0; i < c.samples.size(); i++)
            EXPECT_EQ(c.samples[i], sampleAt(out.data(), i)) << "sample " << i;
        EXPECT_TRUE(out.guardIntact());
    }
}

TEST(KAdpcmDecode, StopsWhenLessThanOneSampleOfRoomIsLeft)
{
    // Two start samples and four codes: 6 samples, 12 bytes when there is room for them all.
    const uint8_t stream[] = {0, 4, S1000, S_1000, 0x00, 0x00, 0x00, 0x00};
    static const struct { uint32_t room; uint32_t written; } cases[] = {
        {0, 0}, {1, 0}, {2, 2}, {3, 2}, {5, 4}, {7, 6}, {11, 10}, {12, 12}, {100, 12},
    };
    // Running out of room is a success with fewer samples, not an error. Room 11 holds five
    // samples; the odd byte left over must keep its poison, as the loop below checks.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "room " << c.room);
        GuardedBuffer out(c.room);
        uint32_t written = 0xDEADu;
        EXPECT_EQ(1, KAdpcmDecode(out.data(), c.room, stream, sizeof stream, 2, &written));
        EXPECT_EQ(c.written, written);
        for (size_t i = written; i < c.room; i++)
            ASSERT_EQ(POISON_BYTE, out.bytes[i]) << "byte " << i;
        EXPECT_TRUE(out.guardIntact());
    }
}

// The header takes 2 bytes plus 2 per channel, so sizes 0 to 3 fail in mono and 0 to 5 in stereo.
// A failure must report 0 bytes written and leave the output alone.
TEST(KAdpcmDecode, InputShorterThanItsHeaderFails)
{
    const uint8_t stream[] = {0, 4, S1000, S_1000};
    for (int channels = 1; channels <= 2; channels++)
        for (uint32_t size = 0; size < 2u + 2u * channels; size++) {
            SCOPED_TRACE(testing::Message() << channels << " channels, " << size << " bytes");
            GuardedBuffer out(16);
            uint32_t written = 0xDEADu;
            EXPECT_EQ(0, KAdpcmDecode(out.data(), out.room, stream, size, channels, &written));
            EXPECT_EQ(0u, written);
            EXPECT_EQ(POISON_BYTE, out.bytes[0]);
        }
    // The boundary from the other side: 4 mono bytes are a whole header, and its start sample
    // alone is a valid result.
    GuardedBuffer out(16);
    uint32_t written;
    EXPECT_EQ(1, KAdpcmDecode(out.data(), out.room, stream, 4, 1, &written)) << "header only";
    EXPECT_EQ(2u, written);
}

TEST(KAdpcmDecode, ChannelsOtherThanOneOrTwoFail)
{
    // Nine bytes, more than the 8 a three-channel header would take, so the refusal must come from
    // the channel count and not from short input.
    const uint8_t stream[] = {0, 4, S1000, S_1000, S1000, 0x00};
    for (int channels : {0, 3, -1}) {
        GuardedBuffer out(16);
        uint32_t written = 0xDEADu;
        EXPECT_EQ(0, KAdpcmDecode(out.data(), out.room, stream, sizeof stream, channels, &written))
            << channels;
        EXPECT_EQ(0u, written);
    }
}

/* Round trips of 0.2 s of sine waves. The bounds are two to four times the
   errors this encoder shows, so that they catch a broken quantiser or a
   drifting state, not a slightly different choice of codes. */
TEST(KAdpcmEncode, SineRoundTripKeepsLengthWithinErrorBounds)
{
    // A larger shift leaves more magnitude bits to a code, hence the tighter rms bound.
    static const struct { int channels; int shift; double rms; int maxError; } cases[] = {
        {1, 3, 200, 1500}, {1, 4, 100, 800}, {1, 5, 60, 800},
        {2, 3, 200, 1500}, {2, 4, 100, 800}, {2, 5, 60, 800},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, shift " << c.shift);
        // 4410 samples at 22050 Hz are the 0.2 s.
        std::vector<uint8_t> pcm = sineBytes(4410, c.channels);
        std::vector<uint8_t> stream(pcm.size());
        uint32_t n = KAdpcmEncode(stream.data(), (uint32_t)stream.size(), pcm.data(),
                                  (uint32_t)pcm.size(), c.channels, c.shift);
        ASSERT_NE(0u, n);
        // Mono input is 8820 bytes, which puts the limit at 5880. One byte per sample needs about
        // 4410, so there is room for index jumps but not for one at every sample.
        EXPECT_LT(n, pcm.size() * 2 / 3) << "about one byte per sample";
        EXPECT_EQ(0, stream[0]);
        EXPECT_EQ(c.shift, stream[1]);
        EXPECT_EQ(0, memcmp(stream.data() + 2, pcm.data(), 2 * c.channels)) << "start samples";
        // Starts behind the header. Codes below KADPCM_REPEAT carry magnitude in bits 0 to 5 and
        // the sign in bit 6, so with shift 3 the masked value must stay below 8, with shift 5
        // below 32.
        for (uint32_t i = 2 + 2 * c.channels; i < n; i++) {
            if (stream[i] < KADPCM_REPEAT) {
                ASSERT_LT(stream[i] & 0x3F, 1 << c.shift) << "magnitude bits above the shift at " << i;
            }
        }

        GuardedBuffer out((uint32_t)pcm.size());
        uint32_t written;
        ASSERT_EQ(1, KAdpcmDecode(out.data(), out.room, stream.data(), n, c.channels, &written));
        ASSERT_EQ(pcm.size(), written);
        // Counts the samples of both channels together, so one error bound covers both.
        SampleError e = sampleError(pcm.data(), out.data(), pcm.size() / 2);
        EXPECT_LT(e.rms, c.rms);
        EXPECT_LT(e.maxError, c.maxError);
        EXPECT_TRUE(out.guardIntact());
    }
}

// 101 stereo pairs are 404 bytes; without the last sample 402 remain, 101 samples for channel 0
// and 100 for channel 1. The round trip must give back this uneven length, neither padded nor cut
// to whole pairs.
TEST(KAdpcmEncode, StereoStreamMayEndAfterChannelZero)
{
    std::vector<uint8_t> pcm = sineBytes(101, 2);
    pcm.resize(pcm.size() - 2);
    std::vector<uint8_t> stream(pcm.size());
    uint32_t n = KAdpcmEncode(stream.data(), (uint32_t)stream.size(), pcm.data(), (uint32_t)pcm.size(), 2, 4);
    ASSERT_NE(0u, n);
    GuardedBuffer out((uint32_t)pcm.size());
    uint32_t written;
    ASSERT_EQ(1, KAdpcmDecode(out.data(), out.room, stream.data(), n, 2, &written));
    EXPECT_EQ(pcm.size(), written);
}

// Each case spoils one argument and leaves the rest valid, so a refusal points to that argument.
TEST(KAdpcmEncode, Rejections)
{
    // 200 bytes, the largest size any case passes.
    std::vector<uint8_t> pcm = sineBytes(100, 1);
    static const struct { const char *name; uint32_t size; int channels; int shift; uint32_t room; } cases[] = {
        {"odd size", 199, 1, 4, 400},
        {"no channel", 200, 0, 4, 400},
        {"three channels", 200, 3, 4, 400},
        {"shift 2", 200, 1, 2, 400},
        {"shift 6", 200, 1, 6, 400},
        {"stereo with one sample", 2, 2, 4, 400},
        {"no sample", 0, 1, 4, 400},
        {"room below the header", 200, 1, 4, 3},
        {"room below the stream", 200, 1, 4, 50},
    };
    // With room 50 the header fits but the codes do not: 99 further samples need at least a byte
    // each. The encoder then has to give up midway, return 0 and still leave the guard zone
    // untouched.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBuffer out(c.room);
        EXPECT_EQ(0u, KAdpcmEncode(out.data(), c.room, pcm.data(), c.size, c.channels, c.shift));
        EXPECT_TRUE(out.guardIntact());
    }
}

TEST(KAdpcmEncode, FollowsEdgesWithIndexJumps)
{
    /* A square wave: each edge needs the index far above where the flat
       part leaves it. */
    std::vector<uint8_t> pcm;
    // Each level lasts 100 samples, starting at -20000, so an edge is a jump of 40000.
    for (int i = 0; i < 2000; i++) {
        int s = (i / 100) % 2 ? 20000 : -20000;
        pcm.push_back((uint8_t)s);
        pcm.push_back((uint8_t)((unsigned)s >> 8));
    }
    std::vector<uint8_t> stream(pcm.size());
    uint32_t n = KAdpcmEncode(stream.data(), (uint32_t)stream.size(), pcm.data(), (uint32_t)pcm.size(), 1, 4);
    ASSERT_NE(0u, n);
    GuardedBuffer out((uint32_t)pcm.size());
    uint32_t written;
    ASSERT_EQ(1, KAdpcmDecode(out.data(), out.room, stream.data(), n, 1, &written));
    ASSERT_EQ(pcm.size(), written);
    /* Every level is reached within a few samples of its edge. */
    for (int edge = 100; edge < 2000; edge += 100) {
        // Twelve samples are allowed for the index to climb and the value to settle. The tolerance
        // of 1000 is a fortieth of the jump, so a decoder still on its way to the new level fails.
        int settled = edge + 12;
        EXPECT_LT(abs(sampleAt(out.data(), settled) - sampleAt(pcm.data(), settled)), 1000) << "edge " << edge;
    }
}
