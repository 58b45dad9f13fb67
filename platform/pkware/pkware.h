/* pkware: this project's implementation of the PKWARE Data Compression
 * Library's implode and explode calls, speaking the DCL "implode" stream
 * format (binary and ASCII literal modes, dictionaries of 1024, 2048 and
 * 4096 bytes), so that sectors imploded by other tools explode here.
 *
 * Both calls pull input through read_buf and push output through write_buf;
 * the work area is the caller's (its size is fixed by the library).
 *
 * Portable: no operating-system header. */
#ifndef PLATFORM_PKWARE_H
#define PLATFORM_PKWARE_H

#define CMP_BINARY  0   /* literals coded as raw bytes */
#define CMP_ASCII   1   /* literals Huffman-coded for text */

#define CMP_NO_ERROR          0
#define CMP_INVALID_DICTSIZE  1
#define CMP_INVALID_MODE      2
#define CMP_BAD_DATA          3
#define CMP_ABORT             4

#define CMP_BUFFER_SIZE  36312u   /* implode's work area */
#define EXP_BUFFER_SIZE  12596u   /* explode's work area */

/* Copies up to *size bytes into buf; returns the count (0 at the end). */
typedef unsigned int (*PkReadFn)(char *buf, unsigned int *size, void *param);
/* Takes *size bytes from buf. */
typedef void (*PkWriteFn)(char *buf, unsigned int *size, void *param);

/* Compresses everything read_buf delivers into one complete implode stream
 * (ending with the end-of-stream code) through write_buf. *type is
 * CMP_BINARY or CMP_ASCII, *dictSize 1024, 2048 or 4096. */
unsigned int implode(PkReadFn read_buf, PkWriteFn write_buf, char *work_buf, void *param,
                     unsigned int *type, unsigned int *dictSize);

/* Decompresses one implode stream. Returns CMP_NO_ERROR, or CMP_BAD_DATA
 * for a damaged stream (what was decoded before the damage has been
 * written), CMP_INVALID_MODE / CMP_INVALID_DICTSIZE for a bad header. */
unsigned int explode(PkReadFn read_buf, PkWriteFn write_buf, char *work_buf, void *param);

/* ---- Stream format (shared by implode.cpp and explode.cpp) ----------------
 *
 * Byte 0      literal mode: 0 binary, 1 ASCII.
 * Byte 1      dictionary bits d = log2(dictionary size) - 6: 4, 5 or 6.
 * Then a bit stream, filled from the least significant bit of each byte.
 * Values of several bits are sent least significant bit first, except
 * Huffman codes, which are sent from their first (most significant) bit.
 * Each item opens with one flag bit:
 *   0  literal: binary mode, the byte as 8 bits; ASCII mode, the byte's code
 *      from the fixed literal code (PkLitLengths).
 *   1  match: a length code (PkLenLengths) and its extra bits give the
 *      length L = PkLenBase[code] + extra (2..518). Then the distance
 *      D - 1 (1 <= D) is split into high bits, sent as a distance code
 *      (PkDistLengths, 64 symbols), followed by its low bits: 2 low bits
 *      when L is 2, else d low bits. The copy takes L bytes starting D
 *      bytes back in the output; it may overlap the bytes it produces.
 *   The length 519 (code 15 with all 8 extra bits set) ends the stream.
 *
 * All three codes are canonical and given by their code lengths: symbols
 * sorted by (length, value) take consecutive code numbers as usual, and
 * the bits sent are the complement of that number (so the first code of
 * the shortest length is all ones). */

#define PK_LIT_BINARY_BITS  8
#define PK_MIN_DICT_BITS    4
#define PK_MAX_DICT_BITS    6
#define PK_MAX_DICT_SIZE    4096u
#define PK_MIN_MATCH        2
#define PK_MAX_MATCH        518
#define PK_END_LENGTH       519     /* length value that ends the stream */
#define PK_LEN2_LOW_BITS    2       /* distance low bits after a length 2 */
#define PK_LEN_SYMBOLS      16
#define PK_DIST_SYMBOLS     64
#define PK_LIT_SYMBOLS      256
#define PK_MAX_CODE_BITS    13

