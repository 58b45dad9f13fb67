#include "install/shell/ShellText.h"

#include <stdio.h>
#include <string.h>

HINSTANCE appInstance;

int loadString(UINT id, char *buf, int size)
{
    if (!buf || size <= 0)
        return 0;
    HINSTANCE inst = appInstance ? appInstance : GetModuleHandleA(NULL);
    int n = LoadStringA(inst, id, buf, size);
    if (n <= 0) {
        buf[0] = 0;
        return 0;
    }
    return n;
}

/* Cuts buf at len characters, stepping back over a lead byte whose trail
 * byte would be lost. */
static void cutAt(char *buf, size_t len)
{
    size_t i = 0, safe = 0;
    while (i < len) {
        size_t step = IsDBCSLeadByte((BYTE)buf[i]) ? 2 : 1;
        if (i + step > len)
            break;
        i += step;
        safe = i;
    }
    buf[safe] = 0;
}

int formatTextV(char *buf, size_t size, const char *format, va_list args)
{
    if (!buf || !size)
        return 0;
    if (!format) {
        buf[0] = 0;
        return 1;
    }
    /* msvcrt's _vsnprintf neither terminates nor reports the length when
       the text does not fit; C99 vsnprintf terminates. Both are handled by
       terminating here and treating a result >= size as cut. */
    int n = _vsnprintf(buf, size, format, args);
    if (n < 0 || (size_t)n >= size) {
        buf[size - 1] = 0;
        cutAt(buf, size - 1);
        return 0;
    }
    return 1;
}

int formatText(char *buf, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int ok = formatTextV(buf, size, format, args);
    va_end(args);
    return ok;
}

int formatStringV(char *buf, size_t size, UINT id, va_list args)
{
    char format[GH_TEXT_SIZE];
    loadString(id, format, sizeof format);
    return formatTextV(buf, size, format, args);
}

int formatString(char *buf, size_t size, UINT id, ...)
{
    va_list args;
    va_start(args, id);
    int ok = formatStringV(buf, size, id, args);
    va_end(args);
    return ok;
}

int copyText(char *buf, size_t size, const char *src)
{
    if (!buf || !size)
        return 0;
    size_t len = src ? strlen(src) : 0;
    if (len < size) {
        memcpy(buf, src ? src : "", len + 1);
        return 1;
    }
    memcpy(buf, src, size - 1);
    cutAt(buf, size - 1);
    return 0;
}
