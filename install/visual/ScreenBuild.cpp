/* ScreenBuild: loading, composing and drawing the screen records (see
 * ScreenBuild.h). */
#include "kettle/KPortable.h"

#include "install/visual/ScreenBuild.h"
#include "install/visual/Fonts.h"
#include "kettle/KMem.h"

static const char kModule[] = "ScreenBuild";

/* Takes a name the record no longer needs once it is loaded. */
static void freeName(char **name)
{
    // The pointer is cleared after the free, so the record keeps no dangling name and a later
    // check sees it as missing.
    KMemFree(*name, kModule, __LINE__, 0);
    *name = NULL;
}

void screenButtonLoad(const ScreenHost *host, TButton *button)
{
    static const char *const kMissing[3] = {"Button missing image for normal state.",
                                            "Button missing image for touched state.",
                                            "Button missing image for pressed state."};
    static const char *const kOtherSize[3] = {
        NULL, "Button image for touched state differs in size from image for normal state.",
        "Button image for pressed state differs in size from image for normal state."};
    char **names[3] = {&button->normalImage, &button->touchedImage, &button->pressedImage};
    Surface **states[3] = {&button->normal, &button->touched, &button->pressed};
    // All three names are checked before anything is loaded, so a button lacking one keeps its
    // names and gets no surfaces from this call.
    for (int i = 0; i < 3; i++)
        if (!*names[i]) {
            host->badButton(button, kMissing[i]);
            return;
        }
    // Tells the record code how to free these surfaces: they come from the host's loadState, so
    // the same host's freeState must release them.
    screenObjSetSurfaceRelease(host->freeState);

    // Sizes are compared only when the normal image has pixels. If it could not be read, width and
    // height come from an empty buffer, and each good state image would otherwise be reported as
    // differing.
    int haveNormal = 0;
    for (int i = 0; i < 3; i++) {
        *states[i] = host->loadState(*names[i]);
        freeName(names[i]);
        PixelBuffer p = host->pixels(*states[i]);
        if (i == 0) {
            button->width = p.width;
            button->height = p.height;
            haveNormal = p.pixels != NULL;
        } else if (haveNormal && p.pixels && (p.width != button->width || p.height != button->height)) {
            /* Only what both have in common could be drawn. */
            host->badButton(button, kOtherSize[i]);
        }
    }
}

void screenItemLoad(const ScreenHost *host, TItem *item)
{
    if (!item || item->loaded)
        return;
    // Set before the loading starts, so a sound or image that fails is not tried again the next
    // time the item is shown.
    item->loaded = 1;
    if (item->touchSound) {
        item->touchSoundData = host->loadSound(item->touchSound);
        freeName(&item->touchSound);
    }
    if (item->pressSound) {
        item->pressSoundData = host->loadSound(item->pressSound);
        freeName(&item->pressSound);
    }
    for (TButton *b = item->buttons; b; b = b->next)
        screenButtonLoad(host, b);
    // A text whose font the host lacks is skipped here, and screenTextDraw passes over a text
    // without fontData.
    for (TText *t = item->texts; t; t = t->next)
        if (Font *font = host->textFont(t->font))
            textLayout(t, font);
    item->drawState = ITEM_NOT_DRAWN;
}

void screenButtonDraw(const ScreenHost *host, const TButton *button, const PixelBuffer *target, int state,
                      ObjRect *out)
{
    const Surface *source = state == ITEM_NORMAL    ? button->normal
                            : state == ITEM_TOUCHED ? button->touched
                                                    : button->pressed;
    /* A state whose bitmap could not be read has nothing to copy. */
    if (source && target && target->pixels) {
        PixelBuffer from = host->pixels(source);
        if (from.pixels)
            pixelsCopy(target, button->x, button->y, &from, 0, 0, button->width, button->height);
    }
    // The rectangle is given even when nothing was copied, so the caller hears of the button's
    // place either way.
    if (out)
        *out = buttonRect(button);
}

void screenTextDraw(const TText *text, const PixelBuffer *target, int state, ObjRect *out)
{
    if (text->fontData && text->text) {
        fontSelect(text->fontData);
        int colour = state == ITEM_NORMAL    ? text->normalColour
                     : state == ITEM_TOUCHED ? text->touchedColour
                                             : text->pressedColour;
        fontSetColour(colour);
        fontDrawText(target, text->left, text->top, text->text);
    }
    if (out)
        *out = textRect(text);
}

void screenItemDraw(const ScreenHost *host, TItem *item, const PixelBuffer *target, int state,
                    ScreenDrawn drawn, void *context)
{
    if (target && target->pixels) {
        ObjRect r;
        for (TButton *b = item->buttons; b; b = b->next) {
            screenButtonDraw(host, b, target, state, &r);
            if (drawn)
                drawn(&r, context);
        }
        for (TText *t = item->texts; t; t = t->next) {
            screenTextDraw(t, target, state, &r);
            if (drawn)
                drawn(&r, context);
        }
    }
    // Recorded even when target has no pixels and nothing was drawn.
    item->drawState = state;
}

// Loading is put off until an item is first visible, so hidden items cost no file reads. Both
// buffers may lack pixels, but neither pointer may be null.
int screenCompose(const ScreenHost *host, TScreen *screen, const PixelBuffer *background,
                  const PixelBuffer *composite, ScreenDrawn drawn, void *context)
{
    if (background->pixels && composite->pixels)
        pixelsCopy(composite, 0, 0, background, 0, 0, background->width, background->height);
    fontResetColours();
    int changed = 0;
    for (TItem *i = screen->items; i; i = i->next) {
        // Kept from the previous evaluation, since itemEvaluate may overwrite visible. An item
        // going from shown to hidden counts as a change too, though it is not drawn; the fresh
        // background copy leaves its old picture out.
        int was = i->visible;
        itemEvaluate(i);
        if (i->visible) {
            screenItemLoad(host, i);
            screenItemDraw(host, i, composite, ITEM_NORMAL, drawn, context);
        }
        if (i->visible != was)
            changed = 1;
    }
    return changed;
}
