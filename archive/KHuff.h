/* KHuff: the adaptive Huffman coder of compressed archive sectors.
 *
 * Stream layout: bits are taken least significant bit first from
 * consecutive bytes.
 *     8 bits   stream type t, 0..KHUFF_TYPES-1: the table of initial byte
 *              weights (a weight of 0 leaves the byte out of the tree)
 *     codes    one after another: a byte value, KHUFF_END (the end of the
 *              stream), or KHUFF_NEW followed by 8 bits of a byte value that
 *              is not yet in the tree
 *     then zero bits up to the byte end.
 *
 * A code is the path from the root: bit 0 goes to a node's first child,
 * bit 1 to its second. All nodes lie in one list ordered by ascending
 * weight; the second child of a node is the node after its first child in
 * that list. Encoder and decoder change the tree alike: a new byte splits
 * the lightest leaf, and a weight increase moves a node past the nodes of
 * its old weight (exchanging places) on its way up to the root. Type 0
 * increases a byte's weight each time it is coded; the other types only
 * when a byte is added, so their tables should fit the data.
 *
 * Types of the tables:
 *   0 any data: the tree starts with the control symbols alone and adapts
 *   1 text in the ANSI code page (Spanish and English)
 *   2 binary data (structures, tables, small integers)
 *   3 32-bit x86 code
 *   4 8-bit unsigned audio
 *   5 16-bit signed little-endian audio
 *   6 ADPCM code bytes (see KAdpcm.h)
 *   7 8-bit palette images
 *   8 scripts and configuration text
 *
 * Portable: no operating-system header. */
#ifndef ARCHIVE_KHUFF_H
#define ARCHIVE_KHUFF_H

#include <stdint.h>

#define KHUFF_TYPES     9
#define KHUFF_ADAPTIVE  0         /* the type whose weights follow every byte */
#define KHUFF_END       256       /* control symbols */
#define KHUFF_NEW       257
#define KHUFF_SYMBOLS   258

/* Longest input and output. Each byte adds 1 to the root's weight (2 the
   first time it is seen), so the weights stay below 2^32. */
#define KHUFF_MAX_DATA  0x7FFFFFFFu

/* Initial weights by type and byte value. */
extern const uint8_t kHuffWeights[KHUFF_TYPES][256];

/* Encodes size bytes (at most KHUFF_MAX_DATA) as a stream of type type,
 * ending with KHUFF_END. Returns the stream length, or 0 when it does not
 * fit in room or the type is out of range. With a null out only the length
 * is found (still 0 when above room). */
uint32_t KHuffEncode(uint8_t *out, uint32_t room, const uint8_t *in, uint32_t size, int type);

/* The type whose stream for the data is the shortest. */
int KHuffBestType(const uint8_t *in, uint32_t size);

/* Decodes a stream of size bytes into out, never writing more than room
 * bytes: a stream with more output stops there. Returns 1 with *written
 * when the stream ended or the room is full; returns 0 with *written the
 * bytes decoded so far for a damaged stream: empty, a type above
 * KHUFF_TYPES-1, the input ending inside the codes before KHUFF_END, or
 * KHUFF_NEW with a byte that is already in the tree. */
int KHuffDecode(uint8_t *out, uint32_t room, const uint8_t *in, uint32_t size, uint32_t *written);

#endif
