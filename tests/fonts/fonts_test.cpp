/* The bitmap fonts: loading and refusing font files, measuring, and drawing
 * texts into pixel buffers, compared byte for byte with pictures drawn as
 * text grids. A hand-made font covers the format's corners; damaged copies
 * of it are swept; the font mkfont makes from DejaVu Sans is loaded and
 * drawn when the build made it. */
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "install/visual/Fonts.h"
#include "kettle/KErr.h"

namespace {

/* The hand-made font. Header: bytes 0-3 are not read (DE AD BE EF here, to
 * show it), first code 20, last code 'x' (120), unit 10 (a space is 5
 * pixels, a tab stop every 20), height 5. The table of 101 offsets runs
 * from 8 to 411; the glyph records follow at 412. Codes without a record
 * of their own share the empty glyph. */
const uint8_t kFirst = 20, kLast = 'x', kUnit = 10, kHeight = 5;
const uint32_t kRecords = 412;

const uint8_t kGlyphs[] = {
    /* 412 empty: width 0, rows 0, left 1, top 0; advance 2 */
    0x00, 0x00, 0x01, 0x00,
    /* 416 'I': 1 x 5 at the top; five pixels of shade 7; advance 2 */
    0x01, 0x05, 0x00, 0x00, 0x07, 0x07, 0x07, 0x07, 0x07,
    /* 425 'o': 3 x 3 from row 2, a ring: 7 7 7 / 7 . 7 / 7 7 7; 0x0F skips the
       middle and paints the next pixel with shade 7; advance 4 */
    0x03, 0x03, 0x00, 0x02, 0x07, 0x07, 0x07, 0x07, 0x0F, 0x07, 0x07, 0x07,
    /* 437 's': 4 x 2 from row 1, the shades 0 to 7 in order; advance 5 */
    0x04, 0x02, 0x00, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
    /* 449 '%': 3 x 3 from row 1: 7 . 5 / . 5 . / 5 . 7, each 0x0D skips one
       pixel and paints shade 5, across the row ends too; advance 4 */
    0x03, 0x03, 0x00, 0x01, 0x07, 0x0D, 0x0D, 0x0D, 0x0F,
    /* 458 ':': 2 x 5: the top row, then 0x37 skips six pixels (three rows)
       and paints shade 7 at the bottom row's start, then one more; advance 3 */
    0x02, 0x05, 0x00, 0x00, 0x07, 0x07, 0x37, 0x07,
    /* 466 '-': 4 x 1 at row 2: 0x1B skips three pixels and paints the
       fourth with shade 3; advance 5 */
    0x04, 0x01, 0x00, 0x02, 0x1B,
    /* 471 code 20: one pixel, one column right of the pen at row 4;
       advance 3 */
    0x01, 0x01, 0x01, 0x04, 0x07,
    /* 476 'W': 5 x 5, a frame: the top row, then 07 1F per middle row (the
       left pixel, a skip of three and the right pixel), the bottom row;
       advance 6 */
    0x05, 0x05, 0x00, 0x00, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x1F, 0x07,
    0x1F, 0x07, 0x1F, 0x07, 0x07, 0x07, 0x07, 0x07,
    /* 496: end of the file */
};

const struct {
    uint8_t code;
    uint32_t offset;
} kOwnRecords[] = {
    {'I', 416}, {'o', 425}, {'s', 437}, {'%', 449}, {':', 458}, {'-', 466}, {20, 471}, {'W', 476},
};

std::vector<uint8_t> handFont()
{
    std::vector<uint8_t> f = {0xDE, 0xAD, 0xBE, 0xEF, kFirst, kLast, kUnit, kHeight};
    for (unsigned code = kFirst; code <= kLast; code++) {
        uint32_t off = kRecords;
        for (const auto &r : kOwnRecords)
            if (r.code == code)
                off = r.offset;
        for (int i = 0; i < 4; i++)
            f.push_back((uint8_t)(off >> (8 * i)));
    }
    f.insert(f.end(), kGlyphs, kGlyphs + sizeof kGlyphs);
    return f;
}

void putLe32(std::vector<uint8_t> &f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        f[at + i] = (uint8_t)(v >> (8 * i));
}

size_t tableEntry(uint8_t code)
{
    return FONT_HEADER_SIZE + 4u * (code - kFirst);
}

/* The colour tables as characters, so that a drawn buffer reads as a text
 * grid: shade s of "normal" is the digit s, of "button" a-h, "selected"
 * i-p, "grayed" q-x, "game" A-H, "alt" I-P. */
void setLetterColours()
{
    static const char tables[] = "01234567abcdefghijklmnopqrstuvwxABCDEFGHIJKLMNOP";
    memcpy(fontColours, tables, 48);
}

/* A pixel buffer of width x height filled with '.', inside a block whose
 * rows run three bytes past the width and that has a row above and below,
 * all '#': the guard, which drawing must never touch. */
struct Canvas {
    int width, height, pitch;
    std::vector<uint8_t> mem;
    PixelBuffer buf;

