/* The script core's view of the program (ScriptHost.h, predefs.h, KMem.h)
 * in the native build, for the script fuzzer.
 *
 *  - fatal throws ScriptFatal instead of ending the program;
 *  - reportInstallError only counts, and answers "stop" (0);
 *  - the texts are formatted with vsnprintf, without the string table;
 *  - the media cache has no files: the fuzzer sets its own text loader;
 *  - the registry knows a few fixed values under
 *    HKEY_LOCAL_MACHINE\Software\Gloamhold (any case): Path (a string),
 *    Version (a DWORD), Short (a DWORD of one byte), Full (a string of
 *    exactly the reader's buffer without its NUL), Huge (a string too long
 *    for it), Raw (binary) and Multi (a type the reader does not know);
 *  - the "if" condition is only "(" ["not"...] "true" | "false" ")";
 *  - KMem hands out C runtime blocks as kettle/KHostNative.cpp does, and
 *    keeps a list of the live ones so that the fuzzer can release what a
 *    fatal left in flight. The list holds the addresses disguised, so it
 *    does not hide a leak from LeakSanitizer. The fuzzer links with
 *    --allow-multiple-definition, which takes these over kettle's. */
#include "tests/fuzz/ScriptHostNative.h"

#include "install/script/Script.h"
#include "install/script/ScriptHost.h"
#include "install/script/predefs.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <unordered_set>

unsigned scriptHostInstallErrors;

[[noreturn]] void fatal(const char *format, ...)
{
    ScriptFatal e;
    va_list args;
    va_start(args, format);
    vsnprintf(e.message, sizeof e.message, format ? format : "", args);
    va_end(args);
    throw e;
}

int buildErrorText(const char *location, int line, uint32_t code, char *out, unsigned int id, ...)
{
    if (!location || !out) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    snprintf(out, GH_TEXT_SIZE, "string %u\nerror 0x%08X\n(%s:%d)", id, code, location, line);
    return 1;
}

int reportInstallError(int id, const char *text)
{
    scriptHostInstallErrors++;
    return 0;
}

int formatText(char *buf, size_t size, const char *format, ...)
{
    if (!buf || !size)
        return 0;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf, size, format, args);
    va_end(args);
    return n >= 0 && (size_t)n < size;
}

int copyText(char *buf, size_t size, const char *src)
{
    if (!buf || !size)
        return 0;
    size_t n = strlen(src);
    size_t fit = n < size ? n : size - 1;
    memcpy(buf, src, fit);
    buf[fit] = 0;
    return fit == n;
}

const char *mediaCacheLoad(const char *name, uint32_t *size)
{
    KErrSetCode(2);  /* ERROR_FILE_NOT_FOUND */
    return NULL;
}

int scriptRegQuery(const char *root, const char *key, const char *value, uint32_t *type,
                   void *data, uint32_t *size)
{
    static const char kRoots[][20] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_CONFIG",
                                      "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
    int rootKnown = 0;
    for (const char *r : kRoots)
        rootKnown |= !strcmp(r, root);
    if (!rootKnown || strcmp(root, "HKEY_LOCAL_MACHINE") || strcasecmp(key, "Software\\Gloamhold"))
        return 0;
    static const char kPath[] = "C:\\Juegos\\Gloamhold";
    static const uint32_t kVersion = 0x0102;
    static char full[4096], huge[5000];
    if (!full[0]) {
        memset(full, 'f', sizeof full);
        memset(huge, 'h', sizeof huge);
    }
    static const struct {
        const char *name;
        uint32_t type;
        const void *bytes;
        uint32_t size;
    } values[] = {
        {"Path", SCRIPT_REG_SZ, kPath, sizeof kPath},
        {"Version", SCRIPT_REG_DWORD, &kVersion, sizeof kVersion},
        {"Short", SCRIPT_REG_DWORD, "\x07", 1},
        {"Full", SCRIPT_REG_SZ, full, sizeof full},
        {"Huge", SCRIPT_REG_SZ, huge, sizeof huge},
        {"Raw", SCRIPT_REG_BINARY, "\x01\x02", 2},
        {"Multi", 7u, "a\0b\0", 5},
    };
    for (const auto &v : values) {
        if (strcasecmp(v.name, value))
            continue;
        if (v.size > *size)
            return 0;  /* ERROR_MORE_DATA */
        memcpy(data, v.bytes, v.size);
        *type = v.type;
        *size = v.size;
        return 1;
    }
    return 0;
}

int evaluateIfCondition(Script *reader)
{
    char word[SCRIPT_WORD_SIZE];
    reader->expectChar('(');
    int negate = 0;
    for (;;) {
        reader->expect(TOKEN_WORD, word, sizeof word);
        if (strcasecmp(word, "not"))
            break;
        negate = !negate;
    }
    int value;
    if (!strcasecmp(word, "true"))
        value = 1;
    else if (!strcasecmp(word, "false"))
        value = 0;
    else
        reader->errUnexpectedToken();
    reader->expectChar(')');
    return value != negate;
}

/* The live blocks, each address XORed with this so that the list does not
 * keep the block reachable. */
static const uintptr_t kDisguise = (uintptr_t)0xA5A5A5A5A5A5A5A5ull;

static std::unordered_set<uintptr_t> &liveBlocks()
{
    static std::unordered_set<uintptr_t> *live = new std::unordered_set<uintptr_t>(4096);
    return *live;
}

size_t scriptHostLiveBlocks(void)
{
    return liveBlocks().size();
}

void scriptHostFreeLiveBlocks(void)
{
    for (uintptr_t key : liveBlocks())
        free((void *)(key ^ kDisguise));
    liveBlocks().clear();
}

void *KMemAlloc(size_t size, const char *tag, int kind, unsigned flags)
{
    if (size >= 0x80000000u)
        KErrAbort(KERR_OUT_OF_MEMORY, tag, kind);
    void *p = (flags & KMEM_ZEROFILL) ? calloc(1, size ? size : 1) : malloc(size ? size : 1);
    if (!p)
        KErrAbort(KERR_OUT_OF_MEMORY, tag, kind);
    liveBlocks().insert((uintptr_t)p ^ kDisguise);
    return p;
}

int KMemFree(void *p, const char *, int, unsigned)
{
    if (!p) {
        KErrSetCode(KERR_MEM_NULL_POINTER);
        return 0;
    }
    /* Freed even when it is not on the list, so that AddressSanitizer
       reports a block freed twice or a pointer that is no block. */
    liveBlocks().erase((uintptr_t)p ^ kDisguise);
    free(p);
    return 1;
}

void *KMemReAlloc(void *p, size_t size, const char *tag, int kind, unsigned flags)
{
    if (flags & KMEM_INPLACE)
        return NULL;
    if (!p || !liveBlocks().count((uintptr_t)p ^ kDisguise))
        return KMemAlloc(size, tag, kind, flags);
    if (size >= 0x80000000u)
        KErrAbort(KERR_OUT_OF_MEMORY, tag, kind);
    void *q = realloc(p, size ? size : 1);
    if (!q)
        KErrAbort(KERR_OUT_OF_MEMORY, tag, kind);
    liveBlocks().erase((uintptr_t)p ^ kDisguise);
    liveBlocks().insert((uintptr_t)q ^ kDisguise);
    return q;
}
