/* mkfont: compiles a TrueType or OpenType font into the installer's bitmap
 * font format (install/visual/Fonts.h) at a given cell height in pixels.
 *
 *   mkfont [--first N] [--last N] FONTFILE HEIGHT OUTPUT
 *
 * The character codes first to last (default 32 to 255) are those of the
 * Windows ANSI code page 1252, which the installer's texts use; each is
 * mapped to its Unicode character and rendered antialiased by FreeType.
 *
 * The cell: the font is rendered at the largest size in whole pixels per
 * em at which every glyph asked for fits the HEIGHT rows of the cell, so
 * that no accent of a capital and no descender is cut; the baseline lies
 * below the highest glyph's top row. Each glyph is cut to the box of its
 * inked pixels. A glyph that starts left of the pen is moved right to the
 * pen, since the format's left offset cannot be negative. The format spaces glyphs by one pixel after their last
 * column; a glyph without ink (the no-break space) keeps its advance as its
 * left offset. unit is twice the advance of the space.
 *
 * Shades: coverage c (0 to 255) becomes q = (8 c + 128) / 256; 0 is left
 * transparent (a skip), 1 to 8 paint shade q - 1, so shade 7 is full ink
 * and shade 0 the faintest.
 *
 * Codes that code page 1252 leaves undefined, the control codes and
 * characters the font lacks get an empty glyph one pixel wide; a
 * printable character the font lacks is named in a warning.
 *
 * The output depends only on the input file, the options and the FreeType
 * version: the same input gives the same bytes. It is written beside the
 * output under a ".partial" name and then renamed, so a failed run leaves
 * an existing output as it was. Before it is written it is loaded with the
 * installer's own loader as a check.
 *
 * Exit codes: 0 done, 1 the font could not be made or written, 2 usage. */
#include <ft2build.h>
#include FT_FREETYPE_H

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "install/visual/Fonts.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

/* Unicode characters of code page 1252's codes 0x80 to 0x9F; 0 where the
 * code page leaves a code undefined. Every other code is its own Unicode
 * value. */
static const uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

static uint32_t cp1252ToUnicode(unsigned code)
{
    if (code >= 0x80 && code <= 0x9F)
        return kCp1252High[code - 0x80];
    return code;
}

static bool isPrintable(unsigned code)
{
    return code >= 0x20 && code != 0x7F && cp1252ToUnicode(code) != 0;
}

/* One rendered glyph, cut to its inked pixels: its size, its left offset,
 * the rows from its top row to the baseline (above; rows - above lie below
 * it) and its shades (-1 for a transparent pixel), row by row. */
struct Glyph {
    int width = 0, rows = 0, left = 0, above = 0;
    std::vector<int> shades;
};

static void usage(void)
{
    fprintf(stderr,
            "usage: mkfont [--first N] [--last N] FONTFILE HEIGHT OUTPUT\n"
            "  FONTFILE  a TrueType or OpenType font\n"
            "  HEIGHT    the cell height in pixels (1 to 255)\n"
            "  OUTPUT    the font file to write\n"
            "  --first N, --last N  the code page 1252 codes to include (default 32 to 255)\n");
}

