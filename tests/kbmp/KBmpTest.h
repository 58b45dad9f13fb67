/* Helpers of the image reader's tests: byte-exact picture files built by
 * hand, the two entry points run side by side on the same bytes, and the
 * patterns that the ImageMagick fixtures in data/ were made from.
 * Header only: every *_test.cpp of this folder is a source of the test
 * program. */
#ifndef TESTS_KBMP_KBMPTEST_H
#define TESTS_KBMP_KBMPTEST_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "kettle/KBmp.h"
#include "kettle/KErr.h"
#include "kettle/KOs.h"

namespace kbmptest {

typedef std::vector<uint8_t> Bytes;

const uint8_t kPoison = 0xA5;
const uint32_t kGuard = 64;
const int32_t kSentinel = 0x5EED;

inline void put16(Bytes &b, size_t at, uint32_t v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

inline void put32(Bytes &b, size_t at, uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

/* ---- Windows bitmap ----
 * File header (14): "BM", file size, 0, pixel offset. Information header
 * (infoSize, at least 40): size, width, height, planes 1, bits, compression
 * 0, pixel-data size, 0, 0, colours used, 0. Colour table of `colours`
 * entries (blue, green, red, 0) behind it, then the rows, bottom up unless
 * the height is negative, each padded to 4 bytes. rows holds the picture's
 * rows top first, each rowLength = (width * bits + 7) / 8 bytes. */
struct BmpSpec {
    int32_t width, height;
    uint32_t bits;
    std::vector<KBMPCOLOR> colours;
    Bytes rows;
    uint32_t infoSize = 40;
};

inline uint32_t bmpRowLength(int32_t width, uint32_t bits)
{
    return ((uint32_t)width * bits + 7) / 8;
}

inline Bytes makeBmp(const BmpSpec &s)
{
    uint32_t rowLength = bmpRowLength(s.width, s.bits);
    uint32_t stride = (rowLength + 3) & ~3u;
    uint32_t rows = (uint32_t)(s.height < 0 ? -s.height : s.height);
    uint32_t table = 14 + s.infoSize, offset = table + 4 * (uint32_t)s.colours.size();
    Bytes b(offset + stride * rows, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, (uint32_t)b.size());
    put32(b, 10, offset);
    put32(b, 14, s.infoSize);
    put32(b, 18, (uint32_t)s.width);
    put32(b, 22, (uint32_t)s.height);
    put16(b, 26, 1);
    put16(b, 28, s.bits);
    put32(b, 34, stride * rows);
    put32(b, 46, (uint32_t)s.colours.size());
    for (size_t i = 0; i < s.colours.size(); i++) {
        b[table + 4 * i] = s.colours[i].blue;
        b[table + 4 * i + 1] = s.colours[i].green;
        b[table + 4 * i + 2] = s.colours[i].red;
    }
    for (uint32_t y = 0; y < rows; y++) {
        uint32_t stored = s.height < 0 ? y : rows - 1 - y;
        memcpy(&b[offset + stored * stride], &s.rows[y * rowLength], rowLength);
    }
    return b;
}

/* ---- PCX ----
 * Header (128): 10, 5, encoding 1, bits per plane 8, Xmin 0, Ymin 0,
 * Xmax width - 1, Ymax height - 1, 72 dpi, planes at 65, bytes per line at
 * 66, palette info 1 at 68. Each line of each plane is coded on its own:
 * runs of 2 to 63 equal bytes, and single bytes of 0xC0 or more, become
 * 0xC0 | n, value; other single bytes stand for themselves. lines holds
 * the planes' lines as stored, row by row, bytesPerLine each. 8-bit
 * pictures end with 12 and 256 red, green, blue triples. */
struct PcxSpec {
    int32_t width, height;
    uint32_t planes, bytesPerLine;
    Bytes lines;
    std::vector<KBMPCOLOR> palette;  /* 256 entries for one plane */
};

inline void pcxCodeLine(Bytes &out, const uint8_t *line, uint32_t n)
{
    for (uint32_t i = 0; i < n;) {
        uint32_t run = 1;
        while (i + run < n && run < 63 && line[i + run] == line[i])
            run++;
        if (run > 1 || line[i] >= 0xC0)
            out.push_back((uint8_t)(0xC0 | run));
        out.push_back(line[i]);
        i += run;
    }
}

inline Bytes makePcx(const PcxSpec &s)
{
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    put16(b, 8, (uint32_t)(s.width - 1));
    put16(b, 10, (uint32_t)(s.height - 1));
    put16(b, 12, 72);
    put16(b, 14, 72);
    b[65] = (uint8_t)s.planes;
    put16(b, 66, s.bytesPerLine);
    put16(b, 68, 1);
    for (size_t at = 0; at + s.bytesPerLine <= s.lines.size(); at += s.bytesPerLine)
        pcxCodeLine(b, &s.lines[at], s.bytesPerLine);
    if (s.planes == 1) {
        b.push_back(12);
        for (size_t i = 0; i < 256; i++) {
            KBMPCOLOR c = i < s.palette.size() ? s.palette[i] : KBMPCOLOR{0, 0, 0, 0};
            b.push_back(c.red);
            b.push_back(c.green);
            b.push_back(c.blue);
        }
    }
    return b;
}

/* ---- TGA ----
 * Header (18): id length, colour-map type, image type, first map index,
 * map length, map entry bits, origin 0 0, width, height, pixel bits,
 * descriptor. Then the id field, the map (entries of mapBits / 8 bytes,
 * blue, green, red[, alpha]) and the pixels as stored. Types 9 and 10 are
 * coded here as runs of equal pixels (2 to 128) and literal packets of up
 * to 128 pixels, across rows. */
struct TgaSpec {
    uint8_t type, mapType, bits, descriptor;
    uint16_t width, height, mapFirst, mapLength;
    uint8_t mapBits;
    std::string id;
    Bytes map;     /* mapLength entries as stored */
    Bytes pixels;  /* stored order */
};

inline void tgaCode(Bytes &out, const Bytes &px, size_t pixelBytes)
{
    size_t n = px.size() / pixelBytes;
    auto same = [&](size_t a, size_t b) { return !memcmp(&px[a * pixelBytes], &px[b * pixelBytes], pixelBytes); };
    for (size_t i = 0; i < n;) {
        size_t run = 1;
        while (i + run < n && run < 128 && same(i, i + run))
            run++;
        if (run > 1) {
            out.push_back((uint8_t)(0x80 | (run - 1)));
            out.insert(out.end(), &px[i * pixelBytes], &px[i * pixelBytes] + pixelBytes);
            i += run;
            continue;
        }
        size_t lit = 1;
        while (i + lit < n && lit < 128 && !(i + lit + 1 < n && same(i + lit, i + lit + 1)))
            lit++;
        out.push_back((uint8_t)(lit - 1));
        out.insert(out.end(), &px[i * pixelBytes], &px[(i + lit) * pixelBytes]);
        i += lit;
    }
}

inline Bytes makeTga(const TgaSpec &s)
{
    Bytes b(18, 0);
    b[0] = (uint8_t)s.id.size();
    b[1] = s.mapType;
    b[2] = s.type;
    put16(b, 3, s.mapFirst);
    put16(b, 5, s.mapLength);
    b[7] = s.mapBits;
    put16(b, 12, s.width);
    put16(b, 14, s.height);
    b[16] = s.bits;
    b[17] = s.descriptor;
    for (char c : s.id)
        b.push_back((uint8_t)c);
    b.insert(b.end(), s.map.begin(), s.map.end());
    if (s.type == 9 || s.type == 10)
        tgaCode(b, s.pixels, s.bits / 8);
    else
        b.insert(b.end(), s.pixels.begin(), s.pixels.end());
    return b;
}

/* ---- Running the reader ---- */

/* What one call gave: its result, the error code, and every output. The
   pixel buffer has kGuard poisoned bytes behind the room the call gets. */
struct Result {
    int ok = 0;
    uint32_t code = 0;
    int32_t width = kSentinel, height = kSentinel, depth = kSentinel;
    std::vector<KBMPCOLOR> palette;
    Bytes pixels;
    uint32_t room = 0;

    bool guardIntact() const
    {
        for (size_t i = room; i < pixels.size(); i++)
            if (pixels[i] != kPoison)
                return false;
        return true;
    }
    const uint8_t *pixel(int32_t x, int32_t y, int bytes) const
    {
        return &pixels[((size_t)y * (size_t)width + (size_t)x) * (size_t)bytes];
    }
    bool operator==(const Result &o) const
    {
        return ok == o.ok && code == o.code && width == o.width && height == o.height &&
               depth == o.depth && pixels == o.pixels &&
               !memcmp(palette.data(), o.palette.data(), palette.size() * sizeof palette[0]);
    }
};

/* Which outputs to ask for. */
enum Ask { ASK_SIZE = 1, ASK_PALETTE = 2, ASK_PIXELS = 4, ASK_ALL = 7 };

inline Result prepare(uint32_t room)
{
    Result r;
    r.palette.assign(256, KBMPCOLOR{kPoison, kPoison, kPoison, kPoison});
    r.pixels.assign(room + kGuard, kPoison);
    r.room = room;
    return r;
}

inline Result decodeMem(const Bytes &file, uint32_t room, int ask = ASK_ALL, int kind = KBMP_KIND_DETECT)
{
    Result r = prepare(room);
    KErrSetCode(0);
    r.ok = KBmpDecodeImage(kind, file.empty() ? NULL : file.data(), (uint32_t)file.size(),
                           (ask & ASK_PALETTE) ? r.palette.data() : NULL,
                           (ask & ASK_PIXELS) ? r.pixels.data() : NULL, room,
                           (ask & ASK_SIZE) ? &r.width : NULL, (ask & ASK_SIZE) ? &r.height : NULL,
                           (ask & ASK_SIZE) ? &r.depth : NULL);
    r.code = r.ok ? 0 : KErrGetCode();
    return r;
}

/* A path beside the test program. */
inline std::string besideProgram(const std::string &name)
{
    char dir[300];
    if (!KOsProgramDirectory(dir, sizeof dir))
        return name;
    return std::string(dir) + name;
}

inline bool writeFile(const std::string &path, const Bytes &bytes)
{
    KOSFILE *f = KOsFileOpen(path.c_str(), KOS_WRITE | KOS_CREATE | KOS_TRUNCATE);
    if (!f)
        return false;
    uint32_t put = 0;
    bool ok = bytes.empty() || (KOsFileWrite(f, bytes.data(), (uint32_t)bytes.size(), &put) && put == bytes.size());
    return KOsFileClose(f) && ok;
}

inline bool readFile(const std::string &path, Bytes &bytes)
{
    KOSFILE *f = KOsFileOpen(path.c_str(), KOS_READ);
    uint64_t size = 0;
    if (!f)
        return false;
    bool ok = KOsFileSize(f, &size) != 0;
    bytes.assign((size_t)size, 0);
    uint32_t got = 0;
    ok = ok && (size == 0 || (KOsFileRead(f, bytes.data(), (uint32_t)size, &got) && got == size));
    KOsFileClose(f);
    return ok;
}

inline Result loadPath(const std::string &path, uint32_t room, int ask = ASK_ALL)
{
    Result r = prepare(room);
    KErrSetCode(0);
    r.ok = KBmpLoadImage(path.c_str(), (ask & ASK_PALETTE) ? r.palette.data() : NULL,
                         (ask & ASK_PIXELS) ? r.pixels.data() : NULL, room,
                         (ask & ASK_SIZE) ? &r.width : NULL, (ask & ASK_SIZE) ? &r.height : NULL,
                         (ask & ASK_SIZE) ? &r.depth : NULL);
    r.code = r.ok ? 0 : KErrGetCode();
    return r;
}

/* The file interface on the same bytes, through a scratch file. */
inline Result loadBytes(const Bytes &file, uint32_t room, int ask = ASK_ALL)
{
    static const std::string path = besideProgram("kbmp_scratch.img");
    if (!writeFile(path, file)) {
        Result r;
        r.code = 0xFFFFFFFFu;
        return r;
    }
    return loadPath(path, room, ask);
}

/* ---- The patterns of the ImageMagick fixtures (data/, 37 x 23) ----
 * True colour: red 7x, green 11y, blue xy + 3x + 5y, alpha 5x + 9y (all
 * mod 256). Palette pictures: colour k = (x / 3 + y / 2) mod 20 of the
 * table below, in the order ImageMagick chose for its palette. */
const int kFixtureWidth = 37, kFixtureHeight = 23;

inline void trueColour(int x, int y, uint8_t rgba[4])
{
    rgba[0] = (uint8_t)(x * 7);
    rgba[1] = (uint8_t)(y * 11);
    rgba[2] = (uint8_t)(x * y + 3 * x + 5 * y);
    rgba[3] = (uint8_t)(x * 5 + y * 9);
}

inline void paletteColour(int x, int y, uint8_t rgb[3])
{
    int k = (x / 3 + y / 2) % 20;
    rgb[0] = (uint8_t)(k * 40 % 256);
    rgb[1] = (uint8_t)(k * 90 % 256);
    rgb[2] = (uint8_t)((255 - k * 13) % 256);
}

}  // namespace kbmptest

#endif
