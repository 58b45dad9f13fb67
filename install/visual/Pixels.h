/* Pixels: the drawing core's view of a picture, a plain buffer of 8-bit
 * palette indices, rows top to bottom. The surfaces of the menus (MediaEx)
 * hand their bitmap section's bits to the core this way, so glyph painting,
 * text layout and copies between surfaces build and run natively too.
 *
 * Portable: no operating-system header. */
#ifndef VISUAL_PIXELS_H
#define VISUAL_PIXELS_H

#include <stdint.h>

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

#endif
