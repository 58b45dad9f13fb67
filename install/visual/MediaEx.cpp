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

Surface windowSurface;

/* ---- Surfaces ---- */

/* The header of every surface's section: 8 bits per pixel, top down (the
   negative height), and a colour table of palette indices 0 to 255, which
   the system turns into the colours of the palette selected at creation. */
typedef struct SurfaceInfo {
    BITMAPINFOHEADER header;
    WORD indices[256];
} SurfaceInfo;

/* A picture file larger than this on either side is taken as damaged: far
   beyond any screen the menus are made for, and it keeps the section's
   size well inside 32 bits. */
#define MAX_BITMAP_SIDE  8192

static_assert(sizeof(KBMPCOLOR) == sizeof(PALETTEENTRY), "the reader's palette is a Windows palette");

void createSurface(Surface *surface, int32_t width, int32_t height)
{
    if (!surface) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return;
    }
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
    info.header.biSizeImage = (DWORD)pixelsPitch(width) * (DWORD)height;
    info.header.biClrUsed = 256;
    for (int i = 0; i < 256; i++)
        info.indices[i] = (WORD)i;

    HDC windowDc = GetDC(mainWindow);
    if (!windowDc)
        fatal("GetDC");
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
    PixelBuffer b = {NULL, 0, 0, 0};
    if (surface && surface->pixels) {
        b.pixels = surface->pixels;
        b.width = surface->width;
        b.height = surface->height;
        b.pitch = pixelsPitch(surface->width);
    }
    return b;
}

int bitmapInfo(const char *name, int32_t *width, int32_t *height, int32_t *depth)
{
    int32_t w = 0, h = 0, d = 0;
    uint32_t size = 0;
    const char *data = name ? mediaCacheLoad(name, &size) : NULL;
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

/* The image reader gives the rows packed, width bytes each, while the
   section's rows are pixelsPitch(width) bytes apart. The pixels are
   decoded into the start of the section and then spread out to their
   rows in place, from the last row up: row y moves from y * width to
   y * pitch, which is never below it, so no row still to be moved is
   overwritten. The padding behind each row is cleared. */
static void spreadRows(uint8_t *pixels, int32_t width, int32_t height)
{
    size_t pitch = (size_t)pixelsPitch(width);
    if (pitch == (size_t)width)
        return;
    for (int32_t y = height - 1; y >= 0; y--) {
        uint8_t *row = pixels + (size_t)y * pitch;
        memmove(row, pixels + (size_t)y * (size_t)width, (size_t)width);
        memset(row + width, 0, pitch - (size_t)width);
    }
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
    if (width > MAX_BITMAP_SIDE || height > MAX_BITMAP_SIDE) {
        KErrSetCode(KBMP_ERROR_INVALID);
        return 0;
    }
    createSurface(surface, width, height);

    uint32_t size = 0;
    const char *data = mediaCacheLoad(name, &size);
    PALETTEENTRY palette[256];
    if (!data || !KBmpDecodeImage(KBMP_KIND_DETECT, data, size, (KBMPCOLOR *)palette, surface->pixels,
                                  (uint32_t)width * (uint32_t)height, NULL, NULL, NULL)) {
        freeSurface(surface);
        return 0;
    }
    spreadRows(surface->pixels, width, height);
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

int mediaCacheIsCached(const void *data)
{
    if (!data)
        return 0;
    for (MediaEntry *e = entries; e; e = e->next)
        if (e->data == data)
            return 1;
    return 0;
}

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
        entries = e->next;
        KMemFree(e->name, kModule, __LINE__, 0);
        e->freeData(e->data);
        KMemFree(e, kModule, __LINE__, 0);
    }
}
