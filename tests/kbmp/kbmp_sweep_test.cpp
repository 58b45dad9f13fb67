/* Damaged pictures: small files of every kind cut at every length, and
 * copies with header bytes (and a few bytes anywhere) changed from a fixed
 * seed. Both entry points run on every file and must agree to the byte;
 * the outcomes are counted and printed. No input may fail with a code
 * other than 1006, write past the pixel buffer, or (under the native
 * build's AddressSanitizer) read outside the data. */
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "KBmpTest.h"
#include "kettle/KBmp.h"

using namespace kbmptest;

namespace {

struct Base {
    const char *name;
    Bytes file;
    uint32_t headerBytes;  /* where flips are aimed */
    uint32_t room;         /* the picture's pixel bytes */
};

Bytes pattern(size_t n, uint32_t seed, uint32_t runEvery)
{
    /* Rows with runs and literals: every runEvery-th stretch repeats. */
    Bytes b(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        b[i] = (i / 4) % runEvery == 0 ? (uint8_t)(i / 4 * 29) : (uint8_t)(seed >> 16);
    }
    return b;
}

std::vector<KBMPCOLOR> somePalette(size_t n)
{
    std::vector<KBMPCOLOR> c(n);
    for (size_t i = 0; i < n; i++)
        c[i] = KBMPCOLOR{(uint8_t)(i * 9), (uint8_t)(255 - i), (uint8_t)(i * i), 0};
    return c;
}

std::vector<Base> bases()
{
    std::vector<Base> v;
    v.push_back({"8-bit bitmap 5 x 3", makeBmp(BmpSpec{5, 3, 8, somePalette(256), pattern(15, 1, 3)}), 54, 15});
    v.push_back({"24-bit bitmap 5 x 3", makeBmp(BmpSpec{5, 3, 24, {}, pattern(45, 2, 3)}), 54, 45});
    v.push_back({"8-bit PCX 5 x 3", makePcx(PcxSpec{5, 3, 1, 6, pattern(18, 3, 2), somePalette(256)}), 128, 15});
    v.push_back({"24-bit PCX 5 x 3", makePcx(PcxSpec{5, 3, 3, 6, pattern(54, 4, 2), {}}), 128, 45});
    v.push_back({"24-bit run-length TGA 5 x 3", makeTga(TgaSpec{10, 0, 24, 0x00, 5, 3, 0, 0, 0, "ab", Bytes(), pattern(45, 5, 2)}), 20, 45});
    v.push_back({"32-bit TGA 4 x 3, right to left", makeTga(TgaSpec{2, 0, 32, 0x38, 4, 3, 0, 0, 0, "", Bytes(), pattern(48, 6, 3)}), 18, 48});
    v.push_back({"colour-mapped run-length TGA 5 x 3", makeTga(TgaSpec{9, 1, 8, 0x20, 5, 3, 4, 12, 32, "", pattern(48, 7, 5), pattern(15, 8, 2)}), 18 + 48, 15});
    return v;
}

struct Counts {
    unsigned right = 0, wrong = 0, invalid = 0, other = 0, disagree = 0, overrun = 0;
    void add(const Result &r, const Result &want)
    {
        if (r.ok)
            (r == want ? right : wrong)++;
        else
            (r.code == KBMP_ERROR_INVALID ? invalid : other)++;
    }
    void print(const char *what, const char *name) const
    {
        printf("  %-10s %-36s right %5u  other output %5u  1006 %5u  other error %u  disagree %u  overrun %u\n",
               what, name, right, wrong, invalid, other, disagree, overrun);
    }
};

/* Runs both entry points on one damaged file and counts the outcome. */
void run(Counts &counts, const Bytes &file, uint32_t room, const Result &want)
{
    Result mem = decodeMem(file, room);
    Result disk = loadBytes(file, room);
    if (!(mem == disk))
        counts.disagree++;
    if (!mem.guardIntact())
        counts.overrun++;
    counts.add(mem, want);
    /* The headers-only path as well. */
    Result size = decodeMem(file, 0, ASK_SIZE);
    if (!size.ok && size.code != KBMP_ERROR_INVALID)
        counts.other++;
}

}  // namespace

TEST(KBmpSweep, TruncationAtEveryLength)
{
    printf("  cut at every length:\n");
    for (const Base &b : bases()) {
        SCOPED_TRACE(b.name);
        Result want = decodeMem(b.file, b.room);
        ASSERT_EQ(1, want.ok) << "the whole file decodes";
        Counts c;
        for (size_t n = 1; n < b.file.size(); n++)
            run(c, Bytes(b.file.begin(), b.file.begin() + n), b.room, want);
        c.print("cut", b.name);
        EXPECT_EQ(0u, c.other);
        EXPECT_EQ(0u, c.disagree);
        EXPECT_EQ(0u, c.overrun);
        /* A picture cut short is never mistaken for another one; only the
           bitmap's last padding bytes may go missing unnoticed. */
        EXPECT_EQ(0u, c.wrong);
        EXPECT_LE(c.right, 3u);
    }
}

TEST(KBmpSweep, ChangedBytesFromAFixedSeed)
{
    const unsigned kMutants = 1500;
    uint32_t seed = 20261230u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    printf("  changed bytes (%u copies each, seed 20261230):\n", kMutants);
    for (const Base &b : bases()) {
        SCOPED_TRACE(b.name);
        Result want = decodeMem(b.file, b.room);
        ASSERT_EQ(1, want.ok);
        Counts c;
        for (unsigned m = 0; m < kMutants; m++) {
            Bytes file = b.file;
            unsigned changes = 1 + next() % 3;
            for (unsigned k = 0; k < changes; k++) {
                /* Three in four aim at the headers, the rest anywhere. */
                uint32_t span = next() % 4 ? b.headerBytes : (uint32_t)file.size();
                file[next() % span] ^= (uint8_t)(1 + next() % 255);
            }
            run(c, file, b.room, want);
        }
        c.print("changed", b.name);
        EXPECT_EQ(0u, c.other);
        EXPECT_EQ(0u, c.disagree);
        EXPECT_EQ(0u, c.overrun);
    }
}
