/* KComp: the sector compressor of compressed archive files.
 *
 * Packed buffer layout:
 *     0  1  mask of the methods applied (PACK_*)
 *     1  .  the data after the last applied method
 * Packing runs the methods asked for in the order ADPCM1, ADPCM2, HUFF,
 * IMPLODE; unpacking runs those of the mask in the reverse order. A method
 * that does not make the data smaller is left out of the mask. When no
 * method helps, the packed buffer is the input itself, without a mask byte:
 * a reader knows this case by its length alone, which equals the unpacked
 * length.
 *
 * The methods: PACK_ADPCM1 and PACK_ADPCM2 code 16-bit samples of one or
 * two interleaved channels (lossy, see KAdpcm.h); PACK_HUFF is the adaptive
 * Huffman coder of KHuff.h; PACK_IMPLODE is the PKWARE DCL implode stream of
 * platform/pkware.
 *
 * Portable: no operating-system header. */
#ifndef ARCHIVE_KCOMP_H
#define ARCHIVE_KCOMP_H

#include <stdint.h>

#define PACK_HUFF     0x01u
#define PACK_IMPLODE  0x08u
#define PACK_ADPCM1   0x40u
#define PACK_ADPCM2   0x80u
#define PACK_METHODS  (PACK_HUFF | PACK_IMPLODE | PACK_ADPCM1 | PACK_ADPCM2)

/* KCompPack type: implode's literals for text; any other type is binary. */
#define KCOMP_TYPE_ASCII  2

/* KCompPack level for the ADPCM methods, as in zlib a higher level packs
 * smaller: 1 keeps the most of the sound (shift 5), 2 is the default
 * (shift 4), 3 and above pack best (shift 3); 0 and below give the default. */
#define KCOMP_LEVEL_DEFAULT  0

/* Packs srcSize bytes of src into dst with the methods asked for. *dstSize
 * must be at least srcSize; on return it holds the packed length. Source
 * and destination may overlap. Returns 1 on success; 0 with code 87 for a
 * null pointer or a destination smaller than the source; 0 without a code
 * for a method bit outside PACK_METHODS. */
int KCompPack(void *dst, uint32_t *dstSize, const void *src, uint32_t srcSize, uint32_t methods,
              int type, int level);

/* Unpacks a buffer of srcSize bytes made by KCompPack into dst. *dstSize is
 * the expected unpacked length and must be at least srcSize (not 0); no
 * more than that is written, and on return it holds the unpacked length.
 * Source and destination may overlap. Returns 1 on success; 0 with code 87
 * for a null pointer or bad sizes; 0 without a code for a mask bit outside
 * PACK_METHODS; 0 with KERR_DECOMPRESS_FAILED when a method's data is
 * damaged (nothing beyond *dstSize is written even then). */
int KCompUnpack(void *dst, uint32_t *dstSize, const void *src, uint32_t srcSize);

#endif
