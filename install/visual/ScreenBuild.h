/* ScreenBuild: loading the screen records' pictures, sounds and fonts, and
 * composing screens and drawing their items onto pixel buffers.
 *
 * The order of a screen (the screen stack's build): the composite made a
 * copy of the background; the text colour tables reset; each item's
 * conditions evaluated, and every visible item loaded and drawn in its
 * normal state, buttons first and then texts, in the order of the script.
 * An item the pointer touches or presses is drawn over the composite the
 * same way in that state.
 *
 * Where the pictures, sounds and fonts come from, where a surface's pixels
 * live and what a damaged button does belong to the host (ScreenHost): the
 * installer keeps its surfaces in bitmap sections, reads through the media
 * cache and stops at a damaged button (ScreenDraw.cpp); the preview tool
 * keeps them in plain memory and reports the problem. The code here only
 * ever touches the pixels.
 *
 * Portable: no operating-system header. Main thread only. */
#ifndef VISUAL_SCREENBUILD_H
#define VISUAL_SCREENBUILD_H

#include "install/visual/Pixels.h"
#include "install/visual/ScreenObj.h"

struct ScreenHost {
    /* A new surface holding the named bitmap, the palette left alone.
     * When the bitmap cannot be read the surface is empty (no pixels) and
     * the host has dealt with the failure. */
    Surface *(*loadState)(const char *name);
    /* Frees a surface loadState made, and the surface itself. */
    void (*freeState)(Surface *surface);
    /* The surface's pixels; a buffer without pixels for an empty one. */
    PixelBuffer (*pixels)(const Surface *surface);
    /* The bytes of a sound file, kept by the host; none when it cannot be
     * read (the sound then plays nothing). */
    const char *(*loadSound)(const char *name);
    /* The font for a text's font number (1 big, 3 small, else med); none
     * when there is none, and the text is then left unlaid. */
    Font *(*textFont)(int number);
    /* A damaged button: one of its three images missing (loading stops
     * there) or a state image of another size than the normal one
     * (loading goes on). message is the installer's text. */
    void (*badButton)(const TButton *button, const char *message);
};

/* Told the rectangle of each button and text as soon as it is drawn. */
typedef void (*ScreenDrawn)(const ObjRect *rect, void *context);

/* Once per item: its sounds (names freed), its buttons' three state
 * images (names freed; width and height those of the normal image), its
 * texts laid out with their fonts. An item already loaded is left alone. */
void screenItemLoad(const ScreenHost *host, TItem *item);
void screenButtonLoad(const ScreenHost *host, TButton *button);

/* Copies the state's image (ITEM_NORMAL, ITEM_TOUCHED, else pressed) into
 * target at the button's corner, clipped to target; a state without pixels
 * copies nothing. out (may be null) gets the rectangle the button covers. */
void screenButtonDraw(const ScreenHost *host, const TButton *button, const PixelBuffer *target, int state,
                      ObjRect *out);
/* Draws the laid-out text in the state's colour (1 normal, 2 touched,
 * else pressed); out likewise. */
void screenTextDraw(const TText *text, const PixelBuffer *target, int state, ObjRect *out);

/* Draws item in state into target, buttons first and then texts, telling
 * drawn (may be null) each rectangle; nothing is drawn into a target
 * without pixels. The item's drawState becomes state. */
void screenItemDraw(const ScreenHost *host, TItem *item, const PixelBuffer *target, int state,
                    ScreenDrawn drawn, void *context);

/* Composes the screen in the order above into composite (the background's
 * copy is left out when either buffer has no pixels). 1 when an item's
 * visibility changed since its last evaluation. */
int screenCompose(const ScreenHost *host, TScreen *screen, const PixelBuffer *background,
                  const PixelBuffer *composite, ScreenDrawn drawn, void *context);

#endif
