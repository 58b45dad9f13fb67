/* Block copies between pixel buffers: clipping at every edge of both
 * buffers, overlapping copies within one buffer, bad arguments. Portable:
 * also built natively, under the sanitizers. */
#include "install/visual/Pixels.h"
#include "kettle/KErr.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

/* A buffer of width x height with pitch - width guard bytes behind each
 * row and whole guard rows above and below it, all poisoned. */
struct Picture {
    int32_t width, height, pitch;
    std::vector<uint8_t> bytes;
    PixelBuffer buffer;
    static constexpr uint8_t kGuard = 0xA5;
    Picture(int32_t w, int32_t h, int32_t p) : width(w), height(h), pitch(p), bytes((size_t)p * (h + 2), kGuard)
    {
        buffer = PixelBuffer{&bytes[(size_t)p], w, h, p};
    }
    uint8_t &at(int x, int y) { return buffer.pixels[(size_t)y * pitch + x]; }
    void fill(uint8_t seed)
    {
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                at(x, y) = (uint8_t)(seed + x * 3 + y * 17);
    }
    bool guardsIntact() const
    {
        for (size_t i = 0; i < bytes.size(); i++) {
            size_t row = i / pitch, column = i % pitch;
            bool inside = row >= 1 && row <= (size_t)height && column < (size_t)width;
            if (!inside && bytes[i] != kGuard)
                return false;
        }
        return true;
    }
};

/* The copy, worked out pixel by pixel: every destination pixel inside
 * the block whose source pixel lies inside src takes it; all others keep
 * their value. */
static void referenceCopy(Picture &dst, int dx, int dy, const Picture &src, int sx, int sy, int w, int h)
{
    std::vector<uint8_t> from = src.bytes;
    for (int64_t ty = 0; ty < dst.height; ty++)
        for (int64_t tx = 0; tx < dst.width; tx++) {
            int64_t bx = tx - dx, by = ty - dy, fx = sx + bx, fy = sy + by;
            if (bx < 0 || by < 0 || bx >= w || by >= h)
                continue;
            if (fx < 0 || fy < 0 || fx >= src.width || fy >= src.height)
                continue;
            dst.at((int)tx, (int)ty) = from[(size_t)(fy + 1) * src.pitch + fx];
        }
}

TEST(PixelsCopy, ClippedAgainstBothBuffers)
{
    static const struct {
        const char *name;
        int dx, dy, sx, sy, w, h;
    } cases[] = {
        {"inside", 3, 2, 1, 1, 10, 5},
        {"whole source", 0, 0, 0, 0, 21, 13},
        {"left of dst", -4, 2, 0, 0, 10, 5},
        {"above dst", 2, -3, 0, 0, 10, 5},
        {"right of dst", 25, 1, 0, 0, 10, 5},
        {"below dst", 1, 16, 0, 0, 10, 5},
        {"left of src", 5, 5, -3, 0, 10, 5},
        {"above src", 5, 5, 0, -2, 10, 5},
        {"past src right", 5, 5, 15, 0, 10, 5},
        {"past src bottom", 5, 5, 0, 10, 10, 5},
        {"both corners out", -2, -2, -3, -1, 40, 40},
        {"entirely off dst", 40, 0, 0, 0, 5, 5},
        {"entirely off src", 0, 0, 30, 0, 5, 5},
        {"empty", 3, 3, 0, 0, 0, 7},
        {"far coordinates", INT32_MAX - 2, 0, 0, 0, 10, 10},
        {"far negative", INT32_MIN + 1, INT32_MIN, 0, 0, INT32_MAX, INT32_MAX},
        {"huge block", 0, 0, 0, 0, INT32_MAX, INT32_MAX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Picture src(21, 13, 24), dst(30, 19, 33), expected(30, 19, 33);
        src.fill(1);
        dst.fill(100);
        expected.fill(100);
        referenceCopy(expected, c.dx, c.dy, src, c.sx, c.sy, c.w, c.h);
        EXPECT_EQ(1, pixelsCopy(&dst.buffer, c.dx, c.dy, &src.buffer, c.sx, c.sy, c.w, c.h));
        EXPECT_TRUE(dst.bytes == expected.bytes);
        EXPECT_TRUE(dst.guardsIntact());
        EXPECT_TRUE(src.guardsIntact());
    }
}

/* Within one buffer, moved in each direction by less than the block: the
 * result is that of copying from an untouched copy of the buffer. */
TEST(PixelsCopy, OverlapWithinOneBuffer)
{
    static const struct {
        int dx, dy;
    } moves[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {3, 2}, {-3, 2}, {3, -2}, {-3, -2}, {0, 0}};
    for (const auto &m : moves) {
        SCOPED_TRACE(std::to_string(m.dx) + "," + std::to_string(m.dy));
        Picture p(20, 12, 20), expected(20, 12, 20);
        p.fill(7);
        expected.fill(7);
        Picture before = expected;
        referenceCopy(expected, 5 + m.dx, 4 + m.dy, before, 5, 4, 9, 6);
        EXPECT_EQ(1, pixelsCopy(&p.buffer, 5 + m.dx, 4 + m.dy, &p.buffer, 5, 4, 9, 6));
        EXPECT_TRUE(p.bytes == expected.bytes);
    }
}

TEST(PixelsCopy, BadArguments)
{
    Picture a(8, 8, 8), b(8, 8, 8);
    a.fill(1);
    b.fill(2);
    std::vector<uint8_t> untouched = b.bytes;
    PixelBuffer noPixels = {NULL, 8, 8, 8}, narrow = {a.buffer.pixels, 8, 8, 7}, negative = {a.buffer.pixels, -1, 8, 8};
    static const char *const names[] = {"null dst", "null src", "no pixels", "pitch below width", "negative width",
                                        "block width -1", "block height -1"};
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(names[i]);
        const PixelBuffer *src = &a.buffer, *dst = &b.buffer;
        int w = 4, h = 4;
        if (i == 0)
            dst = NULL;
        if (i == 1)
            src = NULL;
        if (i == 2)
            src = &noPixels;
        if (i == 3)
            src = &narrow;
        if (i == 4)
            src = &negative;
        if (i == 5)
            w = -1;
        if (i == 6)
            h = -1;
        KErrSetCode(0);
        EXPECT_EQ(0, pixelsCopy(dst, 0, 0, src, 0, 0, w, h));
        EXPECT_EQ(87u, KErrGetCode());
        EXPECT_TRUE(b.bytes == untouched);
    }
}

