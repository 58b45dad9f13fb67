/* The image reader: every kind, depth and orientation against fixtures made
 * by ImageMagick, byte-exact hand-built files for the format's corners,
 * argument checks, the caller's buffer size, and headers that promise more
 * than the file holds. Every case runs through both entry points, which
 * must agree to the byte. */
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "KBmpTest.h"
#include "kettle/KBmp.h"
#include "kettle/KErr.h"

using namespace kbmptest;

namespace {

/* Both entry points on the same bytes; checks that they agree and that no
   pixel was written behind the room given. */
Result decodeBoth(const Bytes &file, uint32_t room, int ask = ASK_ALL)
{
    // The bytes go straight to the memory entry point first, then through a file. Both checks are
    // EXPECTs, so a mismatch is reported but the caller still gets the memory result and runs its
    // own checks on it. The guard is looked at on the memory result alone.
    Result mem = decodeMem(file, room, ask);
    Result disk = loadBytes(file, room, ask);
    EXPECT_TRUE(mem == disk) << "memory ok " << mem.ok << " code " << mem.code << ", file ok "
                             << disk.ok << " code " << disk.code;
    EXPECT_TRUE(mem.guardIntact());
    return mem;
}

// A read that fails is only an EXPECT here, so the caller carries on with whatever b holds.
// EveryKindDepthAndOrientation therefore asserts that the bytes are not empty before it uses them.
Bytes fixture(const char *name)
{
    Bytes b;
    // The separator has to be a std::string: "data" + sep + name is then string concatenation,
    // while two plain C strings cannot be added.
    std::string sep(1, KOsPathSeparator());
    EXPECT_TRUE(readFile(besideProgram("data" + sep + name), b)) << name;
    return b;
}

// Gives the path rather than the bytes, so that a test can hand the fixture itself to the loader
// instead of a copy of its contents.
std::string fixturePath(const char *name)
{
    return besideProgram(std::string("data") + KOsPathSeparator() + name);
}

/* A gradient whose bytes differ at every position, for hand-built files. */
Bytes ramp(size_t n, uint8_t seed)
{
    Bytes b(n);
    // Sums wrap at 256. With seed 11 the bytes run 11, 48, 85, 122, 159, 196, 233 and then 11 +
    // 259 + 1 = 271, stored as 15. Neighbours differ by 37 or 38, so output shifted by one byte
    // matches nowhere.
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)(seed + i * 37 + i / 7);
    return b;
}

// For up to 256 entries the red, green and blue bytes of an entry all differ from each other and
// no two entries share a red. Swapped channels, a shifted table and an entry left at zero are
// therefore all told apart from the right one.
std::vector<KBMPCOLOR> colourRamp(size_t n)
{
    std::vector<KBMPCOLOR> c(n);
    for (size_t i = 0; i < n; i++)
        c[i] = KBMPCOLOR{(uint8_t)(i * 3 + 1), (uint8_t)(i * 5 + 2), (uint8_t)(i * 7 + 3), 0};
    return c;
}

// Flags count as part of the colour: a 32-bit TGA colour map delivers its alpha there, and for the
// other palettes the byte has to be 0.
bool sameColour(const KBMPCOLOR &a, const KBMPCOLOR &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.flags == b.flags;
}

// Serves two kinds of check: that a failed call cleared the palette, and that a picture without a
// palette reports none. One non-zero byte, flags included, is enough for false.
bool allZero(const std::vector<KBMPCOLOR> &p)
{
    for (const KBMPCOLOR &c : p)
        if (c.red || c.green || c.blue || c.flags)
            return false;
    return true;
}

}  // namespace

/* ---- ImageMagick fixtures: 37 x 23, a width that is not a multiple of 4 ---- */

/* ImageMagick writes a TGA's rows in its own memory order, the pattern's top
   row first and left to right, and only labels the orientation in the
   descriptor: a file labelled bottom up therefore shows the pattern upside
   down, one labelled right to left shows it mirrored. */
