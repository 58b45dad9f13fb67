#include "kettle/KPortable.h"

#include "archive/KHuff.h"

#include <stddef.h>

/* Every leaf there can be (256 bytes and the two control symbols) and the
   inner nodes joining them. */
#define HUFF_MAX_NODES  (2 * KHUFF_SYMBOLS - 1)
#define HUFF_NONE       (-1)
#define HUFF_TYPE_BITS  8
#define HUFF_BYTE_BITS  8

struct HuffNode {
    uint32_t weight;
    int16_t parent;   /* HUFF_NONE for the root */
    int16_t child;    /* first child; HUFF_NONE for a leaf */
    int16_t symbol;   /* of a leaf */
    int16_t pos;      /* place in the list */
};

/* The list is kept as an array of node indices by place, head first, so
   that an exchange of places is two stores; insertions move the tail. */
struct HuffModel {
    HuffNode node[HUFF_MAX_NODES];
    int16_t list[HUFF_MAX_NODES];
    int16_t leaf[KHUFF_SYMBOLS];  /* node of each symbol, HUFF_NONE if absent */
    int count;                    /* nodes made, all of them in the list */
    int adaptive;
};

static int newNode(HuffModel *m, uint32_t weight, int child, int symbol)
{
    int n = m->count;
    m->node[n].weight = weight;
    m->node[n].parent = HUFF_NONE;
    m->node[n].child = (int16_t)child;
    m->node[n].symbol = (int16_t)symbol;
    return n;
}

/* Puts the node made last at place pos, moving the places after it. */
static void insertAt(HuffModel *m, int n, int pos)
{
    for (int i = m->count; i > pos; i--) {
        m->list[i] = m->list[i - 1];
        m->node[m->list[i]].pos = (int16_t)i;
    }
    m->list[pos] = (int16_t)n;
    m->node[n].pos = (int16_t)pos;
    m->count++;
}

/* The first place from `from` whose node weighs at least w; the end of the
   list when there is none. */
static int placeFor(const HuffModel *m, uint32_t w, int from)
{
    int p = from;
    while (p < m->count && m->node[m->list[p]].weight < w)
        p++;
    return p;
}

static void buildModel(HuffModel *m, int type)
{
    const uint8_t *weights = kHuffWeights[type];
    m->count = 0;
    m->adaptive = type == KHUFF_ADAPTIVE;
    for (int s = 0; s < KHUFF_SYMBOLS; s++)
        m->leaf[s] = HUFF_NONE;
    uint32_t largest = 0;
    for (int b = 0; b < 256; b++) {
        uint32_t w = weights[b];
        if (!w)
            continue;
        int n = newNode(m, w, HUFF_NONE, b);
        m->leaf[b] = (int16_t)n;
        if (w >= largest) {
            insertAt(m, n, m->count);
            largest = w;
        } else {
            insertAt(m, n, placeFor(m, w, 0));
        }
    }
    for (int s = KHUFF_END; s <= KHUFF_NEW; s++) {
        int n = newNode(m, 1, HUFF_NONE, s);
        m->leaf[s] = (int16_t)n;
        insertAt(m, n, 0);
    }
    /* Join pairs from the head; each join adds one node and moves past two,
       so the last node left without a successor is the root. */
    for (int cur = 0; cur + 1 < m->count; cur += 2) {
        int a = m->list[cur], b = m->list[cur + 1];
        uint32_t w = m->node[a].weight + m->node[b].weight;
        int n = newNode(m, w, a, HUFF_NONE);
        m->node[a].parent = m->node[b].parent = (int16_t)n;
        if (w >= largest) {
            insertAt(m, n, m->count);
            largest = w;
        } else {
            insertAt(m, n, placeFor(m, w, cur + 2));
        }
    }
}

static int rootOf(const HuffModel *m)
{
    return m->list[m->count - 1];
}

/* Exchanges the places of a and b and their parents; a parent's first child
   is whichever of the two now holds the first child's place. */
