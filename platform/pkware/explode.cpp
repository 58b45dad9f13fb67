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

/* ---- Work area ---------------------------------------------------------- */

constexpr unsigned kInSize = 2048;
constexpr unsigned kWindow = PK_MAX_DICT_SIZE;   /* history kept before the write region */
constexpr unsigned kFlush = 4096;                /* bytes written per write_buf call */
constexpr unsigned kCopySlack = 8;               /* word copies may overrun a match by 7 */
constexpr unsigned kOutSize = kWindow + kFlush + PK_MAX_MATCH + kCopySlack;

/* out[0 .. kWindow) holds the last kWindow bytes already written (after
 * the first flush); new bytes go from out + kWindow. When pos reaches
 * kWindow + kFlush, kFlush bytes are written and everything slides down. */
struct ExplodeState {
    uint8_t out[kOutSize];
    uint8_t in[kInSize];
    const uint8_t *next;        /* next unread input byte */
    const uint8_t *end;         /* end of the bytes read_buf delivered */
    PkReadFn read;
    PkWriteFn write;
    void *param;
    bool eof;                   /* read_buf returned 0 */
};

static_assert(sizeof(ExplodeState) + alignof(ExplodeState) - 1 <= EXP_BUFFER_SIZE,
              "explode state must fit the caller's work area");

/* Asks read_buf for more input; false at the end of the input. */
bool fetch(ExplodeState *s)
{
    if (s->eof)
        return false;
    unsigned int size = kInSize;
    unsigned int got = s->read(reinterpret_cast<char *>(s->in), &size, s->param);
    if (got > kInSize)
        got = kInSize;
    if (got == 0) {
        s->eof = true;
        return false;
    }
    s->next = s->in;
    s->end = s->in + got;
    return true;
}

/* Bit reader: buf holds cnt valid bits (low bits first). Refilling tops it
 * up to at least 25 bits unless the input ends; missing bits read as zero
 * and every consumer checks the length it takes against cnt. */
struct Bits {
    uint32_t buf;
    unsigned cnt;
};

inline void refill(ExplodeState *s, Bits &b)
{
    while (b.cnt <= 24) {
        if (s->next == s->end && !fetch(s))
            return;
        b.buf |= static_cast<uint32_t>(*s->next++) << b.cnt;
        b.cnt += 8;
    }
}

inline bool take(Bits &b, unsigned n)
{
    if (n > b.cnt)
        return false;
    b.buf >>= n;
    b.cnt -= n;
    return true;
}

void writeOut(ExplodeState *s, uint8_t *from, unsigned n)
{
    if (n == 0)
        return;
    unsigned int size = n;
    s->write(reinterpret_cast<char *>(from), &size, s->param);
}

/* Copies a match of len bytes from dist back; the source may overlap the
 * destination. Up to kCopySlack - 1 bytes past the match may be scribbled
 * (they are overwritten by later output before being written out). */
inline void copyMatch(uint8_t *to, unsigned dist, unsigned len)
{
    const uint8_t *from = to - dist;
    if (dist >= 8) {
        /* Each 8-byte word is read from bytes already final: dist >= 8. */
        for (unsigned i = 0; i < len; i += 8) {
            uint8_t w[8];
            memcpy(w, from + i, 8);
            memcpy(to + i, w, 8);
        }
    } else if (dist == 1) {
        memset(to, *from, len);
    } else {
        for (unsigned i = 0; i < len; i++)
            to[i] = from[i];
    }
}

unsigned decode(ExplodeState *s)
{
    Bits b{0, 0};
    refill(s, b);
    if (b.cnt < 16)
        return CMP_BAD_DATA;
    unsigned mode = b.buf & 0xFF;
    unsigned dictBits = (b.buf >> 8) & 0xFF;
    take(b, 16);
    if (mode != CMP_BINARY && mode != CMP_ASCII)
        return CMP_INVALID_MODE;
    if (dictBits < PK_MIN_DICT_BITS || dictBits > PK_MAX_DICT_BITS)
        return CMP_INVALID_DICTSIZE;

    uint8_t *const out = s->out;
    unsigned pos = kWindow;         /* next output byte */
    unsigned histStart = kWindow;   /* first byte a distance may reach */
    unsigned result = CMP_BAD_DATA;
    const CodeEntry *const lit = kTables.lit;
    const CodeEntry *const lenTab = kTables.len;
    const CodeEntry *const distTab = kTables.dist;

    for (;;) {
        if (pos >= kWindow + kFlush) {
            writeOut(s, out + kWindow, kFlush);
            memmove(out, out + kFlush, pos - kFlush);
            pos -= kFlush;
            histStart = 0;
        }
        refill(s, b);
        if ((b.buf & 1) == 0) {
            unsigned value;
            if (mode == CMP_BINARY) {
                value = (b.buf >> 1) & 0xFF;
                if (!take(b, 1 + PK_LIT_BINARY_BITS))
                    break;
            } else {
                CodeEntry e = lit[(b.buf >> 1) & ((1u << kLitRootBits) - 1)];
                if (e.bits == 0)
                    e = lit[e.value + ((b.buf >> (1 + kLitRootBits)) & ((1u << kLitSubBits) - 1))];
                value = e.value;
                if (!take(b, 1u + e.bits))
                    break;
            }
            out[pos++] = static_cast<uint8_t>(value);
            continue;
        }

        /* Match: flag + length code + extra bits fit the refilled buffer. */
        CodeEntry le = lenTab[(b.buf >> 1) & ((1u << kLenBits) - 1)];
        unsigned extra = PkLenExtra[le.value];
        if (!take(b, 1u + le.bits))
            break;
        unsigned len = PkLenBase[le.value] + (b.buf & ((1u << extra) - 1));
        if (!take(b, extra))
            break;
        if (len == PK_END_LENGTH) {
            result = CMP_NO_ERROR;
            break;
        }
        refill(s, b);
        CodeEntry de = distTab[b.buf & ((1u << kDistBits) - 1)];
        if (!take(b, de.bits))
            break;
        unsigned low = len == PK_MIN_MATCH ? PK_LEN2_LOW_BITS : dictBits;
        unsigned dist = ((static_cast<unsigned>(de.value) << low) | (b.buf & ((1u << low) - 1))) + 1;
        if (!take(b, low))
            break;
        if (dist > pos - histStart)
            break;
        copyMatch(out + pos, dist, len);
        pos += len;
    }
    writeOut(s, out + kWindow, pos - kWindow);
    return result;
}

}  // namespace

unsigned int explode(PkReadFn read_buf, PkWriteFn write_buf, char *work_buf, void *param)
{
    /* The work area is the caller's char buffer: align the state inside it. */
    uintptr_t at = reinterpret_cast<uintptr_t>(work_buf);
    at = (at + alignof(ExplodeState) - 1) & ~static_cast<uintptr_t>(alignof(ExplodeState) - 1);
    ExplodeState *s = new (reinterpret_cast<void *>(at)) ExplodeState;
    s->next = s->in;
    s->end = s->in;
    s->read = read_buf;
    s->write = write_buf;
    s->param = param;
    s->eof = false;
    unsigned result = decode(s);
    s->~ExplodeState();
    return result;
}