    Canvas(int w, int h) : width(w), height(h), pitch(w + 3), mem((size_t)(h + 2) * (w + 3), '#')
    {
        for (int y = 0; y < h; y++)
            memset(&mem[(size_t)(y + 1) * pitch], '.', (size_t)w);
        buf.pixels = &mem[(size_t)pitch];
        buf.width = w;
        buf.height = h;
        buf.pitch = pitch;
    }
    std::string grid() const
    {
        std::string s;
        for (int y = 0; y < height; y++) {
            s.append((const char *)&mem[(size_t)(y + 1) * pitch], (size_t)width);
            s += '\n';
        }
        return s;
    }
    bool guardIntact() const
    {
        for (size_t i = 0; i < mem.size(); i++) {
            size_t y = i / pitch, x = i % pitch;
            bool inside = y >= 1 && y <= (size_t)height && x < (size_t)width;
            if (!inside && mem[i] != '#')
                return false;
        }
        return true;
    }
};

std::string rows(std::initializer_list<const char *> lines)
{
    std::string s;
    for (const char *l : lines) {
        s += l;
        s += '\n';
    }
    return s;
}

/* A loaded hand-made font, selected, with the letter colours. */
class FontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bytes = handFont();
        font = fontFromBuffer(bytes.data(), (uint32_t)bytes.size());
        ASSERT_NE(nullptr, font);
        ASSERT_EQ(1, fontSelect(font));
        setLetterColours();
    }
    void TearDown() override
    {
        fontFree(font);
        fontResetColours();
    }
    std::string draw(int w, int h, int x, int y, const char *text)
    {
        Canvas c(w, h);
        EXPECT_EQ(1, fontDrawText(&c.buf, x, y, text));
        EXPECT_TRUE(c.guardIntact());
        return c.grid();
    }
    std::vector<uint8_t> bytes;
    Font *font = nullptr;
};

TEST(FontFile, HandMadeFontIsAsDescribed)
{
    std::vector<uint8_t> f = handFont();
    ASSERT_EQ(496u, f.size());
    EXPECT_EQ(kRecords, 8u + 4u * (kLast - kFirst + 1));
    /* The first offset (code 20) and the one of 'I' (code 73). */
    EXPECT_EQ(0xD7, f[8]);
    EXPECT_EQ(0x01, f[9]);
    EXPECT_EQ(0xA0, f[tableEntry('I')]);
    EXPECT_EQ(0x01, f[tableEntry('I') + 1]);
    EXPECT_EQ(0x07, f[495]);
}

TEST(FontFile, LoadsIntoOneBlockWithGlyphAddresses)
{
    std::vector<uint8_t> f = handFont();
    Font *font = fontFromBuffer(f.data(), (uint32_t)f.size());
    ASSERT_NE(nullptr, font);
    EXPECT_EQ(kFirst, font->first);
    EXPECT_EQ(kLast, font->last);
    EXPECT_EQ(kUnit, font->unit);
    EXPECT_EQ(kHeight, font->height);
    EXPECT_EQ(496u, font->size);
    /* A copy: the caller's bytes can go. */
    EXPECT_NE(f.data(), font->file);
    EXPECT_EQ(0, memcmp(font->file, f.data(), f.size()));
    EXPECT_EQ(font->file + 416, font->glyphs['I' - kFirst]);
    EXPECT_EQ(font->file + 412, font->glyphs['A' - kFirst]);
    EXPECT_EQ(font->file + 471, font->glyphs[0]);
    fontFree(font);
    fontFree(nullptr);
}

