/* KBmp: the support library's image reader. It turns the three picture
 * formats of the installer's data, Windows bitmap (BMP), PCX and Truevision
 * TGA, into one plain result:
 *
 *  - width and height in pixels, and the bit depth (bits per pixel);
 *  - a palette of 256 KBMPCOLOR entries, red, green, blue and a fourth
 *    byte, laid out as a Windows palette entry (1024 bytes);
 *  - the pixels as packed rows from top to bottom, without row padding:
 *    palette indices for 8-bit pictures, blue, green, red for 24-bit ones,
 *    the stored four bytes (blue, green, red, alpha) for 32-bit TGA. Rows
 *    of pictures below 8 bits per pixel are whole bytes of packed pixels.
 *
 * The caller asks for any subset of the results by passing null for the
 * others. Every call first clears each output it was given (the whole
 * pixel buffer included), and on failure leaves them cleared. At most
 * pixelSize bytes of pixels are written: a buffer smaller than the picture
 * gets its first rows, a larger one keeps zeros behind the picture.
 *
 * Kinds: KBMP_KIND_DETECT recognises the format from the first two bytes:
 * "BM" is a bitmap, 0x0A 0x05 (manufacturer 10, version 5) a PCX, anything
 * else a TGA.
 *
 * Errors: 87 for bad arguments (null data, size 0, a pixel buffer of
 * size 0, a kind outside 0 to 3, a null or empty file name); 1006
 * (KBMP_ERROR_INVALID) for data that is not a picture this reader takes or
 * does not hold what its headers promise. No read ever leaves the data,
 * whatever the headers say.
 *
 * Portable: no operating-system header. */
#ifndef KETTLE_KBMP_H
#define KETTLE_KBMP_H

#include <stdint.h>

#define KBMP_KIND_DETECT  0
#define KBMP_KIND_BMP     1
#define KBMP_KIND_PCX     2
#define KBMP_KIND_TGA     3

#define KBMP_PALETTE_ENTRIES  256
#define KBMP_ERROR_INVALID    1006u   /* ERROR_FILE_INVALID */

/* One palette entry, the layout of a Windows PALETTEENTRY. flags is 0 but
 * for the colour maps of TGA files with 32-bit entries, where it is the
 * entry's alpha. */
typedef struct KBMPCOLOR {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
} KBMPCOLOR;

/* Decodes a whole picture file held in memory (data, size bytes). palette
 * is 256 entries; pixels is pixelSize bytes. The palette is filled for
 * pictures of 8 bits per pixel or fewer that carry one (bitmaps, 8-bit PCX,
 * colour-mapped TGA) and stays zero otherwise. Returns 1 or 0. */
int KBmpDecodeImage(int kind, const void *data, uint32_t size, KBMPCOLOR *palette,
                    void *pixels, uint32_t pixelSize, int32_t *width, int32_t *height,
                    int32_t *depth);

/* The same for the named file, read through the operating-system layer:
 * the headers, and only when asked for the palette and the pixels. A file
 * that cannot be opened or read leaves the system's error code. Gives the
 * same results as KBmpDecodeImage on the file's bytes. */
int KBmpLoadImage(const char *fileName, KBMPCOLOR *palette, void *pixels, uint32_t pixelSize,
                  int32_t *width, int32_t *height, int32_t *depth);

#endif