TEST(KBmpFixtures, EveryKindDepthAndOrientation)
{
    static const struct {
        const char *file;
        int32_t depth;
        bool hasPalette, upsideDown, mirrored;
    } cases[] = {
        {"bmp8.bmp", 8, true, false, false},         {"bmp24.bmp", 24, false, false, false},
        {"pcx8.pcx", 8, true, false, false},         {"pcx24.pcx", 24, false, false, false},
        {"tga8.tga", 8, true, true, false},          {"tga8rle_tl.tga", 8, true, false, false},
        {"tga24_bl.tga", 24, false, true, false},    {"tga24_br.tga", 24, false, true, true},
        {"tga24_tl.tga", 24, false, false, false},   {"tga24_tr.tga", 24, false, false, true},
        {"tga24rle_bl.tga", 24, false, true, false}, {"tga24rle_tr.tga", 24, false, false, true},
        {"tga32_tl.tga", 32, false, false, false},   {"tga32rle_bl.tga", 32, false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        Bytes file = fixture(c.file);
        ASSERT_FALSE(file.empty());
        int bytes = c.depth / 8;
        // Exactly the picture's size: 37 x 23 is 851 bytes at 8 bits, 2553 at 24 and 3404 at 32.
        // One byte too many would land in the guard that decodeBoth checks.
        uint32_t room = kFixtureWidth * kFixtureHeight * bytes;
        Result r = decodeBoth(file, room);
        ASSERT_EQ(1, r.ok) << "code " << r.code;
        EXPECT_EQ(kFixtureWidth, r.width);
        EXPECT_EQ(kFixtureHeight, r.height);
        EXPECT_EQ(c.depth, r.depth);
        EXPECT_EQ(c.hasPalette, !allZero(r.palette));
        // Mismatches are summed and checked once after the loops, so a badly decoded fixture gives
        // one failure with a count instead of hundreds of messages.
        int wrong = 0;
        for (int y = 0; y < kFixtureHeight; y++)
            for (int x = 0; x < kFixtureWidth; x++) {
                const uint8_t *p = r.pixel(x, y, bytes);
                // Turns the place on screen into the place in the pattern. In a mirrored file x =
                // 0 shows pattern column 36, and in an upside-down one y = 0 shows pattern row 22.
                int px = c.mirrored ? kFixtureWidth - 1 - x : x;
                int py = c.upsideDown ? kFixtureHeight - 1 - y : y;
                uint8_t want[4];
                if (c.depth == 8) {
                    paletteColour(px, py, want);
                    // The comparison goes through the palette, not the index, so the order in
                    // which the writer numbered its colours does not matter.
                    const KBMPCOLOR &e = r.palette[p[0]];
                    wrong += e.red != want[0] || e.green != want[1] || e.blue != want[2] || e.flags;
                } else {
                    trueColour(px, py, want);
                    // Pixels come out blue, green, red, while the pattern is given red first,
                    // hence p[0] against want[2]. The fourth byte exists at 32 bits only, so the
                    // depth test must come before p[3] is read.
                    wrong += p[0] != want[2] || p[1] != want[1] || p[2] != want[0] ||
                             (c.depth == 32 && p[3] != want[3]);
                }
            }
        EXPECT_EQ(0, wrong) << "pixels unlike the pattern";
        Result named = loadPath(fixturePath(c.file), room);
        EXPECT_TRUE(named == r) << "KBmpLoadImage on the fixture itself";
    }
}

/* The kind comes from the first two bytes; an explicit kind overrides it. */
TEST(KBmpFixtures, KindRecognisedFromTheFirstTwoBytes)
{
    static const struct {
        const char *file;
        int kind;
    } cases[] = {{"bmp8.bmp", KBMP_KIND_BMP}, {"pcx24.pcx", KBMP_KIND_PCX}, {"tga24_tl.tga", KBMP_KIND_TGA}};
    for (const auto &c : cases) {
        Bytes file = fixture(c.file);
        // Relies on the kind constants being consecutive, from detection up to TGA. Only the
        // memory entry point is used, because KBmpLoadImage has no parameter for the kind.
        for (int kind = KBMP_KIND_DETECT; kind <= KBMP_KIND_TGA; kind++) {
            SCOPED_TRACE(std::string(c.file) + " as kind " + std::to_string(kind));
            // 4096 bytes hold any of the three pictures whole, the largest being 2553, so a
            // failure can only come from the kind.
            Result r = decodeMem(file, 4096, ASK_ALL, kind);
            Result detected = decodeMem(file, 4096, ASK_ALL, KBMP_KIND_DETECT);
            if (kind == KBMP_KIND_DETECT || kind == c.kind) {
                EXPECT_EQ(1, r.ok);
                EXPECT_TRUE(r == detected);
            } else {
                /* Read as another format, these fixtures make no sense. */
                EXPECT_EQ(0, r.ok);
                EXPECT_EQ(KBMP_ERROR_INVALID, r.code);
            }
        }
    }
}

/* ---- Arguments ---- */

TEST(KBmpArguments, BadArgumentsGiveCode87AndClearOutputs)
{
    Bytes file = fixture("bmp8.bmp");
    // Each case spoils one argument and keeps the others usable. 1998 is the true size of
    // bmp8.bmp: 54 bytes of headers, 1024 of colour table and 23 rows of 37 bytes padded to 40.
    static const struct {
        const char *name;
        bool nullData;
        uint32_t size;
        uint32_t room;
        int kind;
    } cases[] = {
        {"null data", true, 100, 16, 0},
        {"size 0", false, 0, 16, 0},
        {"pixel buffer of size 0", false, 1998, 0, 0},
        {"kind -1", false, 1998, 16, -1},
        {"kind 4", false, 1998, 16, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Result r = prepare(c.room);
        // Wipes the code left by the case before. Otherwise an earlier 87 could pass for this
        // call's own.
        KErrSetCode(0);
        // Called directly, not through decodeMem, so that the null pointer, the false size and the
        // bad kind reach the function as they are in the table.
        EXPECT_EQ(0, KBmpDecodeImage(c.kind, c.nullData ? NULL : file.data(), c.size, r.palette.data(),
                                     r.pixels.data(), c.room, &r.width, &r.height, &r.depth));
        EXPECT_EQ(KERR_INVALID_PARAMETER, KErrGetCode());
        EXPECT_EQ(0, r.width);
        EXPECT_EQ(0, r.height);
        EXPECT_EQ(0, r.depth);
        EXPECT_TRUE(allZero(r.palette));
        for (uint32_t i = 0; i < c.room; i++)
            ASSERT_EQ(0, r.pixels[i]) << "pixel byte " << i;
        EXPECT_TRUE(r.guardIntact());
    }
    // The last case expects the parameter code although this test creates no x.bmp. A size of 0
    // must therefore be refused before a missing file can be reported with its own code, 2.
    static const struct {
        const char *name;
        const char *path;
        uint32_t room;
    } files[] = {{"null name", NULL, 16}, {"empty name", "", 16}, {"pixel buffer of size 0", "x.bmp", 0}};
    for (const auto &c : files) {
        SCOPED_TRACE(c.name);
        Result r = prepare(c.room);
        KErrSetCode(0);
        EXPECT_EQ(0, KBmpLoadImage(c.path, r.palette.data(), r.pixels.data(), c.room, &r.width, &r.height,
                                   &r.depth));
        EXPECT_EQ(KERR_INVALID_PARAMETER, KErrGetCode());
        EXPECT_EQ(0, r.width);
        EXPECT_TRUE(allZero(r.palette));
    }
}

// The system's code has to come through unchanged rather than turn into 1006, so a caller can tell
// a file that is not there from one that is damaged. The outputs are cleared here as well.
TEST(KBmpArguments, MissingFileKeepsTheSystemsCode)
{
    Result r = loadPath(besideProgram("no-such-picture.bmp"), 16);
    EXPECT_EQ(0, r.ok);
    EXPECT_EQ(2u, r.code);  /* ERROR_FILE_NOT_FOUND */
    EXPECT_EQ(0, r.width);
    EXPECT_TRUE(allZero(r.palette));
}

TEST(KBmpArguments, TooShortToRecognise)
{
    // The kind matters as much as the length. 17 bytes are one short of the 18-byte TGA header,
    // and kind TGA is given outright so that the length check of that reader is reached without
    // detection.
    static const struct {
        const char *name;
        Bytes file;
        int kind;
    } cases[] = {
        {"one byte, kind 0", {'B'}, KBMP_KIND_DETECT},
        {"\"BM\" alone: a bitmap without its headers", {'B', 'M'}, KBMP_KIND_DETECT},
        {"\"BM\" alone as kind 1", {'B', 'M'}, KBMP_KIND_BMP},
        {"10 5 alone: a PCX without its header", {10, 5}, KBMP_KIND_DETECT},
        {"17 bytes of a TGA header", Bytes(17, 0), KBMP_KIND_TGA},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Result r = decodeMem(c.file, 16, ASK_ALL, c.kind);
        EXPECT_EQ(0, r.ok);
        EXPECT_EQ(KBMP_ERROR_INVALID, r.code);
        // The file entry point detects the kind by itself, so only the cases with kind 0 can be
        // compared across both.
        if (c.kind == KBMP_KIND_DETECT) {
            EXPECT_TRUE(decodeBoth(c.file, 16) == r);
        }
    }
    // Only the file route can show this. In memory a size of 0 is a bad argument and gives 87,
    // whereas an empty file is a valid name with unusable contents and gives 1006.
    Result empty = loadBytes(Bytes(), 16);
    EXPECT_EQ(0, empty.ok);
    EXPECT_EQ(KBMP_ERROR_INVALID, empty.code) << "an empty file";
}

/* ---- The caller's buffer ---- */

/* A smaller buffer gets exactly the picture's first bytes, a larger one
   zeros behind the picture; nothing is written past the room given. */
TEST(KBmpBuffer, OutputIsCappedAndPaddedWithZeros)
{
    static const struct {
        const char *file;
        int bytes;
    } cases[] = {{"bmp24.bmp", 3}, {"pcx24.pcx", 3}, {"pcx8.pcx", 1}, {"tga24_bl.tga", 3},
                 {"tga24_tr.tga", 3}, {"tga24rle_tr.tga", 3}, {"tga8rle_tl.tga", 1}, {"tga32rle_bl.tga", 4}};
    for (const auto &c : cases) {
        Bytes file = fixture(c.file);
        uint32_t full = kFixtureWidth * kFixtureHeight * c.bytes;
        Result whole = decodeMem(file, full);
        ASSERT_EQ(1, whole.ok) << c.file;
        // The sizes fall inside the first pixel, one byte either side of the first row's end,
        // mid-picture, one byte short and five bytes over. At 3 bytes per pixel they are 1, 2,
        // 110, 112, 1276, 2552 and 2558. The u suffixes keep the braced list to a single type,
        // which the range loop needs.
        for (uint32_t room : {1u, 2u, 37u * c.bytes - 1, 37u * c.bytes + 1, full / 2, full - 1, full + 5}) {
            SCOPED_TRACE(std::string(c.file) + " room " + std::to_string(room));
            Result r = decodeBoth(file, room, ASK_PIXELS);
            // A buffer that is too small is not an error: the call succeeds and delivers the part
            // that fits.
            ASSERT_EQ(1, r.ok);
            uint32_t n = room < full ? room : full;
            EXPECT_EQ(0, memcmp(r.pixels.data(), whole.pixels.data(), n));
            // Runs for the size full + 5 alone, since for the smaller ones n equals room.
            for (uint32_t i = n; i < room; i++)
                ASSERT_EQ(0, r.pixels[i]) << "byte " << i << " behind the picture";
        }
    }
}

/* Any subset of the outputs; asking for the size only does not decode. */
TEST(KBmpBuffer, SubsetsOfTheOutputs)
{
    for (const char *name : {"bmp8.bmp", "pcx8.pcx", "tga8rle_tl.tga", "tga32_tl.tga"}) {
        SCOPED_TRACE(name);
        Bytes file = fixture(name);
        // 3404 bytes fit the one 32-bit fixture exactly. The 8-bit ones fill 851, and the zeros
        // behind them take part in the comparison with px.pixels below.
        Result all = decodeMem(file, 4 * 37 * 23);
        ASSERT_EQ(1, all.ok);
        Result size = decodeBoth(file, 0, ASK_SIZE);
        EXPECT_EQ(1, size.ok);
        EXPECT_EQ(all.width, size.width);
        EXPECT_EQ(all.depth, size.depth);
        Result pal = decodeBoth(file, 0, ASK_PALETTE);
        EXPECT_EQ(1, pal.ok);
        // 1024 bytes are the 256 entries of 4 bytes. The 32-bit TGA takes part too: asking for its
        // palette succeeds and gives the same zeros as the full call.
        EXPECT_EQ(0, memcmp(pal.palette.data(), all.palette.data(), 1024));
        EXPECT_EQ(kSentinel, pal.width) << "an output not asked for is not touched";
        Result px = decodeBoth(file, 4 * 37 * 23, ASK_PIXELS);
        EXPECT_EQ(1, px.ok);
        EXPECT_TRUE(px.pixels == all.pixels);
    }
    /* Coded data that cannot be decoded: the size is still known from the
       headers, the pixels fail. */
    PcxSpec pcx{4, 2, 1, 4, Bytes(8, 7), colourRamp(256)};
    Bytes p = makePcx(pcx);
    // Keeps the 128-byte header and the last 769 bytes, which are the marker and 256 x 3 palette
    // bytes. With the trailer intact, only the coded rows are at fault.
    p.erase(p.begin() + 128, p.end() - 769);
    // 0xC2 is a run whose low six bits give the count 2, so decoding stops after 2 of the 4 x 2
    // bytes.
    p.insert(p.begin() + 128, {0xC2, 7});  /* two of the eight bytes */
    TgaSpec tga{10, 0, 24, 0, 4, 2, 0, 0, 0, "", Bytes(), Bytes(24, 9)};
    Bytes t = makeTga(tga);
    t.resize(18 + 1);  /* a packet byte and nothing behind it */
    for (const Bytes &b : {p, t}) {
        Result size = decodeBoth(b, 0, ASK_SIZE);
        EXPECT_EQ(1, size.ok);
        EXPECT_EQ(4, size.width);
        EXPECT_EQ(2, size.height);
        // 64 bytes are more than either picture needs (8 and 24), so the failure must come from
        // the coded data.
        Result px = decodeBoth(b, 64, ASK_ALL);
        EXPECT_EQ(0, px.ok);
        EXPECT_EQ(KBMP_ERROR_INVALID, px.code);
        EXPECT_EQ(0, px.width) << "a failed call leaves its outputs cleared";
        EXPECT_TRUE(allZero(px.palette));
    }
}

/* ---- Windows bitmap ---- */

TEST(KBmpBitmap, RowsArePackedWithoutTheStoredPadding)
{
    // A table of fewer than 256 colours and an information header longer than 40 bytes both move
    // the pixel data, so those cases check that table and rows are found by the header's own
    // figures.
    static const struct {
        const char *name;
        int32_t width, height;
        uint32_t bits, colours, infoSize;
    } cases[] = {
        {"width 3, 8 bits: stride 4, rows of 3", 3, 2, 8, 256, 40},
        {"width 37, 8 bits", 37, 23, 8, 256, 40},
        {"width 5, 24 bits: stride 16, rows of 15", 5, 3, 24, 0, 40},
        {"width 3, 32 bits", 3, 4, 32, 0, 40},
        {"width 7, 16 bits", 7, 2, 16, 0, 40},
        {"width 37, 4 bits: rows of 19 bytes, 16 colours", 37, 3, 4, 16, 40},
        {"width 13, 1 bit: rows of 2 bytes, 2 colours", 13, 5, 1, 2, 40},
        {"top-down (negative height)", 6, -4, 8, 256, 40},
        {"V5 information header: the table follows it", 5, 3, 8, 256, 124},
        {"a colour table of 20 entries", 9, 2, 8, 20, 40},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t rows = (uint32_t)(c.height < 0 ? -c.height : c.height);
        // The length without padding, rounded up to whole bytes: 37 pixels at 4 bits are 148 bits,
        // so 19 bytes, and 13 pixels at 1 bit take 2.
        uint32_t rowLength = bmpRowLength(c.width, c.bits);
        BmpSpec s{c.width, c.height, c.bits, colourRamp(c.colours), ramp(rowLength * rows, 11), c.infoSize};
        Bytes file = makeBmp(s);
        Result r = decodeBoth(file, rowLength * rows);
        ASSERT_EQ(1, r.ok) << r.code;
        EXPECT_EQ(c.width, r.width);
        // The sign of the height only tells the row order and is not passed on: -4 is reported as
        // 4.
        EXPECT_EQ((int32_t)rows, r.height);
        EXPECT_EQ((int32_t)c.bits, r.depth);
        EXPECT_EQ(0, memcmp(r.pixels.data(), s.rows.data(), s.rows.size()));
        // Entries past the stored table must be zero. With 20 colours that is 20 to 255, and at
        // 16, 24 or 32 bits, where colours is 0, it is the whole palette.
        for (uint32_t i = 0; i < 256; i++) {
            KBMPCOLOR want = i < c.colours ? s.colours[i] : KBMPCOLOR{0, 0, 0, 0};
            ASSERT_TRUE(sameColour(want, r.palette[i])) << "entry " << i;
        }
    }
}

/* The last row may lack its padding; the pixel-data size field is not
   needed (writers may leave it 0). */
TEST(KBmpBitmap, LastRowWithoutPaddingAndNoDataSize)
{
    BmpSpec s{3, 2, 24, {}, ramp(18, 3)};
    Bytes file = makeBmp(s);
    put32(file, 34, 0);
    // A row is 9 bytes padded to 12, so this takes away just the last row's 3 padding bytes. The
    // next resize cuts into the pixels, leaving 8 of the 9.
    file.resize(file.size() - 3);
    Result r = decodeBoth(file, 18);
    ASSERT_EQ(1, r.ok) << r.code;
    EXPECT_EQ(0, memcmp(r.pixels.data(), s.rows.data(), 18));
    file.resize(file.size() - 1);
    EXPECT_EQ(KBMP_ERROR_INVALID, decodeBoth(file, 18).code) << "one byte of the last row missing";
}

/* ---- PCX ---- */

TEST(KBmpPcx, LinePaddingFallsAwayAndPlanesBecomeBlueGreenRed)
{
    /* Width 3, 4 bytes per line: the fourth byte of every line is padding. */
    Bytes lines = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
    Result r = decodeBoth(makePcx(PcxSpec{3, 2, 1, 4, lines, colourRamp(256)}), 6);
    ASSERT_EQ(1, r.ok);
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 6}), Bytes(r.pixels.begin(), r.pixels.begin() + 6));
    for (int i = 0; i < 256; i++)
        ASSERT_TRUE(sameColour(colourRamp(256)[i], r.palette[i])) << i;

    /* 24 bits, three planes of width 3 in lines of 4: red, green, blue
       lines; every pixel comes out blue, green, red. */
    Bytes rgb = {10, 11, 12, 0xEE, 20, 21, 22, 0xEE, 30, 31, 32, 0xEE};
    r = decodeBoth(makePcx(PcxSpec{3, 1, 3, 4, rgb, {}}), 9);
    ASSERT_EQ(1, r.ok);
    EXPECT_EQ(24, r.depth);
    // Each pixel collects one byte from every plane, last plane first: pixel 0 takes 30, 20 and
    // 10, the first bytes of the three lines. The 0xEE bytes must not show up anywhere.
    EXPECT_EQ((Bytes{30, 20, 10, 31, 21, 11, 32, 22, 12}), Bytes(r.pixels.begin(), r.pixels.begin() + 9));
    EXPECT_TRUE(allZero(r.palette)) << "no palette for 24 bits";
}

