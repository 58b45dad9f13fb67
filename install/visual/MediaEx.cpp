/*
 * Makes and frees the 8-bit bitmap sections the menus draw on, fills them from picture files, and
 * keeps files read from the archives in one linked list. loadBitmap joins the two halves:
 * bitmapInfo goes through mediaCacheLoad to learn the size, createSurface makes the section, and a
 * second mediaCacheLoad finds the same entry, whose picture pixelsDecodePicture writes straight
 * into the section. Both halves lean on PalWork's palette: createSurface takes its colours from it
 * and loadBitmap can replace them, so pal_create has to come first for a surface to get the
 * program's colours.
 */
#include "install/visual/MediaEx.h"
#include "install/engine/MiscSupp.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "install/visual/PalWork.h"
#include "kettle/KBmp.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

#include <windows.h>
#include <string.h>

static const char kModule[] = "MediaEx";

// Starts all zero, so pal_set_entries leaves its colour table alone until it has a dc.
Surface windowSurface;

/* ---- Surfaces ---- */

/* The header of every surface's section: 8 bits per pixel, top down (the
   negative height), and a colour table of palette indices 0 to 255, which
   the system turns into the colours of the palette selected at creation. */
typedef struct SurfaceInfo {
    BITMAPINFOHEADER header;
    WORD indices[256];
} SurfaceInfo;

// loadBitmap casts its PALETTEENTRY array to KBMPCOLOR for the decoder; with unequal sizes the
// entries would land in the wrong places or run past the array.
static_assert(sizeof(KBMPCOLOR) == sizeof(PALETTEENTRY), "the reader's palette is a Windows palette");

void createSurface(Surface *surface, int32_t width, int32_t height)
{
    if (!surface) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return;
    }
    // Cleared before the size check, so that a rejected size still leaves an empty surface, which
    // freeSurface and surfacePixels accept.
    memset(surface, 0, sizeof *surface);
    if (width <= 0 || height <= 0) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return;
    }
    SurfaceInfo info;
    memset(&info, 0, sizeof info);
    info.header.biSize = sizeof info.header;
    info.header.biWidth = width;
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 8;
    info.header.biCompression = BI_RGB;
    // Width 5 and height 3 give a pitch of 8 and so 24 bytes; the memset below clears exactly this
    // many, padding included.
    info.header.biSizeImage = (DWORD)pixelsPitch(width) * (DWORD)height;
    info.header.biClrUsed = 256;
    for (int i = 0; i < 256; i++)
        info.indices[i] = (WORD)i;

    HDC windowDc = GetDC(mainWindow);
    if (!windowDc)
        fatal("GetDC");
    // DIB_PAL_COLORS looks the indices up in the palette selected into the context it is given, so
    // the selection must come before CreateDIBSection and be undone only after it.
    HPALETTE previous = palSelect(windowDc);
    void *bits = NULL;
    HBITMAP bitmap = CreateDIBSection(windowDc, (BITMAPINFO *)&info, DIB_PAL_COLORS, &bits, NULL, 0);
    if (!bitmap || !bits)
        fatal("CreateDIBSection");
    HDC dc = CreateCompatibleDC(windowDc);
    if (!dc)
        fatal("CreateCompatibleDC");
    SelectObject(dc, bitmap);
    palRestore(windowDc, previous);
    ReleaseDC(mainWindow, windowDc);

    /* The padding behind each row stays 0 (see loadBitmap). */
    memset(bits, 0, info.header.biSizeImage);
    surface->width = width;
    surface->height = height;
    surface->pixels = (uint8_t *)bits;
    surface->bitmap = bitmap;
    surface->dc = dc;
}

void freeSurface(Surface *surface)
{
    if (!surface)
        return;
    /* The context first: a bitmap selected into one cannot be deleted. */
    if (surface->dc)
        DeleteDC(surface->dc);
    if (surface->bitmap)
        DeleteObject(surface->bitmap);
    memset(surface, 0, sizeof *surface);
}

PixelBuffer surfacePixels(const Surface *surface)
{
    return surface ? pixelsOfSection(surface->pixels, surface->width, surface->height)
                   : pixelsOfSection(NULL, 0, 0);
}

