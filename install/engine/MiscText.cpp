/* MiscText: the installer base's strings, word lists and hex text
 * (declared in MiscSupp.h); portable. */
#include "kettle/KPortable.h"

#include "install/engine/MiscSupp.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

#include <string.h>

static const char kModule[] = "MiscText";

char *copyString(const char *text)
{
    if (!text) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    size_t n = strlen(text) + 1;
    char *copy = (char *)KMemAlloc(n, kModule, __LINE__, 0);
    memcpy(copy, text, n);
    return copy;
}

char *copyStringOrNone(const char *text)
{
    return text ? copyString(text) : NULL;
}

char *concat3(const char *first, const char *second, const char *middle)
{
    if (!first || !second) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    if (!middle)
        middle = "";
    size_t a = strlen(first), b = strlen(middle), c = strlen(second);
    char *out = (char *)KMemAlloc(a + b + c + 1, kModule, __LINE__, 0);
    memcpy(out, first, a);
    memcpy(out + a, middle, b);
    memcpy(out + a + b, second, c + 1);
    return out;
}

const char *nextWord(const char *word)
{
    if (!word) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    return word + strlen(word) + 1;
}

uint32_t wordListBytes(const char *list)
{
    if (!list) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    const char *p = list;
    while (*p)
        p += strlen(p) + 1;
    return (uint32_t)(p - list);
}

char *copyWordList(const char *list)
{
    if (!list) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    uint32_t n = wordListBytes(list) + 1;
    char *copy = (char *)KMemAlloc(n, kModule, __LINE__, 0);
    memcpy(copy, list, n);
    return copy;
}

unsigned hexDigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return (unsigned)(c - '0');
    if (c >= 'A' && c <= 'F')
        return (unsigned)(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return (unsigned)(c - 'a' + 10);
    return 255;
}

uint8_t *parseHexBytes(const char *text, uint32_t *count)
{
    uint8_t bytes[HEX_BYTES_MAX];
    uint32_t n = 0;
    if (!text || !count) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    unsigned high = 256; /* none: between pairs */
    for (const char *p = text; *p; p++) {
        unsigned v = hexDigitValue((unsigned char)*p);
        if (v == 255) {
            if ((*p != ' ' && *p != '\t') || high != 256) {
                KErrSetCode(KERR_INVALID_PARAMETER);
                return NULL;
            }
            continue;
        }
        if (high == 256) {
            high = v;
            continue;
        }
        /* Too many bytes is refused: a cut value would be written as if
         * whole. */
        if (n == HEX_BYTES_MAX) {
            KErrSetCode(KERR_INVALID_PARAMETER);
            return NULL;
        }
        bytes[n++] = (uint8_t)(high << 4 | v);
        high = 256;
    }
    uint8_t *out = (uint8_t *)KMemAlloc(n ? n : 1, kModule, __LINE__, 0);
    memcpy(out, bytes, n);
    *count = n;
    return out;
}

int pointInRect(int x, int y, int left, int top, int right, int bottom)
{
    return left <= x && x <= right && top <= y && y <= bottom;
}
