/* PreviewDraw: the surfaces of the preview in plain memory, and the host
 * through which the installer's screen loading and drawing (ScreenBuild)
 * works on them (see PreviewDraw.h). */
#include "tools/ghpreview/PreviewDraw.h"

#include "install/visual/ScreenBuild.h"
#include "tools/ghpreview/PreviewHost.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KStr.h"

#include <string.h>

static const char kModule[] = "PreviewDraw";

// Overwrites the struct without freeing it, so a surface that still holds pixels must go through
// previewFreeSurface first.
void previewMakeSurface(Surface *surface, int32_t width, int32_t height)
{
    memset(surface, 0, sizeof *surface);
    surface->pixels = (uint8_t *)KMemAlloc((size_t)pixelsPitch(width) * (size_t)height, kModule, __LINE__,
                                           KMEM_ZEROFILL);
    surface->width = width;
    surface->height = height;
}

// Accepts null and an empty surface; the fields are cleared afterwards, so a second call does
// nothing.
void previewFreeSurface(Surface *surface)
{
    if (surface && surface->pixels)
        KMemFree(surface->pixels, kModule, __LINE__, 0);
    if (surface)
        memset(surface, 0, sizeof *surface);
}

// The result is a view of the surface's own memory: previewLoadBitmap decodes through it straight
// into the surface. It must not be used after the surface is freed.
PixelBuffer previewPixels(const Surface *surface)
{
    return surface ? pixelsOfSection(surface->pixels, surface->width, surface->height)
                   : pixelsOfSection(NULL, 0, 0);
}

// Decodes in two passes: the first asks only for the dimensions and depth, the second fills a
// surface made to that size. Every failure leaves the surface empty. The file data belongs to the
// cache of previewLoad and is not freed here.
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
    // Checked before the allocation, whose size is computed from these two values.
    if (width <= 0 || height <= 0 || width > PIXELS_MAX_SIDE || height > PIXELS_MAX_SIDE) {
        previewProblem("%s: damaged (%d x %d pixels)", name, (int)width, (int)height);
        return 0;
    }
    /* The surface's rows are padded as a bitmap section's are. */
    KBMPCOLOR colours[KBMP_PALETTE_ENTRIES];
    previewMakeSurface(surface, width, height);
    PixelBuffer pixels = previewPixels(surface);
    if (!pixelsDecodePicture(&pixels, data, size, colours)) {
        previewFreeSurface(surface);
        previewProblem("%s: damaged picture data", name);
        return 0;
    }
    // Copied only after a complete decode, so a failed load leaves the caller's palette untouched.
    if (palette)
        memcpy(palette, colours, sizeof colours);
    return 1;
}

/* ---- The preview's host of the screen loading and drawing ---- */

static Surface *loadState(const char *name)
{
    Surface *surface = (Surface *)KMemAlloc(sizeof *surface, kModule, __LINE__, KMEM_ZEROFILL);
    // The result is not needed: a failed load has already been counted as a problem, and the state
    // then gets a surface without pixels.
    previewLoadBitmap(surface, name, NULL);
    return surface;
}

static void freeState(Surface *surface)
{
    previewFreeSurface(surface);
    KMemFree(surface, kModule, __LINE__, 0);
}

/* A sound that cannot be read plays nothing, and is no problem of the
   screen in the installer either. */
static const char *loadSound(const char *name)
{
    // The data stays in the host's cache until previewHostClose, so the receiver must not free it.
    return previewLoad(name, NULL);
}

static void badButton(const TButton *button, const char *message)
{
    previewProblem("button at %d,%d: %s", (int)button->x, (int)button->y, message);
}

// The entries are matched by position, so their order must follow the fields of ScreenHost.
static const ScreenHost previewScreens = {loadState, freeState, previewPixels, loadSound, previewFontSlot,
                                          badButton};

// The item must have been loaded by previewBuildScreen first; the drawing changes target's pixels
// in place.
void previewDrawItem(TItem *item, Surface *target, int state)
{
    PixelBuffer pixels = previewPixels(target);
    screenItemDraw(&previewScreens, item, &pixels, state, NULL, NULL);
}

int previewBuildScreen(TScreen *screen, Surface *composite)
{
    memset(composite, 0, sizeof *composite);
    // Problems are counted across screens, so success means no increase during this call: 3 before
    // and 5 after returns 0.
    unsigned before = previewProblemCount();
    Surface background;
    // Cleared so that a missing background leaves pixels null, which the test before composing and
    // the final free rely on.
    memset(&background, 0, sizeof background);
    if (!screen->background)
        previewProblem("the screen has no background");
    else
        previewLoadBitmap(&background, screen->background, NULL);
    /* The texts are laid out with their fonts, so the fonts come first. */
    char missing[GH_PATH_SIZE];
    // A missing font does not end the build; the items are still loaded, so their problems are
    // reported in the same run.
    if (!previewLoadDefaultFonts(missing, sizeof missing))
        previewProblem("Error:  unable to load font %s.", missing);
    for (TItem *i = screen->items; i; i = i->next)
        screenItemLoad(&previewScreens, i);
    // Without a background there is no size for the composite, which then stays empty but can
    // still be passed to previewFreeSurface.
    if (background.pixels) {
        previewMakeSurface(composite, background.width, background.height);
        PixelBuffer from = previewPixels(&background);
        PixelBuffer to = previewPixels(composite);
        screenCompose(&previewScreens, screen, &from, &to, NULL, NULL);
    }
    previewFreeSurface(&background);
    return previewProblemCount() == before;
}
