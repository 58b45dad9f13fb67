/* implode: encoder of the PKWARE DCL implode stream.
 *
 * Stream layout (details in pkware.h):
 *   byte 0   literal mode (0 binary, 1 ASCII)
 *   byte 1   dictionary bits d (4, 5, 6)
 *   bits     LSB first; per item a flag bit, then
 *            0: literal (8 raw bits, or the ASCII literal code)
 *            1: length code + extra bits, distance code + low bits
 *               (2 low bits for length 2, else d); length 519 ends.
 *
 * Matching is LZ77 over the dictionary window: hash chains on three bytes
 * find matches of 3..518 bytes (a bitmap of longer hashes skips the walk
 * when no position recorded has the three bytes), and a table of the
 * latest position of each two-byte hash (its low byte) finds the length-2
 * matches the format allows (distance at most 256). Parsing is lazy by
 * one byte: a match is deferred when the next position has one that saves
 * more bits, by a margin for each byte it reaches further (preferNext).
 * Choices are made by the exact bit cost of the fixed codes.
 *
 * Everything lives in the caller's work area; input is pulled into a
 * sliding buffer, output leaves in chunks of kOutChunk bytes. */
#include "kettle/KPortable.h"

#include "platform/pkware/pkware.h"

#include <stdint.h>
#include <string.h>

#include <new>

