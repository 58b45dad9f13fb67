/* PreviewDraw: loading and drawing screens natively (see PreviewDraw.h).
 * itemLoad, buttonLoad, buttonDraw and textDraw are the screen records'
 * loading and drawing calls (ScreenObj.h), which the installer takes from
 * its Windows module; here they work on plain pixel buffers. */
#include "tools/ghpreview/PreviewDraw.h"

#include "install/visual/FontSlots.h"
#include "install/visual/Fonts.h"
#include "tools/ghpreview/PreviewHost.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KStr.h"

#include <string.h>

static const char kModule[] = "PreviewDraw";

/* A picture larger than this on either side is taken as damaged, as the
 * installer takes it. */
#define MAX_BITMAP_SIDE 8192

static void makeSurface(Surface *surface, int32_t width, int32_t height)
{
    memset(surface, 0, sizeof *surface);
    surface->pixels = (uint8_t *)KMemAlloc((size_t)pixelsPitch(width) * (size_t)height, kModule, __LINE__,
                                           KMEM_ZEROFILL);
    surface->width = width;
    surface->height = height;
}

void previewFreeSurface(Surface *surface)
{
    if (surface && surface->pixels)
        KMemFree(surface->pixels, kModule, __LINE__, 0);
    if (surface)
        memset(surface, 0, sizeof *surface);
}

PixelBuffer previewPixels(const Surface *surface)
{
    PixelBuffer b = {NULL, 0, 0, 0};
    if (surface && surface->pixels) {
        b.pixels = surface->pixels;
        b.width = surface->width;
        b.height = surface->height;
        b.pitch = pixelsPitch(surface->width);
    }
    return b;
}

int previewLoadBitmap(Surface *surface, const char *name, KBMPCOLOR *palette)
{
    memset(surface, 0, sizeof *surface);
    uint32_t size = 0;
    const char *data = previewLoad(name, &size);
    if (!data) {
        previewProblem("%s: cannot be read (error %u)", name, (unsigned)KErrGetCode());
        return 0;
    }
    int32_t width = 0, height = 0, depth = 0;
    if (!KBmpDecodeImage(KBMP_KIND_DETECT, data, size, NULL, NULL, 0, &width, &height, &depth)) {
        previewProblem("%s: not a picture the installer reads", name);
        return 0;
    }
    if (depth != 8) {
        previewProblem("Error:  %s is not an 8-bit color bitmap. (%d bits)", name, (int)depth);
        return 0;
    }
    if (width <= 0 || height <= 0 || width > MAX_BITMAP_SIDE || height > MAX_BITMAP_SIDE) {
        previewProblem("%s: damaged (%d x %d pixels)", name, (int)width, (int)height);
        return 0;
    }
    /* The reader gives packed rows; the surface's rows are padded as a
       bitmap section's are. */
    size_t packed = (size_t)width * (size_t)height;
    uint8_t *rows = (uint8_t *)KMemAlloc(packed, kModule, __LINE__, KMEM_ZEROFILL);
    KBMPCOLOR colours[KBMP_PALETTE_ENTRIES];
    int ok = KBmpDecodeImage(KBMP_KIND_DETECT, data, size, colours, rows, (uint32_t)packed, NULL, NULL, NULL);
    if (ok) {
        makeSurface(surface, width, height);
        PixelBuffer src = {rows, width, height, width};
        PixelBuffer dst = previewPixels(surface);
        pixelsCopy(&dst, 0, 0, &src, 0, 0, width, height);
        if (palette)
            memcpy(palette, colours, sizeof colours);
    } else {
        previewProblem("%s: damaged picture data", name);
    }
    KMemFree(rows, kModule, __LINE__, 0);
    return ok;
}

static void releaseButtonSurfaces(TButton *button)
{
    Surface **surfaces[3] = {&button->normal, &button->touched, &button->pressed};
    for (Surface **s : surfaces) {
        if (!*s)
            continue;
        previewFreeSurface(*s);
        KMemFree(*s, kModule, __LINE__, 0);
        *s = NULL;
    }
}

static Surface *loadState(char **name)
{
    Surface *surface = (Surface *)KMemAlloc(sizeof *surface, kModule, __LINE__, KMEM_ZEROFILL);
    previewLoadBitmap(surface, *name, NULL);
    KMemFree(*name, kModule, __LINE__, 0);
    *name = NULL;
    return surface;
}

