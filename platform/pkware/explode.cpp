/* explode: decoder of the PKWARE DCL implode stream.
 *
 * Stream layout (details in pkware.h):
 *   byte 0   literal mode (0 binary, 1 ASCII)
 *   byte 1   dictionary bits d (4, 5, 6)
 *   bits     LSB first; per item a flag bit, then
 *            0: literal (8 raw bits, or the ASCII literal code)
 *            1: length code + extra bits, distance code + low bits
 *               (2 low bits for length 2, else d); length 519 ends.
 *
 * The decoder is table driven: every code is resolved by indexing a table
 * with the next bits of the stream (the literal code, up to 13 bits long,
 * through a second-level table). The tables are built at compile time, so
 * the work area holds only the input buffer, the output window and the
 * state, and nothing is shared between calls.
 *
 * Speed: a 64-bit bit buffer is refilled a word at a time, and while the
 * input has 16 bytes left, a fast loop decodes without checking the bit
 * count (a refill leaves 56 bits, more than an item takes). In binary
 * mode a round stores up to six literals at once and then the match
 * behind them, copying in whole words; the bytes it writes past the
 * output are overwritten by the next round. The buffer form decodes
 * straight into the caller's buffer, and its fast loop runs to within a
 * round's slack of the room's end, checking each match against the room
 * (a 4096-byte sector would otherwise leave its last 540 bytes, an eighth
 * of it, to the slow loop). Near the end of the input, and for an item
 * that does not fit the room, one item at a time is decoded with every
 * check.
 *
 * Safety: input bytes are taken only from what read_buf returned (a count
 * above the size asked for is clamped); a code or value that needs bits
 * beyond the end of the input, a distance before the first output byte or
 * a missing end code gives CMP_BAD_DATA after the bytes decoded so far
 * have been written. Every item consumes at least four bits, so the loop
 * ends on any finite input. */
#include "kettle/KPortable.h"

#include "platform/pkware/pkware.h"

#include <stdint.h>
#include <string.h>

#include <new>

