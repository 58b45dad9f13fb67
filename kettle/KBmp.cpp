/* KBmp: reading BMP, PCX and TGA pictures. All values are little-endian.
 *
 * Windows bitmap:
 *   file header, 14 bytes:   0 "BM"; 10 offset of the pixel data (32 bits)
 *   information header:      0 its own size (40, or 108/124 for the V4/V5
 *                              headers that begin the same way);
 *                            4 width; 8 height (negative: rows stored top
 *                              down); 14 bits per pixel (16 bits);
 *                            16 compression; 20 size of the pixel data
 *                              (may be 0 for uncompressed data)
 *   colour table:            behind the information header, up to the pixel
 *                            data, at most 256 entries of blue, green, red,
 *                            reserved, for 8 bits per pixel or fewer
 *   pixel data:              rows bottom up, each padded to 4 bytes
 *
 * PCX (ZSoft, version 5):
 *   header, 128 bytes:       0 manufacturer 10; 1 version 5; 2 encoding 1;
 *                            3 bits per pixel of one plane; 4, 6, 8, 10
 *                            Xmin, Ymin, Xmax, Ymax (16 bits); 65 planes;
 *                            66 bytes per line of one plane (16 bits, even
 *                            by the format, at least the width)
 *   coded rows:              for each row, each plane's line in turn,
 *                            run-length coded: a byte 0xC0 | n repeats the
 *                            next byte n times, any other byte stands for
 *                            itself; runs may cross lines and rows
 *   palette trailer:         8-bit pictures end with the marker 12 and 256
 *                            entries of red, green, blue (769 bytes)
 *
 * Truevision TGA:
 *   header, 18 bytes:        0 length of the identification field;
 *                            1 colour-map type (0 none, 1 present);
 *                            2 image type (1 colour-mapped, 2 true colour,
 *                              9 and 10 the same run-length coded);
 *                            3 first colour-map index (16 bits); 5 colour-
 *                              map length (16 bits); 7 bits per map entry;
 *                            12 width; 14 height (16 bits); 16 bits per
 *                              pixel; 17 descriptor: bits 0-3 alpha bits,
 *                              bit 4 rows run right to left, bit 5 rows
 *                              are stored top down, bits 6-7 interleaving
 *   identification field, colour map (entries of blue, green, red and, for
 *   32-bit entries, alpha), pixel data (blue, green, red[, alpha] or
 *   indices). Run-length packets: a byte with the top bit set repeats the
 *   one pixel behind it (low 7 bits + 1) times, any other byte is followed
 *   by (byte + 1) literal pixels; packets may cross rows.
 *
 * Both entry points decode through one reader of the file's bytes, over
 * memory or over an open file, so they give the same results. Every read
 * is checked against the file's length; a header whose sizes the data does
 * not hold makes the call fail with 1006. */
#include "kettle/KPortable.h"

#include "kettle/KBmp.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KOs.h"

static const char kModule[] = "KBmp";

#define BMP_MAGIC             0x4D42u   /* "BM" */
#define BMP_FILE_HEADER       14u
#define BMP_INFO_HEADER       40u
#define BMP_OFF_PIXELS        10
#define BMP_OFF_INFO_SIZE     14
#define BMP_OFF_WIDTH         18
#define BMP_OFF_HEIGHT        22
#define BMP_OFF_BITS          28

#define PCX_MAGIC             0x050Au   /* manufacturer 10, version 5 */
#define PCX_HEADER            128u
#define PCX_OFF_BITS          3
#define PCX_OFF_XMIN          4
#define PCX_OFF_YMIN          6
#define PCX_OFF_XMAX          8
#define PCX_OFF_YMAX          10
#define PCX_OFF_PLANES        65
#define PCX_OFF_LINE_BYTES    66
#define PCX_RUN               0xC0u
#define PCX_RUN_COUNT         0x3Fu
#define PCX_PALETTE_MARKER    12u
#define PCX_PALETTE_BYTES     768u
#define PCX_TRAILER           (1u + PCX_PALETTE_BYTES)