/* A run may go on from one plane into the next and from one row into the
   next; a run of count 0 gives nothing. */
TEST(KBmpPcx, RunsCrossPlanesAndRows)
{
    // Two rows of three planes with 2 bytes per line make the 12 values. The five 0x40 fill the
    // red and green lines and the first blue byte, so the run passes two plane borders.
    PcxSpec s{2, 2, 3, 2, {}, {}};
    Bytes file = makePcx(s);  /* header only: the coded rows follow */
    /* 12 values: 5 x 0x40 then 0xC5 as a literal (run of one), a run of 0,
       then 6 x 0x80 crossing into row 1. */
    for (uint8_t b : {0xC5, 0x40, 0xC1, 0xC5, 0xC0, 0x99, 0xC6, 0x80})
        file.push_back(b);
    Result r = decodeBoth(file, 12);
    ASSERT_EQ(1, r.ok) << r.code;
    /* Row 0: red 40 40, green 40 40, blue 40 C5. Row 1: all 80. */
    EXPECT_EQ((Bytes{0x40, 0x40, 0x40, 0xC5, 0x40, 0x40, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}),
              Bytes(r.pixels.begin(), r.pixels.begin() + 12));
}

/* ---- TGA ---- */

TEST(KBmpTga, OrientationOfTheStoredRows)
{
    /* 3 x 2, 32 bits with 8 alpha bits; the stored pixels are 0..5. */
    Bytes stored;
    // Stored pixel i is i, i + 10, i + 20, i + 30. Each byte thus names both its pixel and its
    // channel, and a flip that reversed bytes instead of whole pixels would be noticed.
    for (uint8_t i = 0; i < 6; i++)
        stored.insert(stored.end(), {i, (uint8_t)(i + 10), (uint8_t)(i + 20), (uint8_t)(i + 30)});
    static const struct {
        const char *name;
        uint8_t descriptor;
        int order[6];  /* stored pixel shown at each screen place */
    } cases[] = {
        {"bit 5 set: top down, a straight copy", 0x28, {0, 1, 2, 3, 4, 5}},
        {"bit 5 clear: flipped top to bottom", 0x08, {3, 4, 5, 0, 1, 2}},
        {"bits 4 and 5: right to left", 0x38, {2, 1, 0, 5, 4, 3}},
        {"bit 4 only: both flips", 0x18, {5, 4, 3, 2, 1, 0}},
    };
    // Type 2 holds plain pixels and type 10 packets. The same table serves both because the
    // orientation applies to the stored order of pixels, however they are coded.
    for (uint8_t type : {2, 10})
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (type == 10 ? ", run-length" : ""));
            Result r = decodeBoth(makeTga(TgaSpec{type, 0, 32, c.descriptor, 3, 2, 0, 0, 0, "id", Bytes(), stored}), 24);
            ASSERT_EQ(1, r.ok) << r.code;
            EXPECT_EQ(32, r.depth);
            // With descriptor 0x08 place 0 shows stored pixel 3, so output bytes 0 to 3 must equal
            // stored bytes 12 to 15: 3, 13, 23, 33.
            for (int i = 0; i < 6; i++)
                EXPECT_EQ(0, memcmp(&r.pixels[4 * i], &stored[4 * c.order[i]], 4)) << "place " << i;
        }
}

