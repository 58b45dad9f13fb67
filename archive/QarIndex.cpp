/* QarIndex: maps, sets and trees of the archive code (see QarIndex.h). */
#include "kettle/KPortable.h"

#include "archive/QarIndex.h"

#include "archive/QarFormat.h"
#include "kettle/KMem.h"

// Three integer-keyed lookup structures built on KMem blocks: a hash map, a layered bitmap and a
// tree of maxima. In the map, get, put and remove share one probe, and put also grows the table by
// inserting the old entries again. The bitmap and the tree record a change at the bottom and carry
// it upward only while the level above is affected, so a query can walk straight down from the
// top. A zeroed map is ready for use, but the other two need their init call first, and their
// index arguments are not range-checked.
static const char kModule[] = "QarIndex";

#define MAP_FIRST_CAPACITY 64u

/* ---- QarMap ---- */

/* Spreads every bit of the key over the slot number (the finaliser of
 * splitmix64): keys such as pointers and file positions differ mostly in
 * a few middle bits. */
static uint32_t mapSlot(const QarMap *m, uint64_t key)
{
    key ^= key >> 30;
    key *= 0xBF58476D1CE4E5B9ull;
    key ^= key >> 27;
    key *= 0x94D049BB133111EBull;
    key ^= key >> 31;
    return (uint32_t)key & (m->capacity - 1);
}

// Overwrites the three pointers without freeing them, so the caller has to keep the old ones, as
// qarMapPut does in its copy. Only the used bytes need zeroing, because a key or value is read
// only where its used byte is set.
static void mapAllocate(QarMap *m, uint32_t capacity)
{
    m->keys = (uint64_t *)KMemAlloc((size_t)capacity * sizeof *m->keys, kModule, __LINE__, 0);
    m->values = (uint32_t *)KMemAlloc((size_t)capacity * sizeof *m->values, kModule, __LINE__, 0);
    m->used = (uint8_t *)KMemAlloc(capacity, kModule, __LINE__, KMEM_ZEROFILL);
    m->capacity = capacity;
    m->count = 0;
}

void qarMapFree(QarMap *m)
{
    if (m->capacity) {
        KMemFree(m->keys, kModule, __LINE__, 0);
        KMemFree(m->values, kModule, __LINE__, 0);
        KMemFree(m->used, kModule, __LINE__, 0);
    }
    m->keys = NULL;
    m->values = NULL;
    m->used = NULL;
    m->capacity = m->count = 0;
}

void qarMapClear(QarMap *m)
{
    if (m->capacity)
        memset(m->used, 0, m->capacity);
    m->count = 0;
}

static uint32_t mapFind(const QarMap *m, uint64_t key)
{
    // Also covers a map with no table yet, whose mask would wrap to 0xFFFFFFFF over null arrays.
    if (!m->count)
        return QAR_NOT_FOUND;
    uint32_t mask = m->capacity - 1;
    // Ends without a step counter because a table at most half full has a free slot on the way.
    for (uint32_t i = mapSlot(m, key);; i = (i + 1) & mask) {
        if (!m->used[i])
            return QAR_NOT_FOUND;
        if (m->keys[i] == key)
            return i;
    }
}

int qarMapGet(const QarMap *m, uint64_t key, uint32_t *value)
{
    uint32_t i = mapFind(m, key);
    if (i == QAR_NOT_FOUND)
        return 0;
    if (value)
        *value = m->values[i];
    return 1;
}

void qarMapPut(QarMap *m, uint64_t key, uint32_t value)
{
    uint32_t i = mapFind(m, key);
    if (i != QAR_NOT_FOUND) {
        m->values[i] = value;
        return;
    }
    // With 64 slots, the 33rd key gives 33 * 2 = 66 > 64, so the table doubles to 128 before the
    // key goes in.
    if (!m->capacity || (m->count + 1) * 2 > m->capacity) {
        QarMap old = *m;
        mapAllocate(m, old.capacity ? old.capacity * 2 : MAP_FIRST_CAPACITY);
        // The nested puts do not grow the table again: the doubled capacity holds the old entries
        // below the half-full limit.
        for (uint32_t k = 0; k < old.capacity; k++)
            if (old.used[k])
                qarMapPut(m, old.keys[k], old.values[k]);
        qarMapFree(&old);
    }
    uint32_t mask = m->capacity - 1;
    for (i = mapSlot(m, key); m->used[i]; i = (i + 1) & mask) {
    }
    m->used[i] = 1;
    m->keys[i] = key;
    m->values[i] = value;
    m->count++;
}