namespace {

/* ---- Code tables -------------------------------------------------------- */

struct BitCode {
    uint16_t bits;      /* stream bits, first bit in bit 0 */
    uint8_t len;
    uint8_t pad;
};

struct Tables {
    BitCode lit[PK_LIT_SYMBOLS];            /* ASCII literal codes */
    BitCode length[PK_END_LENGTH + 1];      /* length code and extra bits, per length */
    BitCode dist[PK_DIST_SYMBOLS];
};

constexpr Tables buildTables()
{
    Tables t{};
    for (unsigned s = 0; s < PK_LIT_SYMBOLS; s++)
        t.lit[s] = BitCode{static_cast<uint16_t>(pkStreamCode(PkLitLengths, PK_LIT_SYMBOLS, s)),
                           PkLitLengths[s], 0};
    for (unsigned s = 0; s < PK_DIST_SYMBOLS; s++)
        t.dist[s] = BitCode{static_cast<uint16_t>(pkStreamCode(PkDistLengths, PK_DIST_SYMBOLS, s)),
                            PkDistLengths[s], 0};
    for (unsigned s = 0; s < PK_LEN_SYMBOLS; s++) {
        unsigned code = pkStreamCode(PkLenLengths, PK_LEN_SYMBOLS, s);
        unsigned n = PkLenLengths[s];
        for (unsigned e = 0; e < (1u << PkLenExtra[s]); e++) {
            unsigned length = PkLenBase[s] + e;
            if (length <= PK_END_LENGTH)
                t.length[length] = BitCode{static_cast<uint16_t>(code | (e << n)),
                                           static_cast<uint8_t>(n + PkLenExtra[s]), 0};
        }
    }
    return t;
}

constexpr Tables kTables = buildTables();

/* ---- Work area ---------------------------------------------------------- */

constexpr unsigned kWindow = PK_MAX_DICT_SIZE;
constexpr unsigned kBlock = 2048;                       /* bytes dropped per slide */
constexpr unsigned kBufSize = kWindow + kBlock + PK_MAX_MATCH;
constexpr unsigned kCompareSlack = 8;                   /* word compares may read past the data */
constexpr unsigned kChainSize = PK_MAX_DICT_SIZE;       /* chain links, by position modulo */
/* The bitmap of 3-byte hashes seen is 16 times the head table: with 16
 * bits of hash, a sector's 4096 positions fill a sixteenth of it, so on
 * data with few matches the walk (and its ill-predicted branch) is seldom
 * entered for nothing; the head table's collisions cost only chain steps,
 * which the two-byte tests pass over. (A 13-bit head table with a 14-bit
 * bitmap, in the same room, is 5 % slower at the same size.) */
constexpr unsigned kHash3Bits = 12;
constexpr unsigned kHash2Bits = 11;
constexpr unsigned kSeenBits = kHash3Bits + 4;          /* the 3-byte hash; head3 takes its top bits */
constexpr uint16_t kNil = 0xFFFF;                       /* above every buffer position */
constexpr unsigned kOutChunk = 512;                     /* bytes per write_buf call */
constexpr unsigned kOutSlack = 8;                       /* one item's words past a full chunk */
constexpr unsigned kLen2MaxDist = 1u << (6 + PK_LEN2_LOW_BITS);
static_assert(kLen2MaxDist == 256, "a position's low byte reaches every length-2 distance");

/* Search effort: chain steps per position, a length that ends the search,
 * and the length from which the next position is not searched (lazy).
 * Behind a held match of kGoodLength bytes or more the next position gets
 * only kLazyChain steps: a match that good is seldom beaten, and a search
 * that finds a barely better one loses the bytes the held one had. */
constexpr unsigned kMaxChain = 30;
constexpr unsigned kNiceLength = 128;
constexpr unsigned kLazyLength = 16;
constexpr unsigned kGoodLength = 5;
constexpr unsigned kLazyChain = 2;

/* Bits a deferred match must save over the held one for each byte it
 * reaches past the held match's end (see preferNext). */
constexpr int kReachBits = 4;

struct ImplodeState {
    uint8_t buf[kBufSize + kCompareSlack];
    uint16_t prev[kChainSize];          /* previous position with the same hash */
    uint16_t head3[1u << kHash3Bits];   /* latest position of each 3-byte hash */
    uint8_t head2[1u << kHash2Bits];    /* low byte of the latest position of each 2-byte hash */
    uint8_t seen[1u << (kSeenBits - 3)]; /* bit per kSeenBits-bit 3-byte hash recorded so far */
    uint8_t out[kOutChunk + kOutSlack];
    unsigned filled;                    /* bytes of input in buf */
    bool eof;
    unsigned binary;                    /* literal mode is CMP_BINARY */
    unsigned dictBits;
    unsigned dictSize;
    PkReadFn read;
    PkWriteFn write;
    void *param;
};

static_assert(sizeof(ImplodeState) + alignof(ImplodeState) - 1 <= CMP_BUFFER_SIZE,
              "implode state must fit the caller's work area");

/* ---- Output ------------------------------------------------------------- */

/* The bit writer, kept by compress in locals of its own (the output bytes
 * are chars, which could alias the state's fields). */
struct Writer {
    uint64_t bits;      /* bits not yet stored, first in bit 0 */
    unsigned cnt;       /* below 32 between calls */
    unsigned pos;       /* bytes in out */
    uint8_t *out;       /* the state's out */
};

/* Adds n (at most 25) bits; whole 32-bit words go to out. */
inline void putBits(Writer &w, uint32_t bits, unsigned n)
{
    w.bits |= static_cast<uint64_t>(bits) << w.cnt;
    w.cnt += n;
    if (w.cnt >= 32) {
        uint8_t *o = w.out + w.pos;
        uint32_t v = static_cast<uint32_t>(w.bits);
        o[0] = static_cast<uint8_t>(v);
        o[1] = static_cast<uint8_t>(v >> 8);
        o[2] = static_cast<uint8_t>(v >> 16);
        o[3] = static_cast<uint8_t>(v >> 24);
        w.pos += 4;
        w.bits >>= 32;
        w.cnt -= 32;
    }
}

/* Stores the bits left, the last byte padded with zero bits. */
void putLastBits(Writer &w)
{
    while (w.cnt > 0) {
        w.out[w.pos++] = static_cast<uint8_t>(w.bits);
        w.bits >>= 8;
        w.cnt = w.cnt > 8 ? w.cnt - 8 : 0;
    }
}

void flushOut(ImplodeState *s, Writer &w)
{
    if (w.pos == 0)
        return;
    unsigned int size = w.pos;
    s->write(reinterpret_cast<char *>(w.out), &size, s->param);
    w.pos = 0;
}

/* Called after each item: an item stores at most two words, within kOutSlack. */
inline void checkOut(ImplodeState *s, Writer &w)
{
    if (w.pos >= kOutChunk) {
        unsigned int size = kOutChunk;
        s->write(reinterpret_cast<char *>(w.out), &size, s->param);
        w.pos -= kOutChunk;
        memcpy(w.out, w.out + kOutChunk, w.pos);
    }
}

template <bool Binary>
inline void putLiteral(Writer &w, uint8_t c)
{
    if (Binary)
        putBits(w, static_cast<uint32_t>(c) << 1, 1 + PK_LIT_BINARY_BITS);
    else
        putBits(w, static_cast<uint32_t>(kTables.lit[c].bits) << 1, 1u + kTables.lit[c].len);
}

inline unsigned lowBits(const ImplodeState *s, unsigned len)
{
    return len == PK_MIN_MATCH ? PK_LEN2_LOW_BITS : s->dictBits;
}

inline void putMatch(const ImplodeState *s, Writer &w, unsigned len, unsigned dist)
{
    const BitCode &lc = kTables.length[len];
    putBits(w, 1u | (static_cast<uint32_t>(lc.bits) << 1), 1u + lc.len);
    if (len == PK_END_LENGTH)
        return;
    unsigned low = lowBits(s, len);
    unsigned d = dist - 1;
    const BitCode &dc = kTables.dist[d >> low];
    putBits(w, dc.bits | ((d & ((1u << low) - 1)) << dc.len), dc.len + low);
}

/* ---- Costs -------------------------------------------------------------- */

/* The cheapest match code: flag, the shortest length code, the shortest
 * distance code and the fewest low bits. */
constexpr unsigned kMinMatchBits = 1 + 2 + 2 + PK_LEN2_LOW_BITS;

template <bool Binary>
inline unsigned literalCost(uint8_t c)
{
    return 1u + (Binary ? PK_LIT_BINARY_BITS : kTables.lit[c].len);
}

inline unsigned matchCost(const ImplodeState *s, unsigned len, unsigned dist)
{
    unsigned low = lowBits(s, len);
    return 1u + kTables.length[len].len + kTables.dist[(dist - 1) >> low].len + low;
}

/* Bits a match saves over sending its bytes as literals (may be <= 0). */
template <bool Binary>
int matchSavings(const ImplodeState *s, unsigned pos, unsigned len, unsigned dist)
{
    int lits;
    if (Binary) {
        lits = static_cast<int>(len * (1 + PK_LIT_BINARY_BITS));
    } else {
        lits = 0;
        for (unsigned i = 0; i < len; i++)
            lits += static_cast<int>(literalCost<Binary>(s->buf[pos + i]));
    }
    return lits - static_cast<int>(matchCost(s, len, dist));
}

/* ---- Match finder ------------------------------------------------------- */

/* The hashes take the first three or two bytes of the word at p (the
 * bytes above are masked off, so they may be any). */
inline uint32_t load32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint16_t load16(const uint8_t *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

inline unsigned hash3(uint32_t word)
{
    return ((word & 0xFFFFFF) * 2654435761u) >> (32 - kSeenBits);
}

inline unsigned hash2(uint32_t word)
{
    return ((word & 0xFFFF) * 2654435761u) >> (32 - kHash2Bits);
}

/* Length of the common prefix of a and b, at most max. Both may be read up
 * to 7 bytes past max (the buffer's compare slack covers it). */
inline unsigned matchLength(const uint8_t *a, const uint8_t *b, unsigned max)
{
    unsigned n = 0;
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    while (n < max) {
        uint64_t x, y;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        uint64_t diff = x ^ y;
        if (diff != 0) {
            n += static_cast<unsigned>(__builtin_ctzll(diff)) >> 3;
            return n < max ? n : max;
        }
        n += 8;
    }
    return max;
#else
    while (n < max && a[n] == b[n])
        n++;
    return n;
#endif
}

/* Records pos in both hash tables. */
inline void insert(ImplodeState *s, unsigned pos)
{
    uint32_t word = load32(s->buf + pos);
    if (pos + 3 <= s->filled) {
        unsigned hs = hash3(word);
        unsigned h = hs >> (kSeenBits - kHash3Bits);
        s->prev[pos % kChainSize] = s->head3[h];
        s->head3[h] = static_cast<uint16_t>(pos);
        s->seen[hs >> 3] |= static_cast<uint8_t>(1u << (hs & 7));
    }
    if (pos + 2 <= s->filled)
        s->head2[hash2(word)] = static_cast<uint8_t>(pos);
}

struct Match {
    unsigned len;       /* 0: no match worth sending */
    unsigned dist;
    int savings;
};

/* Records pos and finds the match at pos that saves the most bits, by the
 * longest (nearest among equals) of the 3-byte chain, else the latest
 * length-2 candidate. When the match must save more than toBeat bits to
 * be used (the one held at pos - 1 saves that much), shorter candidates
 * are not looked at: a match of n bytes saves at most n literals' bits
 * less the cheapest match code (kMinMatchBits). The result is then either
 * the one a full search gives or one that loses to the held match. At
 * most steps candidates of the chain are looked at. */
template <bool Binary>
Match findMatch(ImplodeState *s, unsigned pos, int toBeat, unsigned steps)
{
    Match m{0, 0, 0};
    unsigned avail = s->filled - pos;
    unsigned max = avail < PK_MAX_MATCH ? avail : PK_MAX_MATCH;
    if (max < PK_MIN_MATCH) {
        return m;
    }
    const uint8_t *p = s->buf + pos;
    uint32_t word = load32(p);
    unsigned h2 = hash2(word);
    unsigned low2 = s->head2[h2];
    unsigned cand = kNil;
    if (max >= 3) {
        unsigned hs = hash3(word);
        unsigned h = hs >> (kSeenBits - kHash3Bits);
        unsigned head = s->head3[h];
        s->prev[pos % kChainSize] = static_cast<uint16_t>(head);
        s->head3[h] = static_cast<uint16_t>(pos);
        /* No recorded position has this longer hash, so none has these
         * three bytes: the chain holds no match to find. Data with few
         * matches then seldom enters the walk (whose end is hard to
         * predict). */
        uint8_t &bits = s->seen[hs >> 3];
        unsigned bit = 1u << (hs & 7);
        cand = (bits & bit) ? head : kNil;
        bits = static_cast<uint8_t>(bits | bit);
    }
    s->head2[h2] = static_cast<uint8_t>(pos);

    /* n > best may win */
    unsigned best = Binary ? (static_cast<unsigned>(toBeat) + kMinMatchBits) / (1 + PK_LIT_BINARY_BITS)
                              : (static_cast<unsigned>(toBeat) + kMinMatchBits) / (1 + PK_MAX_CODE_BITS);
    if (best < PK_MIN_MATCH)
        best = PK_MIN_MATCH;
    else if (best >= max)
        return m;
    const bool full = best == PK_MIN_MATCH;
    unsigned bestDist = 0;
    unsigned chain = steps;
    /* A candidate can beat best only if its first two bytes and the two
     * ending at p[best] are p's: one test each, all within max. */
    const uint16_t first = static_cast<uint16_t>(word);
    uint16_t last = load16(p + best - 1);
    /* Candidates lie before pos; kNil is above every position. */
    while (cand < pos && pos - cand <= s->dictSize) {
        const uint8_t *q = s->buf + cand;
        if (load16(q + best - 1) == last && load16(q) == first) {
            unsigned n = matchLength(p, q, max);
            if (n > best) {
                best = n;
                bestDist = pos - cand;
                if (n >= kNiceLength || n == max)
                    break;
                last = load16(p + best - 1);
            }
        }
        /* The link of a position a whole chain size back has been reused. */
        if (--chain == 0 || pos - cand >= kChainSize)
            break;
        cand = s->prev[cand % kChainSize];
    }

    if (bestDist == 0 && full) {
        /* head2 keeps the low byte of the position: of the positions 1..256
         * bytes back, the one with that low byte is the latest of the hash
         * when that is within reach, else some other, whose bytes are
         * tested all the same. Without branches on the way to the usual
         * miss: a position before the buffer compares p with itself and the
         * range test fails it. */
        unsigned d2 = ((pos - low2 - 1) & 0xFF) + 1;       /* 1..256 */
        unsigned near = d2 <= pos;
        if (near & (load16(p - (d2 & (0u - near))) == first)) {
            bestDist = d2;
            best = PK_MIN_MATCH;
        }
    }
    if (bestDist != 0) {
        int sv = matchSavings<Binary>(s, pos, best, bestDist);
        if (sv > 0) {
            m.len = best;
            m.dist = bestDist;
            m.savings = sv;
        }
    }
    return m;
}

/* Whether the match one byte on (after a literal) is to replace the held
 * one. Savings count against sending the same bytes as literals, so the
 * later match gains by merely reaching further: the bytes it covers past
 * the held match's end would otherwise start the next item, which saves
 * bits of its own. It must therefore beat the held match by kReachBits for
 * each such byte. Never below the held savings, so findMatch may prune
 * with those. */
inline bool preferNext(const Match &held, const Match &next)
{
    int reach = static_cast<int>(next.len + 1) - static_cast<int>(held.len);
    int bar = held.savings + (reach > 0 ? kReachBits * reach : 0);
    return next.savings > bar;
}

/* ---- Input -------------------------------------------------------------- */

/* Reads until the buffer is full or read_buf reports the end. */
void fill(ImplodeState *s)
{
    while (!s->eof && s->filled < kBufSize) {
        unsigned int size = kBufSize - s->filled;
        unsigned int got = s->read(reinterpret_cast<char *>(s->buf + s->filled), &size, s->param);
        if (got > kBufSize - s->filled)
            got = kBufSize - s->filled;
        if (got == 0)
            s->eof = true;
        s->filled += got;
    }
}

inline uint16_t slidPosition(uint16_t v)
{
    return (v == kNil || v < kBlock) ? kNil : static_cast<uint16_t>(v - kBlock);
}

/* Drops the oldest kBlock bytes; positions in the tables move with them.
 * A chain link lives at its position modulo kChainSize, so moving the
 * positions by half the chain size also swaps the halves of prev; head2's
 * low bytes stay as they are. */
static_assert(kChainSize == 2 * kBlock, "slide moves positions by half the chain size");
static_assert(kBlock % 256 == 0, "slide keeps the positions' low bytes");

void slide(ImplodeState *s)
{
    memmove(s->buf, s->buf + kBlock, s->filled - kBlock);
    s->filled -= kBlock;
    for (unsigned i = 0; i < kBlock; i++) {
        uint16_t low = s->prev[i];
        s->prev[i] = slidPosition(s->prev[i + kBlock]);
        s->prev[i + kBlock] = slidPosition(low);
    }
    for (unsigned i = 0; i < (1u << kHash3Bits); i++)
        s->head3[i] = slidPosition(s->head3[i]);
}

template <bool Binary>
void compress(ImplodeState *s)
{
    Writer w{0, 0, 0, s->out};
    putBits(w, Binary ? CMP_BINARY : CMP_ASCII, 8);
    putBits(w, s->dictBits, 8);

    unsigned pos = 0;
    /* A match found at pos - 1, held back to see whether pos does better. */
    bool pending = false;
    Match held{0, 0, 0};
    fill(s);
    for (;;) {
        if (!s->eof && s->filled - pos < PK_MAX_MATCH) {
            /* Before the end of the input the buffer is full, so pos is
             * past kWindow + kBlock: after the slide a whole dictionary
             * and the held item at pos - 1 are still in the buffer. */
            slide(s);
            pos -= kBlock;
            fill(s);
        }
        if (pos >= s->filled)
            break;

        Match cur{0, 0, 0};
        if (pending && held.len >= kLazyLength)
            insert(s, pos);
        else
            cur = findMatch<Binary>(s, pos, pending ? held.savings : 0,
                                    pending && held.len >= kGoodLength ? kLazyChain : kMaxChain);

        if (pending) {
            if (held.len != 0 && !preferNext(held, cur)) {
                putMatch(s, w, held.len, held.dist);
                checkOut(s, w);
                unsigned end = pos - 1 + held.len;
                for (unsigned p = pos + 1; p < end; p++)
                    insert(s, p);
                pos = end;
                pending = false;
                continue;
            }
            putLiteral<Binary>(w, s->buf[pos - 1]);
            checkOut(s, w);
        }
        held = cur;
        pending = true;
        pos++;
    }
    if (pending) {
        if (held.len != 0)
            putMatch(s, w, held.len, held.dist);
        else
            putLiteral<Binary>(w, s->buf[pos - 1]);
        checkOut(s, w);
    }
    putMatch(s, w, PK_END_LENGTH, 0);
    putLastBits(w);
    flushOut(s, w);
}

}  // namespace

unsigned int implode(PkReadFn read_buf, PkWriteFn write_buf, char *work_buf, void *param,
                     unsigned int *type, unsigned int *dictSize)
{
    unsigned dictBits;
    switch (*dictSize) {
    case 1024: dictBits = 4; break;
    case 2048: dictBits = 5; break;
    case 4096: dictBits = 6; break;
    default: return CMP_INVALID_DICTSIZE;
    }
    if (*type != CMP_BINARY && *type != CMP_ASCII)
        return CMP_INVALID_MODE;

    /* The work area is the caller's char buffer: align the state inside it. */
    uintptr_t at = reinterpret_cast<uintptr_t>(work_buf);
    at = (at + alignof(ImplodeState) - 1) & ~static_cast<uintptr_t>(alignof(ImplodeState) - 1);
    ImplodeState *s = new (reinterpret_cast<void *>(at)) ImplodeState;
    s->filled = 0;
    s->eof = false;
    s->binary = *type == CMP_BINARY;
    s->dictBits = dictBits;
    s->dictSize = *dictSize;
    s->read = read_buf;
    s->write = write_buf;
    s->param = param;
    memset(s->head3, 0xFF, sizeof s->head3);
    memset(s->head2, 0, sizeof s->head2);
    /* Never cleared: on a long input it fills and only filters less. */
    memset(s->seen, 0, sizeof s->seen);
    /* Word compares past the input read these: keep them defined. */
    memset(s->buf + kBufSize, 0, kCompareSlack);
    if (s->binary)
        compress<true>(s);
    else
        compress<false>(s);
    s->~ImplodeState();
    return CMP_NO_ERROR;
}