namespace {

/* ---- Decoding tables ---------------------------------------------------- */

/* One entry per value of the next bits: the symbol and the code's length.
 * A literal entry whose code is longer than the first-level index instead
 * links to a second-level table indexed by the bits after the first
 * level; its entries carry the full code length. */
struct CodeEntry {
    uint16_t value;     /* symbol, or index of the second-level table */
    uint8_t bits;       /* code length; 0 marks a link */
    uint8_t pad;
};

constexpr unsigned kLitRootBits = 8;
constexpr unsigned kLitSubBits = PK_MAX_CODE_BITS - kLitRootBits;
constexpr unsigned kLenBits = 7;    /* longest length code */
constexpr unsigned kDistBits = 8;   /* longest distance code */

/* Number of first-level slots whose codes are longer than the first level. */
constexpr unsigned countLitLinks()
{
    bool linked[1u << kLitRootBits] = {};
    for (unsigned s = 0; s < PK_LIT_SYMBOLS; s++)
        if (PkLitLengths[s] > kLitRootBits)
            linked[pkStreamCode(PkLitLengths, PK_LIT_SYMBOLS, s) & ((1u << kLitRootBits) - 1)] = true;
    unsigned n = 0;
    for (bool b : linked)
        n += b;
    return n;
}

constexpr unsigned kLitLinks = countLitLinks();
constexpr unsigned kLitTableSize = (1u << kLitRootBits) + (kLitLinks << kLitSubBits);

struct Tables {
    CodeEntry lit[kLitTableSize];
    CodeEntry len[1u << kLenBits];
    CodeEntry dist[1u << kDistBits];
};

/* Fills table[0 .. 1 << indexBits) for a code whose lengths are all at
 * most indexBits: a code of length n occupies every slot whose low n bits
 * are its stream bits. */
constexpr void fillFlat(CodeEntry *table, unsigned indexBits, const unsigned char *lengths,
                        unsigned count)
{
    for (unsigned s = 0; s < count; s++) {
        unsigned n = lengths[s];
        unsigned code = pkStreamCode(lengths, count, s);
        for (unsigned i = code; i < (1u << indexBits); i += 1u << n)
            table[i] = CodeEntry{static_cast<uint16_t>(s), static_cast<uint8_t>(n), 0};
    }
}

constexpr Tables buildTables()
{
    Tables t{};
    fillFlat(t.len, kLenBits, PkLenLengths, PK_LEN_SYMBOLS);
    fillFlat(t.dist, kDistBits, PkDistLengths, PK_DIST_SYMBOLS);

    constexpr unsigned rootMask = (1u << kLitRootBits) - 1;
    unsigned next = 1u << kLitRootBits;
    for (unsigned s = 0; s < PK_LIT_SYMBOLS; s++) {
        unsigned n = PkLitLengths[s];
        unsigned code = pkStreamCode(PkLitLengths, PK_LIT_SYMBOLS, s);
        if (n <= kLitRootBits) {
            for (unsigned i = code; i <= rootMask; i += 1u << n)
                t.lit[i] = CodeEntry{static_cast<uint16_t>(s), static_cast<uint8_t>(n), 0};
            continue;
        }
        CodeEntry &link = t.lit[code & rootMask];
        if (link.bits == 0 && link.value == 0) {
            link.value = static_cast<uint16_t>(next);
            next += 1u << kLitSubBits;
        }
        unsigned rest = code >> kLitRootBits;
        unsigned restBits = n - kLitRootBits;
        for (unsigned i = rest; i < (1u << kLitSubBits); i += 1u << restBits)
            t.lit[link.value + i] = CodeEntry{static_cast<uint16_t>(s), static_cast<uint8_t>(n), 0};
    }
    return t;
}

constexpr Tables kTables = buildTables();

/* The literal code is complete, so every slot got an entry. */
constexpr bool litTableComplete()
{
    for (unsigned i = 0; i < (1u << kLitRootBits); i++) {
        const CodeEntry &e = kTables.lit[i];
        if (e.bits == 0) {
            if (e.value < (1u << kLitRootBits))
                return false;
            for (unsigned j = 0; j < (1u << kLitSubBits); j++)
                if (kTables.lit[e.value + j].bits == 0)
                    return false;
        }
    }
    return true;
}
static_assert(litTableComplete(), "literal code does not fill its table");

/* Length codes with their base and extra bits in one entry, by the next
 * kLenBits bits of the stream. */
struct LenEntry {
    uint16_t base;
    uint8_t bits;       /* code length */
    uint8_t extra;      /* extra bits after the code */
};

constexpr LenEntry buildLenEntry(unsigned i)
{
    CodeEntry e = kTables.len[i];
    return LenEntry{PkLenBase[e.value], e.bits, PkLenExtra[e.value]};
}

struct LenTable {
    LenEntry e[1u << kLenBits];
};

constexpr LenTable buildLenTable()
{
    LenTable t{};
    for (unsigned i = 0; i < (1u << kLenBits); i++)
        t.e[i] = buildLenEntry(i);
    return t;
}

constexpr LenTable kLenTable = buildLenTable();

/* ---- Work area ---------------------------------------------------------- */

constexpr unsigned kInSize = 2048;
constexpr unsigned kWindow = PK_MAX_DICT_SIZE;   /* history kept before the write region */
constexpr unsigned kFlush = 4096;                /* bytes written per write_buf call */
constexpr unsigned kOutSize = kWindow + kFlush + 6 + PK_MAX_MATCH + 16;   /* + the fast loop's slack */

/* out[0 .. kWindow) holds the last kWindow bytes already written (after
 * the first flush); new bytes go from out + kWindow. When pos reaches
 * kWindow + kFlush, kFlush bytes are written and everything slides down. */
struct ExplodeState {
    uint8_t out[kOutSize];
    uint8_t in[kInSize];
    PkReadFn read;
    PkWriteFn write;
    void *param;
    bool eof;                   /* read_buf returned 0 */
};

static_assert(sizeof(ExplodeState) + alignof(ExplodeState) - 1 <= EXP_BUFFER_SIZE,
              "explode state must fit the caller's work area");

/* ---- Decoder ------------------------------------------------------------ */

/* One decoding run. The input is [next, end), topped up through the
 * streaming state when there is one. The output goes to out + pos; the
 * distances may reach back to out + histStart. With a streaming state,
 * limit is where the window is flushed (an item may run up to
 * PK_MAX_MATCH past it); without one, out is the caller's buffer and limit
 * its room, never crossed.
 *
 * Bit buffer: buf holds cnt valid bits, next bit in bit 0. The bits above
 * cnt are either zero or the low bits of *next, which a refill puts in the
 * same place again. */
struct Decoder {
    uint64_t buf;
    unsigned cnt;
    const uint8_t *next;
    const uint8_t *end;
    uint8_t *out;
    unsigned pos;
    unsigned histStart;
    unsigned limit;
    ExplodeState *s;            /* null for a buffer in memory */
};

/* Beside the CMP_ codes: a buffer run whose output does not fit its room,
 * and (inside the loop) an item decoded with more to come. */
constexpr unsigned kOverflow = PK_DIRECT_OVERFLOW;
constexpr unsigned kMore = ~1u;

/* Longest item: flag, length code and extra bits, distance code, low bits. */
constexpr unsigned kMaxItemBits = 1 + kLenBits + 8 + kDistBits + PK_MAX_DICT_BITS;
static_assert(kMaxItemBits <= 56, "one refill must cover an item");

/* Asks read_buf for more input; false at the end of the input. */
bool fetch(Decoder &d)
{
    ExplodeState *s = d.s;
    if (!s || s->eof)
        return false;
    unsigned int size = kInSize;
    unsigned int got = s->read(reinterpret_cast<char *>(s->in), &size, s->param);
    if (got > kInSize)
        got = kInSize;
    if (got == 0) {
        s->eof = true;
        return false;
    }
    d.next = s->in;
    d.end = s->in + got;
    return true;
}

/* Byte by byte: tops the buffer up to more than 48 bits unless the input
 * ends, after which missing bits read as zero and every consumer checks
 * the length it takes against cnt. */
inline void refillSlow(Decoder &d)
{
    d.buf &= d.cnt ? ~uint64_t(0) >> (64 - d.cnt) : 0;
    while (d.cnt <= 48) {
        if (d.next == d.end && !fetch(d))
            return;
        d.buf |= static_cast<uint64_t>(*d.next++) << d.cnt;
        d.cnt += 8;
    }
}

/* With 8 input bytes at hand: one word load leaves at least 56 bits. */
inline void refillFast(Decoder &d)
{
    uint64_t w;
    memcpy(&w, d.next, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    d.buf |= w << d.cnt;
    d.next += (63 - d.cnt) >> 3;
    d.cnt |= 56;
}

inline bool take(Decoder &d, unsigned n)
{
    if (n > d.cnt)
        return false;
    d.buf >>= n;
    d.cnt -= n;
    return true;
}

inline void drop(Decoder &d, unsigned n)
{
    d.buf >>= n;
    d.cnt -= n;
}

template <unsigned W>
inline void copyWord(uint8_t *to, const uint8_t *from)
{
    uint8_t w[W];
    memcpy(w, from, W);
    memcpy(to, w, W);
}

/* Copies words of W bytes from dist >= W back, the last one ending at the
 * match's end: every word reads bytes already final, and nothing past the
 * match is written. len >= W. */
template <unsigned W>
inline void copyWords(uint8_t *to, const uint8_t *from, unsigned len)
{
    for (unsigned i = 0; i + W < len; i += W)
        copyWord<W>(to + i, from + i);
    copyWord<W>(to + len - W, from + len - W);
}

/* Copies a match of len (>= 2) bytes from dist back; the source may
 * overlap the destination. Writes exactly the match's bytes. */
__attribute__((always_inline)) inline void copyMatch(uint8_t *to, unsigned dist, unsigned len)
{
    const uint8_t *from = to - dist;
    if (dist >= 8 && len >= 8) {
        copyWords<8>(to, from, len);
    } else if (dist >= 4 && len >= 4) {
        copyWords<4>(to, from, len);
    } else if (dist == 1) {
        memset(to, *from, len);
    } else if (dist >= len) {
        /* len 2 or 3 */
        to[0] = from[0];
        to[1] = from[1];
        to[len - 1] = from[len - 1];
    } else {
        for (unsigned i = 0; i < len; i++)
            to[i] = from[i];
    }
}

/* The match whose flag bit is the buffer's lowest: its length and
 * distance, and the bits it takes (for the end code, its length
 * PK_END_LENGTH and the length code's bits only). The buffer holds a whole
 * match: the fast loops refill it to 56 bits or more first. */
static inline unsigned fastMatch(uint64_t buf, unsigned dictBits, const CodeEntry *distTab, unsigned *len,
                                 unsigned *dist)
{
    LenEntry le = kLenTable.e[(buf >> 1) & ((1u << kLenBits) - 1)];
    unsigned lenBits = 1u + le.bits + le.extra;
    *len = le.base + static_cast<unsigned>((buf >> (1u + le.bits)) & ((1u << le.extra) - 1));
    if (*len == PK_END_LENGTH)
        return lenBits;
    CodeEntry de = distTab[(buf >> lenBits) & ((1u << kDistBits) - 1)];
    unsigned low = *len == PK_MIN_MATCH ? PK_LEN2_LOW_BITS : dictBits;
    *dist = ((static_cast<unsigned>(de.value) << low) |
             static_cast<unsigned>((buf >> (lenBits + de.bits)) & ((1u << low) - 1))) + 1;
    return lenBits + de.bits + low;
}

/* The fast loop of the ASCII literal mode: decodes items while at least 8
 * input bytes remain and the output has room, without a check on the bit
 * count: each item starts on a refilled buffer of 56 bits or more. Writes
 * exactly the items' bytes. Returns CMP_NO_ERROR at the end code,
 * CMP_BAD_DATA for a distance too far back, kOverflow when it stops for
 * want of input or room, or before a match that does not fit the room (d
 * then sits between two items). */
unsigned decodeFastAscii(Decoder &d, unsigned dictBits)
{
    const CodeEntry *const lit = kTables.lit;
    const CodeEntry *const distTab = kTables.dist;
    /* Locals: the output bytes are chars, which may alias the state. */
    Decoder b = d;
    uint8_t *const out = b.out;
    unsigned pos = b.pos;
    unsigned result = kOverflow;
    while (pos < b.limit && b.end - b.next >= 8) {
        refillFast(b);
        uint64_t buf = b.buf;
        if ((buf & 1) == 0) {
            CodeEntry e = lit[(buf >> 1) & ((1u << kLitRootBits) - 1)];
            if (e.bits == 0)
                e = lit[e.value + ((buf >> (1 + kLitRootBits)) & ((1u << kLitSubBits) - 1))];
            out[pos++] = static_cast<uint8_t>(e.value);
            drop(b, 1u + e.bits);
            continue;
        }
        /* Match: the length entry gives where the length's extra bits and
         * the distance code start, so both are taken at once. */
        unsigned len, dist = 0;
        const unsigned matchBits = fastMatch(buf, dictBits, distTab, &len, &dist);
        if (len == PK_END_LENGTH) {
            drop(b, matchBits);
            result = CMP_NO_ERROR;
            break;
        }
        if (dist > pos - b.histStart) {
            result = CMP_BAD_DATA;
            break;
        }
        if (!b.s && len > b.limit - pos)
            break;      /* does not fit: the checked decoder reports it */
        drop(b, matchBits);
        copyMatch(out + pos, dist, len);
        pos += len;
    }
    b.pos = pos;
    d = b;
    return result;
}

/* Flag bits of six binary literals in a row (9 bits each). */
constexpr uint64_t kSixLiteralFlags = 0x0000201008040201ull;

/* Room the binary fast loop may write past the output per round: six
 * literals stored at once and word copies rounded up to 8 bytes. */
constexpr unsigned kFastSlack = 16;

/* For a distance below 8, a multiple of it of 8 or more: the bytes of a
 * match repeat with that period too. */
constexpr uint8_t kWordPeriod[8] = {0, 8, 8, 9, 8, 10, 12, 14};

/* Copies a match of len bytes from dist back in whole words of 8 bytes,
 * at least two: up to 14 bytes past the match are overwritten. */
__attribute__((always_inline)) inline void copyMatchWords(uint8_t *to, unsigned dist, unsigned len)
{
    if (dist >= 8) {
        const uint8_t *from = to - dist;
        copyWord<8>(to, from);
        copyWord<8>(to + 8, from + 8);
        for (unsigned i = 16; i < len; i += 8)
            copyWord<8>(to + i, from + i);
        return;
    }
    /* The first 8 bytes one by one (each may be one just made), then words
     * from a whole number of periods back. */
    const uint8_t *from = to - dist;
    for (unsigned i = 0; i < 8; i++)
        to[i] = from[i];
    const unsigned period = kWordPeriod[dist];
    for (unsigned i = 8; i < len; i += 8)
        copyWord<8>(to + i, to + i - period);
}

/* The fast loop of the binary literal mode. Each round takes the literals
 * in front (up to six, stored at once whatever their number, the bytes
 * past them left for the next item to overwrite) and then, unless six
 * literals filled the round, the match behind them. Matches from 8 bytes
 * back or more are copied in whole words. So bytes up to kFastSlack past
 * the output may be overwritten; with a streaming state that is window
 * slack, without one the room is kept. */
unsigned decodeFastBinary(Decoder &d, unsigned dictBits)
{
    const CodeEntry *const distTab = kTables.dist;
    Decoder b = d;
    uint8_t *const out = b.out;
    unsigned pos = b.pos;
    unsigned result = kOverflow;
    /* Each round: 6 literals and a match, and two refills. Without a
     * streaming state the round's literals must fit the room with the
     * slack, and a match is checked against what is left. */
    const unsigned posEnd = b.s ? b.limit : b.limit - (6 + kFastSlack);
    while (pos < posEnd && b.end - b.next >= 16) {
        refillFast(b);
        uint64_t buf = b.buf;
        uint64_t flags = buf & kSixLiteralFlags;
        unsigned lits = flags ? static_cast<unsigned>(__builtin_ctzll(flags)) / 9 : 6;
        uint32_t four = static_cast<uint32_t>(((buf >> 1) & 0xFF) | ((buf >> 2) & 0xFF00) |
                                              ((buf >> 3) & 0xFF0000) | ((buf >> 4) & 0xFF000000));
        uint16_t two = static_cast<uint16_t>(((buf >> 37) & 0xFF) | ((buf >> 38) & 0xFF00));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        four = __builtin_bswap32(four);
        two = __builtin_bswap16(two);
#endif
        memcpy(out + pos, &four, 4);
        memcpy(out + pos + 4, &two, 2);
        pos += lits;
        drop(b, lits * (1 + PK_LIT_BINARY_BITS));
        if (lits == 6)
            continue;

        refillFast(b);
        buf = b.buf;
        unsigned len, dist = 0;
        const unsigned matchBits = fastMatch(buf, dictBits, distTab, &len, &dist);
        if (len == PK_END_LENGTH) {
            drop(b, matchBits);
            result = CMP_NO_ERROR;
            break;
        }
        if (dist > pos - b.histStart) {
            result = CMP_BAD_DATA;
            break;
        }
        if (!b.s && len + kFastSlack > b.limit - pos) {
            /* Near the end of the room: copied exactly, or, when it does
             * not fit, left for the checked decoder to report. */
            if (len > b.limit - pos)
                break;
            drop(b, matchBits);
            copyMatch(out + pos, dist, len);
            pos += len;
            continue;
        }
        drop(b, matchBits);
        copyMatchWords(out + pos, dist, len);
        pos += len;
    }
    b.pos = pos;
    d = b;
    return result;
}

/* Decodes one item with every check: the bits it takes must be there, and
 * without a streaming state the output must stay within limit. Returns
 * CMP_NO_ERROR at the end code, CMP_BAD_DATA for damage, kOverflow for an
 * item that does not fit the room, kMore after an item stored. */
unsigned decodeOne(Decoder &d, unsigned mode, unsigned dictBits)
{
    refillSlow(d);
    if ((d.buf & 1) == 0) {
        unsigned value;
        if (mode == CMP_BINARY) {
            value = (d.buf >> 1) & 0xFF;
            if (!take(d, 1 + PK_LIT_BINARY_BITS))
                return CMP_BAD_DATA;
        } else {
            CodeEntry e = kTables.lit[(d.buf >> 1) & ((1u << kLitRootBits) - 1)];
            if (e.bits == 0)
                e = kTables.lit[e.value + ((d.buf >> (1 + kLitRootBits)) & ((1u << kLitSubBits) - 1))];
            value = e.value;
            if (!take(d, 1u + e.bits))
                return CMP_BAD_DATA;
        }
        if (!d.s && d.pos >= d.limit)
            return kOverflow;
        d.out[d.pos++] = static_cast<uint8_t>(value);
        return kMore;
    }

    LenEntry le = kLenTable.e[(d.buf >> 1) & ((1u << kLenBits) - 1)];
    if (!take(d, 1u + le.bits))
        return CMP_BAD_DATA;
    unsigned len = le.base + static_cast<unsigned>(d.buf & ((1u << le.extra) - 1));
    if (!take(d, le.extra))
        return CMP_BAD_DATA;
    if (len == PK_END_LENGTH)
        return CMP_NO_ERROR;
    CodeEntry de = kTables.dist[d.buf & ((1u << kDistBits) - 1)];
    if (!take(d, de.bits))
        return CMP_BAD_DATA;
    unsigned low = len == PK_MIN_MATCH ? PK_LEN2_LOW_BITS : dictBits;
    unsigned dist = ((static_cast<unsigned>(de.value) << low) | static_cast<unsigned>(d.buf & ((1u << low) - 1))) + 1;
    if (!take(d, low))
        return CMP_BAD_DATA;
    if (dist > d.pos - d.histStart)
        return CMP_BAD_DATA;
    if (!d.s && len > d.limit - d.pos)
        return kOverflow;
    copyMatch(d.out + d.pos, dist, len);
    d.pos += len;
    return kMore;
}

void writeOut(ExplodeState *s, uint8_t *from, unsigned n)
{
    if (n == 0)
        return;
    unsigned int size = n;
    s->write(reinterpret_cast<char *>(from), &size, s->param);
}

/* Reads the header and decodes the whole stream. With a streaming state,
 * the output is flushed through write_buf as the window fills and at the
 * end; without one, d.pos is the count of bytes in the caller's buffer. */
unsigned decode(Decoder &d)
{
    refillSlow(d);
    if (d.cnt < 16)
        return CMP_BAD_DATA;
    unsigned mode = d.buf & 0xFF;
    unsigned dictBits = (d.buf >> 8) & 0xFF;
    take(d, 16);
    if (mode != CMP_BINARY && mode != CMP_ASCII)
        return CMP_INVALID_MODE;
    if (dictBits < PK_MIN_DICT_BITS || dictBits > PK_MAX_DICT_BITS)
        return CMP_INVALID_DICTSIZE;

    const bool fast = d.s || d.limit >= 6 + kFastSlack;
    unsigned result;
    for (;;) {
        if (d.s && d.pos >= kWindow + kFlush) {
            writeOut(d.s, d.out + kWindow, kFlush);
            memmove(d.out, d.out + kFlush, d.pos - kFlush);
            d.pos -= kFlush;
            d.histStart = 0;
        }
        if (fast) {
            result = mode == CMP_ASCII ? decodeFastAscii(d, dictBits) : decodeFastBinary(d, dictBits);
            if (result != kOverflow)
                break;
            if (d.s && d.pos >= kWindow + kFlush)
                continue;
        }
        result = decodeOne(d, mode, dictBits);
        if (result != kMore)
            break;
    }
    if (d.s)
        writeOut(d.s, d.out + kWindow, d.pos - kWindow);
    return result;
}

}  // namespace

unsigned int explode(PkReadFn read_buf, PkWriteFn write_buf, char *work_buf, void *param)
{
    /* The work area is the caller's char buffer: align the state inside it. */
    uintptr_t at = reinterpret_cast<uintptr_t>(work_buf);
    at = (at + alignof(ExplodeState) - 1) & ~static_cast<uintptr_t>(alignof(ExplodeState) - 1);
    ExplodeState *s = new (reinterpret_cast<void *>(at)) ExplodeState;
    s->read = read_buf;
    s->write = write_buf;
    s->param = param;
    s->eof = false;
    Decoder d{0, 0, s->in, s->in, s->out, kWindow, kWindow, kWindow + kFlush, s};
    unsigned result = decode(d);
    s->~ExplodeState();
    return result;
}

/* The buffer form decodes straight from src into dst. Only a stream whose
 * output does not fit the room goes the streaming way, which writes what
 * fits and decodes the rest to give the stream's own result. */
unsigned int explodeDirect(const void *src, unsigned int srcLength, void *dst, unsigned int room,
                           unsigned int *written)
{
    const uint8_t *in = static_cast<const uint8_t *>(src);
    Decoder d{0, 0, in, in + srcLength, static_cast<uint8_t *>(dst), 0, 0, room, nullptr};
    unsigned result = decode(d);
    *written = d.pos;
    return result;
}