static void exchange(HuffModel *m, int a, int b)
{
    HuffNode *na = &m->node[a], *nb = &m->node[b];
    int16_t pa = na->pos, pb = nb->pos;
    m->list[pa] = (int16_t)b;
    m->list[pb] = (int16_t)a;
    na->pos = pb;
    nb->pos = pa;
    int16_t parentA = na->parent, parentB = nb->parent;
    na->parent = parentB;
    nb->parent = parentA;
    int16_t parents[2] = {parentA, parentB};
    for (int i = 0; i < (parentA == parentB ? 1 : 2); i++) {
        if (parents[i] == HUFF_NONE)
            continue;
        HuffNode *p = &m->node[parents[i]];
        if (p->child == a)
            p->child = (int16_t)b;
        else if (p->child == b)
            p->child = (int16_t)a;
    }
}

/* Adds 1 to the weight of n and of each node above it. A node whose weight
   passes others of its old weight takes the place of the last of them, which
   keeps the list sorted. The climb is bounded by the node count: in a sound
   tree it reaches the root long before. */
static void increase(HuffModel *m, int n)
{
    for (int steps = 0; n != HUFF_NONE && steps < m->count; steps++) {
        HuffNode *node = &m->node[n];
        uint32_t w = ++node->weight;
        int last = placeFor(m, w, node->pos + 1) - 1;
        if (last != node->pos)
            exchange(m, n, m->list[last]);
        n = node->parent;
    }
}

/* Adds byte b after KHUFF_NEW: the head leaf becomes an inner node over a
   copy of itself and a new leaf of weight 0, which is then increased.
   Returns 0 when b is already in the tree (only a damaged stream says
   that) or the head is not a leaf. */
static int addByte(HuffModel *m, int b)
{
    int head = m->list[0];
    if (m->leaf[b] != HUFF_NONE || m->node[head].child != HUFF_NONE ||
        m->count + 2 > HUFF_MAX_NODES)
        return 0;
    int symbol = m->node[head].symbol;
    int copy = newNode(m, m->node[head].weight, HUFF_NONE, symbol);
    insertAt(m, copy, 0);
    int fresh = newNode(m, 0, HUFF_NONE, b);
    insertAt(m, fresh, 0);
    m->node[head].child = (int16_t)fresh;
    m->node[head].symbol = HUFF_NONE;
    m->node[copy].parent = m->node[fresh].parent = (int16_t)head;
    m->leaf[symbol] = (int16_t)copy;
    m->leaf[b] = (int16_t)fresh;
    increase(m, fresh);
    return 1;
}

/* Bits least significant first; past the end of the input a read fails. */
struct BitReader {
    const uint8_t *in;
    uint32_t size;
    uint32_t byte;
    int bit;
};

static int readBit(BitReader *r)
{
    if (r->byte >= r->size)
        return -1;
    int v = (r->in[r->byte] >> r->bit) & 1;
    if (++r->bit == 8) {
        r->bit = 0;
        r->byte++;
    }
    return v;
}

/* The symbol of the next code, or -1 when the input ends inside it. */
static int readSymbol(const HuffModel *m, BitReader *r)
{
    int n = rootOf(m);
    for (int depth = 0; m->node[n].child != HUFF_NONE; depth++) {
        int bit = readBit(r);
        if (bit < 0 || depth >= m->count)
            return -1;
        int first = m->node[n].child;
        if (bit) {
            int second = m->node[first].pos + 1;
            if (second >= m->count)
                return -1;
            n = m->list[second];
        } else {
            n = first;
        }
    }
    return m->node[n].symbol;
}

int KHuffDecode(uint8_t *out, uint32_t room, const uint8_t *in, uint32_t size, uint32_t *written)
{
    *written = 0;
    if (!size || in[0] >= KHUFF_TYPES)
        return 0;
    if (room > KHUFF_MAX_DATA)
        room = KHUFF_MAX_DATA;
    HuffModel m;
    buildModel(&m, in[0]);
    BitReader r = {in, size, 1, 0};
    uint32_t n = 0;
    int ok = 1;
    while (n < room) {
        int s = readSymbol(&m, &r);
        if (s == KHUFF_END)
            break;
        if (s == KHUFF_NEW) {
            int b = 0;
            for (int i = 0; i < HUFF_BYTE_BITS && b >= 0; i++) {
                int bit = readBit(&r);
                b = bit < 0 ? -1 : b | (bit << i);
            }
            if (b < 0 || !addByte(&m, b)) {
                ok = 0;
                break;
            }
            increase(&m, m.leaf[b]);
            s = b;
        } else if (s < 0) {
            ok = 0;
            break;
        } else if (m.adaptive) {
            increase(&m, m.leaf[s]);
        }
        out[n++] = (uint8_t)s;
    }
    *written = n;
    return ok;
}

