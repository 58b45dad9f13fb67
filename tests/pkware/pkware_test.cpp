/* implode and explode: round trips in both literal modes and all three
 * dictionary sizes, byte-exact streams, the callbacks' contract and
 * damaged input. Every call gets a work area of exactly the documented
 * size, filled with junk and followed by a guard, so a call that relies on
 * zeroed memory or writes past its area fails here (and under ASan in the
 * native build). */
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/pkware/pkware.h"

typedef std::vector<uint8_t> Bytes;

namespace {

const unsigned kModes[] = {CMP_BINARY, CMP_ASCII};
const unsigned kDicts[] = {1024, 2048, 4096};
const uint8_t kGuard = 0xC7;
const size_t kGuardSize = 64;

/* The callbacks' one parameter: the input and what was written. */
struct Io {
    const Bytes *data;
    size_t at;
    unsigned maxRead;       /* largest count handed out per call (0: as asked) */
    unsigned askedBeyond;   /* calls made after the source reported its end */
    bool ended;
    Bytes out;
    size_t countSum;        /* sum of the counts passed to write_buf */
    unsigned writes;
};

unsigned int readSource(char *buf, unsigned int *size, void *param)
{
    Io *s = static_cast<Io *>(param);
    if (s->ended)
        s->askedBeyond++;
    size_t n = s->data->size() - s->at;
    if (n > *size)
        n = *size;
    if (s->maxRead != 0 && n > s->maxRead)
        n = s->maxRead;
    if (n != 0)
        memcpy(buf, s->data->data() + s->at, n);
    s->at += n;
    if (n == 0)
        s->ended = true;
    return static_cast<unsigned int>(n);
}

void writeSink(char *buf, unsigned int *size, void *param)
{
    Io *s = static_cast<Io *>(param);
    s->writes++;
    s->countSum += *size;
    s->out.insert(s->out.end(), reinterpret_cast<uint8_t *>(buf), reinterpret_cast<uint8_t *>(buf) + *size);
}

/* A work area of exactly size bytes starting at an odd address (the
 * caller's buffer need not be aligned), then a guard. */
struct WorkArea {
    std::vector<char> raw;
    char *area;
    size_t size;
    explicit WorkArea(size_t n) : raw(1 + n + kGuardSize), area(raw.data() + 1), size(n)
    {
        memset(area, 0xA5, n);
        memset(area + n, kGuard, kGuardSize);
    }
    bool guardIntact() const
    {
        for (size_t i = 0; i < kGuardSize; i++)
            if (static_cast<uint8_t>(area[size + i]) != kGuard)
                return false;
        return true;
    }
};

struct Result {
    unsigned code;
    Bytes out;
    size_t countSum;
    unsigned writes;
    unsigned readsBeyondEnd;
    bool guardIntact;
};

Result runImplode(const Bytes &in, unsigned mode, unsigned dict, unsigned maxRead = 0)
{
    WorkArea work(CMP_BUFFER_SIZE);
    Io io{&in, 0, maxRead, 0, false, Bytes(), 0, 0};
    unsigned type = mode, dictSize = dict;
    unsigned code = implode(readSource, writeSink, work.area, &io, &type, &dictSize);
    return Result{code, io.out, io.countSum, io.writes, io.askedBeyond, work.guardIntact()};
}

Result runExplode(const Bytes &in, unsigned maxRead = 0)
{
    WorkArea work(EXP_BUFFER_SIZE);
    Io io{&in, 0, maxRead, 0, false, Bytes(), 0, 0};
    unsigned code = explode(readSource, writeSink, work.area, &io);
    return Result{code, io.out, io.countSum, io.writes, io.askedBeyond, work.guardIntact()};
}

uint32_t nextRandom(uint32_t &state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

Bytes randomBytes(size_t n, uint32_t seed)
{
    Bytes b(n);
    for (auto &c : b)
        c = static_cast<uint8_t>(nextRandom(seed) >> 24);
    return b;
}

Bytes fromString(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

Bytes textSample()
{
    std::string s;
    const char *words[] = {"archive ", "sector ", "the ", "installer ", "reads ", "each ",
                           "file ", "from ", "disc, ", "and ", "writes ", "it.\r\n"};
    uint32_t seed = 12345;
    while (s.size() < 6000)
        s += words[nextRandom(seed) % 12];
    return fromString(s);
}

/* Builds a stream bit by bit: codes are written as strings of '0' and '1'
 * in the order they are sent, values as n bits least significant first. */
struct BitWriter {
    Bytes bytes;
    unsigned bit = 0;
    void put(unsigned value, unsigned n)
    {
        for (unsigned i = 0; i < n; i++, bit++) {
            if (bit % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (bit % 8));
        }
    }
    void code(const char *bits)
    {
        for (; *bits; bits++)
            put(*bits == '1', 1);
    }
};

/* Codes of the fixed tables, as sent (the complement of the canonical
 * numbering): length 3 is "11", length 2 "101"; distance high bits 0 are
 * "11", 63 (the last of the longest codes) "00000000"; the end is the
 * length code "0000000" with 8 extra bits set. */
void putLiteral(BitWriter &w, uint8_t c)
{
    w.put(0, 1);
    w.put(c, 8);
}

void putEnd(BitWriter &w)
{
    w.put(1, 1);
    w.code("0000000");
    w.put(0xFF, 8);
}

Bytes header(unsigned mode, unsigned dictBits)
{
    return Bytes{static_cast<uint8_t>(mode), static_cast<uint8_t>(dictBits)};
}

std::string caseName(const std::string &data, unsigned mode, unsigned dict)
{
    return data + (mode == CMP_BINARY ? " binary " : " ascii ") + std::to_string(dict);
}

struct DataCase {
    std::string name;
    Bytes data;
};

std::vector<DataCase> roundTripData()
{
    std::vector<DataCase> cases;
    cases.push_back({"empty", Bytes()});
    cases.push_back({"one byte", Bytes{0x41}});
    cases.push_back({"two bytes", Bytes{0x00, 0xFF}});
    cases.push_back({"4096 zeros", Bytes(4096, 0)});
    cases.push_back({"4096 random", randomBytes(4096, 1)});
    cases.push_back({"text", textSample()});
    Bytes pattern;
    for (unsigned i = 0; i < 5000; i++)
        pattern.push_back(static_cast<uint8_t>("ABCDEFG"[i % 7]));
    cases.push_back({"period 7", pattern});
    for (unsigned run : {517u, 518u, 519u, 520u, 1036u, 1037u}) {
        /* A literal, then a run: the run is one match of up to 518 bytes
         * (distance 1) and a remainder. */
        Bytes b(1, 'x');
        b.insert(b.end(), run, 'y');
        b.push_back('z');
        cases.push_back({"run " + std::to_string(run), b});
    }
    /* Pairs of equal bytes a short way apart: length-2 matches. */
    Bytes pairs = randomBytes(3000, 7);
    for (size_t i = 0; i + 40 < pairs.size(); i += 40) {
        pairs[i + 20] = pairs[i];
        pairs[i + 21] = pairs[i + 1];
    }
    cases.push_back({"short pairs", pairs});
    cases.push_back({"large random", randomBytes(40000, 3)});
    Bytes mixed = textSample();
    Bytes tail = randomBytes(9000, 9);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    mixed.insert(mixed.end(), mixed.begin(), mixed.begin() + 5000);
    cases.push_back({"text, random, repeat", mixed});
    return cases;
}

}  // namespace

/* ---- Byte-exact streams ------------------------------------------------- */

/* The test vector of zlib's contrib/blast (test.pk): "AIAIAIAIAIAIA" in
 * binary mode with a 1024-byte dictionary: literals 'A' and 'I', a match
 * of 11 bytes at distance 2, the end code. */
static const Bytes kBlastVector = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f};

/* "Hello, hello, hello world.\n" in ASCII mode, 1024-byte dictionary;
 * made by this implode and checked with zlib's contrib/blast decoder. */
static const Bytes kAsciiVector = {0x01, 0x04, 0x50, 0x6c, 0xd3, 0xd4, 0xf1, 0x3d, 0x25, 0xb9,
                                   0x79, 0x78, 0x5d, 0x33, 0xe9, 0x78, 0xc4, 0x01, 0xff};

TEST(PkwareFixture, ExplodeKnownStreams)
{
    struct {
        const char *name;
        const Bytes *stream;
        const char *text;
    } cases[] = {
        {"blast test vector", &kBlastVector, "AIAIAIAIAIAIA"},
        {"ascii vector", &kAsciiVector, "Hello, hello, hello world.\n"},
    };
    for (const auto &c : cases) {
        Result r = runExplode(*c.stream);
        EXPECT_EQ(CMP_NO_ERROR, r.code) << c.name;
        EXPECT_EQ(fromString(c.text), r.out) << c.name;
    }
}

TEST(PkwareFixture, ImplodeKnownStreams)
{
    Result r = runImplode(fromString("AIAIAIAIAIAIA"), CMP_BINARY, 1024);
    EXPECT_EQ(CMP_NO_ERROR, r.code);
    EXPECT_EQ(kBlastVector, r.out);
    r = runImplode(fromString("Hello, hello, hello world.\n"), CMP_ASCII, 1024);
    EXPECT_EQ(CMP_NO_ERROR, r.code);
    EXPECT_EQ(kAsciiVector, r.out);
}

/* The empty input is the header and the end code alone. */
TEST(PkwareFixture, ImplodeEmptyInput)
{
    struct {
        unsigned mode, dict;
        Bytes stream;
    } cases[] = {
        {CMP_BINARY, 1024, {0x00, 0x04, 0x01, 0xFF}},
        {CMP_ASCII, 2048, {0x01, 0x05, 0x01, 0xFF}},
        {CMP_BINARY, 4096, {0x00, 0x06, 0x01, 0xFF}},
    };
    for (const auto &c : cases) {
        Result r = runImplode(Bytes(), c.mode, c.dict);
        EXPECT_EQ(CMP_NO_ERROR, r.code) << caseName("empty", c.mode, c.dict);
        EXPECT_EQ(c.stream, r.out) << caseName("empty", c.mode, c.dict);
    }
}

/* ---- Round trips -------------------------------------------------------- */

TEST(PkwareRoundTrip, AllModesAndDictionaries)
{
    for (const DataCase &d : roundTripData()) {
        for (unsigned mode : kModes) {
            for (unsigned dict : kDicts) {
                std::string name = caseName(d.name, mode, dict);
                Result packed = runImplode(d.data, mode, dict);
                ASSERT_EQ(CMP_NO_ERROR, packed.code) << name;
                EXPECT_TRUE(packed.guardIntact) << name;
                EXPECT_EQ(packed.out.size(), packed.countSum) << name;
                ASSERT_GE(packed.out.size(), 4u) << name;
                EXPECT_EQ(mode, packed.out[0]) << name;
                EXPECT_EQ(dict == 1024 ? 4 : dict == 2048 ? 5 : 6, packed.out[1]) << name;

                Result unpacked = runExplode(packed.out);
                EXPECT_EQ(CMP_NO_ERROR, unpacked.code) << name;
                EXPECT_TRUE(unpacked.guardIntact) << name;
                EXPECT_EQ(d.data.size(), unpacked.countSum) << name;
                EXPECT_TRUE(d.data == unpacked.out) << name;
            }
        }
    }
}

/* A round trip also succeeds when the match finder finds nothing, so the
 * sizes are checked against what the matches must achieve. */
TEST(PkwareRoundTrip, MatchesAreFound)
{
    struct {
        const char *name;
        Bytes data;
        size_t maxPacked;
    } cases[] = {
        /* One literal and 4095 bytes in eight matches of at most 518. */
        {"4096 zeros", Bytes(4096, 0), 40},
        /* Text of 12 words: far below 8 bits a byte. */
        {"text", textSample(), 1500},
    };
    for (const auto &c : cases) {
        for (unsigned mode : kModes) {
            for (unsigned dict : kDicts) {
                Result r = runImplode(c.data, mode, dict);
                EXPECT_LE(r.out.size(), c.maxPacked) << caseName(c.name, mode, dict);
            }
        }
    }
}

/* Random data of dict bytes repeated once: each repeated byte is reachable
 * only at the distance equal to the dictionary size, the largest the
 * stream can express. */
TEST(PkwareRoundTrip, MatchAtMaximumDistance)
{
    for (unsigned mode : kModes) {
        for (unsigned dict : kDicts) {
            std::string name = caseName("max distance", mode, dict);
            Bytes data = randomBytes(dict, dict + mode);
            data.insert(data.end(), data.begin(), data.begin() + 600);
            Result packed = runImplode(data, mode, dict);
            ASSERT_EQ(CMP_NO_ERROR, packed.code) << name;
            /* The repeated 600 bytes cost two matches, not 600 literals. */
            Result literalsOnly = runImplode(Bytes(data.begin(), data.begin() + dict), mode, dict);
            EXPECT_LT(packed.out.size(), literalsOnly.out.size() + 10) << name;
            Result unpacked = runExplode(packed.out);
            EXPECT_EQ(CMP_NO_ERROR, unpacked.code) << name;
            EXPECT_TRUE(data == unpacked.out) << name;
        }
    }
}

/* ---- Callbacks ---------------------------------------------------------- */

/* Reads of one byte (or a few) at a time give the same stream and the same
 * output as reads of everything at once. */
TEST(PkwareCallbacks, ShortReads)
{
    Bytes data = textSample();
    Bytes tail = randomBytes(7000, 5);
    data.insert(data.end(), tail.begin(), tail.end());
    for (unsigned mode : kModes) {
        Result whole = runImplode(data, mode, 4096);
        for (unsigned maxRead : {1u, 7u, 1000u}) {
            std::string name = caseName("reads of ", mode, 4096) + " by " + std::to_string(maxRead);
            Result packed = runImplode(data, mode, 4096, maxRead);
            EXPECT_EQ(CMP_NO_ERROR, packed.code) << name;
            EXPECT_TRUE(whole.out == packed.out) << name;
            EXPECT_EQ(0u, packed.readsBeyondEnd) << name;
            Result unpacked = runExplode(whole.out, maxRead);
            EXPECT_EQ(CMP_NO_ERROR, unpacked.code) << name;
            EXPECT_TRUE(data == unpacked.out) << name;
        }
    }
}

/* Output leaves in several writes whose counts add up to the data, and a
 * stream needs no read after its end code. */
TEST(PkwareCallbacks, WritesAddUp)
{
    Bytes data = randomBytes(20000, 11);
    Result packed = runImplode(data, CMP_BINARY, 4096);
    EXPECT_GT(packed.writes, 1u);
    EXPECT_EQ(packed.out.size(), packed.countSum);
    Result unpacked = runExplode(packed.out);
    EXPECT_GT(unpacked.writes, 1u);
    EXPECT_EQ(data.size(), unpacked.countSum);
    EXPECT_TRUE(data == unpacked.out);

    /* Bytes after the end code are left alone. */
    Bytes extra = kBlastVector;
    extra.insert(extra.end(), 100, 0x55);
    Result r = runExplode(extra);
    EXPECT_EQ(CMP_NO_ERROR, r.code);
    EXPECT_EQ(fromString("AIAIAIAIAIAIA"), r.out);
}

/* ---- Parameters and damaged streams ------------------------------------- */

TEST(PkwareErrors, ImplodeRejectsParameters)
{
    struct {
        unsigned mode, dict, code;
    } cases[] = {
        {2, 4096, CMP_INVALID_MODE},
        {CMP_BINARY, 512, CMP_INVALID_DICTSIZE},
        {CMP_ASCII, 3000, CMP_INVALID_DICTSIZE},
        {CMP_BINARY, 8192, CMP_INVALID_DICTSIZE},
    };
    for (const auto &c : cases) {
        Result r = runImplode(fromString("data"), c.mode, c.dict);
        EXPECT_EQ(c.code, r.code) << "mode " << c.mode << " dict " << c.dict;
        EXPECT_TRUE(r.out.empty()) << "mode " << c.mode << " dict " << c.dict;
    }
}

TEST(PkwareErrors, BadHeaders)
{
    struct {
        const char *name;
        Bytes stream;
        unsigned code;
    } cases[] = {
        {"empty", {}, CMP_BAD_DATA},
        {"one byte", {0x00}, CMP_BAD_DATA},
        {"mode 2", {0x02, 0x04, 0x01, 0xFF}, CMP_INVALID_MODE},
        {"mode 0xFF", {0xFF, 0x06, 0x01, 0xFF}, CMP_INVALID_MODE},
        {"dict bits 3", {0x00, 0x03, 0x01, 0xFF}, CMP_INVALID_DICTSIZE},
        {"dict bits 7", {0x01, 0x07, 0x01, 0xFF}, CMP_INVALID_DICTSIZE},
        {"dict bits 0", {0x00, 0x00, 0x01, 0xFF}, CMP_INVALID_DICTSIZE},
        {"header only", {0x00, 0x04}, CMP_BAD_DATA},
    };
    for (const auto &c : cases) {
        Result r = runExplode(c.stream);
        EXPECT_EQ(c.code, r.code) << c.name;
        EXPECT_TRUE(r.out.empty()) << c.name;
    }
}

/* Distances: the dictionary size itself is reachable once that much has
 * been written; one byte more than has been written is damage, and what
 * came before it is still delivered. */
TEST(PkwareErrors, DistanceLimits)
{
    struct {
        const char *name;
        unsigned dictBits;
        unsigned literals;      /* bytes written before the match */
        const char *distCode;   /* high bits of distance - 1 */
        unsigned low;           /* low bits (dictBits of them) */
        unsigned code;
    } cases[] = {
        {"distance 1 after 1", 4, 1, "11", 0, CMP_NO_ERROR},
        {"distance 2 after 1", 4, 1, "11", 1, CMP_BAD_DATA},
        {"distance 1024 after 1024", 4, 1024, "00000000", 15, CMP_NO_ERROR},
        {"distance 1024 after 1023", 4, 1023, "00000000", 15, CMP_BAD_DATA},
        {"distance 4096 after 4096", 6, 4096, "00000000", 63, CMP_NO_ERROR},
        {"distance 4096 after 4095", 6, 4095, "00000000", 63, CMP_BAD_DATA},
        {"distance 4096 after 9000", 6, 9000, "00000000", 63, CMP_NO_ERROR},
    };
    for (const auto &c : cases) {
        BitWriter w;
        w.bytes = header(CMP_BINARY, c.dictBits);
        w.bit = 16;
        Bytes expect;
        for (unsigned i = 0; i < c.literals; i++) {
            uint8_t b = static_cast<uint8_t>(i * 7 + i / 256);
            putLiteral(w, b);
            expect.push_back(b);
        }
        w.put(1, 1);
        w.code("11");   /* length 3 */
        w.code(c.distCode);
        w.put(c.low, c.dictBits);
        putEnd(w);
        if (c.code == CMP_NO_ERROR) {
            size_t dist = (c.distCode[0] == '1' ? 0 : 63u << c.dictBits) + c.low + 1;
            for (unsigned i = 0; i < 3; i++)
                expect.push_back(expect[expect.size() - dist]);
        }
        Result r = runExplode(w.bytes);
        EXPECT_EQ(c.code, r.code) << c.name;
        EXPECT_TRUE(expect == r.out) << c.name;
        EXPECT_EQ(r.out.size(), r.countSum) << c.name;
    }
}

/* A length-2 match takes 2 low distance bits whatever the dictionary. */
TEST(PkwareErrors, LengthTwoDistance)
{
    BitWriter w;
    w.bytes = header(CMP_BINARY, 6);
    w.bit = 16;
    for (uint8_t c : fromString("abcde"))
        putLiteral(w, c);
    w.put(1, 1);
    w.code("101");  /* length 2 */
    w.code("11");   /* high bits 0 */
    w.put(3, 2);    /* distance 4 */
    putEnd(w);
    Result r = runExplode(w.bytes);
    EXPECT_EQ(CMP_NO_ERROR, r.code);
    EXPECT_EQ(fromString("abcdebc"), r.out);
}

/* Every cut of a valid stream is damage: the call reports it, delivers a
 * prefix of the data at most, and asks for nothing past the end. */
TEST(PkwareErrors, EveryTruncation)
{
    Bytes data = textSample();
    data.resize(3000);
    for (unsigned mode : kModes) {
        Bytes stream = runImplode(data, mode, 2048).out;
        for (size_t n = 0; n < stream.size(); n++) {
            Bytes cut(stream.begin(), stream.begin() + n);
            Result r = runExplode(cut);
            std::string name = caseName("cut", mode, 2048) + " at " + std::to_string(n);
            ASSERT_EQ(CMP_BAD_DATA, r.code) << name;
            ASSERT_LE(r.out.size(), data.size()) << name;
            ASSERT_TRUE(std::equal(r.out.begin(), r.out.end(), data.begin())) << name;
            ASSERT_EQ(r.out.size(), r.countSum) << name;
            ASSERT_TRUE(r.guardIntact) << name;
        }
    }
}

/* Random bytes behind a valid header end in success or damage, never
 * beyond the work area, and decode the same read in one piece or byte by
 * byte. */
TEST(PkwareErrors, RandomStreams)
{
    uint32_t seed = 99;
    for (unsigned i = 0; i < 300; i++) {
        Bytes stream = header(i % 2, 4 + i % 3);
        Bytes body = randomBytes(1 + nextRandom(seed) % 3000, i + 1);
        stream.insert(stream.end(), body.begin(), body.end());
        Result whole = runExplode(stream);
        Result bytewise = runExplode(stream, 1);
        std::string name = "random stream " + std::to_string(i);
        ASSERT_TRUE(whole.code == CMP_NO_ERROR || whole.code == CMP_BAD_DATA) << name;
        ASSERT_EQ(whole.code, bytewise.code) << name;
        ASSERT_TRUE(whole.out == bytewise.out) << name;
        ASSERT_EQ(whole.out.size(), whole.countSum) << name;
        ASSERT_TRUE(whole.guardIntact) << name;
    }
}

/* ---- Buffer form -------------------------------------------------------- */

/* explodeBuffer decodes from memory into memory by its own path: it must
 * give what the streaming call gives, cut at the room, for valid streams
 * of every kind and for damaged ones, and write nothing past the room
 * (bytes past the output but within the room it may overwrite). Rooms:
 * the exact size, a little short (the rest must still be decoded for the
 * result; the fast loop's last rounds and its slack near the end of the
 * room), one byte over, far more than the stream gives (the whole
 * stream in the fast loop), small rooms below the longest match, none. */
TEST(PkwareBuffers, SameAsStreaming)
{
    std::vector<std::pair<std::string, Bytes>> streams;
    for (const DataCase &c : roundTripData())
        for (unsigned mode : kModes)
            streams.push_back({caseName(c.name, mode, 4096), runImplode(c.data, mode, 4096).out});
    Bytes text = runImplode(textSample(), CMP_BINARY, 1024).out;
    for (size_t n = 0; n < text.size(); n += 37)
        streams.push_back({"text cut at " + std::to_string(n), Bytes(text.begin(), text.begin() + n)});
    uint32_t seed = 4242;
    for (unsigned i = 0; i < 200; i++) {
        Bytes s = header(i % 2, 4 + i % 3);
        Bytes body = randomBytes(1 + nextRandom(seed) % 2000, 500 + i);
        s.insert(s.end(), body.begin(), body.end());
        streams.push_back({"random stream " + std::to_string(i), s});
    }

    std::vector<char> work(EXP_BUFFER_SIZE);
    unsigned decodedAll = 0;
    for (const auto &st : streams) {
        Result full = runExplode(st.second);
        size_t n = full.out.size();
        std::vector<size_t> rooms = {n, n + 1, n + 2000, 0, 1, 7, 517, 518, 519, 531, 532, 533};
        for (size_t shortBy : {1, 2, 15, 16, 22, 23, 40})
            if (n >= shortBy)
                rooms.push_back(n - shortBy);
        for (size_t room : rooms) {
            std::string name = st.first + ", room " + std::to_string(room);
            Bytes dst(room + kGuardSize, kGuard);
            unsigned written = 12345;
            int overflow = -1;
            unsigned code = explodeBuffer(st.second.data(), static_cast<unsigned>(st.second.size()), dst.data(),
                                          static_cast<unsigned>(room), work.data(), &written, &overflow);
            size_t expect = std::min(room, n);
            ASSERT_EQ(full.code, code) << name;
            ASSERT_EQ(expect, written) << name;
            ASSERT_EQ(n > room, overflow != 0) << name;
            ASSERT_TRUE(std::equal(dst.begin(), dst.begin() + expect, full.out.begin())) << name;
            for (size_t i = room; i < dst.size(); i++)
                ASSERT_EQ(kGuard, dst[i]) << name << ": byte " << i << " past the room";
            decodedAll += code == CMP_NO_ERROR && room >= n && n > 0;
        }
    }
    /* The sweep must reach the paths it is about: whole streams decoded
     * with room to spare. */
    EXPECT_GT(decodedAll, 40u);
}