static bool parseNumber(const char *text, long lo, long hi, long *out)
{
    char *end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

static int shadeOf(unsigned coverage)
{
    unsigned q = (coverage * 8 + 128) / 256;
    return q ? (int)q - 1 : -1;
}

/* Renders code at the face's current size into g. Returns false on a
 * FreeType failure; *missing is set for a printable code the font has no
 * glyph for. */
static bool renderGlyph(FT_Face face, unsigned code, Glyph *g, bool *missing)
{
    *g = Glyph();
    *missing = false;
    uint32_t ch = cp1252ToUnicode(code);
    FT_UInt index = (code >= 0x20 && code != 0x7F && ch) ? FT_Get_Char_Index(face, ch) : 0;
    if (!index) {
        *missing = isPrintable(code);
        return true;
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
        return false;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap &bm = slot->bitmap;
    int advance = (int)((slot->advance.x + 32) >> 6);
    if (bm.width && bm.pixel_mode != FT_PIXEL_MODE_GRAY)
        return false;

    /* The box of the inked pixels. */
    int x0 = (int)bm.width, x1 = -1, y0 = (int)bm.rows, y1 = -1;
    for (int y = 0; y < (int)bm.rows; y++) {
        const uint8_t *row = bm.buffer + (ptrdiff_t)y * bm.pitch;
        for (int x = 0; x < (int)bm.width; x++) {
            if (shadeOf(row[x]) < 0)
                continue;
            if (x < x0) x0 = x;
            if (x > x1) x1 = x;
            if (y < y0) y0 = y;
            if (y > y1) y1 = y;
        }
    }
    if (x1 < 0) {
        g->left = advance > 1 ? (advance - 1 > 255 ? 255 : advance - 1) : 0;
        return true;
    }
    int left = slot->bitmap_left + x0;
    g->left = left < 0 ? 0 : (left > 255 ? 255 : left);
    g->above = slot->bitmap_top - y0;
    g->width = x1 - x0 + 1 > 255 ? 255 : x1 - x0 + 1;
    g->rows = y1 - y0 + 1;
    for (int y = y0; y <= y1; y++) {
        const uint8_t *row = bm.buffer + (ptrdiff_t)y * bm.pitch;
        for (int x = x0; x < x0 + g->width; x++)
            g->shades.push_back(shadeOf(row[x]));
    }
    return true;
}

/* Renders the codes first to last at ppem pixels per em into glyphs; sets
 * *above and *below to the most rows any of them has above the baseline
 * and at or below it. */
static bool renderAll(FT_Face face, unsigned first, unsigned last, std::vector<Glyph> *glyphs,
                      std::vector<bool> *missing, int *above, int *below)
{
    glyphs->assign(last - first + 1, Glyph());
    missing->assign(last - first + 1, false);
    *above = *below = 0;
    for (unsigned code = first; code <= last; code++) {
        Glyph &g = (*glyphs)[code - first];
        bool lacks;
        if (!renderGlyph(face, code, &g, &lacks))
            return false;
        (*missing)[code - first] = lacks;
        if (!g.rows)
            continue;
        if (g.above > *above)
            *above = g.above;
        if (g.rows - g.above > *below)
            *below = g.rows - g.above;
    }
    return true;
}

/* The glyph record: header and pixel codes. Transparent runs become skips
 * of at most 31 pixels; a skip carries the shade of the pixel after it
 * when that shade is not 0. Trailing transparent pixels are skipped too,
 * so the codes always cover the whole glyph. */
static void encodeGlyph(const Glyph &g, int top, std::vector<uint8_t> *out)
{
    out->push_back((uint8_t)g.width);
    out->push_back((uint8_t)g.rows);
    out->push_back((uint8_t)g.left);
    out->push_back((uint8_t)top);
    unsigned skip = 0;
    for (int s : g.shades) {
        if (s < 0) {
            skip++;
            continue;
        }
        while (skip > 31) {
            out->push_back(31 << 3);
            skip -= 31;
        }
        if (!skip) {
            out->push_back((uint8_t)s);
        } else if (s) {
            out->push_back((uint8_t)(skip << 3 | (unsigned)s));
        } else {
            out->push_back((uint8_t)(skip << 3));
            out->push_back(0);
        }
        skip = 0;
    }
    while (skip) {
        unsigned n = skip > 31 ? 31 : skip;
        out->push_back((uint8_t)(n << 3));
        skip -= n;
    }
}

static void putLe32(std::vector<uint8_t> *out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        (*out)[at + i] = (uint8_t)(v >> (8 * i));
}

static bool writeFile(const char *path, const std::vector<uint8_t> &bytes)
{
    std::string partial = std::string(path) + ".partial";
    FILE *f = fopen(partial.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "mkfont: %s: cannot create: %s\n", partial.c_str(), strerror(errno));
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(partial.c_str(), path) != 0) {
        fprintf(stderr, "mkfont: %s: cannot write: %s\n", path, strerror(errno));
        remove(partial.c_str());
        return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    long first = 32, last = 255;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
        long *which = !strcmp(argv[i], "--first") ? &first : !strcmp(argv[i], "--last") ? &last : NULL;
        if (!which || i + 1 >= argc || !parseNumber(argv[i + 1], 0, 255, which)) {
            usage();
            return 2;
        }
    }
    long height;
    if (argc - i != 3 || !parseNumber(argv[i + 1], 1, 255, &height) || first > last) {
        usage();
        return 2;
    }
    const char *fontPath = argv[i], *outPath = argv[i + 2];

    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib)) {
        fprintf(stderr, "mkfont: cannot start FreeType\n");
        return 1;
    }
    if (FT_New_Face(lib, fontPath, 0, &face)) {
        fprintf(stderr, "mkfont: %s: not a font FreeType can read\n", fontPath);
        FT_Done_FreeType(lib);
        return 1;
    }
    if (!FT_IS_SCALABLE(face)) {
        fprintf(stderr, "mkfont: %s: not a scalable font\n", fontPath);
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        return 1;
    }

    /* The largest size at which every glyph fits the cell. */
    std::vector<Glyph> glyphs;
    std::vector<bool> missing;
    int above = 0, below = 0;
    long ppem = height;
    bool ok = true;
    for (; ppem >= 1; ppem--) {
        if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)ppem) ||
            !renderAll(face, (unsigned)first, (unsigned)last, &glyphs, &missing, &above, &below)) {
            fprintf(stderr, "mkfont: %s: cannot render at %ld pixels per em\n", fontPath, ppem);
            ok = false;
            break;
        }
        if (above + below <= height)
            break;
    }
    if (ok && ppem < 1) {
        fprintf(stderr, "mkfont: %s: no size fits a cell of %ld pixels\n", fontPath, height);
        ok = false;
    }
    int unit = 0;
    FT_UInt spaceIndex = FT_Get_Char_Index(face, ' ');
    if (ok && spaceIndex && !FT_Load_Glyph(face, spaceIndex, FT_LOAD_DEFAULT))
        unit = 2 * (int)((face->glyph->advance.x + 32) >> 6);
    if (unit > 255)
        unit = 255;
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (!ok)
        return 1;

    unsigned count = (unsigned)(last - first + 1);
    std::vector<uint8_t> out(FONT_HEADER_SIZE + 4 * count, 0);
    out[4] = (uint8_t)first;
    out[5] = (uint8_t)last;
    out[6] = (uint8_t)unit;
    out[7] = (uint8_t)height;
    for (unsigned n = 0; n < count; n++) {
        if (missing[n])
            fprintf(stderr, "mkfont: warning: %s has no glyph for code %u (U+%04X)\n", fontPath,
                    (unsigned)first + n, (unsigned)cp1252ToUnicode((unsigned)first + n));
        putLe32(&out, FONT_HEADER_SIZE + 4 * n, (uint32_t)out.size());
        encodeGlyph(glyphs[n], glyphs[n].rows ? above - glyphs[n].above : 0, &out);
    }

    Font *check = fontFromBuffer(out.data(), (uint32_t)out.size());
    if (!check) {
        fprintf(stderr, "mkfont: internal error: the font made does not load (error %u)\n", KErrGetCode());
        return 1;
    }
    fontFree(check);
    return writeFile(outPath, out) ? 0 : 1;
}
