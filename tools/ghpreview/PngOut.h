/* PngOut: a screen's pixels as a PNG file with a palette (colour type 3,
 * 8 bits), written with libpng. */
#ifndef GHPREVIEW_PNGOUT_H
#define GHPREVIEW_PNGOUT_H

#include "install/visual/Pixels.h"
#include "kettle/KBmp.h"

/* Writes pixels with the 256 colours of palette to path: first under
 * path + ".partial", then renamed, so a failed write leaves an earlier
 * file of that name as it was. 0 with a message in error (size bytes). */
int pngWrite(const char *path, const PixelBuffer *pixels, const KBMPCOLOR *palette, char *error,
             unsigned size);

#endif