/* Bits least significant first into out, or only counted when out is null;
   stops storing once room is exceeded. */
struct BitWriter {
    uint8_t *out;
    uint32_t room;
    uint64_t bits;
};

static void writeBits(BitWriter *w, uint32_t v, int count)
{
    for (int i = 0; i < count; i++, w->bits++) {
        uint64_t byte = w->bits >> 3;
        if (!w->out || byte >= w->room)
            continue;
        int bit = (int)(w->bits & 7);
        if (!bit)
            w->out[byte] = 0;
        w->out[byte] |= (uint8_t)(((v >> i) & 1) << bit);
    }
}

static uint64_t bytesOf(const BitWriter *w)
{
    return (w->bits + 7) >> 3;
}

/* The code of symbol s: its path gathered from the leaf up, written from the
   root down. */
static void writeSymbol(const HuffModel *m, BitWriter *w, int s)
{
    uint8_t path[HUFF_MAX_NODES];
    int len = 0;
    for (int n = m->leaf[s]; m->node[n].parent != HUFF_NONE && len < HUFF_MAX_NODES;
         n = m->node[n].parent)
        path[len++] = m->node[m->node[n].parent].child != n;
    while (len > 0)
        writeBits(w, path[--len], 1);
}

uint32_t KHuffEncode(uint8_t *out, uint32_t room, const uint8_t *in, uint32_t size, int type)
{
    if (type < 0 || type >= KHUFF_TYPES || size > KHUFF_MAX_DATA)
        return 0;
    HuffModel m;
    buildModel(&m, type);
    BitWriter w = {out, room, 0};
    writeBits(&w, (uint32_t)type, HUFF_TYPE_BITS);
    for (uint32_t i = 0; i < size && bytesOf(&w) <= room; i++) {
        int b = in[i];
        if (m.leaf[b] != HUFF_NONE) {
            writeSymbol(&m, &w, b);
            if (m.adaptive)
                increase(&m, m.leaf[b]);
        } else {
            writeSymbol(&m, &w, KHUFF_NEW);
            writeBits(&w, (uint32_t)b, HUFF_BYTE_BITS);
            addByte(&m, b);
            increase(&m, m.leaf[b]);
        }
    }
    writeSymbol(&m, &w, KHUFF_END);
    uint64_t bytes = bytesOf(&w);
    return bytes <= room ? (uint32_t)bytes : 0;
}

int KHuffBestType(const uint8_t *in, uint32_t size)
{
    int best = KHUFF_ADAPTIVE;
    uint32_t bestSize = KHuffEncode(NULL, 0xFFFFFFFFu, in, size, KHUFF_ADAPTIVE);
    for (int t = 1; t < KHUFF_TYPES; t++) {
        /* Searching within the best size so far stops a worse type early. */
        uint32_t s = KHuffEncode(NULL, bestSize ? bestSize - 1 : 0xFFFFFFFFu, in, size, t);
        if (s && (!bestSize || s < bestSize)) {
            best = t;
            bestSize = s;
        }
    }
    return best;
}

/* Byte frequencies of samples of each kind of data, scaled so that the most
   frequent byte weighs 255 and every byte seen weighs at least 1. The text
   tables leave out control bytes other than tab, CR and LF. A byte left out
   costs one KHUFF_NEW and then stays in the tree. Type 0 starts with the
   control symbols alone: on sectors of text it packs better than a start
   with every byte weighing 1, on binary data about as well. */