/* Where the button stands, for messages. */
static void describe(const TButton *button, char *out, size_t size)
{
    KStrFormat(out, size, "button at %d,%d", (int)button->x, (int)button->y);
}

void buttonLoad(TButton *button)
{
    char where[64];
    describe(button, where, sizeof where);
    static const char *const kStates[3] = {"normal", "touched", "pressed"};
    char **names[3] = {&button->normalImage, &button->touchedImage, &button->pressedImage};
    for (int i = 0; i < 3; i++)
        if (!*names[i]) {
            previewProblem("%s: Button missing image for %s state.", where, kStates[i]);
            return;
        }
    screenObjSetSurfaceRelease(releaseButtonSurfaces);
    button->normal = loadState(&button->normalImage);
    button->width = button->normal->width;
    button->height = button->normal->height;
    int haveNormal = button->normal->pixels != NULL;
    button->touched = loadState(&button->touchedImage);
    if (haveNormal && button->touched->pixels &&
        (button->touched->width != button->width || button->touched->height != button->height))
        previewProblem("%s: Button image for touched state differs in size from image for normal state.", where);
    button->pressed = loadState(&button->pressedImage);
    if (haveNormal && button->pressed->pixels &&
        (button->pressed->width != button->width || button->pressed->height != button->height))
        previewProblem("%s: Button image for pressed state differs in size from image for normal state.", where);
}

void itemLoad(TItem *item)
{
    if (!item || item->loaded)
        return;
    item->loaded = 1;
    /* The sounds' bytes, as the installer keeps them for the item; a
       sound that cannot be read plays nothing and is no problem there. */
    if (item->touchSound) {
        item->touchSoundData = previewLoad(item->touchSound, NULL);
        KMemFree(item->touchSound, kModule, __LINE__, 0);
        item->touchSound = NULL;
    }
    if (item->pressSound) {
        item->pressSoundData = previewLoad(item->pressSound, NULL);
        KMemFree(item->pressSound, kModule, __LINE__, 0);
        item->pressSound = NULL;
    }
    for (TButton *b = item->buttons; b; b = b->next)
        buttonLoad(b);
    for (TText *t = item->texts; t; t = t->next)
        if (previewFontSlot(t->font))
            textLayout(t, previewFontSlot(t->font));
    item->drawState = ITEM_NOT_DRAWN;
}

void buttonDraw(TButton *button, Surface *target, int state, ObjRect *out)
{
    Surface *source = state == ITEM_NORMAL ? button->normal : state == ITEM_TOUCHED ? button->touched
                                                                                     : button->pressed;
    if (source && source->pixels) {
        PixelBuffer src = previewPixels(source);
        PixelBuffer dst = previewPixels(target);
        pixelsCopy(&dst, button->x, button->y, &src, 0, 0, button->width, button->height);
    }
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
        PixelBuffer pixels = previewPixels(target);
        fontDrawText(&pixels, text->left, text->top, text->text);
    }
    if (out)
        *out = textRect(text);
}

void previewDrawItem(TItem *item, Surface *target, int state)
{
    for (TButton *b = item->buttons; b; b = b->next)
        buttonDraw(b, target, state, NULL);
    for (TText *t = item->texts; t; t = t->next)
        textDraw(t, target, state, NULL);
    item->drawState = state;
}

int previewBuildScreen(TScreen *screen, Surface *composite)
{
    memset(composite, 0, sizeof *composite);
    unsigned before = previewProblemCount();
    Surface background;
    memset(&background, 0, sizeof background);
    if (!screen->background)
        previewProblem("the screen has no background");
    else
        previewLoadBitmap(&background, screen->background, NULL);
    /* The texts are laid out with their fonts, so the fonts come first. */
    char missing[GH_PATH_SIZE];
    if (!previewLoadDefaultFonts(missing, sizeof missing))
        previewProblem("Error:  unable to load font %s.", missing);
    for (TItem *i = screen->items; i; i = i->next)
        itemLoad(i);
    if (background.pixels) {
        makeSurface(composite, background.width, background.height);
        PixelBuffer src = previewPixels(&background);
        PixelBuffer dst = previewPixels(composite);
        pixelsCopy(&dst, 0, 0, &src, 0, 0, background.width, background.height);
        fontResetColours();
        for (TItem *i = screen->items; i; i = i->next) {
            itemEvaluate(i);
            if (i->visible)
                previewDrawItem(i, composite, ITEM_NORMAL);
        }
    }
    previewFreeSurface(&background);
    return previewProblemCount() == before;
}
