/* Pixels: the drawing core's view of a picture, a plain buffer of 8-bit
 * palette indices, rows top to bottom. The surfaces of the menus (MediaEx)
 * hand their bitmap section's bits to the core this way, so glyph painting,
 * text layout and copies between surfaces build and run natively too.
 * All surfaces share one palette, so a copy between them is a plain copy
 * of the indices.
 *
 * Portable: no operating-system header. */
#ifndef VISUAL_PIXELS_H
#define VISUAL_PIXELS_H

#include <stddef.h>
#include <stdint.h>

#include "kettle/KBmp.h"

typedef struct PixelBuffer {
    uint8_t *pixels;  /* the top row's first byte */
    int32_t width;
    int32_t height;
    int32_t pitch;    /* bytes from one row to the next, at least width */
} PixelBuffer;

/* The row pitch of an 8-bit bitmap section of width pixels: rows are
 * padded to a multiple of 4 bytes. */
static inline int32_t pixelsPitch(int32_t width)
{
    return (width + 3) & ~3;
}

/* The buffer over an 8-bit section's rows (pitch pixelsPitch(width)), or
 * an empty one (null pixels, all zero) when there are no pixels. */
static inline PixelBuffer pixelsOfSection(uint8_t *pixels, int32_t width, int32_t height)
{
    PixelBuffer b = {NULL, 0, 0, 0};
    if (pixels) {
        b.pixels = pixels;
        b.width = width;
        b.height = height;
        b.pitch = pixelsPitch(width);
    }
    return b;
}

/* Copies the width x height block whose top-left pixel is (sx, sy) in src
 * to (dx, dy) in dst. The block is clipped to both buffers: pixels that
 * would come from outside src or land outside dst are left out, and the
 * rest keep their places. src and dst may be the same buffer, the two
 * blocks overlapping. Returns 1, also when nothing is left to copy; 0 and
 * 87 for a null buffer, a buffer without pixels or with a pitch below its
 * width, or a negative width or height. */
int pixelsCopy(const PixelBuffer *dst, int32_t dx, int32_t dy, const PixelBuffer *src, int32_t sx,
               int32_t sy, int32_t width, int32_t height);

/* A picture file larger than this on either side is taken as damaged: far
 * beyond any screen the menus are made for, and it keeps a surface's size
 * well inside 32 bits. */
#define PIXELS_MAX_SIDE  8192

/* Decodes the picture file data (a kind KBmp reads, 8 bits per pixel)
 * into target, which has the picture's width and height: rows at target's
 * pitch, the bytes behind each row 0. palette (may be null) gets the
 * picture's colours. 0 when the data does not decode (KBmp's error); 87
 * for a target without pixels or of another size. */
int pixelsDecodePicture(const PixelBuffer *target, const void *data, uint32_t size, KBMPCOLOR *palette);

#endif