/* An uncompressed Windows bitmap of width x height, bits bits per pixel,
 * every pixel (x, y) of value 16 * y + x (as many bytes as the depth
 * takes), rows stored bottom-up and padded to 4 bytes: file header,
 * 40-byte information header, a 256-entry grey colour table for 8 bits. */
static std::string bitmapFile(int32_t width, int32_t height, int bits)
{
    int32_t bytes = bits / 8, stride = (width * bytes + 3) & ~3;
    uint32_t table = bits == 8 ? 1024 : 0, offset = 14 + 40 + table;
    std::string f;
    auto le = [&f](uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            f += (char)(v >> (8 * i));
    };
    f += "BM";
    le(offset + stride * height, 4), le(0, 4), le(offset, 4);
    le(40, 4), le(width, 4), le(height, 4), le(1, 2), le(bits, 2), le(0, 4), le(stride * height, 4);
    le(0, 4), le(0, 4), le(bits == 8 ? 256 : 0, 4), le(0, 4);
    for (uint32_t i = 0; i < table / 4; i++)
        le(i * 0x010101u, 4);
    for (int32_t y = height - 1; y >= 0; y--)
        for (int32_t x = 0; x < stride; x++)
            f += (char)(x < width * bytes ? 16 * y + x / bytes : 0);
    return f;
}

/* The picture's rows land at the buffer's pitch, the bytes behind each row
 * are cleared, nothing outside the buffer is written, and the colours come
 * with it. */
TEST(PixelsDecodePicture, RowsAtThePitch)
{
    static const struct {
        int32_t width, height, pitch;
    } cases[] = {{5, 3, 8}, {8, 2, 8}, {1, 4, 4}, {3, 3, 12}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " pitch " + std::to_string(c.pitch));
        std::string file = bitmapFile(c.width, c.height, 8);
        Picture p(c.width, c.height, c.pitch);
        KBMPCOLOR palette[KBMP_PALETTE_ENTRIES];
        memset(palette, 0xEE, sizeof palette);
        ASSERT_EQ(1, pixelsDecodePicture(&p.buffer, file.data(), (uint32_t)file.size(), palette));
        for (int y = 0; y < c.height; y++) {
            for (int x = 0; x < c.width; x++)
                EXPECT_EQ(16 * y + x, p.at(x, y)) << x << "," << y;
            for (int x = c.width; x < c.pitch; x++)
                EXPECT_EQ(0, p.at(x, y)) << "padding " << x << "," << y;
        }
        for (int32_t i = 0; i < c.pitch; i++) {
            EXPECT_EQ(Picture::kGuard, p.bytes[i]) << "above, " << i;
            EXPECT_EQ(Picture::kGuard, p.bytes[(size_t)c.pitch * (c.height + 1) + i]) << "below, " << i;
        }
        EXPECT_EQ(7, palette[7].red);
        EXPECT_EQ(7, palette[7].blue);
    }
}

TEST(PixelsDecodePicture, Refused)
{
    std::string good = bitmapFile(5, 3, 8), deep = bitmapFile(5, 3, 24), cut = good.substr(0, 60);
    Picture p(5, 3, 8), wide(6, 3, 8);
    PixelBuffer none = {NULL, 5, 3, 8};
    static const struct {
        const char *name;
        const PixelBuffer *target;
        const std::string *data;
        uint32_t code;
    } cases[] = {
        {"no target", NULL, &good, 87}, {"target without pixels", &none, &good, 87},
        {"target of another size", &wide.buffer, &good, 87}, {"24 bits", &p.buffer, &deep, 87},
        {"cut short", &p.buffer, &cut, KBMP_ERROR_INVALID},
    };
    for (const auto &c : cases) {
        KErrSetCode(0);
        EXPECT_EQ(0, pixelsDecodePicture(c.target, c.data->data(), (uint32_t)c.data->size(), NULL)) << c.name;
        EXPECT_EQ(c.code, KErrGetCode()) << c.name;
    }
    KErrSetCode(0);
    EXPECT_EQ(0, pixelsDecodePicture(&p.buffer, NULL, 10, NULL));
    EXPECT_EQ(87u, KErrGetCode());
}