TEST(KBmpTga, HeaderAcceptance)
{
    static const struct {
        const char *name;
        uint8_t type, mapType, bits, descriptor;
        uint16_t mapFirst, mapLength;
        uint8_t mapBits;
        bool accepted;
    } cases[] = {
        {"24 bits, alpha 0", 2, 0, 24, 0x00, 0, 0, 0, true},
        {"24 bits with alpha bits", 2, 0, 24, 0x08, 0, 0, 0, false},
        {"32 bits, alpha 8", 2, 0, 32, 0x08, 0, 0, 0, true},
        {"32 bits, alpha 0", 2, 0, 32, 0x00, 0, 0, 0, false},
        {"16 bits", 2, 0, 16, 0x00, 0, 0, 0, false},
        {"descriptor bit 6", 2, 0, 24, 0x40, 0, 0, 0, false},
        {"descriptor bit 7", 2, 0, 32, 0x88, 0, 0, 0, false},
        {"descriptor bit 6, colour-mapped", 1, 1, 8, 0x60, 0, 16, 24, false},
        {"image type 3 (grey)", 3, 0, 24, 0x00, 0, 0, 0, false},
        {"image type 11", 11, 0, 24, 0x00, 0, 0, 0, false},
        {"map 16 + 240 = 256", 1, 1, 8, 0x00, 16, 240, 24, true},
        {"map 16 + 241", 1, 1, 8, 0x00, 16, 241, 24, false},
        {"map of 32-bit entries", 9, 1, 8, 0x20, 0, 4, 32, true},
        {"map of 16-bit entries", 1, 1, 8, 0x00, 0, 4, 16, false},
        {"map with 24-bit pixels", 1, 1, 24, 0x00, 0, 4, 24, false},
        {"colour-map type 2", 1, 2, 8, 0x00, 0, 4, 24, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t pixelBytes = c.bits / 8 ? c.bits / 8 : 1;
        // Map and pixels get the full length the header calls for, such as 240 x 3 = 720 bytes of
        // map. A refused case is therefore refused for its header fields, not because data ran
        // out.
        TgaSpec s{c.type, c.mapType, c.bits, c.descriptor, 3, 2, c.mapFirst, c.mapLength, c.mapBits, "",
                  ramp((size_t)c.mapLength * ((c.mapBits + 7) / 8), 50), Bytes(6 * pixelBytes, 1)};
        Result r = decodeBoth(makeTga(s), 6 * pixelBytes);
        EXPECT_EQ(c.accepted ? 1 : 0, r.ok);
        if (!c.accepted) {
            EXPECT_EQ(KBMP_ERROR_INVALID, r.code);
        }
    }
}

/* Entries before the first index and after the map stay zero; 32-bit
   entries bring their alpha. */
TEST(KBmpTga, ColourMapPlacement)
{
    for (uint8_t mapBits : {24, 32}) {
        SCOPED_TRACE(mapBits);
        uint32_t eb = mapBits / 8;
        Bytes map = ramp(240 * eb, 90);
        // Six indices for 3 x 2 pixels, among them the first and last mapped entry. They must come
        // out as stored, not reduced by the first index: 16 stays 16 and finds its colour in
        // palette entry 16.
        Bytes idx = {16, 17, 255, 100, 200, 16};
        Result r = decodeBoth(makeTga(TgaSpec{1, 1, 8, 0x20, 3, 2, 16, 240, mapBits, "x", map, idx}), 6);
        ASSERT_EQ(1, r.ok) << r.code;
        EXPECT_EQ(8, r.depth);
        EXPECT_EQ(idx, Bytes(r.pixels.begin(), r.pixels.begin() + 6));
        for (uint32_t i = 0; i < 256; i++) {
            KBMPCOLOR want{0, 0, 0, 0};
            if (i >= 16) {
                // Palette entry 16 is the map's first and entry 255 its 240th, at byte 239 x eb.
                // The map stores blue, green, red, so the bytes are turned round for the palette.
                const uint8_t *e = &map[(i - 16) * eb];
                want = KBMPCOLOR{e[2], e[1], e[0], (uint8_t)(eb == 4 ? e[3] : 0)};
            }
            ASSERT_TRUE(sameColour(want, r.palette[i])) << "entry " << i;
        }
    }
}

/* A run longer than the picture is cut; a packet may span rows. */
TEST(KBmpTga, RunLongerThanThePictureIsCut)
{
    TgaSpec s{10, 0, 24, 0x20, 2, 2, 0, 0, 0, "", Bytes(), Bytes()};
    Bytes file = makeTga(s);
    // The top bit marks a run and the low seven bits hold the count less one: 0x82 is 3 pixels,
    // 0x85 is 6. The first run fills row 0 and starts row 1, and only one pixel of the second
    // still fits.
    for (uint8_t b : {0x82, 1, 2, 3, 0x85, 4, 5, 6})  /* 3 pixels, then a run of 6 */
        file.push_back(b);
    Result r = decodeBoth(file, 12);
    ASSERT_EQ(1, r.ok) << r.code;
    EXPECT_EQ((Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6}), Bytes(r.pixels.begin(), r.pixels.begin() + 12));
}

