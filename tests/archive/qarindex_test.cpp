/* The archive code's indexes against plain models: long runs of random
 * changes from a fixed seed, every answer compared. */
#include <gtest/gtest.h>

#include "archive/QarFormat.h"
#include "archive/QarIndex.h"

#include <map>
#include <set>
#include <vector>

namespace {

// A linear congruential generator whose whole state is x, wrapping modulo 2^32, so the same seed
// replays the same steps and a failing step number can be reached again.
struct Rng {
    uint32_t x;
    uint32_t next(uint32_t n)
    {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so eight are dropped. That
        // leaves 24 bits, enough for the largest n used here, 300000; n must not be zero.
        return (x >> 8) % n;
    }
};

}  // namespace

/* Keys that crowd a few slots (small numbers, multiples of 4096 as file
 * positions are, pointers' high bits) so that removals shift runs back. */
TEST(QarIndex, MapMatchesAModel)
{
    QarMap m = {};
    std::map<uint64_t, uint32_t> model;
    Rng rng = {7};
    for (uint32_t step = 0; step < 200000; step++) {
        uint32_t kind = rng.next(3);
        // The cast comes before the shift because shifting a 32-bit value by 40 is undefined. Key
        // 0 can come from both of the first two kinds.
        uint64_t key = kind == 0 ? rng.next(300) : kind == 1 ? (uint64_t)rng.next(300) * 4096
                                                             : (uint64_t)rng.next(300) << 40 | 0x10;
        uint32_t op = rng.next(10);
        if (op < 5) {
            // Storing the step gives every put a new value, so a stale one left by an overwrite
            // would show.
            qarMapPut(&m, key, step);
            model[key] = step;
        } else if (op < 8) {
            ASSERT_EQ(model.erase(key) != 0, qarMapRemove(&m, key) != 0) << "step " << step;
        } else {
            // A failed lookup must leave this marker untouched; stored steps stay below 200000 and
            // cannot equal it.
            uint32_t value = 0xDEADBEEFu;
            auto it = model.find(key);
            ASSERT_EQ(it != model.end(), qarMapGet(&m, key, &value) != 0) << "step " << step;
            EXPECT_EQ(it != model.end() ? it->second : 0xDEADBEEFu, value) << "step " << step;
        }
        ASSERT_EQ(model.size(), m.count) << "step " << step;
        // Clearing halfway makes the second half run on a reused map.
        if (step == 100000) {
            qarMapClear(&m);
            model.clear();
        }
    }
    for (const auto &kv : model) {
        uint32_t value;
        ASSERT_TRUE(qarMapGet(&m, kv.first, &value));
        EXPECT_EQ(kv.second, value);
    }
    qarMapFree(&m);
}

/* Sizes around the word and level boundaries: the smallest member after
 * every change. */
TEST(QarIndex, BitSetGivesItsSmallestMember)
{
    for (uint32_t size : {1u, 63u, 64u, 65u, 4096u, 4097u, 300000u}) {
        QarBitSet s;
        qarBitSetInit(&s, size);
        std::set<uint32_t> model;
        EXPECT_EQ(QAR_NOT_FOUND, qarBitSetFirst(&s)) << size;
        Rng rng = {size};
        for (uint32_t step = 0; step < 20000; step++) {
            /* Members near the ends and spread over the whole range. */
            uint32_t i = rng.next(2) ? rng.next(size) : rng.next(2) ? rng.next(size < 70 ? size : 70)
                                                                     : size - 1 - rng.next(size < 70 ? size : 70);
            // Adding a present member or removing an absent one happens too, and must change
            // nothing.
            if (rng.next(2)) {
                qarBitSetAdd(&s, i);
                model.insert(i);
            } else {
                qarBitSetRemove(&s, i);
                model.erase(i);
            }
            ASSERT_EQ(model.empty() ? QAR_NOT_FOUND : *model.begin(), qarBitSetFirst(&s))
                << "size " << size << ", step " << step;
        }
        qarBitSetFree(&s);
    }
}

TEST(QarIndex, MaxTreeGivesTheFirstIndexThatHolds)
{
    for (uint32_t size : {1u, 2u, 3u, 1000u, 1025u}) {
        QarMaxTree t;
        qarMaxTreeInit(&t, size);
        std::vector<uint32_t> model(size, 0);
        Rng rng = {size * 3 + 1};
        for (uint32_t step = 0; step < 20000; step++) {
            uint32_t i = rng.next(size);
            // Three draws in four store 0, so large values are often overwritten and the maxima
            // above them have to fall again.
            uint32_t v = rng.next(4) ? 0 : rng.next(5000);
            qarMaxTreeSet(&t, i, v);
            model[i] = v;
            // Never 0, which any index would satisfy; 5000 is above the largest stored value,
            // 4999, so it must give QAR_NOT_FOUND.
            uint32_t want = 1 + rng.next(5000);
            uint32_t expected = QAR_NOT_FOUND;
            for (uint32_t k = 0; k < size && expected == QAR_NOT_FOUND; k++)
                if (model[k] >= want)
                    expected = k;
            ASSERT_EQ(expected, qarMaxTreeFirst(&t, want)) << "size " << size << ", step " << step;
        }
        qarMaxTreeFree(&t);
    }
}
