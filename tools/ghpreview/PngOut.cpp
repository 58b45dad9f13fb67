/*
 * Turns an 8-bit pixel buffer and its 256 colours into a PNG file through libpng. pngWrite handles
 * the output file and its final name, while writeFile makes the libpng calls and frees their
 * structures on success and failure alike. A libpng error jumps from onError back into writeFile,
 * and its text reaches the caller by way of PngFailure.
 */
#include "tools/ghpreview/PngOut.h"

#include "kettle/KStr.h"

#include <png.h>
#include <errno.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

/* libpng reports through longjmp; the message is kept for the caller. */
struct PngFailure {
    char message[256];
};

static void onError(png_structp png, png_const_charp message)
{
    PngFailure *failure = (PngFailure *)png_get_error_ptr(png);
    KStrCopy(failure->message, sizeof failure->message, message ? message : "libpng error");
    // Lands at the setjmp in writeFile; libpng does not allow an error handler to return.
    png_longjmp(png, 1);
}

static void onWarning(png_structp png, png_const_charp message)
{
}

/* Everything that must survive the longjmp is static or volatile. */
static int writeFile(FILE *out, const PixelBuffer *pixels, const KBMPCOLOR *palette, PngFailure *failure)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, onError, onWarning);
    if (!png) {
        KStrCopy(failure->message, sizeof failure->message, "out of memory");
        return 0;
    }
    png_infop info = png_create_info_struct(png);
    // png and info keep their values from before setjmp until a jump, so both can still be
    // destroyed here. A null info arrives without a jump and so without a message, hence the
    // fallback text.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : NULL);
        if (!failure->message[0])
            KStrCopy(failure->message, sizeof failure->message, "out of memory");
        return 0;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, (png_uint_32)pixels->width, (png_uint_32)pixels->height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; i++) {
        colours[i].red = palette[i].red;
        colours[i].green = palette[i].green;
        colours[i].blue = palette[i].blue;
    }
    png_set_PLTE(png, info, colours, 256);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    // Rows are stepped by pitch, not width: with width 5 and pitch 8, row 2 starts at byte 16 and
    // libpng takes 5 bytes from it.
    for (int32_t y = 0; y < pixels->height; y++)
        png_write_row(png, pixels->pixels + (size_t)y * (size_t)pixels->pitch);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 1;
}

int pngWrite(const char *path, const PixelBuffer *pixels, const KBMPCOLOR *palette, char *error, unsigned size)
{
    char partial[4096];
    if (!path || !pixels || !pixels->pixels || !palette ||
        !KStrFormat(partial, sizeof partial, "%s.partial", path)) {
        KStrCopy(error, size, "bad output name");
        return 0;
    }
    FILE *out = fopen(partial, "wb");
    if (!out) {
        KStrFormat(error, size, "%s: %s", partial, strerror(errno));
        return 0;
    }
    PngFailure failure;
    failure.message[0] = 0;
    int ok = writeFile(out, pixels, palette, &failure);
    // Closing flushes buffered bytes, so a full disk may show only here. If writeFile already
    // failed, its message is kept.
    if (fclose(out) != 0 && ok) {
        ok = 0;
        KStrFormat(failure.message, sizeof failure.message, "%s", strerror(errno));
    }
    if (ok && rename(partial, path) != 0) {
        ok = 0;
        KStrFormat(failure.message, sizeof failure.message, "%s", strerror(errno));
    }
    if (!ok) {
        remove(partial);
        KStrFormat(error, size, "%s: %s", path, failure.message);
    }
    return ok;
}