TEST(FontFile, FirstFourBytesAreNotRead)
{
    std::vector<uint8_t> a = handFont(), b = handFont();
    memset(b.data(), 0, 4);
    Font *fa = fontFromBuffer(a.data(), (uint32_t)a.size());
    Font *fb = fontFromBuffer(b.data(), (uint32_t)b.size());
    ASSERT_TRUE(fa && fb);
    std::string pictures[2];
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(1, fontSelect(i ? fb : fa));
        Canvas c(21, 6);
        ASSERT_EQ(1, fontDrawText(&c.buf, 0, 0, "Io:-W"));
        pictures[i] = c.grid();
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_NE(std::string::npos, pictures[0].find('\x11'));  /* drawn at all: normal shade 7 */
    fontFree(fa);
    fontFree(fb);
}

TEST(FontFile, DamagedFilesAreRefused)
{
    const uint32_t size = 496;
    static const struct {
        const char *name;
        size_t at;       /* where the damage goes; the header byte or table entry */
        uint32_t value;  /* a byte, or an offset for a table entry */
        bool entry;
    } cases[] = {
        {"first above last", 4, kLast + 1, false},
        {"table past the end (last 255)", 5, 255, false},
        {"offset at the end", tableEntry('I'), size, true},
        {"glyph header past the end", tableEntry('I'), size - 3, true},
        {"offset far past the end", tableEntry('I'), 0xFFFFFFFFu, true},
        {"pixel codes past the end (the frame's last bytes as a header)", tableEntry('I'), size - 4, true},
        {"the header as a glyph of 222 x 173", tableEntry('o'), 0, true},
        {"last glyph one row taller than its codes", 477, 6, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> f = handFont();
        if (c.entry)
            putLe32(f, c.at, c.value);
        else
            f[c.at] = (uint8_t)c.value;
        KErrSetCode(0);
        EXPECT_EQ(nullptr, fontFromBuffer(f.data(), (uint32_t)f.size()));
        EXPECT_EQ(1006u, KErrGetCode());
    }
    KErrSetCode(0);
    EXPECT_EQ(nullptr, fontFromBuffer(nullptr, 100));
    EXPECT_EQ(87u, KErrGetCode());
}

TEST(FontFile, SkipPastTheGlyphEndIsHarmless)
{
    /* '-' gets 0x27: skip four, which ends the glyph, then shade 7, which
       has no pixel left to paint. */
    std::vector<uint8_t> f = handFont();
    f[470] = 0x27;
    Font *font = fontFromBuffer(f.data(), (uint32_t)f.size());
    ASSERT_NE(nullptr, font);
    ASSERT_EQ(1, fontSelect(font));
    setLetterColours();
    Canvas c(6, 6);
    ASSERT_EQ(1, fontDrawText(&c.buf, 0, 0, "-"));
    EXPECT_EQ(rows({"......", "......", "......", "......", "......", "......"}), c.grid());
    EXPECT_TRUE(c.guardIntact());
    fontFree(font);
    fontResetColours();
}

/* Every truncation of the hand-made font is refused: the last byte belongs
   to the last glyph. */
TEST(FontFile, EveryTruncationIsRefused)
{
    std::vector<uint8_t> f = handFont();
    unsigned refused = 0;
    for (uint32_t n = 0; n < f.size(); n++) {
        /* Its own block of exactly n bytes (one for n = 0), for ASan. */
        std::unique_ptr<uint8_t[]> cut(new uint8_t[n ? n : 1]);
        memcpy(cut.get(), f.data(), n);
        KErrSetCode(0);
        Font *font = fontFromBuffer(cut.get(), n);
        if (!font && KErrGetCode() == 1006u)
            refused++;
        else
            ADD_FAILURE() << "loaded: " << n;
        fontFree(font);
    }
    EXPECT_EQ(f.size(), refused);
}

/* Random damage from a fixed seed: each copy gets one to four bytes changed.
   A damaged font is refused with 1006 or loads, and then measures and draws
   every one of its codes without touching memory outside the canvas. */
TEST(FontFile, FlippedBytesGiveRefusalOrSafeDrawing)
{
    const std::vector<uint8_t> clean = handFont();
    std::mt19937 rng(20240607u);
    const unsigned kCopies = 4000;
    unsigned refused = 0, loaded = 0, drawn = 0, other = 0;
    setLetterColours();
    for (unsigned i = 0; i < kCopies; i++) {
        std::vector<uint8_t> f = clean;
        unsigned flips = 1 + rng() % 4;
        for (unsigned k = 0; k < flips; k++)
            f[rng() % f.size()] ^= (uint8_t)(1 + rng() % 255);
        KErrSetCode(0);
        Font *font = fontFromBuffer(f.data(), (uint32_t)f.size());
        if (!font) {
            (KErrGetCode() == 1006u ? refused : other)++;
            continue;
        }
        loaded++;
        ASSERT_EQ(1, fontSelect(font));
        std::string text;
        for (unsigned code = font->first; code <= font->last; code++)
            if (code != 0 && code != 12)
                text += (char)code;
        int width = -1;
        EXPECT_EQ(1, fontTextWidth(text.c_str(), &width, nullptr)) << i;
        EXPECT_GE(width, 0);
        Canvas c(40, 30);
        fontSetClip(2, 1, 37, 28);
        EXPECT_EQ(1, fontDrawText(&c.buf, 3, 1, text.c_str())) << i;
        EXPECT_TRUE(c.guardIntact()) << i;
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 40; x++)
                if ((x < 2 || x > 37 || y < 1 || y > 28) && c.buf.pixels[y * c.pitch + x] != '.')
                    ADD_FAILURE() << "copy " << i << " painted outside the clip at " << x << "," << y;
        drawn++;
        fontFree(font);
    }
    printf("[          ] %u copies: %u refused (1006), %u loaded and drawn, %u other\n", kCopies, refused,
           drawn, other);
    EXPECT_EQ(0u, other);
    EXPECT_EQ(kCopies, refused + loaded);
    EXPECT_EQ(loaded, drawn);
    /* Both outcomes occur, so the sweep tests both paths. */
    EXPECT_GT(refused, 100u);
    EXPECT_GT(loaded, 100u);
    fontResetColours();
}