int qarMapRemove(QarMap *m, uint64_t key)
{
    uint32_t hole = mapFind(m, key);
    if (hole == QAR_NOT_FOUND)
        return 0;
    uint32_t mask = m->capacity - 1;
    /* Each entry after the hole that its probe would no longer reach moves
       into the hole, which then moves on to where it was. */
    for (uint32_t i = (hole + 1) & mask; m->used[i]; i = (i + 1) & mask) {
        uint32_t home = mapSlot(m, m->keys[i]);
        // Compares cyclic distances to i. With the hole at 5 and i at 7, an entry whose home is 6
        // stays (1 < 2), while one whose home is 5 moves (2 >= 2). The mask keeps this right when
        // the run wraps past the last slot.
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            m->keys[hole] = m->keys[i];
            m->values[hole] = m->values[i];
            hole = i;
        }
    }
    m->used[hole] = 0;
    m->count--;
    return 1;
}

/* ---- QarBitSet ---- */

void qarBitSetInit(QarBitSet *s, uint32_t size)
{
    memset(s, 0, sizeof *s);
    // Size 0 still gets one word, so qarBitSetFirst has a top level to look at. For 5000 members
    // the levels take 79, 2 and 1 words.
    uint64_t members = size ? size : 1;
    do {
        uint32_t words = (uint32_t)((members + 63) / 64);
        s->level[s->levels] = (uint64_t *)KMemAlloc((size_t)words * 8, kModule, __LINE__, KMEM_ZEROFILL);
        s->levels++;
        members = words;
    } while (members > 1);
}

void qarBitSetFree(QarBitSet *s)
{
    for (uint32_t l = 0; l < s->levels; l++)
        KMemFree(s->level[l], kModule, __LINE__, 0);
    memset(s, 0, sizeof *s);
}

void qarBitSetAdd(QarBitSet *s, uint32_t i)
{
    for (uint32_t l = 0; l < s->levels; l++, i /= 64) {
        uint64_t *w = &s->level[l][i / 64];
        int wasEmpty = *w == 0;
        *w |= 1ull << (i % 64);
        // A word that already had a member has its bit set in the level above, so nothing further
        // up changes.
        if (!wasEmpty)
            break;
    }
}

void qarBitSetRemove(QarBitSet *s, uint32_t i)
{
    for (uint32_t l = 0; l < s->levels; l++, i /= 64) {
        uint64_t *w = &s->level[l][i / 64];
        *w &= ~(1ull << (i % 64));
        if (*w)
            break;
    }
}

// w must not be zero, or the first loop would not end.
static uint32_t lowestBit(uint64_t w)
{
    uint32_t n = 0;
    while (!(w & 0xFFFFFFFFull)) {
        w >>= 32;
        n += 32;
    }
    while (!(w & 1)) {
        w >>= 1;
        n++;
    }
    return n;
}

uint32_t qarBitSetFirst(const QarBitSet *s)
{
    uint32_t top = s->levels - 1;
    if (!s->level[top][0])
        return QAR_NOT_FOUND;
    uint32_t i = 0;
    // Each level's bit number picks the word to look at below. Member 4500 alone gives 1, then 1 *
    // 64 + 6 = 70, then 70 * 64 + 20 = 4500.
    for (uint32_t l = top + 1; l-- > 0;)
        i = i * 64 + lowestBit(s->level[l][i]);
    return i;
}

/* ---- QarMaxTree ---- */

void qarMaxTreeInit(QarMaxTree *t, uint32_t size)
{
    // Size 5 gives 8 leaves in 16 nodes, node[0] being unused. The spare leaves stay 0, so a
    // search for at least 1 does not end on them.
    t->leaves = 1;
    while (t->leaves < size)
        t->leaves <<= 1;
    t->node = (uint32_t *)KMemAlloc((size_t)t->leaves * 2 * sizeof *t->node, kModule, __LINE__, KMEM_ZEROFILL);
}

void qarMaxTreeFree(QarMaxTree *t)
{
    if (t->node)
        KMemFree(t->node, kModule, __LINE__, 0);
    t->node = NULL;
    t->leaves = 0;
}

void qarMaxTreeSet(QarMaxTree *t, uint32_t i, uint32_t value)
{
    uint32_t k = t->leaves + i;
    t->node[k] = value;
    for (k /= 2; k; k /= 2) {
        uint32_t m = t->node[2 * k] > t->node[2 * k + 1] ? t->node[2 * k] : t->node[2 * k + 1];
        // Ancestors depend on this node only through its maximum, so an unchanged one ends the
        // climb.
        if (t->node[k] == m)
            break;
        t->node[k] = m;
    }
}

uint32_t qarMaxTreeFirst(const QarMaxTree *t, uint32_t value)
{
    if (t->node[1] < value)
        return QAR_NOT_FOUND;
    uint32_t k = 1;
    // Taking the left child whenever it is large enough yields the smallest index. If it is not,
    // the right child must be, since the parent's maximum came from one of the two.
    while (k < t->leaves)
        k = t->node[2 * k] >= value ? 2 * k : 2 * k + 1;
    return k - t->leaves;
}