/* Code length of each byte in ASCII mode. */
inline constexpr unsigned char PkLitLengths[PK_LIT_SYMBOLS] = {
    11, 12, 12, 12, 12, 12, 12, 12, 12,  8,  7, 12, 12,  7, 12, 12,  /* 00-0F */
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,  /* 10-1F */
     4, 10,  8, 12, 10, 12, 10,  8,  7,  7,  8,  9,  7,  6,  7,  8,  /* 20-2F */
     7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8, 12, 11,  7,  9, 11,  /* 30-3F */
    12,  6,  7,  6,  6,  5,  7,  8,  8,  6, 11,  9,  6,  7,  6,  6,  /* 40-4F */
     7, 11,  6,  6,  6,  7,  9,  8,  9,  9, 11,  8, 11,  9, 12,  8,  /* 50-5F */
    12,  5,  6,  6,  6,  5,  6,  6,  6,  5, 11,  7,  5,  6,  5,  5,  /* 60-6F */
     6, 10,  5,  5,  5,  5,  8,  7,  8,  8, 10, 11, 11, 12, 12, 12,  /* 70-7F */
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  /* 80-8F */
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  /* 90-9F */
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  /* A0-AF */
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  /* B0-BF */
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  /* C0-CF */
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  /* D0-DF */
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,  /* E0-EF */
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  /* F0-FF */
};

/* Length codes: code length, base length and extra bits per symbol. */
inline constexpr unsigned char PkLenLengths[PK_LEN_SYMBOLS] = {
    2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7,
};
inline constexpr unsigned short PkLenBase[PK_LEN_SYMBOLS] = {
    3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264,
};
inline constexpr unsigned char PkLenExtra[PK_LEN_SYMBOLS] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
};

/* Distance codes (high bits of D - 1): code length per symbol. */
inline constexpr unsigned char PkDistLengths[PK_DIST_SYMBOLS] = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};

/* The bits of symbol sym's code as they appear in the stream, first bit in
 * bit 0 (so they can be written or matched least significant bit first). */
constexpr unsigned pkStreamCode(const unsigned char *lengths, unsigned count, unsigned sym)
{
    unsigned len = lengths[sym];
    unsigned code = 0;          /* canonical number of the first code of length len */
    for (unsigned l = 1; l < len; l++) {
        unsigned n = 0;
        for (unsigned s = 0; s < count; s++)
            n += lengths[s] == l;
        code = (code + n) << 1;
    }
    for (unsigned s = 0; s < sym; s++)
        code += lengths[s] == len;
    code = ~code & ((1u << len) - 1);
    unsigned reversed = 0;
    for (unsigned i = 0; i < len; i++)
        reversed |= ((code >> (len - 1 - i)) & 1u) << i;
    return reversed;
}

/* ---- Buffer forms ---------------------------------------------------------
 * For callers that hold the whole input in memory (one archive sector).
 * The output stops at room bytes: *written is what went to dst and
 * *overflow (may be null) is set when the stream had more. The result is
 * that of the streaming call. explodeBuffer writes nothing past room, but
 * the bytes of dst past *written (within room) may have been overwritten:
 * it decodes straight into dst in whole words. */
unsigned int implodeBuffer(const void *src, unsigned int srcLength, void *dst, unsigned int room,
                           char *work_buf, unsigned int type, unsigned int dictSize,
                           unsigned int *written, int *overflow);
unsigned int explodeBuffer(const void *src, unsigned int srcLength, void *dst, unsigned int room,
                           char *work_buf, unsigned int *written, int *overflow);

/* The buffer form's decoder (explode.cpp): decodes straight from src into
 * dst, never past room; *written is the count of bytes decoded. Returns
 * the streaming call's result, or PK_DIRECT_OVERFLOW (with nothing of the
 * stream's result known) when the output does not fit the room. */
#define PK_DIRECT_OVERFLOW 0xFFFFFFFFu
unsigned int explodeDirect(const void *src, unsigned int srcLength, void *dst, unsigned int room,
                           unsigned int *written);

#endif