#define TGA_HEADER            18u
#define TGA_OFF_ID_LENGTH     0
#define TGA_OFF_MAP_TYPE      1
#define TGA_OFF_IMAGE_TYPE    2
#define TGA_OFF_MAP_FIRST     3
#define TGA_OFF_MAP_LENGTH    5
#define TGA_OFF_MAP_BITS      7
#define TGA_OFF_WIDTH         12
#define TGA_OFF_HEIGHT        14
#define TGA_OFF_BITS          16
#define TGA_OFF_DESCRIPTOR    17
#define TGA_MAPPED            1
#define TGA_TRUE_COLOUR       2
#define TGA_RLE_MAPPED        9
#define TGA_RLE_TRUE_COLOUR   10
#define TGA_ALPHA_BITS        0x0Fu
#define TGA_RIGHT_TO_LEFT     0x10u
#define TGA_TOP_DOWN          0x20u
#define TGA_INTERLEAVE        0xC0u
#define TGA_RLE_RUN           0x80u
#define TGA_RLE_COUNT         0x7Fu

/* Bytes of a file read ahead for the byte-wise decoders. */
#define WINDOW_SIZE           4096u

/* The bytes of one picture file: a block in memory or an open file, and its
   length. Reads outside the length fail with 1006 before touching anything. */
struct Source {
    const uint8_t *mem;
    KOSFILE *file;
    uint64_t size;
    uint64_t windowStart;
    uint32_t windowLength;
    uint8_t window[WINDOW_SIZE];
};

/* The caller's outputs; null members were not asked for. */
struct Outputs {
    KBMPCOLOR *palette;
    uint8_t *pixels;
    uint32_t pixelSize;
    int32_t *width;
    int32_t *height;
    int32_t *depth;
};

static int fail(uint32_t code)
{
    KErrSetCode(code);
    return 0;
}

