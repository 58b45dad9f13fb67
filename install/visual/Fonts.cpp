/* Fonts: loading bitmap font files, measuring texts and drawing them with
 * word wrap into 8-bit pixel buffers. The file layout, the pixel codes and
 * the control characters are described in Fonts.h. */
#include "kettle/KPortable.h"

#include "install/visual/Fonts.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

static const char kModule[] = "Fonts";

#define ERR_FILE_INVALID 1006u

uint8_t fontColours[48] = {
    10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
    26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
    42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,
};

/* The drawing state: the selected font, the colour codes of the current
 * and the saved table, the tab stop and the clip (edges inclusive). */
static struct {
    Font *font;
    int current;
    int saved;
    int tabStop;
    int left, top, right, bottom;
} state = {NULL, FONT_COLOUR_NORMAL, FONT_COLOUR_NORMAL, 0, 0, 0, FONT_CLIP_MAX, FONT_CLIP_MAX};

/* The clip of one drawing: the state's clip cut to the target. */
typedef struct Clip {
    int left, top, right, bottom;
} Clip;

void fontResetColours(void)
{
    for (int i = 0; i < 48; i++)
        fontColours[i] = (uint8_t)(10 + i);
}

static uint32_t readLe32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Walks the pixel codes of a glyph of the given number of pixels, which
 * start at codes; 1 when they end at or before end, 0 when the glyph would
 * need bytes beyond it. Drawing walks them the same way, so a glyph that
 * passes here never reads outside the file. */
static int glyphCodesFit(const uint8_t *codes, const uint8_t *end, uint32_t pixels)
{
    uint32_t pos = 0;
    while (pos < pixels) {
        if (codes >= end)
            return 0;
        uint8_t b = *codes++;
        if (b < 8) {
            pos++;
        } else {
            pos += b >> 3;
            if ((b & 7) && pos < pixels)
                pos++;
        }
    }
    return 1;
}

Font *fontFromBuffer(const void *data, uint32_t size)
{
    if (!data) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    const uint8_t *b = (const uint8_t *)data;
    if (size < FONT_HEADER_SIZE || b[4] > b[5]) {
        KErrSetCode(ERR_FILE_INVALID);
        return NULL;
    }
    uint32_t count = (uint32_t)b[5] - b[4] + 1;
    if ((size - FONT_HEADER_SIZE) / 4 < count) {
        KErrSetCode(ERR_FILE_INVALID);
        return NULL;
    }
    for (uint32_t i = 0; i < count; i++) {
        uint32_t off = readLe32(b + FONT_HEADER_SIZE + 4 * i);
        if (off > size - FONT_GLYPH_HEADER) {
            KErrSetCode(ERR_FILE_INVALID);
            return NULL;
        }
        const uint8_t *rec = b + off;
        if (!glyphCodesFit(rec + FONT_GLYPH_HEADER, b + size, (uint32_t)rec[0] * rec[1])) {
            KErrSetCode(ERR_FILE_INVALID);
            return NULL;
        }
    }

    /* One block: the record, then the file's bytes. */
    Font *font = (Font *)KMemAlloc(sizeof(Font) + size, kModule, __LINE__, KMEM_ZEROFILL);
    uint8_t *file = (uint8_t *)(font + 1);
    memcpy(file, b, size);
    font->first = b[4];
    font->last = b[5];
    font->unit = b[6];
    font->height = b[7];
    font->size = size;
    font->file = file;
    for (uint32_t i = 0; i < count; i++)
        font->glyphs[i] = file + readLe32(file + FONT_HEADER_SIZE + 4 * i);
    return font;
}

void fontFree(Font *font)
{
    if (!font)
        return;
    if (state.font == font)
        state.font = NULL;
    KMemFree(font, kModule, __LINE__, 0);
}

int fontSelect(Font *font)
{
    if (!font) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (font == state.font)
        return 1;
    state.font = font;
    state.current = FONT_COLOUR_NORMAL;
    state.saved = FONT_COLOUR_NORMAL;
    state.tabStop = 2 * font->unit;
    state.left = 0;
    state.top = 0;
    state.right = FONT_CLIP_MAX;
    state.bottom = FONT_CLIP_MAX;
    return 1;
}

Font *fontSelected(void)
{
    return state.font;
}

