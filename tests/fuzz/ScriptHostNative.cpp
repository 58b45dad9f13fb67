/* The program around the script core in the native build, for the script
 * fuzzer: what the installer base (ErrReport.h, Seams.h), the core's
 * Windows file (scriptRegQuery) and predefs.h would give, none of which
 * the native build has.
 *
 *  - fatal throws ScriptFatal instead of ending the program;
 *  - reportInstallError only counts, and answers "stop" (0);
 *  - there is no string table: error texts name the string's number;
 *  - the table of seams is empty: the fuzzer sets its own text loader;
 *  - the registry knows a few fixed values under
 *    HKEY_LOCAL_MACHINE\Software\Gloamhold (any case): Path (a string),
 *    Version (a DWORD), Short (a DWORD of one byte), Full (a string of
 *    exactly the reader's buffer without its NUL), Huge (a string too long
 *    for it), Raw (binary) and Multi (a type the reader does not know);
 *  - the conditions are the real ones (Conditions) over a small fake
 *    machine (scriptHostMachine);
 *  - KMem is the native support library's, with its live-block tracking
 *    on, so that the fuzzer can release what a fatal left in flight. */
#include "tests/fuzz/ScriptHostNative.h"

#include "install/script/Script.h"
#include "install/shell/ErrReport.h"
#include "install/shell/Seams.h"
#include "install/script/predefs.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KHostNative.h"
#include "kettle/KStr.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>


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

/* The machine of the conditions: the file "present.txt" and the folder
 * "C:\Juegos" exist (on disk and in the archives), every file has the
 * version 1.2.3.4 and DirectX is 7; the registry is the one above. */
static int fakeFileExists(const char *path)
{
    return !strcasecmp(path, "present.txt");
}

static int fakeDirExists(const char *path)
{
    return !strcasecmp(path, "C:\\Juegos");
}

static int fakeDirectXVersion(void)
{
    return 7;
}

static int fakeFileVersion(const char *path, uint32_t *high, uint32_t *low)
{
    *high = 0x00010002;
    *low = 0x00030004;
    return 1;
}

static int fakeFilesDiffer(const char *path1, int inArchive1, const char *path2, int inArchive2)
{
    return strcasecmp(path1, path2) != 0;
}

static uint32_t fakeRootKey(const char *name)
{
    return !strcmp(name, "HKEY_LOCAL_MACHINE") ? 0x80000002u : !strcmp(name, "HKEY_CURRENT_USER") ? 0x80000001u : 0;
}

static int fakeKeyExists(uint32_t root, const char *key)
{
    return root == 0x80000002u && !strcasecmp(key, "Software\\Gloamhold");
}

static int fakeValueExists(uint32_t root, const char *key, const char *value)
{
    uint8_t data[4096];
    uint32_t type = 0, size = sizeof data;
    return root == 0x80000002u && scriptRegQuery("HKEY_LOCAL_MACHINE", key, value, &type, data, &size);
}

static int fakeValueMatches(const TCondRegistry *reg)
{
    uint8_t data[4096];
    uint32_t type = 0, size = sizeof data;
    return reg->root == 0x80000002u && scriptRegQuery("HKEY_LOCAL_MACHINE", reg->key, reg->value, &type, data, &size) &&
           type == reg->type && size == reg->size && !memcmp(data, reg->data, size);
}

const ConditionQueries scriptHostMachine = {
    fakeFileExists, fakeDirExists,  fakeFileExists,  fakeDirectXVersion, fakeFileVersion, fakeFilesDiffer,
    fakeRootKey,    fakeKeyExists, fakeValueExists, fakeValueMatches,   NULL,
};

int evaluateIfCondition(Script *reader)
{
    return conditionEvaluateIf(&scriptHostMachine, reader);
}

size_t scriptHostLiveBlocks(void)
{
    return KMemNativeLiveBlocks();
}

void scriptHostFreeLiveBlocks(void)
{
    KMemNativeFreeLiveBlocks();
}

namespace {

const unsigned kMaxLoads = 64;
const char *const *g_textNames;
std::vector<std::string> g_texts;
bool g_lastUnsized;
unsigned g_loads;

}  // namespace

void scriptHostSetTexts(const uint8_t *data, size_t size, const char *const *names, size_t count,
                        bool lastUnsized)
{
    g_textNames = names;
    g_texts.assign(count, std::string());
    g_lastUnsized = lastUnsized;
    g_loads = 0;
    size_t text = 0;
    for (size_t i = 0; i < size; i++) {
        if (!data[i] && text < count - 1)
            text++;
        else
            g_texts[text] += (char)data[i];
    }
}

const char *scriptHostLoadText(const char *name, uint32_t *size)
{
    if (++g_loads > kMaxLoads) {
        KErrSetCode(8);  /* ERROR_NOT_ENOUGH_MEMORY */
        return NULL;
    }
    for (size_t i = 0; i < g_texts.size(); i++) {
        if (strcasecmp(name, g_textNames[i]))
            continue;
        if (!g_lastUnsized || i != g_texts.size() - 1)
            *size = (uint32_t)g_texts[i].size();
        return g_texts[i].c_str();
    }
    KErrSetCode(2);  /* ERROR_FILE_NOT_FOUND */
    return NULL;
}

void scriptHostClearTexts(void)
{
    g_texts.clear();
    g_textNames = NULL;
}

char *scriptHostOwned(const std::string &text)
{
    char *copy = (char *)KMemAlloc(text.size() + 1, "fuzz", __LINE__, 0);
    memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void scriptHostEndRun(bool fatal)
{
    if (fatal)
        scriptHostFreeLiveBlocks();
    else if (scriptHostLiveBlocks())
        __builtin_trap();
}
