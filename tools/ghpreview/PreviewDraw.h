/* PreviewDraw: a screen of the visual script drawn as the installer draws
 * it, into plain pixel buffers instead of bitmap sections.
 *
 * The installer's order (the screen stack's load and build, the item's
 * redraw when the pointer touches or presses it): the background bitmap;
 * the fonts; every item loaded (bitmaps of the three button states, texts
 * laid out with their fonts); the composite made a copy of the background;
 * the text colour tables reset; each item's conditions evaluated and every
 * visible item drawn in its normal state, buttons first and then texts, in
 * the order of the script. An item in another state is drawn over that
 * composite the same way. The loading, the composing and the drawing are
 * the installer's own portable code (ScreenBuild), here with surfaces in
 * plain memory.
 *
 * Where the installer would stop (a button without one of its images, a
 * state image of another size, a character a font lacks, an unreadable
 * bitmap), the problem is reported (PreviewHost) and the screen counts as
 * failed. */
#ifndef GHPREVIEW_PREVIEWDRAW_H
#define GHPREVIEW_PREVIEWDRAW_H

#include <stdint.h>

#include "install/visual/Pixels.h"
#include "install/visual/ScreenObj.h"
#include "kettle/KBmp.h"

/* The installer's surface with the same five fields; here the pixels are
 * a plain block of pixelsPitch(width) * height bytes and the last two
 * fields stay empty. */
struct Surface {
    int32_t width;
    int32_t height;
    uint8_t *pixels;
    void *bitmap;
    void *dc;
};

/* A new surface of width x height pixels, all of index 0. */
void previewMakeSurface(Surface *surface, int32_t width, int32_t height);

/* A new surface of the bitmap file name, and its palette when palette is
 * not null. 0 after a reported problem. */
int previewLoadBitmap(Surface *surface, const char *name, KBMPCOLOR *palette);
void previewFreeSurface(Surface *surface);
PixelBuffer previewPixels(const Surface *surface);

/* Loads the screen and draws its composite at rest. composite is made
 * here (free it with previewFreeSurface). 0 when a problem was reported. */
int previewBuildScreen(TScreen *screen, Surface *composite);
/* Draws item in state (ITEM_TOUCHED or ITEM_PRESSED) over target, as the
 * installer redraws an item the pointer is on. */
void previewDrawItem(TItem *item, Surface *target, int state);

#endif
