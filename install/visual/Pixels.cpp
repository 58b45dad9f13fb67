/* Pixels: block copies between pixel buffers. */
#include "kettle/KPortable.h"

#include "install/visual/Pixels.h"
#include "kettle/KErr.h"

#include <string.h>

static int validBuffer(const PixelBuffer *b)
{
    return b && b->pixels && b->width >= 0 && b->height >= 0 && b->pitch >= b->width;
}

/* Narrows the interval [*start, *start + *length) of positions within
   [0, size) and moves *other, the matching position on the other side, by
   the same amount. The arithmetic is 64-bit: a position near the ends of
   the 32-bit range must not wrap into the buffer. */
static void clipSpan(int64_t *start, int64_t *other, int64_t *length, int64_t size)
{
    if (*start < 0) {
        *other -= *start;
        *length += *start;
        *start = 0;
    }
    if (*start + *length > size)
        *length = size - *start;
}

int pixelsCopy(const PixelBuffer *dst, int32_t dx, int32_t dy, const PixelBuffer *src, int32_t sx,
               int32_t sy, int32_t width, int32_t height)
{
    if (!validBuffer(dst) || !validBuffer(src) || width < 0 || height < 0) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    int64_t x0 = sx, x1 = dx, w = width;
    int64_t y0 = sy, y1 = dy, h = height;
    clipSpan(&x0, &x1, &w, src->width);
    clipSpan(&x1, &x0, &w, dst->width);
    clipSpan(&y0, &y1, &h, src->height);
    clipSpan(&y1, &y0, &h, dst->height);
    if (w <= 0 || h <= 0)
        return 1;

    const uint8_t *from = src->pixels + y0 * src->pitch + x0;
    uint8_t *to = dst->pixels + y1 * dst->pitch + x1;
    int64_t fromStep = src->pitch, toStep = dst->pitch;
    /* Within one buffer a block moved down is copied from its last row up,
       so that no row is overwritten before it is read; memmove looks after
       the overlap inside a row. */
    if (src->pixels == dst->pixels && y1 > y0) {
        from += (h - 1) * fromStep;
        to += (h - 1) * toStep;
        fromStep = -fromStep;
        toStep = -toStep;
    }
    for (int64_t y = 0; y < h; y++) {
        memmove(to, from, (size_t)w);
        from += fromStep;
        to += toStep;
    }
    return 1;
}

/* The image reader gives the rows packed, width bytes each. They are
   decoded into the start of the buffer and then spread out to their rows
   in place, from the last row up: row y moves from y * width to
   y * pitch, which is never below it, so no row still to be moved is
   overwritten. */
int pixelsDecodePicture(const PixelBuffer *target, const void *data, uint32_t size, KBMPCOLOR *palette)
{
    int32_t width = 0, height = 0, depth = 0;
    if (!validBuffer(target) || target->width <= 0 || target->height <= 0 || !data) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (!KBmpDecodeImage(KBMP_KIND_DETECT, data, size, NULL, NULL, 0, &width, &height, &depth))
        return 0;
    if (width != target->width || height != target->height || depth != 8) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    size_t pitch = (size_t)target->pitch, w = (size_t)width;
    if (!KBmpDecodeImage(KBMP_KIND_DETECT, data, size, palette, target->pixels, (uint32_t)(w * (size_t)height),
                         NULL, NULL, NULL))
        return 0;
    if (pitch == w)
        return 1;
    for (int32_t y = height - 1; y >= 0; y--) {
        uint8_t *row = target->pixels + (size_t)y * pitch;
        memmove(row, target->pixels + (size_t)y * w, w);
        memset(row + w, 0, pitch - w);
    }
    return 1;
}