const uint8_t kHuffWeights[KHUFF_TYPES][256] = {
    /* 0: no byte at the start; the weights follow the data */
    {
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    },
    /* 1: text in the ANSI code page, Spanish and English */
    {
          0,   0,   0,   0,   0,   0,   0,   0,   0,   1,  35,   0,   0,  35,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        255,   1,   2,   1,   1,   4,   1,   2,   2,   3,   1,   1,  10,   6,  13,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   4,   1,   1,   1,   1,   1,
          1,   4,   1,   3,   3,   6,   2,   2,   1,   4,   1,   1,   5,   2,   4,   3,
          4,   1,   3,   5,   4,   2,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          3, 114,  15,  58,  55, 164,  23,  18,  29,  96,   2,   6,  53,  32,  90, 118,
         38,   5,  94,  84,  95,  40,  15,  11,   3,  17,   2,   1,   1,   1,   1,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   3,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   6,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
    },
    /* 2: binary data: structures, tables, small integers */
    {
        255,  54,  23,  12,   9,  10,  13,  12,   5,   4,   4,   4,   4,   4,   4,   3,
         12,   9,   4,   4,   6,   6,   7,   8,   3,   2,   3,   3,   3,   3,   3,   3,
          6,   8,   6,   9,   3,   3,   7,   8,   3,   3,   2,   2,   2,   2,   3,   3,
          6,   3,   7,   9,   7,   8,   7,   7,   3,   3,   2,   2,   2,   2,   2,   2,
          3,   2,   2,   2,   2,   2,   2,   1,   2,   2,   2,   2,   2,   1,   2,   1,
          2,   1,   2,   2,   3,   1,   2,   1,   3,   1,   1,   1,   1,   2,   1,   1,
          2,   1,   1,   1,   1,   1,   2,   1,   1,   1,   1,   1,   2,   1,   1,   1,
          2,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   2,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          6,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          2,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   2,   2,   1,   1,   2,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   2,   1,   1,   1,
          2,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   2,   3,  10,  23,
    },
    /* 3: 32-bit x86 code */
    {
        255,  22,   9,  14,  76,  13,   7,   4,  46,   2,   1,   2,  34,   2,   2,  30,
         26,   2,   2,   2,  15,  11,   6,   1,  12,   1,   1,   1,  11,   1,   6,   1,
          8,   1,   1,   1, 118,   1,  18,   1,   4,   2,   1,   1,   3,   1,   1,   1,
          5,   7,   1,   1,   5,   1,   1,   1,   5,   6,   1,   2,   5,   1,   1,   1,
          9,   4,   3,   8,  60,  27,   4,   3,   3,   1,   1,   2,   9,   8,   1,   1,
         17,   6,   2,   8,   7,  22,   6,   4,   5,   4,   1,   8,   8,  19,   7,   5,
          6,   3,   1,   1,  10,   5,  11,   2,  10,  24,   2,  21,   3,   2,   7,   2,
          5,   9,   2,   1,  21,  13,   7,   1,   3,   1,   1,   1,   5,   8,   1,   1,
          9,   3,   1,  43,  10,  35,   1,   1,   5, 107,   1,  85,   2,  51,  14,   9,
         90,   2,   4,   3,   2,   4,   1,   1,   2,   1,   1,   1,   2,   3,   2,   1,
          6,   3,   1,   2,   3,   2,   1,   1,   4,   5,   1,   1,   2,   1,   1,   1,
          3,   1,   3,   1,  14,   2,   9,   5,  11,   2,   2,   1,   3,   5,   3,   1,
         18,   6,  14,  11,   4,   1,   5,  63,   4,   8,   2,   3,   4,   1,   1,   1,
          5,   2,  12,   7,   4,   1,   3,   1,  12,  18,   1,   3,   4,   4,   4,   2,
          8,   1,   1,   1,  12,   9,   1,   1,  25,  11,   1,   6,  28,   1,   2,   1,
         10,   2,   1,   1,   7,   1,  11,   2,   5,   2,   2,   3,  11,   4,  21, 157,
    },
    /* 4: 8-bit unsigned audio */
    {
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   2,   2,
          3,   2,   3,   3,   4,   4,   5,   4,   6,   5,   7,   9,   7,   9,  10,   9,
         10,   9,  10,  11,  11,  11,  12,  12,  14,  14,  16,  18,  19,  22,  24,  26,
         31,  34,  40,  43,  49,  55,  61,  68,  77,  93, 115, 144, 178, 221, 252, 212,
        218, 251, 255, 203, 150, 112,  94,  88,  71,  65,  57,  52,  44,  40,  37,  30,
         27,  23,  23,  21,  19,  16,  15,  15,  14,  14,  13,  10,  10,  10,   9,   8,
          7,   7,   8,   6,   6,   6,   5,   4,   4,   4,   4,   3,   2,   3,   2,   2,
          2,   2,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
    },
    /* 5: 16-bit signed little-endian audio */
    {
        220, 254, 246, 195, 151, 118, 101,  93,  80,  73,  67,  62,  55,  52,  48,  42,
         38,  35,  32,  33,  31,  29,  27,  26,  26,  27,  24,  24,  22,  23,  21,  21,
         21,  21,  21,  19,  20,  20,  19,  19,  20,  18,  19,  18,  17,  18,  17,  16,
         16,  16,  15,  15,  15,  16,  15,  16,  14,  16,  15,  14,  14,  15,  15,  15,
         15,  15,  15,  16,  14,  15,  15,  15,  14,  15,  16,  15,  14,  15,  15,  16,
         15,  14,  15,  17,  15,  15,  14,  16,  15,  15,  14,  15,  16,  15,  15,  14,
         15,  14,  16,  15,  15,  16,  14,  16,  15,  15,  14,  15,  15,  16,  16,  14,
         15,  15,  13,  15,  15,  15,  13,  15,  15,  14,  14,  14,  14,  15,  14,  17,
         15,  14,  15,  15,  15,  14,  14,  14,  15,  15,  15,  15,  15,  15,  16,  16,
         14,  15,  15,  14,  15,  14,  14,  15,  14,  14,  16,  15,  15,  14,  15,  15,
         14,  14,  15,  15,  15,  15,  15,  15,  15,  16,  14,  15,  15,  15,  14,  15,
         15,  14,  15,  15,  15,  15,  17,  15,  14,  14,  15,  16,  15,  14,  15,  15,
         14,  14,  14,  16,  14,  15,  16,  15,  16,  15,  14,  15,  14,  16,  15,  18,
         17,  16,  18,  17,  17,  19,  20,  18,  19,  19,  22,  22,  21,  22,  23,  22,
         24,  23,  23,  23,  24,  25,  25,  25,  26,  27,  28,  31,  31,  32,  37,  37,
         42,  47,  52,  54,  59,  66,  72,  79,  89, 101, 121, 147, 182, 224, 255, 215,
    },
    /* 6: ADPCM code bytes */
    {
         85,  63,  57,  29,  67,  36,  50,  22,  33,  20,  23,   9,  27,  11,  21,  10,
         13,   9,   7,   3,  10,   6,   7,   2,   9,   7,   7,   3,   9,   5,  10,   4,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        100,  81,  77,  41,  90,  48,  64,  33,  42,  26,  31,  12,  35,  15,  26,  16,
         15,  12,  10,   5,  13,   8,   9,   3,  12,  10,   9,   5,  12,   7,  12,   6,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
         43, 192, 255,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    },
    /* 7: 8-bit palette images */
    {
        159, 255,  55,  20,  12,   8,   6,   5,  11,   2,   3,   3,   3,   3,   1,   1,
          1,   1,   2,   2,   1,   3,   2,   1,   1,   1,   1,   2,   2,   2,   1,   2,
          3,   1,   1,   1,   2,   3,   2,   1,   1,   3,   1,   2,   1,   1,   1,   1,
          2,   1,   1,   1,   1,   1,   1,   7,   1,   1,   1,   1,   1,   1,   4,   5,
          4,   3,   3,   4,   5,   5,   5,   5,   6,   4,   5,   5,   4,   4,   3,   3,
          3,   2,   1,   2,   1,   2,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   6,   4,   5,   2,   2,   1,
          6,   3,   2,   1,   1,   1,   1,   3,   1,   1,   1,   1,   1,   1,   4,   2,
          4,   1,   3,   4,   2,   2,   4,   2,  29,   3,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   4,   2,   3,   1,   1,   1,   4,   1,   5,   1,   1,   1,   1,   1,   2,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   2,   2,   2,   3,   3,   2,  23,
          2,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   3,
    },
    /* 8: scripts and configuration text */
    {
          0,   0,   0,   0,   0,   0,   0,   0,   0,   3,  51,   0,   0,  51,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
        255,   1,  28,  20,   8,   1,   2,   2,   7,   7,   6,   2,  11,  21,  25,  15,
         18,  14,  11,  10,   5,   5,   5,   3,   4,   5,   6,   2,   1,   6,   2,   1,
          1,  15,   4,  16,  12,  19,   5,   6,   3,  14,   1,   3,   7,   7,  10,  11,
          7,   1,  14,  17,  15,   7,   5,   3,   3,   2,   1,   1,   3,   1,   1,  37,
          1,  65,  18,  38,  37, 108,  22,  14,  24,  69,   1,   8,  53,  28,  58,  61,
         26,   1,  57,  58,  77,  25,   9,   9,   7,   9,   7,   2,   3,   2,   1,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
          1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
    },
};
