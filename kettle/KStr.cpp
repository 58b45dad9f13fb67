/*
 * Folds ASCII case, compares text without regard to it, and fills fixed buffers with copied or
 * formatted text. Copying and formatting both pass an overlong result to cutAt, which asks
 * KOsIsLeadByte where double-byte characters begin.
 */
#include "kettle/KPortable.h"

#include "kettle/KStr.h"
#include "kettle/KOs.h"

void KStrLower(char *s)
{
    for (; s && *s; s++)
        *s = KStrLowerAscii(*s);
}

int KStrEqualNoCase(const char *a, const char *b)
{
    if (!a || !b)
        return a == b;
    for (;; a++, b++) {
        if (KStrUpperAscii(*a) != KStrUpperAscii(*b))
            return 0;
        if (!*a)
            return 1;
    }
}

int KStrEqualNoCaseN(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (KStrUpperAscii(a[i]) != KStrUpperAscii(b[i]))
            return 0;
        if (!a[i])
            return 1;
    }
    return 1;
}

/* Cuts buf at len characters, stepping back over a lead byte whose trail
 * byte would be lost. */
static void cutAt(char *buf, size_t len)
{
    // The scan runs from the front because a trail byte can have the value of a lead byte, so
    // looking back from the cut could misjudge it. With len 3 and a lead byte at index 2, its pair
    // would need 4 bytes, so safe stays 2.
    size_t i = 0, safe = 0;
    while (i < len) {
        size_t step = KOsIsLeadByte((unsigned char)buf[i]) ? 2 : 1;
        if (i + step > len)
            break;
        i += step;
        safe = i;
    }
    buf[safe] = 0;
}

int KStrCopy(char *buf, size_t size, const char *src)
{
    if (!buf || !size)
        return 0;
    size_t len = src ? strlen(src) : 0;
    if (len < size) {
        memcpy(buf, src ? src : "", len + 1);
        return 1;
    }
    // src is not null here: null has length 0, which fits any nonzero size.
    memcpy(buf, src, size - 1);
    cutAt(buf, size - 1);
    return 0;
}

int KStrFormatV(char *buf, size_t size, const char *format, va_list args)
{
    if (!buf || !size)
        return 0;
    if (!format) {
        buf[0] = 0;
        return 1;
    }
    int n = vsnprintf(buf, size, format, args);
    if (n < 0 || (size_t)n >= size) {
        buf[size - 1] = 0;
        cutAt(buf, size - 1);
        return 0;
    }
    return 1;
}

int KStrFormat(char *buf, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int ok = KStrFormatV(buf, size, format, args);
    va_end(args);
    return ok;
}
