/* ScreenDraw: the installer's host of the screen loading and drawing
 * (ScreenBuild): button states in bitmap sections read through the media
 * cache, sounds from the cache, texts in the font slots, and a damaged
 * button fatal. */
#include "install/visual/ScreenObj.h"
#include "install/visual/ScreenBuild.h"
#include "install/visual/FontSlots.h"
#include "install/visual/MediaEx.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "kettle/KMem.h"

#include <windows.h>

static const char kModule[] = "ScreenDraw";

/* The named bitmap in a new surface (the palette left alone). A bitmap
 * that cannot be read closes the program: the main window is asked to
 * close, and the surface stays empty. */
static Surface *loadState(const char *name)
{
    Surface *surface = (Surface *)KMemAlloc(sizeof *surface, kModule, __LINE__, KMEM_ZEROFILL);
    if (!loadBitmap(surface, name, 0))
        PostMessageA(mainWindow, WM_CLOSE, 0, 0);
    return surface;
}

static void freeState(Surface *surface)
{
    freeSurface(surface);
    KMemFree(surface, kModule, __LINE__, 0);
}

static const char *loadSound(const char *name)
{
    return mediaCacheLoad(name, NULL);
}

/* Every text needs its font; a slot no script filled gets its default
   file now. */
static Font *textFont(int number)
{
    if (!fontForSlot(number))
        loadDefaultFonts();
    return fontForSlot(number);
}

[[noreturn]] static void badButton(const TButton *button, const char *message)
{
    fatal("%s", message);
}

const ScreenHost installerScreens = {loadState, freeState, surfacePixels, loadSound, textFont, badButton};

void itemLoad(TItem *item)
{
    screenItemLoad(&installerScreens, item);
}

void buttonLoad(TButton *button)
{
    screenButtonLoad(&installerScreens, button);
}

void buttonDraw(TButton *button, Surface *target, int state, ObjRect *out)
{
    PixelBuffer pixels = surfacePixels(target);
    screenButtonDraw(&installerScreens, button, &pixels, state, out);
}

void textDraw(TText *text, Surface *target, int state, ObjRect *out)
{
    PixelBuffer pixels = surfacePixels(target);
    screenTextDraw(text, &pixels, state, out);
}