/* ---- Headers that promise more than the file holds ---- */

TEST(KBmpDamaged, HeadersThatLieFailWith1006)
{
    std::vector<std::pair<std::string, Bytes>> cases;
    // Builds a fresh good file on every call, so each case carries only its own damage and not
    // that of the lines above.
    auto bmp = [] { return makeBmp(BmpSpec{5, 3, 8, colourRamp(256), ramp(15, 1)}); };
    Bytes b;
    // The assignment binds tighter than the comma, and commas run left to right: b is rebuilt,
    // then patched, then stored in the list. The patch has to come before push_back.
    b = bmp(), put32(b, 10, (uint32_t)b.size() + 1), cases.push_back({"bitmap: pixel offset behind the end", b});
    // The rows take 3 x 8 = 24 bytes. Offset plus length in 32 bits would wrap round to 8 and seem
    // to lie inside the file.
    b = bmp(), put32(b, 10, 0xFFFFFFF0u), cases.push_back({"bitmap: pixel offset near 4 GiB", b});
    b = bmp(), put32(b, 10, 40), cases.push_back({"bitmap: pixel offset inside the headers", b});
    b = bmp(), put32(b, 14, 12), cases.push_back({"bitmap: 12-byte core header", b});
    b = bmp(), put32(b, 14, 0xFFFFFFFFu), cases.push_back({"bitmap: information header of 4 GiB", b});
    b = bmp(), put32(b, 22, 4), cases.push_back({"bitmap: one row more than stored", b});
    // A width of 9 needs a stride of 12, so the third row would end at byte 33 while only 24 are
    // stored.
    b = bmp(), put32(b, 18, 9), cases.push_back({"bitmap: wider than stored", b});
    b = bmp(), put32(b, 18, 0x7FFFFFFF), put32(b, 22, 0x7FFFFFFF), cases.push_back({"bitmap: width x height overflows", b});
    // This height cannot be negated in 32 bits, so it has no valid row count as a top-down
    // picture.
    b = bmp(), put32(b, 22, 0x80000000u), cases.push_back({"bitmap: height -2^31", b});
    b = bmp(), put32(b, 18, 0), cases.push_back({"bitmap: width 0", b});
    b = bmp(), put32(b, 18, 0xFFFFFFFBu), cases.push_back({"bitmap: negative width", b});
    b = bmp(), put32(b, 22, 0), cases.push_back({"bitmap: height 0", b});
    b = bmp(), put16(b, 28, 7), cases.push_back({"bitmap: 7 bits per pixel", b});
    b = bmp(), put16(b, 28, 0), cases.push_back({"bitmap: 0 bits per pixel", b});
    b = bmp(), b.resize(53), cases.push_back({"bitmap: 53 bytes", b});

    auto pcx8 = [] { return makePcx(PcxSpec{5, 3, 1, 6, ramp(18, 2), colourRamp(256)}); };
    b = pcx8(), put16(b, 66, 4), cases.push_back({"PCX: bytes per line below the width", b});
    b = pcx8(), put16(b, 66, 0), cases.push_back({"PCX: bytes per line 0", b});
    b = pcx8(), put16(b, 4, 9), cases.push_back({"PCX: Xmax below Xmin", b});
    b = pcx8(), put16(b, 10, 0xFFFF), cases.push_back({"PCX: 65536 rows of coded data that is not there", b});
    b = pcx8(), b[b.size() - 769] = 0, cases.push_back({"PCX: no palette marker", b});
    // Exactly one coded byte is left between the header and the 769-byte trailer, far too little
    // for 18 values.
    b = pcx8(), b.erase(b.begin() + 128, b.end() - 770), cases.push_back({"PCX: coded rows cut short", b});
    b = pcx8(), b.resize(128 + 768), cases.push_back({"PCX: shorter than header and trailer", b});
    b = pcx8(), b[3] = 1, b[65] = 4, cases.push_back({"PCX: 4 planes of 1 bit", b});
    b = pcx8(), b[65] = 2, cases.push_back({"PCX: 2 planes", b});
    // 24-bit files carry no palette trailer, so the last byte is coded data. 0xC5 announces five
    // copies of a value that does not follow.
    b = makePcx(PcxSpec{5, 3, 3, 6, ramp(54, 2), {}}), b.back() = 0xC5,
    cases.push_back({"PCX: a run without its value at the end", b});

    auto tga = [](uint8_t type) { return makeTga(TgaSpec{type, 0, 24, 0, 5, 3, 0, 0, 0, "abc", Bytes(), ramp(45, 3)}); };
    b = tga(2), b.pop_back(), cases.push_back({"TGA: one byte of pixels missing", b});
    // The pixels would start at 18 + 200 = 218, but the file has only 18 + 3 + 45 = 66 bytes.
    b = tga(2), b[0] = 200, cases.push_back({"TGA: identification field past the end", b});
    b = tga(2), put16(b, 12, 0xFFFF), put16(b, 14, 0xFFFF), cases.push_back({"TGA: 65535 x 65535", b});
    b = tga(2), put16(b, 12, 0), cases.push_back({"TGA: width 0", b});
    b = makeTga(TgaSpec{1, 1, 8, 0, 5, 3, 0, 256, 32, "", ramp(1024, 4), ramp(15, 5)}), b.resize(18 + 1000),
    cases.push_back({"TGA: colour map past the end", b});
    b = tga(10), b.pop_back(), cases.push_back({"TGA: last packet cut", b});
    // Byte 21 is the first packet byte, behind the 18-byte header and "abc". The value 4 means
    // five literal pixels, 15 bytes, which are all there, but the picture needs 15 pixels.
    b = tga(10), b[21] = 4, b.resize(18 + 3 + 1 + 15), cases.push_back({"TGA: packets end before the picture", b});
    // 0x7F asks for 128 pixels or 384 bytes where 10 remain. The resize comes first, and byte 21
    // is still inside the shortened file.
    b = tga(10), b.resize(18 + 3 + 1 + 10), b[21] = 0x7F, cases.push_back({"TGA: literal packet of 128 past the end", b});
    b = tga(10), b.resize(18 + 3), cases.push_back({"TGA: no packets at all", b});

    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        // The room is far larger than the intact pictures need, so 1006 cannot stem from the
        // buffer. Where the damage shows only while packets are being decoded, the outputs still
        // have to read as cleared afterwards.
        Result r = decodeBoth(c.second, 1024);
        EXPECT_EQ(0, r.ok);
        EXPECT_EQ(KBMP_ERROR_INVALID, r.code);
        EXPECT_EQ(0, r.width);
        EXPECT_EQ(0, r.pixels[0]);
    }
}
