/* ScreenDraw: loading the screen records' bitmaps, sounds and fonts, and
 * drawing buttons and texts into a screen's composite surface. */
#include "install/visual/ScreenObj.h"
#include "install/visual/FontSlots.h"
#include "install/visual/MediaEx.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

#include <windows.h>

static const char kModule[] = "ScreenDraw";

static void releaseButtonSurfaces(TButton *button)
{
    Surface **surfaces[3] = {&button->normal, &button->touched, &button->pressed};
    for (Surface **s : surfaces) {
        if (!*s)
            continue;
        freeSurface(*s);
        KMemFree(*s, kModule, __LINE__, 0);
        *s = NULL;
    }
}

/* The named bitmap in a new surface (the palette left alone), and the
 * name freed. A bitmap that cannot be read closes the program: the main
 * window is asked to close, and the surface stays empty. */
static Surface *loadState(char **name)
{
    Surface *surface = (Surface *)KMemAlloc(sizeof *surface, kModule, __LINE__, KMEM_ZEROFILL);
    if (!loadBitmap(surface, *name, 0))
        PostMessageA(mainWindow, WM_CLOSE, 0, 0);
    KMemFree(*name, kModule, __LINE__, 0);
    *name = NULL;
    return surface;
}

void buttonLoad(TButton *button)
{
    if (!button->normalImage)
        fatal("Button missing image for normal state.");
    if (!button->touchedImage)
        fatal("Button missing image for touched state.");
    if (!button->pressedImage)
        fatal("Button missing image for pressed state.");
    screenObjSetSurfaceRelease(releaseButtonSurfaces);

    button->normal = loadState(&button->normalImage);
    button->width = button->normal->width;
    button->height = button->normal->height;
    int haveNormal = button->normal->bitmap != NULL;

    button->touched = loadState(&button->touchedImage);
    if (haveNormal && button->touched->bitmap &&
        (button->touched->width != button->width || button->touched->height != button->height))
        fatal("Button image for touched state differs in size from image for normal state.");
    button->pressed = loadState(&button->pressedImage);
    if (haveNormal && button->pressed->bitmap &&
        (button->pressed->width != button->width || button->pressed->height != button->height))
        fatal("Button image for pressed state differs in size from image for normal state.");
}

/* The media cache's bytes of a sound, and the name freed. */
static const char *loadSound(char **name)
{
    if (!*name)
        return NULL;
    const char *data = mediaCacheLoad(*name, NULL);
    KMemFree(*name, kModule, __LINE__, 0);
    *name = NULL;
    return data;
}

void itemLoad(TItem *item)
{
    if (!item || item->loaded)
        return;
    item->loaded = 1;
    item->touchSoundData = loadSound(&item->touchSound);
    item->pressSoundData = loadSound(&item->pressSound);
    for (TButton *b = item->buttons; b; b = b->next)
        buttonLoad(b);
    for (TText *t = item->texts; t; t = t->next) {
        /* Every text needs its font; a slot no script filled gets its
           default file now. */
        if (!fontForSlot(t->font))
            loadDefaultFonts();
        textLayout(t, fontForSlot(t->font));
    }
    item->drawState = ITEM_NOT_DRAWN;
}

static Surface *stateSurface(TButton *button, int state)
{
    if (state == ITEM_NORMAL)
        return button->normal;
    if (state == ITEM_TOUCHED)
        return button->touched;
    return button->pressed;
}

void buttonDraw(TButton *button, Surface *target, int state, ObjRect *out)
{
    Surface *source = stateSurface(button, state);
    /* A state whose bitmap could not be read has nothing to copy; the
       program is closing by then. */
    if (source && source->dc &&
        !BitBlt(target->dc, button->x, button->y, button->width, button->height, source->dc, 0, 0,
                SRCCOPY))
        fatal("TButton :: draw(): BitBlt");
    if (out)
        *out = buttonRect(button);
}

void textDraw(TText *text, Surface *target, int state, ObjRect *out)
{
    if (text->fontData && text->text) {
        fontSelect(text->fontData);
        int colour = state == ITEM_NORMAL    ? text->normalColour
                     : state == ITEM_TOUCHED ? text->touchedColour
                                             : text->pressedColour;
        fontSetColour(colour);
        PixelBuffer pixels = surfacePixels(target);
        fontDrawText(&pixels, text->left, text->top, text->text);
    }
    if (out)
        *out = textRect(text);
}
