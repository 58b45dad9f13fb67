/*
 * Reads string-table entries and uses them as formats; formatString only wraps its arguments in a
 * va_list for formatStringV.
 */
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

int formatStringV(char *buf, size_t size, UINT id, va_list args)
{
    char format[GH_TEXT_SIZE];
    // The result can go unchecked: a string that cannot be loaded leaves format empty, so no
    // argument is read.
    loadString(id, format, sizeof format);
    return KStrFormatV(buf, size, format, args);
}

int formatString(char *buf, size_t size, UINT id, ...)
{
    va_list args;
    va_start(args, id);
    int ok = formatStringV(buf, size, id, args);
    va_end(args);
    return ok;
}