static uint32_t get16(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

static uint32_t get32(const uint8_t *p)
{
    return get16(p) | get16(p + 2) << 16;
}

/* Reads n bytes at offset from the file itself. A short read means the file
   is shorter than it was when measured: invalid as well. */
static int fileRead(Source *s, uint64_t offset, void *dst, uint32_t n)
{
    uint32_t got = 0;
    if (!KOsFileSeek(s->file, (int64_t)offset, KOS_SEEK_SET, NULL) ||
        !KOsFileRead(s->file, dst, n, &got))
        return fail(KOsGetLastError());
    return got == n ? 1 : fail(KBMP_ERROR_INVALID);
}

/* Copies n bytes at offset into dst; 0 with 1006 when they are not all
   inside the file. Small reads from a file go through the window so that
   the run-length decoders do not make a system call per byte. */
static int srcRead(Source *s, uint64_t offset, void *dst, uint32_t n)
{
    if (offset > s->size || n > s->size - offset)
        return fail(KBMP_ERROR_INVALID);
    if (!n)
        return 1;
    if (s->mem) {
        memcpy(dst, s->mem + offset, n);
        return 1;
    }
    if (offset >= s->windowStart && offset + n <= s->windowStart + s->windowLength) {
        memcpy(dst, s->window + (offset - s->windowStart), n);
        return 1;
    }
    if (n > WINDOW_SIZE / 2)
        return fileRead(s, offset, dst, n);
    uint64_t left = s->size - offset;
    uint32_t length = left < WINDOW_SIZE ? (uint32_t)left : WINDOW_SIZE;
    s->windowLength = 0;
    if (!fileRead(s, offset, s->window, length))
        return 0;
    s->windowStart = offset;
    s->windowLength = length;
    memcpy(dst, s->window, n);
    return 1;
}

static int srcByte(Source *s, uint64_t offset, uint8_t *b)
{
    return srcRead(s, offset, b, 1);
}

static void setSize(const Outputs *o, int32_t width, int32_t height, int32_t depth)
{
    if (o->width)
        *o->width = width;
    if (o->height)
        *o->height = height;
    if (o->depth)
        *o->depth = depth;
}

static void clearOutputs(const Outputs *o)
{
    if (o->palette)
        memset(o->palette, 0, KBMP_PALETTE_ENTRIES * sizeof *o->palette);
    if (o->pixels)
        memset(o->pixels, 0, o->pixelSize);
    setSize(o, 0, 0, 0);
}

/* Bytes of the output picture that the caller's buffer holds. */
static uint64_t outputLimit(const Outputs *o, uint64_t total)
{
    return total < o->pixelSize ? total : o->pixelSize;
}

/* Windows bitmap. Rows are whole bytes: width * bits rounded up, stored
   with a stride rounded up to 4 bytes. A negative height is a top-down
   bitmap; the height given back is the number of rows. The rows the header
   promises must lie inside the file (the last one without its padding). */
static int decodeBmp(Source *s, const Outputs *o)
{
    uint8_t h[BMP_FILE_HEADER + BMP_INFO_HEADER];
    if (!srcRead(s, 0, h, sizeof h))
        return 0;
    uint64_t pixelOffset = get32(h + BMP_OFF_PIXELS);
    uint64_t tableOffset = BMP_FILE_HEADER + (uint64_t)get32(h + BMP_OFF_INFO_SIZE);
    int32_t width = (int32_t)get32(h + BMP_OFF_WIDTH);
    int32_t height = (int32_t)get32(h + BMP_OFF_HEIGHT);
    uint32_t bits = get16(h + BMP_OFF_BITS);

    if (tableOffset < sizeof h || pixelOffset < tableOffset || pixelOffset > s->size)
        return fail(KBMP_ERROR_INVALID);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail(KBMP_ERROR_INVALID);
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return fail(KBMP_ERROR_INVALID);
    int topDown = height < 0;
    uint64_t rows = topDown ? (uint64_t)-(int64_t)height : (uint64_t)height;
    uint64_t rowLength = ((uint64_t)width * bits + 7) / 8;
    uint64_t stride = (rowLength + 3) & ~(uint64_t)3;
    uint64_t stored = s->size - pixelOffset;
    if (rowLength > stored || rows - 1 > (stored - rowLength) / stride)
        return fail(KBMP_ERROR_INVALID);
    setSize(o, width, (int32_t)rows, (int32_t)bits);

    if (o->palette && bits <= 8) {
        uint8_t table[KBMP_PALETTE_ENTRIES * 4];
        uint64_t room = (pixelOffset - tableOffset) / 4;
        uint32_t entries = room < KBMP_PALETTE_ENTRIES ? (uint32_t)room : KBMP_PALETTE_ENTRIES;
        if (!srcRead(s, tableOffset, table, entries * 4))
            return 0;
        for (uint32_t i = 0; i < entries; i++) {
            o->palette[i].red = table[4 * i + 2];
            o->palette[i].green = table[4 * i + 1];
            o->palette[i].blue = table[4 * i];
            o->palette[i].flags = 0;
        }
    }

    if (o->pixels) {
        uint64_t limit = outputLimit(o, rowLength * rows);
        for (uint64_t y = 0; y * rowLength < limit; y++) {
            uint64_t out = y * rowLength;
            uint64_t n = limit - out < rowLength ? limit - out : rowLength;
            uint64_t row = topDown ? y : rows - 1 - y;
            if (!srcRead(s, pixelOffset + row * stride, o->pixels + out, (uint32_t)n))
                return 0;
        }
    }
    return 1;
}

/* PCX with 8 bits per plane and one plane (palette indices) or three
   (red, green and blue lines, given back as blue, green, red pixels). */
static int decodePcx(Source *s, const Outputs *o)
{
    uint8_t h[PCX_HEADER];
    if (!srcRead(s, 0, h, sizeof h))
        return 0;
    uint32_t bits = h[PCX_OFF_BITS];
    uint32_t planes = h[PCX_OFF_PLANES];
    int32_t width = (int32_t)get16(h + PCX_OFF_XMAX) - (int32_t)get16(h + PCX_OFF_XMIN) + 1;
    int32_t height = (int32_t)get16(h + PCX_OFF_YMAX) - (int32_t)get16(h + PCX_OFF_YMIN) + 1;
    uint32_t lineBytes = get16(h + PCX_OFF_LINE_BYTES);
    int32_t depth = (int32_t)(bits * planes);

    if (bits != 8 || (planes != 1 && planes != 3))
        return fail(KBMP_ERROR_INVALID);
    if (width <= 0 || height <= 0 || lineBytes < (uint32_t)width)
        return fail(KBMP_ERROR_INVALID);
    uint64_t end = s->size;
    if (depth == 8) {
        uint8_t marker;
        if (end < PCX_HEADER + PCX_TRAILER)
            return fail(KBMP_ERROR_INVALID);
        end -= PCX_TRAILER;
        if (!srcByte(s, end, &marker))
            return 0;
        if (marker != PCX_PALETTE_MARKER)
            return fail(KBMP_ERROR_INVALID);
    }
    setSize(o, width, height, depth);

    if (o->palette && depth == 8) {
        uint8_t table[PCX_PALETTE_BYTES];
        if (!srcRead(s, s->size - PCX_PALETTE_BYTES, table, sizeof table))
            return 0;
        for (uint32_t i = 0; i < KBMP_PALETTE_ENTRIES; i++) {
            o->palette[i].red = table[3 * i];
            o->palette[i].green = table[3 * i + 1];
            o->palette[i].blue = table[3 * i + 2];
            o->palette[i].flags = 0;
        }
    }

    if (o->pixels) {
        /* Position: column x of plane p of row y; plane p of a pixel is its
           byte planes - 1 - p. Columns from the width on are line padding. */
        uint64_t rowBytes = (uint64_t)width * planes;
        uint64_t limit = outputLimit(o, rowBytes * (uint64_t)height);
        uint64_t pos = PCX_HEADER, y = 0;
        uint32_t x = 0, p = 0;
        while (y * rowBytes < limit) {
            uint8_t value, count = 1;
            if (pos >= end || !srcByte(s, pos++, &value))
                return fail(KBMP_ERROR_INVALID);
            if (value >= PCX_RUN) {
                count = value & PCX_RUN_COUNT;
                if (pos >= end || !srcByte(s, pos++, &value))
                    return fail(KBMP_ERROR_INVALID);
            }
            for (; count && y * rowBytes < limit; count--) {
                if (x < (uint32_t)width) {
                    uint64_t out = y * rowBytes + (uint64_t)x * planes + (planes - 1 - p);
                    if (out < limit)
                        o->pixels[out] = value;
                }
                if (++x == lineBytes) {
                    x = 0;
                    if (++p == planes) {
                        p = 0;
                        y++;
                    }
                }
            }
        }
    }
    return 1;
}

/* Places stored pixel i (stored order: rows as the descriptor says) at its
   place on the screen, as far as the output holds it. */
struct TgaLayout {
    uint64_t width, height, pixelBytes, rowBytes, limit;
    int topDown, rightToLeft;
};

static void tgaPlace(const TgaLayout *t, uint8_t *pixels, uint64_t i, const uint8_t *px)
{
    uint64_t row = i / t->width, column = i % t->width;
    uint64_t y = t->topDown ? row : t->height - 1 - row;
    uint64_t x = t->rightToLeft ? t->width - 1 - column : column;
    uint64_t out = y * t->rowBytes + x * t->pixelBytes;
    for (uint64_t k = 0; k < t->pixelBytes && out + k < t->limit; k++)
        pixels[out + k] = px[k];
}

static int tgaAccepted(const uint8_t *h)
{
    uint32_t type = h[TGA_OFF_IMAGE_TYPE], mapType = h[TGA_OFF_MAP_TYPE];
    uint32_t bits = h[TGA_OFF_BITS], alpha = h[TGA_OFF_DESCRIPTOR] & TGA_ALPHA_BITS;
    uint32_t mapBits = h[TGA_OFF_MAP_BITS];
    if (type != TGA_MAPPED && type != TGA_TRUE_COLOUR && type != TGA_RLE_MAPPED &&
        type != TGA_RLE_TRUE_COLOUR)
        return 0;
    if (h[TGA_OFF_DESCRIPTOR] & TGA_INTERLEAVE)
        return 0;
    if (mapType == 0)
        return (bits == 24 && alpha == 0) || (bits == 32 && alpha == 8);
    return mapType == 1 && bits == 8 &&
           get16(h + TGA_OFF_MAP_FIRST) + get16(h + TGA_OFF_MAP_LENGTH) <= KBMP_PALETTE_ENTRIES &&
           (mapBits == 24 || mapBits == 32);
}

static int decodeTga(Source *s, const Outputs *o)
{
    uint8_t h[TGA_HEADER];
    if (!srcRead(s, 0, h, sizeof h))
        return 0;
    if (!tgaAccepted(h))
        return fail(KBMP_ERROR_INVALID);
    uint32_t type = h[TGA_OFF_IMAGE_TYPE];
    uint32_t mapFirst = get16(h + TGA_OFF_MAP_FIRST), mapLength = get16(h + TGA_OFF_MAP_LENGTH);
    uint32_t entryBytes = (h[TGA_OFF_MAP_BITS] + 7u) / 8u;
    TgaLayout t;
    t.width = get16(h + TGA_OFF_WIDTH);
    t.height = get16(h + TGA_OFF_HEIGHT);
    t.pixelBytes = h[TGA_OFF_BITS] / 8u;
    t.rowBytes = t.width * t.pixelBytes;
    t.topDown = (h[TGA_OFF_DESCRIPTOR] & TGA_TOP_DOWN) != 0;
    t.rightToLeft = (h[TGA_OFF_DESCRIPTOR] & TGA_RIGHT_TO_LEFT) != 0;
    uint64_t mapOffset = TGA_HEADER + (uint64_t)h[TGA_OFF_ID_LENGTH];
    uint64_t dataOffset = mapOffset + (uint64_t)mapLength * entryBytes;
    int rle = type == TGA_RLE_MAPPED || type == TGA_RLE_TRUE_COLOUR;
    uint64_t total = t.rowBytes * t.height;
    if (!t.width || !t.height || s->size < dataOffset || s->size - dataOffset < (rle ? 1 : total))
        return fail(KBMP_ERROR_INVALID);
    setSize(o, (int32_t)t.width, (int32_t)t.height, (int32_t)h[TGA_OFF_BITS]);

    if (o->palette && h[TGA_OFF_MAP_TYPE] == 1) {
        uint8_t map[KBMP_PALETTE_ENTRIES * 4];
        if (!srcRead(s, mapOffset, map, mapLength * entryBytes))
            return 0;
        for (uint32_t i = 0; i < mapLength; i++) {
            const uint8_t *e = map + i * entryBytes;
            KBMPCOLOR *c = &o->palette[mapFirst + i];
            c->red = e[2];
            c->green = e[1];
            c->blue = e[0];
            c->flags = entryBytes == 4 ? e[3] : 0;
        }
    }
    if (!o->pixels)
        return 1;

    t.limit = outputLimit(o, total);
    if (!rle) {
        /* Stored row by stored row into the output row it belongs to. */
        int ok = 1;
        uint8_t *row = t.rightToLeft ? (uint8_t *)KMemAlloc(t.rowBytes, kModule, __LINE__, 0) : NULL;
        for (uint64_t y = 0; ok && y * t.rowBytes < t.limit; y++) {
            uint64_t stored = t.topDown ? y : t.height - 1 - y;
            uint64_t at = dataOffset + stored * t.rowBytes, out = y * t.rowBytes;
            if (row) {
                ok = srcRead(s, at, row, (uint32_t)t.rowBytes);
                for (uint64_t i = 0; ok && i < t.width; i++)
                    tgaPlace(&t, o->pixels, stored * t.width + i, row + i * t.pixelBytes);
            } else {
                uint64_t n = t.limit - out < t.rowBytes ? t.limit - out : t.rowBytes;
                ok = srcRead(s, at, o->pixels + out, (uint32_t)n);
            }
        }
        if (row)
            KMemFree(row, kModule, __LINE__, 0);
        return ok;
    }

    /* Run-length packets, in stored order, until every pixel the output
       holds is decoded: with rows stored top down the first rows suffice,
       otherwise the output's first rows are the last ones stored. */
    uint64_t pixelCount = t.width * t.height, needed = pixelCount;
    if (t.topDown) {
        uint64_t rows = (t.limit + t.rowBytes - 1) / t.rowBytes;
        needed = rows * t.width;
    }
    uint64_t pos = dataOffset, i = 0;
    while (i < needed) {
        uint8_t packet, px[4];
        if (!srcByte(s, pos++, &packet))
            return 0;
        uint64_t n = (packet & TGA_RLE_COUNT) + 1u;
        if (packet & TGA_RLE_RUN) {
            if (!srcRead(s, pos, px, (uint32_t)t.pixelBytes))
                return 0;
            pos += t.pixelBytes;
            for (; n && i < needed; n--)
                tgaPlace(&t, o->pixels, i++, px);
        } else {
            if (pos > s->size || n * t.pixelBytes > s->size - pos)
                return fail(KBMP_ERROR_INVALID);
            for (uint64_t k = 0; k < n && i < needed; k++) {
                if (!srcRead(s, pos + k * t.pixelBytes, px, (uint32_t)t.pixelBytes))
                    return 0;
                tgaPlace(&t, o->pixels, i++, px);
            }
            pos += n * t.pixelBytes;
        }
    }
    return 1;
}

/* Recognises the kind when asked to, decodes, and on failure leaves every
   output cleared again. */
static int decode(int kind, Source *s, const Outputs *o)
{
    clearOutputs(o);
    if (kind == KBMP_KIND_DETECT) {
        uint8_t magic[2];
        if (!srcRead(s, 0, magic, sizeof magic))
            return 0;
        uint32_t m = get16(magic);
        kind = m == BMP_MAGIC ? KBMP_KIND_BMP : m == PCX_MAGIC ? KBMP_KIND_PCX : KBMP_KIND_TGA;
    }
    int ok = kind == KBMP_KIND_BMP ? decodeBmp(s, o)
           : kind == KBMP_KIND_PCX ? decodePcx(s, o)
           : decodeTga(s, o);
    if (!ok) {
        uint32_t code = KErrGetCode();
        clearOutputs(o);
        KErrSetCode(code);
    }
    return ok;
}

/* Both entry points clear the outputs first, even when an argument is
   bad, as far as they can (a pixel buffer of size 0 has nothing to clear). */
static int badArguments(const Outputs *o)
{
    clearOutputs(o);
    return fail(KERR_INVALID_PARAMETER);
}

int KBmpDecodeImage(int kind, const void *data, uint32_t size, KBMPCOLOR *palette, void *pixels,
                    uint32_t pixelSize, int32_t *width, int32_t *height, int32_t *depth)
{
    Outputs o = {palette, (uint8_t *)pixels, pixelSize, width, height, depth};
    if (!data || !size || (pixels && !pixelSize) || kind < KBMP_KIND_DETECT || kind > KBMP_KIND_TGA)
        return badArguments(&o);
    Source s;
    s.mem = (const uint8_t *)data;
    s.file = NULL;
    s.size = size;
    s.windowStart = 0;
    s.windowLength = 0;
    return decode(kind, &s, &o);
}

int KBmpLoadImage(const char *fileName, KBMPCOLOR *palette, void *pixels, uint32_t pixelSize,
                  int32_t *width, int32_t *height, int32_t *depth)
{
    Outputs o = {palette, (uint8_t *)pixels, pixelSize, width, height, depth};
    if (!fileName || !*fileName || (pixels && !pixelSize))
        return badArguments(&o);
    clearOutputs(&o);
    KOSFILE *f = KOsFileOpen(fileName, KOS_READ | KOS_SHARE_READ);
    if (!f)
        return fail(KOsGetLastError());
    Source s;
    s.mem = NULL;
    s.file = f;
    s.windowStart = 0;
    s.windowLength = 0;
    int ok = KOsFileSize(f, &s.size) ? decode(KBMP_KIND_DETECT, &s, &o) : fail(KOsGetLastError());
    uint32_t code = KErrGetCode();
    KOsFileClose(f);
    if (!ok)
        KErrSetCode(code);
    return ok;
}