int bitmapInfo(const char *name, int32_t *width, int32_t *height, int32_t *depth)
{
    int32_t w = 0, h = 0, d = 0;
    uint32_t size = 0;
    const char *data = name ? mediaCacheLoad(name, &size) : NULL;
    // Without a palette or pixel buffer the reader reports only size and depth. When this fails,
    // the outputs the caller asked for are set to 0.
    int ok = data && KBmpDecodeImage(KBMP_KIND_DETECT, data, size, NULL, NULL, 0, &w, &h, &d);
    if (!name)
        KErrSetCode(KERR_INVALID_PARAMETER);
    if (width)
        *width = ok ? w : 0;
    if (height)
        *height = ok ? h : 0;
    if (depth)
        *depth = ok ? d : 0;
    return ok;
}

int loadBitmap(Surface *surface, const char *name, int setPalette)
{
    int32_t width, height, depth;
    if (!surface) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (!bitmapInfo(name, &width, &height, &depth))
        return 0;
    if (depth != 8)
        fatal("Error:  %s is not an 8-bit color bitmap.", name);
    if (width > PIXELS_MAX_SIDE || height > PIXELS_MAX_SIDE) {
        KErrSetCode(KBMP_ERROR_INVALID);
        return 0;
    }
    createSurface(surface, width, height);

    uint32_t size = 0;
    // bitmapInfo has just put this file in the cache, so the archive is not read again.
    const char *data = mediaCacheLoad(name, &size);
    PALETTEENTRY palette[256];
    PixelBuffer pixels = surfacePixels(surface);
    // pixels is only a view of the section's memory, so the decoder writes into the surface itself
    // and nothing is copied back afterwards.
    if (!data || !pixelsDecodePicture(&pixels, data, size, (KBMPCOLOR *)palette)) {
        freeSurface(surface);
        return 0;
    }
    if (setPalette)
        pal_set_entries(palette);
    return 1;
}

/* ---- The media cache ---- */

typedef struct MediaEntry {
    struct MediaEntry *next;
    char *name;
    char *data;
    uint32_t size;
    void (*freeData)(void *data);
} MediaEntry;

static MediaEntry *entries;

static void freeWithAllocator(void *data)
{
    KMemFree(data, kModule, __LINE__, 0);
}

static MediaEntry *findByName(const char *name)
{
    for (MediaEntry *e = entries; e; e = e->next)
        if (!lstrcmpiA(e->name, name))
            return e;
    return NULL;
}

// A miss adds an entry at the head of the list. A failed read adds none, so the next call for that
// name tries the archive again.
const char *mediaCacheLoad(const char *name, uint32_t *size)
{
    if (!name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    MediaEntry *e = findByName(name);
    if (!e) {
        uint32_t length = 0;
        char *data = readArchiveFile(name, &length);
        if (!data)
            return NULL;
        e = (MediaEntry *)KMemAlloc(sizeof *e, kModule, __LINE__, 0);
        // The entry owns its name, which mediaCacheFreeAll releases, so it cannot share the
        // caller's string: ScreenBuild frees its names right after loading.
        e->name = copyString(name);
        e->data = data;
        e->size = length;
        e->freeData = freeWithAllocator;
        e->next = entries;
        entries = e;
    }
    if (size)
        *size = e->size;
    return e->data;
}

// Compares addresses, not contents: only the exact pointer mediaCacheLoad returned is found.
int mediaCacheIsCached(const void *data)
{
    if (!data)
        return 0;
    for (MediaEntry *e = entries; e; e = e->next)
        if (e->data == data)
            return 1;
    return 0;
}

// Frees nothing: the entry stays in the list and only the caller's pointer is cleared.
int mediaCacheDrop(const char **data)
{
    if (!data) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (!mediaCacheIsCached(*data))
        return 0;
    *data = NULL;
    return 1;
}

void mediaCacheFreeAll(void)
{
    while (entries) {
        MediaEntry *e = entries;
        // The entry is unlinked before it is freed, because its next pointer is gone afterwards;
        // the list ends up empty.
        entries = e->next;
        KMemFree(e->name, kModule, __LINE__, 0);
        e->freeData(e->data);
        KMemFree(e, kModule, __LINE__, 0);
    }
}