TEST_F(FontTest, ColourMarksSwitchAndRestoreTheTable)
{
    /* "I<I>I" as laid out for a text whose touched colour is "selected". */
    EXPECT_EQ(rows({"7.p.7...",
                    "7.p.7...",
                    "7.p.7...",
                    "7.p.7...",
                    "7.p.7...",
                    "........"}),
              draw(8, 6, 0, 0, "I\x04I\x01I"));
}

TEST_F(FontTest, GrayedTextIgnoresColourMarks)
{
    ASSERT_EQ(1, fontSetColour(FONT_COLOUR_GRAYED));
    EXPECT_EQ(rows({"x.x.x.x..",
                    "x.x.x.x..",
                    "x.x.x.x..",
                    "x.x.x.x..",
                    "x.x.x.x..",
                    "........."}),
              draw(9, 6, 0, 0, "I\x04I\x01I\x02I"));
    /* The rule is about the text: the caller can still leave "grayed". */
    ASSERT_EQ(1, fontSetColour(FONT_COLOUR_BUTTON));
    EXPECT_EQ(rows({"h...", "h...", "h...", "h...", "h...", "...."}), draw(4, 6, 0, 0, "I"));
}

TEST_F(FontTest, ShadesPaintTheirEntriesAndSkipsKeepTheBackground)
{
    /* 's' paints entries 0 to 7; ':' skips three rows across the row ends;
       '-' (0x1B) paints only the fourth pixel of its run, with entry 3. */
    EXPECT_EQ(rows({".....77.......",
                    "0123..........",
                    "4567.......3..",
                    "..............",
                    ".....77.......",
                    ".............."}),
              draw(14, 6, 0, 0, "s:-"));
}

