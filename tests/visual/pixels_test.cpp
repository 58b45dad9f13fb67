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
