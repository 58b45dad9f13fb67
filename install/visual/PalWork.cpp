#include "install/visual/PalWork.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "install/visual/MediaEx.h"
#include "kettle/KErr.h"

#include <windows.h>
#include <string.h>

static HPALETTE palette;

/* LOGPALETTE with room for all 256 entries. */
typedef struct Palette256 {
    WORD version;
    WORD count;
    PALETTEENTRY entries[256];
} Palette256;

void pal_create(void)
{
    if (!mainWindow || palette) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return;
    }
    HDC dc = GetDC(mainWindow);
    if (!dc)
        fatal("pal_create:GetDC");
    Palette256 empty;
    memset(&empty, 0, sizeof empty);
    empty.version = 0x300;
    empty.count = 256;
    palette = CreatePalette((LOGPALETTE *)&empty);
    if (!palette)
        fatal("CreatePalette");
    ReleaseDC(mainWindow, dc);
}

/* On a palette display the system keeps its static colours (usually 20)
   at both ends of the system palette. Those places take the system's
   colours, so that realising the palette maps them one to one; the other
   entries are marked PC_NOCOLLAPSE, so that the system gives each its own
   place instead of matching it to a static colour. A display that is not
   palette-based takes the entries as they are. */
static void mergeStaticColours(HDC dc, PALETTEENTRY *entries)
{
    int reserved = GetDeviceCaps(dc, NUMRESERVED);
    if (reserved < 0 || !(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE))
        return;
    int r = reserved / 2;
    if (r > 128)
        r = 128;
    PALETTEENTRY system[256];
    memset(system, 0, sizeof system);
    GetSystemPaletteEntries(dc, 0, 256, system);
    for (int i = 0; i < 256; i++) {
        if (i < r || i >= 256 - r) {
            entries[i] = system[i];
            entries[i].peFlags = 0;
        } else {
            entries[i].peFlags = PC_NOCOLLAPSE;
        }
    }
}

void pal_set_entries(const PALETTEENTRY *entries)
{
    if (!entries || !palette || !mainWindow) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return;
    }
    HDC dc = GetDC(mainWindow);
    if (!dc)
        fatal("pal_set_entries:GetDC");
    PALETTEENTRY merged[256];
    memcpy(merged, entries, sizeof merged);
    mergeStaticColours(dc, merged);
    SetPaletteEntries(palette, 0, 256, merged);

    /* The window's section took its colours from the palette when it was
       made; it follows the new ones, so that copies into it from surfaces
       made from now on see the same colour table and stay plain copies. */
    if (windowSurface.dc) {
        RGBQUAD colours[256];
        for (int i = 0; i < 256; i++) {
            colours[i].rgbRed = merged[i].peRed;
            colours[i].rgbGreen = merged[i].peGreen;
            colours[i].rgbBlue = merged[i].peBlue;
            colours[i].rgbReserved = 0;
        }
        SetDIBColorTable(windowSurface.dc, 0, 256, colours);
    }
    ReleaseDC(mainWindow, dc);
}

HPALETTE palSelect(HDC dc)
{
    if (!palette || !dc)
        return NULL;
    HPALETTE previous = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    return previous;
}

void palRestore(HDC dc, HPALETTE previous)
{
    if (dc && previous)
        SelectPalette(dc, previous, FALSE);
}

void palRealizeWindow(HWND window)
{
    HDC dc = GetDC(window);
    if (!dc)
        return;
    palRestore(dc, palSelect(dc));
    ReleaseDC(window, dc);
}

void palDelete(void)
{
    if (palette)
        DeleteObject(palette);
    palette = NULL;
}

HPALETTE palHandle(void)
{
    return palette;
}