TEST_F(FontTest, TabsStopEveryTwoUnitsFromTheClipsLeft)
{
    /* Each case's row of 46 pixels, the same in the five rows of 'I'. */
    static const struct {
        const char *name, *text;
        int x, clipLeft;
        std::initializer_list<int> columns;
    } cases[] = {
        {"tabs from 0", "I\tI\tI", 0, 0, {0, 20, 40}},
        {"tabs from a clip at 2", "I\tI\tI", 2, 2, {2, 22, 42}},
        {"a tab right at a stop goes on to the next", "\tI", 20, 0, {40}},
        {"a space is unit / 2", "I I  I", 0, 0, {0, 7, 19}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fontSetClip(c.clipLeft, 0, FONT_CLIP_MAX, FONT_CLIP_MAX);
        std::string row(46, '.'), expect;
        for (int x : c.columns)
            row[x] = '7';
        for (int i = 0; i < 5; i++)
            expect += row + "\n";
        expect += std::string(46, '.') + "\n";
        EXPECT_EQ(expect, draw(46, 6, c.x, 0, c.text));
    }
}

TEST_F(FontTest, SecondLineStartsAtTheClipsLeft)
{
    fontSetClip(2, 0, FONT_CLIP_MAX, FONT_CLIP_MAX);
    EXPECT_EQ(rows({"......7.....",
                    "......7.....",
                    "......7.....",
                    "......7.....",
                    "......7.....",
                    "............",
                    "............",
                    "............",
                    "..7.........",
                    "..7.........",
                    "..7.........",
                    "..7.........",
                    "..7.........",
                    "............"}),
              draw(12, 14, 6, 0, "I\nI"));
}

TEST_F(FontTest, WordsWrapAndAWordWiderThanTheClipNeverFits)
{
    /* Clip right 9: "oo" (8) fits, the space takes the pen past 9, so the
       second "oo" starts line 2; "ooo" (12) fits on no line: lines 3 and 4
       stay empty and the next line would pass the bottom, so "o" is never
       drawn. */
    EXPECT_EQ(rows({"..........",
                    "..........",
                    "777.777...",
                    "7.7.7.7...",
                    "777.777...",
                    "..........",
                    "..........",
                    "..........",
                    "..........",
                    "..........",
                    "777.777...",
                    "7.7.7.7...",
                    "777.777...",
                    "..........",
                    "..........",
                    "..........",
                    "..........",
                    "..........",
                    "..........",
                    "..........",
                    "..........",
                    "..........",
                    "..........",
                    "..........",
                    "..........",
                    "..........",
                    "..........",
                    "..........",
                    "..........",
                    ".........."}),
              draw(10, 30, 0, 0, "oo oo ooo o"));
}

TEST_F(FontTest, AWordFitsWhenThePenAfterItIsAtMostTheClipsRight)
{
    /* "Io" advances 6: with the clip's right at 6 it fits, at 5 it does
       not, and no line can hold it. */
    EXPECT_EQ(rows({"7......",
                    "7......",
                    "7.777..",
                    "7.7.7..",
                    "7.777..",
                    "......."}),
              draw(7, 6, 0, 0, "Io"));
    EXPECT_EQ(rows({"......", "......", "......", "......", "......", "......"}), draw(6, 6, 0, 0, "Io"));
}

TEST_F(FontTest, PercentSignsAreDrawnAsThemselves)
{
    EXPECT_EQ(rows({"..........",
                    "7.5.0123..",
                    ".5..4567..",
                    "5.7.......",
                    "..........",
                    ".........."}),
              draw(10, 6, 0, 0, "%s"));
    /* Conversions that would read or write arguments draw as glyphs too
       ('n' and 'd' are the empty glyph, 2 wide). */
    EXPECT_EQ(rows({"......................",
                    "7.5...7.5.0123.7.5....",
                    ".5.....5..4567..5.....",
                    "5.7...5.7......5.7....",
                    "......................",
                    "......................"}),
              draw(22, 6, 0, 0, "%n%s%d"));
}

TEST_F(FontTest, AlignCodesShiftTheRestOfTheLine)
{
    /* The clip's right is 11; a line that ends at the right edge leaves the
       pen at 11, as the widest line the wrap allows. */
    static const struct {
        const char *name, *text;
        const char *row;
    } cases[] = {
        {"18: right", "\x12I", ".........7.."},
        {"19: centre of the space left", "\x13I", "....7......."},
        {"18 after a glyph", "I\x12I", "7........7.."},
        {"18 with two glyphs after it", "\x12II", ".......7.7.."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string expect;
        for (int i = 0; i < 5; i++)
            expect += std::string(c.row) + "\n";
        expect += "............\n";
        EXPECT_EQ(expect, draw(12, 6, 0, 0, c.text));
    }
}

TEST_F(FontTest, Code20IsPaintedButMeasuresNothing)
{
    EXPECT_EQ(rows({"7....7..",
                    "7....7..",
                    "7....7..",
                    "7....7..",
                    "7..7.7..",
                    "........"}),
              draw(8, 6, 0, 0, "I\x14I"));
    int width = -1;
    ASSERT_EQ(1, fontTextWidth("I\x14I", &width, nullptr));
    EXPECT_EQ(4, width);
}

TEST_F(FontTest, PixelsOutsideTheClipAreNotPainted)
{
    /* Code 20 measures 0, so a right-aligned "I" followed by it puts its
       pixel at 10, outside the clip (right 9). */
    fontSetClip(0, 0, 9, FONT_CLIP_MAX);
    EXPECT_EQ(rows({".......7......",
                    ".......7......",
                    ".......7......",
                    ".......7......",
                    ".......7......",
                    ".............."}),
              draw(14, 6, 0, 0, "\x12I\x14"));
}

TEST(FontDraw, GlyphsTallerThanTheCellStayInsideTheTarget)
{
    /* The same font with a cell of 2 rows: 'I' is 5 rows tall. */
    std::vector<uint8_t> f = handFont();
    f[7] = 2;
    Font *font = fontFromBuffer(f.data(), (uint32_t)f.size());
    ASSERT_NE(nullptr, font);
    ASSERT_EQ(1, fontSelect(font));
    setLetterColours();
    Canvas c(9, 3);
    ASSERT_EQ(1, fontDrawText(&c.buf, 0, 0, "IW"));
    EXPECT_EQ(rows({"7.77777..", "7.7...7..", "7.7...7.."}), c.grid());
    EXPECT_TRUE(c.guardIntact());
    fontFree(font);
    fontResetColours();
}

TEST_F(FontTest, NothingIsDrawnWhenTheFirstLineIsOutsideTheClip)
{
    static const struct {
        const char *name;
        int x, y;
        int left, top, right, bottom;
    } cases[] = {
        {"x left of the clip", 1, 0, 2, 0, FONT_CLIP_MAX, FONT_CLIP_MAX},
        {"y above the clip", 0, 1, 0, 2, FONT_CLIP_MAX, FONT_CLIP_MAX},
        {"x right of the clip", 6, 0, 0, 0, 5, FONT_CLIP_MAX},
        {"x right of the target", 8, 0, 0, 0, FONT_CLIP_MAX, FONT_CLIP_MAX},
        {"y + height on the bottom row", 0, 1, 0, 0, FONT_CLIP_MAX, FONT_CLIP_MAX},
        {"negative x", -1, 0, -5, 0, FONT_CLIP_MAX, FONT_CLIP_MAX},
        {"y + height past the clip's bottom", 0, 0, 0, 0, FONT_CLIP_MAX, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fontSetClip(c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(rows({"......", "......", "......", "......", "......", "......"}),
                  draw(6, 6, c.x, c.y, "I"));
    }
}

TEST_F(FontTest, FormFeedEndsTheText)
{
    EXPECT_EQ(rows({"7.......",
                    "7.......",
                    "7.......",
                    "7.......",
                    "7.......",
                    "........",
                    "........",
                    "........",
                    "7.......",
                    "7.......",
                    "7.......",
                    "7.......",
                    "7.......",
                    "........",
                    "........",
                    "........",
                    "........",
                    "........",
                    "........",
                    "........",
                    "........",
                    "........"}),
              draw(8, 22, 0, 0, "I\nI\fI\nI"));
    int width = -1;
    ASSERT_EQ(1, fontTextWidth("I\fIIIII", &width, nullptr));
    EXPECT_EQ(2, width);
}

TEST_F(FontTest, Measuring)
{
    static const struct {
        const char *text;
        int width;
    } cases[] = {
        {"", 0},
        {"I", 2},
        {"I I", 9},
        {"I\tI", 24},
        {"II\nIIII\nI", 8},
        {"\x04I\x01\r\x1a\x12\x13", 2},
        {"oW", 10},
        {"%s", 9},
    };
    for (const auto &c : cases) {
        int width = -1;
        ASSERT_EQ(1, fontTextWidth(c.text, &width, nullptr)) << c.text;
        EXPECT_EQ(c.width, width) << c.text;
    }
    static const struct {
        unsigned char c;
        int width;
    } chars[] = {{9, 20}, {32, 5}, {'I', 2}, {'W', 6}, {'A', 2}, {20, 0}, {1, 0}, {7, 0}, {10, 0}, {12, 0}};
    for (const auto &c : chars) {
        int width = -1;
        ASSERT_EQ(1, fontCharWidth(c.c, &width)) << (int)c.c;
        EXPECT_EQ(c.width, width) << (int)c.c;
    }
}

TEST_F(FontTest, CharactersTheFontLacksAreRefused)
{
    static const struct {
        const char *text;
        unsigned char bad;
    } cases[] = {{"Iy", 'y'}, {"I\x08", 8}, {"oo\xF1", 0xF1}, {"\n\x11\x13", 0x11}};
    for (const auto &c : cases) {
        int width = -1;
        unsigned char bad = 0;
        KErrSetCode(0);
        EXPECT_EQ(0, fontTextWidth(c.text, &width, &bad)) << c.text;
        EXPECT_EQ(87u, KErrGetCode());
        EXPECT_EQ(c.bad, bad);
        Canvas canvas(8, 6);
        std::string before = canvas.grid();
        KErrSetCode(0);
        EXPECT_EQ(0, fontDrawText(&canvas.buf, 0, 0, c.text));
        EXPECT_EQ(87u, KErrGetCode());
        EXPECT_EQ(before, canvas.grid()) << "nothing drawn";
    }
    int width = -1;
    EXPECT_EQ(0, fontCharWidth('y', &width));
    /* Past a form feed nothing is measured or drawn. */
    EXPECT_EQ(1, fontTextWidth("I\fy", &width, nullptr));
}

TEST(FontDraw, Code20NeedsAGlyphInTheFont)
{
    /* The font from 21 up: code 20 is painted as a glyph, so it is a
       character the font lacks. */
    std::vector<uint8_t> f = handFont();
    f[4] = 21;
    f.erase(f.begin() + 8, f.begin() + 12);
    for (unsigned code = 21; code <= kLast; code++) {
        size_t at = FONT_HEADER_SIZE + 4u * (code - 21);
        uint32_t off = f[at] | f[at + 1] << 8;
        putLe32(f, at, off - 4);
    }
    Font *font = fontFromBuffer(f.data(), (uint32_t)f.size());
    ASSERT_NE(nullptr, font);
    ASSERT_EQ(1, fontSelect(font));
    int width = -1;
    unsigned char bad = 0;
    EXPECT_EQ(0, fontTextWidth("I\x14", &width, &bad));
    EXPECT_EQ(20, bad);
    EXPECT_EQ(0, fontCharWidth(20, &width));
    EXPECT_EQ(1, fontTextWidth("I\x13I", &width, &bad));
    EXPECT_EQ(4, width);
    fontFree(font);
}

TEST_F(FontTest, SelectingResetsTheStateOnlyForAnotherFont)
{
    /* Current "game", saved "selected". */
    ASSERT_EQ(1, fontSetColour(FONT_COLOUR_SELECTED));
    ASSERT_EQ(1, fontSetColour(FONT_COLOUR_GAME));
    fontSetClip(3, 0, 5, 10);
    ASSERT_EQ(1, fontSelect(font));
    EXPECT_EQ(rows({"...H..", "...H..", "...H..", "...H..", "...H..", "......"}), draw(6, 6, 3, 0, "I"));

    std::vector<uint8_t> other = handFont();
    Font *second = fontFromBuffer(other.data(), (uint32_t)other.size());
    ASSERT_NE(nullptr, second);
    ASSERT_EQ(1, fontSelect(second));
    EXPECT_EQ(rows({"7.7...", "7.7...", "7.7...", "7.7...", "7.7...", "......"}), draw(6, 6, 0, 0, "II"));
    /* Code 1 restores the saved table, which selecting made "normal" too. */
    ASSERT_EQ(1, fontSetColour(FONT_COLOUR_RESTORE));
    EXPECT_EQ(rows({"7.....", "7.....", "7.....", "7.....", "7.....", "......"}), draw(6, 6, 0, 0, "I"));

    /* A freed font is no longer selected. */
    fontFree(second);
    EXPECT_EQ(nullptr, fontSelected());
    Canvas c(6, 6);
    KErrSetCode(0);
    EXPECT_EQ(0, fontDrawText(&c.buf, 0, 0, "I"));
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_EQ(0, fontSelect(nullptr));
    EXPECT_EQ(0, fontSetColour(8));
    EXPECT_EQ(0, fontSetColour(0));
}

TEST_F(FontTest, BadTargetsAreRefused)
{
    uint8_t pixels[64];
    static const struct {
        const char *name;
        bool nullPixels;
        int w, h, pitch;
    } cases[] = {
        {"no pixels", true, 8, 8, 8},
        {"width 0", false, 0, 8, 8},
        {"height 0", false, 8, 0, 8},
        {"pitch below the width", false, 8, 8, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer b = {c.nullPixels ? nullptr : pixels, c.w, c.h, c.pitch};
        KErrSetCode(0);
        EXPECT_EQ(0, fontDrawText(&b, 0, 0, "I"));
        EXPECT_EQ(87u, KErrGetCode());
    }
    Canvas c(6, 6);
    EXPECT_EQ(0, fontDrawText(nullptr, 0, 0, "I"));
    EXPECT_EQ(0, fontDrawText(&c.buf, 0, 0, nullptr));
}

TEST(FontColours, ScreenBuildTablesAre10Up)
{
    std::vector<uint8_t> f = handFont();
    Font *font = fontFromBuffer(f.data(), (uint32_t)f.size());
    ASSERT_NE(nullptr, font);
    ASSERT_EQ(1, fontSelect(font));
    memset(fontColours, 0, sizeof fontColours);
    fontResetColours();
    for (int code = FONT_COLOUR_NORMAL; code <= FONT_COLOUR_ALT; code++) {
        SCOPED_TRACE(code);
        ASSERT_EQ(1, fontSetColour(code));
        /* 's' is 4 wide and advances 5: the pen after it is the clip's
           right, the widest that fits. */
        uint8_t pixels[6 * 6];
        memset(pixels, 0xEE, sizeof pixels);
        PixelBuffer b = {pixels, 6, 6, 6};
        ASSERT_EQ(1, fontDrawText(&b, 0, 0, "s"));
        for (int shade = 0; shade < 8; shade++)
            EXPECT_EQ(10 + 8 * (code - 2) + shade, pixels[(1 + shade / 4) * 6 + shade % 4]) << shade;
        EXPECT_EQ(0xEE, pixels[4]);
    }
    fontFree(font);
}

/* The font mkfont made from DejaVu Sans at 16 pixels, twice. */
#if defined(GH_MKFONT_FIRST) && defined(GH_MKFONT_SECOND)
std::vector<uint8_t> readAll(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MkFont, SameInputGivesTheSameBytes)
{
    std::vector<uint8_t> a = readAll(GH_MKFONT_FIRST), b = readAll(GH_MKFONT_SECOND);
    ASSERT_GT(a.size(), 1000u);
    EXPECT_TRUE(a == b);
}

TEST(MkFont, DrawsSpanishTextWithoutMissingGlyphs)
{
    std::vector<uint8_t> f = readAll(GH_MKFONT_FIRST);
    Font *font = fontFromBuffer(f.data(), (uint32_t)f.size());
    ASSERT_NE(nullptr, font);
    EXPECT_EQ(32, font->first);
    EXPECT_EQ(255, font->last);
    EXPECT_EQ(16, font->height);
    ASSERT_EQ(1, fontSelect(font));
    fontResetColours();

    /* "¿Instalación?" and the other letters of Spanish texts, code page 1252. */
    const char *text = "\xBFInstalaci\xF3n?";
    const char *more = "\xE1\xE9\xED\xF3\xFA\xF1\xD1\xFC\xA1\xAB\xBB\xC1\xC9\xCD\xD3\xDA\x80";
    for (const char *s : {text, more}) {
        for (const char *p = s; *p; p++) {
            unsigned char c = (unsigned char)*p;
            const uint8_t *g = font->glyphs[c - font->first];
            EXPECT_TRUE(g[0] > 0 && g[1] > 0) << "no ink for code " << (int)c;
            std::vector<uint8_t> pixels(24 * 20, 0);
            PixelBuffer b = {pixels.data(), 24, 20, 24};
            char one[2] = {(char)c, 0};
            ASSERT_EQ(1, fontDrawText(&b, 0, 0, one));
            int painted = 0;
            for (uint8_t px : pixels)
                painted += px != 0;
            EXPECT_GT(painted, 3) << "code " << (int)c;
        }
    }
    int width = 0;
    ASSERT_EQ(1, fontTextWidth(text, &width, nullptr));
    EXPECT_GT(width, 60);
    EXPECT_LT(width, 160);
    std::vector<uint8_t> pixels(200 * 20, 0);
    PixelBuffer b = {pixels.data(), 200, 20, 200};
    ASSERT_EQ(1, fontDrawText(&b, 0, 0, text));
    int rightmost = -1;
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 200; x++)
            if (pixels[y * 200 + x])
                rightmost = x > rightmost ? x : rightmost;
    /* The question mark's last column: its advance ends one spacing pixel
       after it. */
    EXPECT_EQ(width - 2, rightmost);
    fontFree(font);
}
#endif

}  // namespace