int fontSetColour(int code)
{
    if (code == FONT_COLOUR_RESTORE) {
        state.current = state.saved;
    } else if (code >= FONT_COLOUR_NORMAL && code <= FONT_COLOUR_ALT) {
        state.saved = state.current;
        state.current = code;
    } else {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    return 1;
}

void fontSetClip(int left, int top, int right, int bottom)
{
    state.left = left;
    state.top = top;
    state.right = right;
    state.bottom = bottom;
}

/* Characters that are not glyphs: they measure 0 wide except the tab and
 * the space. Code 20 measures 0 wide too, but is drawn as a glyph. */
static int isControl(unsigned c)
{
    switch (c) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7:
    case 9: case 10: case 12: case 13: case 18: case 19: case 20: case 26: case 32:
        return 1;
    default:
        return 0;
    }
}

static int hasGlyph(const Font *f, unsigned c)
{
    return c >= f->first && c <= f->last;
}

static int glyphAdvance(const Font *f, unsigned c)
{
    const uint8_t *rec = f->glyphs[c - f->first];
    return rec[2] + rec[0] + FONT_SPACING;
}

/* Width in measuring; c must be a control character or a glyph of the
 * font. The tab here is one tab stop. */
static int measureWidth(const Font *f, unsigned c)
{
    if (!isControl(c))
        return glyphAdvance(f, c);
    if (c == 9)
        return state.tabStop;
    if (c == 32)
        return f->unit / 2;
    return 0;
}

/* 1 when every character of text up to its end or a form feed can be
 * measured and drawn with the font; else 0 with *bad (may be null) set to
 * the first that cannot. */
static int checkText(const Font *f, const unsigned char *p, unsigned char *bad)
{
    for (; *p && *p != 12; p++) {
        if ((!isControl(*p) || *p == 20) && !hasGlyph(f, *p)) {
            if (bad)
                *bad = *p;
            return 0;
        }
    }
    return 1;
}

int fontCharWidth(unsigned char c, int *width)
{
    const Font *f = state.font;
    if (!f || !width || ((!isControl(c) || c == 20) && !hasGlyph(f, c))) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    *width = measureWidth(f, c);
    return 1;
}

int fontTextWidth(const char *text, int *width, unsigned char *bad)
{
    const Font *f = state.font;
    const unsigned char *p = (const unsigned char *)text;
    if (!f || !text || !width || !checkText(f, p, bad)) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    int64_t widest = 0, line = 0;
    for (; *p && *p != 12; p++) {
        if (*p == 10) {
            line = 0;
            continue;
        }
        line += measureWidth(f, *p);
        if (line > widest)
            widest = line;
    }
    *width = widest > INT32_MAX ? INT32_MAX : (int)widest;
    return 1;
}

/* The next tab stop after pen, stops counted from the clip's left edge. A
 * font with a unit of 0 has no tab stops; a tab then does not move. */
static int64_t nextTab(int64_t pen, int left)
{
    int64_t tab = state.tabStop;
    if (tab <= 0)
        return pen;
    int64_t rel = pen - left;
    int64_t stops = rel >= 0 ? rel / tab : -((-rel + tab - 1) / tab);
    return left + (stops + 1) * tab;
}

/* Zero-width codes that may stand between words. */
static int isZeroWidthBetweenWords(unsigned c)
{
    return (c >= 1 && c <= 7) || c == 13 || c == 18 || c == 19 || c == 20 || c == 26;
}

/* Characters that end a word. */
static int endsWord(unsigned c)
{
    return c == 0 || c == 32 || c == 9 || c == 10 || c == 12 || c == 18 || c == 19 || c == 26;
}

/* Word wrap: the end of the line that starts at p with the pen at pen. A
 * newline belongs to its line; a form feed ends the line and sets
 * *formFeed. A word that would take the pen beyond right goes to the next
 * line, so a word wider than the clip leaves its line empty. */
static const unsigned char *measureLine(const Font *f, const unsigned char *p, int64_t pen,
                                        const Clip *clip, int *formFeed)
{
    *formFeed = 0;
    for (;;) {
        for (;;) {
            unsigned c = *p;
            if (c == 0)
                return p;
            if (c == 10)
                return p + 1;
            if (c == 12) {
                *formFeed = 1;
                return p;
            }
            if (c == 32)
                pen += f->unit / 2;
            else if (c == 9)
                pen = nextTab(pen, clip->left);
            else if (!isZeroWidthBetweenWords(c))
                break;
            p++;
        }
        if (pen > clip->right)
            return p;
        const unsigned char *q = p;
        int64_t word = 0;
        while (!endsWord(*q))
            word += measureWidth(f, *q++);
        if (pen + word > clip->right)
            return p;
        pen += word;
        p = q;
    }
}

