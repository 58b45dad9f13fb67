/* MediaEx: surfaces, bitmap loading and the media cache.
 *
 * A surface is an 8-bit top-down bitmap section whose colour table holds
 * palette indices (the program's one logical palette, PalWork), with a
 * memory device context for copying. The window, every screen's
 * background and composite, and every button state have one; all share
 * the layout, so every copy between them is a plain block copy.
 *
 * Every file the menus read out of the archives (bitmaps, sounds, scripts)
 * is read once and kept until shut-down, so that nothing is read from the
 * disc twice. The cache owns the data it hands out. Names are compared
 * without regard to case. Used by the main thread. */
#ifndef VISUAL_MEDIAEX_H
#define VISUAL_MEDIAEX_H

#include <windows.h>
#include <stdint.h>

#include "install/visual/Pixels.h"

/* The five fields in this order. Rows are pixelsPitch(width) bytes apart
 * (the system pads a section's rows to 4 bytes); the padding bytes are
 * kept 0. An empty surface is all zero. */
struct Surface {
    int32_t width;
    int32_t height;
    uint8_t *pixels;   /* the top row's first byte */
    HBITMAP bitmap;
    HDC dc;
};

/* What the main window shows; its colour table follows the palette
 * (pal_set_entries). */
extern Surface windowSurface;

/* Makes surface a width x height section selected into a memory context,
 * its colour table taken from the palette as it stands. The surface is
 * taken as empty (free it first to use it again). A failure of the
 * system's calls is fatal; a null surface or a size below 1 gives 87 and
 * an empty surface. */
void createSurface(Surface *surface, int32_t width, int32_t height);
/* Deletes the section and the context and clears the surface; safe on an
 * empty surface. */
void freeSurface(Surface *surface);
/* The surface's pixels as the drawing core takes them. */
PixelBuffer surfacePixels(const Surface *surface);
/* Size and depth of the bitmap file name (read through the cache); 0 when
 * it cannot be read or recognised. */
int bitmapInfo(const char *name, int32_t *width, int32_t *height, int32_t *depth);
/* Loads the bitmap file into a new surface of its size, and with
 * setPalette its colours into the palette. A depth other than 8 bits is
 * fatal; 0 when the file cannot be read or decoded, with no section left
 * behind. */
int loadBitmap(Surface *surface, const char *name, int setPalette);

/* The whole file, NUL-terminated, with its length in *size (may be null).
 * Read from the archives the first time (which may ask for the disc);
 * valid until mediaCacheFreeAll. None when it cannot be read. */
const char *mediaCacheLoad(const char *name, uint32_t *size);
/* Whether data is the data of a cache entry. */
int mediaCacheIsCached(const void *data);
/* When *data is cached, clears *data and returns 1: the cache frees it.
 * Otherwise returns 0 and the caller frees the data itself. */
int mediaCacheDrop(const char **data);
/* Frees every entry; at shut-down. */
void mediaCacheFreeAll(void);

#endif