/* How far the characters from p to end move the pen that stands at pen. */
static int64_t restWidth(const Font *f, const unsigned char *p, const unsigned char *end,
                         int64_t pen, const Clip *clip)
{
    int64_t start = pen;
    for (; p < end && *p && *p != 12; p++) {
        if (*p == 9)
            pen = nextTab(pen, clip->left);
        else
            pen += measureWidth(f, *p);
    }
    return pen - start;
}

/* Paints a glyph record with its cell's top-left corner at (x, y): each
 * painted shade writes its entry of the current colour table, skipped
 * pixels keep their colour. Pixels outside the clip are not written. */
static void paintGlyph(const PixelBuffer *t, const Clip *clip, const uint8_t *rec, int64_t x, int64_t y)
{
    unsigned width = rec[0], rows = rec[1];
    if (!width || !rows)
        return;
    int64_t gx = x + rec[2], gy = y + rec[3];
    const uint8_t *table = fontColours + 8 * (state.current - FONT_COLOUR_NORMAL);
    const uint8_t *codes = rec + FONT_GLYPH_HEADER;
    int inside = gx >= clip->left && gx + width - 1 <= clip->right &&
                 gy >= clip->top && gy + rows - 1 <= clip->bottom;
    unsigned col = 0, row = 0;
    while (row < rows) {
        uint8_t b = *codes++;
        uint8_t shade = b;
        if (b >= 8) {
            col += b >> 3;
            while (col >= width) {
                col -= width;
                row++;
            }
            if (row >= rows)
                break;
            shade = b & 7;
            if (!shade)
                continue;
        }
        if (inside || (gx + col >= clip->left && gx + col <= clip->right &&
                       gy + row >= clip->top && gy + row <= clip->bottom))
            t->pixels[(gy + row) * t->pitch + gx + col] = table[shade];
        if (++col == width) {
            col = 0;
            row++;
        }
    }
}

/* Draws the characters from p up to end (or a NUL or form feed) with the
 * pen at (*pen, y). */
static void drawLine(const PixelBuffer *t, const Clip *clip, const Font *f, const unsigned char *p,
                     const unsigned char *end, int64_t *pen, int64_t y)
{
    int64_t x = *pen;
    for (; p < end && *p && *p != 12; p++) {
        unsigned c = *p;
        switch (c) {
        case 1:
            if (state.current != FONT_COLOUR_GRAYED)
                state.current = state.saved;
            break;
        case 2: case 3: case 4: case 5: case 6: case 7:
            if (state.current != FONT_COLOUR_GRAYED) {
                state.saved = state.current;
                state.current = (int)c;
            }
            break;
        case 9:
            x = nextTab(x, clip->left);
            break;
        case 10: case 13: case 26:
            break;
        case 18:
            x = clip->right - restWidth(f, p + 1, end, x, clip);
            break;
        case 19:
            x += (clip->right - x - restWidth(f, p + 1, end, x, clip)) / 2;
            break;
        case 32:
            x += f->unit / 2;
            break;
        default:
            paintGlyph(t, clip, f->glyphs[c - f->first], x, y);
            x += glyphAdvance(f, c);
            break;
        }
    }
    *pen = x;
}

int fontDrawText(const PixelBuffer *target, int x, int y, const char *text)
{
    const Font *f = state.font;
    const unsigned char *p = (const unsigned char *)text;
    if (!f || !text || !target || !target->pixels || target->width <= 0 || target->height <= 0 ||
        target->pitch < target->width || !checkText(f, p, NULL)) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    Clip clip;
    clip.left = state.left > 0 ? state.left : 0;
    clip.top = state.top > 0 ? state.top : 0;
    clip.right = state.right < target->width - 1 ? state.right : target->width - 1;
    clip.bottom = state.bottom < target->height - 1 ? state.bottom : target->height - 1;
    if (x < clip.left || y < clip.top || x > clip.right || (int64_t)y + f->height > clip.bottom)
        return 1;

    int64_t pen = x, penY = y;
    while (*p) {
        int formFeed;
        const unsigned char *end = measureLine(f, p, pen, &clip, &formFeed);
        drawLine(target, &clip, f, p, end, &pen, penY);
        p = end;
        pen = clip.left;
        penY += f->height + FONT_LINE_GAP;
        if (formFeed || penY + f->height > clip.bottom)
            break;
    }
    return 1;
}
