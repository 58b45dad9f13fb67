#include "install/script/predefs.h"
#include "install/script/STable.h"
#include "install/script/Script.h"
#include "install/engine/FileUtil.h"
#include "install/engine/InstSys.h"
#include "install/engine/MiscSupp.h"
#include "install/engine/RegFuncs.h"
#include "install/shell/DiscState.h"
#include "install/shell/ErrReport.h"
#include "install/shell/ShellText.h"
#include "install/shell/Seams.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "resources/resource.h"

#include <stdio.h>
#include <string.h>

static const char kModule[] = "predefs";

/* ---- predefined symbols ---- */

/* A string symbol under a constant name; value is taken over (or none). */
static void declareString(const char *name, char *value)
{
    symDeclare(name, SYM_STRING, value);
}

static char *textOf(UINT id)
{
    char text[GH_PATH_SIZE];
    if (!loadString(id, text, sizeof text))
        text[0] = 0;
    return copyString(text);
}

/* A REG_SZ shell folder of the current user (at most 259 characters), or
 * null. */
static char *shellFolder(UINT valueId)
{
    char key[GH_PATH_SIZE], name[64], folder[GH_PATH_SIZE];
    if (!loadString(IDS_SHELL_FOLDERS_KEY, key, sizeof key) || !loadString(valueId, name, sizeof name))
        return NULL;
    HKEY opened = openKey(HKEY_CURRENT_USER, key, 1);
    if (!opened)
        return NULL;
    int ok = queryString(opened, name, folder, sizeof folder);
    closeKey(opened);
    return ok ? copyString(folder) : NULL;
}

static void removeTrailingBackslash(char *path)
{
    size_t n = strlen(path);
    if (n && path[n - 1] == '\\')
        path[n - 1] = 0;
}

/* The Windows folder as the system gives it; fatal when it cannot. */
static void windowsDirectory(char *path)
{
    UINT n = GetWindowsDirectoryA(path, GH_PATH_SIZE);
    if (!n || n >= GH_PATH_SIZE)
        fatalString(IDS_NO_WINDOWS_DIR);
}

/* prefix joined with "Program Files" into path, when that is a folder. */
static int programFilesBelow(const char *prefix, char *path)
{
    if (KStrCopy(path, GH_PATH_SIZE, prefix) && joinPath(path, "Program Files", GH_PATH_SIZE) &&
        dirExists(path))
        return 1;
    return 0;
}

/* The program-files folder: the system's setting for it, else a "Program
 * Files" beside the Windows folder, in the root of its drive, or in the
 * root of the first drive from C: to Y: that has one; C:\Program Files
 * when none has. */
static char *programFilesFolder(void)
{
    char raw[GH_PATH_SIZE] = "", path[GH_PATH_SIZE] = "";
    HKEY key = openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 1);
    if (key) {
        uint32_t type;
        if (queryText(key, "ProgramFilesPath", &type, raw, sizeof raw) &&
            (type == REG_SZ || type == REG_EXPAND_SZ)) {
            DWORD n = ExpandEnvironmentStringsA(raw, path, sizeof path);
            if (!n || n > sizeof path)
                path[0] = 0;
        }
        closeKey(key);
    }
    if (path[0])
        return copyString(path);

    char windows[GH_PATH_SIZE];
    windowsDirectory(windows);
    char *cut = strrchr(windows, '\\');
    if (cut)
        *cut = 0;
    if (programFilesBelow(windows, path))
        return copyString(path);
    cut = strchr(windows, '\\');
    if (cut)
        *cut = 0;
    if (programFilesBelow(windows, path))
        return copyString(path);
    char drive[3] = "C:";
    for (char letter = 'C'; letter <= 'Y'; letter++) {
        drive[0] = letter;
        if (programFilesBelow(drive, path))
            return copyString(path);
    }
    KStrCopy(path, sizeof path, "C:");
    joinPath(path, "Program Files", sizeof path);
    return copyString(path);
}

static const char *windowsVersionName(int *ninetyFive)
{
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    *ninetyFive = 0;
    if (!GetVersionExA(&version))
        return "Unknown";
    switch (version.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        return "Win32s";
    case VER_PLATFORM_WIN32_WINDOWS:
        *ninetyFive = 1;
        return version.dwMinorVersion == 0 ? "Win95" : "Win98";
    case VER_PLATFORM_WIN32_NT:
        switch (version.dwMajorVersion) {
        case 3: return "WinNT3";
        case 4: return "WinNT4";
        case 5: return "WinNT5";
        default: return "WinNT";
        }
    default:
        return "Unknown";
    }
}

/* The DirectX generation the registry names on Windows 9x, and whether
 * the installer offers to install DirectX 7 over it: only over DirectX 6
 * releases before 4.06.03.0518 and older generations. */
static const char *directXGenerationName(int *allow)
{
    *allow = 1;
    HKEY key;
    DWORD created;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\DirectX", 0, NULL, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE, NULL, &key, &created) != ERROR_SUCCESS)
        return "DX3";
    char text[80];
    uint32_t type;
    int read = queryText(key, "Version", &type, text, sizeof text);
    closeKey(key);
    if (!read)
        return "DX3";
    int w = 0, x = 0, y = 0, z = 0;
    sscanf(text, "%d.%d.%d.%d", &w, &x, &y, &z);
    if (w != 4 || x < 6)
        return "DX3";
    if (x == 6) {
        if ((long long)y * 65536 + z > 197125)
            *allow = 0;
        return "DX6";
    }
    *allow = 0;
    return x == 7 ? "DX7" : "DX8+";
}

void definePredefinedSymbols(void)
{
    SymTable *table = symTableCreate();
    char path[GH_PATH_SIZE];

    /* The first eleven names are constants: the table keeps them as they
       are instead of copying them. */
    tabCopyNames(table, 0);

    char *progmenu = shellFolder(IDS_PROGRAMS_VALUE);
    if (!progmenu)
        fatalString(IDS_NO_START_MENU);
    declareString("progmenu", progmenu);
    declareString("programfiles", programFilesFolder());

    windowsDirectory(path);
    removeTrailingBackslash(path);
    declareString("windir", copyString(path));

    UINT n = GetSystemDirectoryA(path, sizeof path);
    if (!n || n >= sizeof path)
        fatalString(IDS_NO_SYSTEM_DIR);
    removeTrailingBackslash(path);
    declareString("sysdir", copyString(path));

    declareString("keyuninstall", textOf(IDS_UNINSTALL_KEY));
    getSourceDir(path, 1);
    declareString("appdir", copyString(path));
    declareString("desktop", shellFolder(IDS_DESKTOP_VALUE));
    declareString("usersave", shellFolder(IDS_PERSONAL_VALUE));

    int ninetyFive;
    declareString("winver", copyString(windowsVersionName(&ninetyFive)));
    int allow = 0;
    const char *dx = ninetyFive ? directXGenerationName(&allow) : "DX3";
    declareString("dxver", copyString(dx));
    declareString("allowdx", copyString(allow ? "true" : "false"));

    tabCopyNames(table, 1);
    symDeclare("_default_button", SYM_BUTTON, seamNewDefaultButton());
    symDeclare("_default_text", SYM_TEXT, seamNewDefaultText());
    symDeclare("_default_item", SYM_ITEM, seamNewDefaultItem());
}

/* ---- conditions ---- */

static int isWord(const char *word, const char *keyword)
{
    return !_stricmp(word, keyword);
}

static void readWord(Script *reader, char *word)
{
    reader->expect(TOKEN_WORD, word, SCRIPT_WORD_SIZE);
}

/* Reads words while they are "not"; the first other word is left in word.
 * Returns the parity of the "not" words. */
static int readNegations(Script *reader, char *word)
{
    int negate = 0;
    readWord(reader, word);
    while (isWord(word, "not")) {
        negate = !negate;
        readWord(reader, word);
    }
    return negate;
}

static int32_t readInteger(Script *reader)
{
    int32_t n = 0;
    reader->readNumber(TOKEN_NUMBER, &n);
    return n;
}

/* "file" (0) or "afile" (1); anything else is a syntax error. */
static int readFileKind(Script *reader)
{
    char word[SCRIPT_WORD_SIZE];
    readWord(reader, word);
    if (isWord(word, "file"))
        return 0;
    if (isWord(word, "afile"))
        return 1;
    reader->errUnexpectedToken();
}

static int fileHasVersion(const char *path, const char *expected)
{
    uint32_t high, low;
    if (!fileVersion(path, &high, &low))
        return 0;
    char text[64];
    KStrFormat(text, sizeof text, "%d.%d.%d.%d", (int)(high >> 16), (int)(high & 0xFFFF), (int)(low >> 16),
               (int)(low & 0xFFFF));
    return !strcmp(text, expected);
}

int evaluateIfCondition(Script *reader)
{
    char word[SCRIPT_WORD_SIZE], a[SCRIPT_WORD_SIZE], b[SCRIPT_WORD_SIZE];
    reader->expectChar('(');
    int negate = readNegations(reader, word);
    int result;
    if (isWord(word, "defined")) {
        readWord(reader, a);
        result = symFind(a) != NULL;
    } else if (isWord(word, "equal") || isWord(word, "equali")) {
        int ignoreCase = isWord(word, "equali");
        readWord(reader, a);
        readWord(reader, b);
        result = !(ignoreCase ? _stricmp(a, b) : strcmp(a, b));
    } else if (isWord(word, "equalvals")) {
        int32_t n = readInteger(reader);
        result = n == readInteger(reader);
    } else if (isWord(word, "exists")) {
        readWord(reader, word);
        if (!isWord(word, "file") && !isWord(word, "afile") && !isWord(word, "dir"))
            reader->errUnexpectedToken();
        readWord(reader, a);
        if (isWord(word, "file"))
            result = fileExists(a, 0);
        else if (isWord(word, "afile"))
            result = archiveFileExists(a);
        else
            result = dirExists(a);
    } else if (isWord(word, "dxmin")) {
        result = directXVersion() >= readInteger(reader);
    } else if (isWord(word, "dxmax")) {
        result = readInteger(reader) >= directXVersion();
    } else if (isWord(word, "false")) {
        result = 0;
    } else if (isWord(word, "true")) {
        result = 1;
    } else if (isWord(word, "filever")) {
        readWord(reader, a);
        readWord(reader, b);
        result = fileHasVersion(a, b);
    } else if (isWord(word, "filediff")) {
        int archived1 = readFileKind(reader);
        readWord(reader, a);
        int archived2 = readFileKind(reader);
        readWord(reader, b);
        result = !filesDiffer(a, archived1, b, archived2);
    } else {
        /* "prompt" takes its word before it is refused. */
        if (isWord(word, "prompt"))
            readWord(reader, a);
        reader->errUnexpectedToken();
    }
    reader->expectChar(')');
    return result != negate;
}

static char *readCopy(Script *reader)
{
    char word[SCRIPT_WORD_SIZE];
    readWord(reader, word);
    return copyString(word);
}

/* Root key, key path and, with a value name, the value name. */
static TCondRegistry *readRegistryOperand(Script *reader, int withValue)
{
    char word[SCRIPT_WORD_SIZE];
    readWord(reader, word);
    HKEY root = rootKeyFromName(word);
    if (!root)
        reader->errUnrecognizedToken();
    TCondRegistry *reg = (TCondRegistry *)KMemAlloc(sizeof *reg, kModule, __LINE__, 0);
    memset(reg, 0, sizeof *reg);
    reg->root = (uint32_t)(uintptr_t)root;
    reg->key = readCopy(reader);
    if (withValue)
        reg->value = readCopy(reader);
    return reg;
}

/* The expected value of "equal regvalue": its type word and data. */
static void readExpectedValue(Script *reader, TCondRegistry *reg)
{
    char word[SCRIPT_WORD_SIZE];
    readWord(reader, word);
    if (isWord(word, "string")) {
        readWord(reader, word);
        reg->type = REG_SZ;
        reg->size = (uint32_t)strlen(word) + 1;
        reg->data = (uint8_t *)copyString(word);
    } else if (isWord(word, "dword")) {
        int32_t n = readInteger(reader);
        reg->type = REG_DWORD;
        reg->size = sizeof n;
        reg->data = (uint8_t *)KMemAlloc(sizeof n, kModule, __LINE__, 0);
        memcpy(reg->data, &n, sizeof n);
    } else if (isWord(word, "binary")) {
        readWord(reader, word);
        uint32_t count = 0;
        uint8_t *bytes = parseHexBytes(word, &count);
        if (!bytes)
            reader->errUnexpectedToken();
        reg->type = REG_BINARY;
        reg->size = count;
        reg->data = bytes;
    } else {
        reader->errUnexpectedToken();
    }
}

void parseCondition(TCondition *condition, Script *reader)
{
    char word[SCRIPT_WORD_SIZE], a[SCRIPT_WORD_SIZE], b[SCRIPT_WORD_SIZE];
    condition->kind = COND_FALSE;
    condition->negate = 0;
    condition->argument = NULL;
    reader->expectChar('=');
    condition->negate = readNegations(reader, word);
    if (isWord(word, "exists")) {
        readWord(reader, word);
        if (isWord(word, "file") || isWord(word, "dir") || isWord(word, "afile")) {
            condition->kind = isWord(word, "file") ? COND_FILE : isWord(word, "dir") ? COND_DIR : COND_AFILE;
            condition->argument = readCopy(reader);
        } else if (isWord(word, "regkey")) {
            condition->kind = COND_REGKEY;
            condition->argument = readRegistryOperand(reader, 0);
        } else if (isWord(word, "regvalue")) {
            condition->kind = COND_REGVALUE;
            condition->argument = readRegistryOperand(reader, 1);
        } else if (isWord(word, "binkperf")) {
            condition->kind = COND_BINKPERF;
        } else if (isWord(word, "directdraw")) {
            condition->kind = COND_DIRECTDRAW;
        } else {
            reader->errUnexpectedToken();
        }
    } else if (isWord(word, "equal")) {
        readWord(reader, word);
        if (!isWord(word, "regvalue"))
            reader->errUnexpectedToken();
        TCondRegistry *reg = readRegistryOperand(reader, 1);
        condition->kind = COND_REGEQUAL;
        condition->argument = reg;
        readExpectedValue(reader, reg);
    } else if (isWord(word, "iscript")) {
        condition->kind = COND_ISCRIPT;
        condition->argument = readCopy(reader);
    } else if (isWord(word, "true") || isWord(word, "false")) {
        condition->kind = isWord(word, "true") ? COND_TRUE : COND_FALSE;
    } else if (isWord(word, "equalstr")) {
        readWord(reader, a);
        readWord(reader, b);
        Symbol *symbol = symLookup(a);
        int same = !strcmp(a, b);
        if (symbol && symKind(symbol) == SYM_STRING && symValue(symbol) &&
            !strcmp((const char *)symValue(symbol), b))
            same = 1;
        condition->kind = same ? COND_TRUE : COND_FALSE;
    } else if (isWord(word, "equalval")) {
        int32_t n = readInteger(reader);
        condition->kind = n == readInteger(reader) ? COND_TRUE : COND_FALSE;
    } else {
        reader->errUnexpectedToken();
    }
    reader->expectChar(';');
}

/* The value exists with the expected type, size and bytes. */
static int registryValueMatches(const TCondRegistry *reg)
{
    HKEY key = openKey((HKEY)(uintptr_t)reg->root, reg->key, 1);
    if (!key)
        return 0;
    uint8_t *data = (uint8_t *)KMemAlloc(4096, kModule, __LINE__, 0);
    uint32_t type = 0, size = 4096;
    int read = queryValue(key, reg->value, &type, data, &size);
    closeKey(key);
    int same = read && type == reg->type && size == reg->size && !memcmp(data, reg->data, size);
    KMemFree(data, kModule, __LINE__, 0);
    return same;
}

int evaluateCondition(const TCondition *condition)
{
    if (!condition) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    const char *text = (const char *)condition->argument;
    const TCondRegistry *reg = (const TCondRegistry *)condition->argument;
    int result;
    switch (condition->kind) {
    case COND_TRUE:
        return 1;
    case COND_FALSE:
        return 0;
    case COND_FILE:
        result = fileExists(text, 0);
        break;
    case COND_DIR:
        result = dirExists(text);
        break;
    case COND_AFILE:
        result = archiveFileExists(text);
        break;
    case COND_REGKEY:
        result = keyExists((HKEY)(uintptr_t)reg->root, reg->key);
        break;
    case COND_REGVALUE:
        result = valueExists((HKEY)(uintptr_t)reg->root, reg->key, reg->value);
        break;
    case COND_REGEQUAL:
        result = registryValueMatches(reg);
        break;
    case COND_ISCRIPT:
        result = seamRunInstallScript(text, 0) == 1;
        break;
    default:
        fatal("Unrecognized condition specifier.");
    }
    return result != condition->negate;
}

void destroyCondition(TCondition *condition)
{
    if (!condition || !condition->argument)
        return;
    switch (condition->kind) {
    case COND_REGKEY:
    case COND_REGVALUE:
    case COND_REGEQUAL: {
        TCondRegistry *reg = (TCondRegistry *)condition->argument;
        KMemFree(reg->key, kModule, __LINE__, 0);
        if (reg->value)
            KMemFree(reg->value, kModule, __LINE__, 0);
        if (reg->data)
            KMemFree(reg->data, kModule, __LINE__, 0);
        KMemFree(reg, kModule, __LINE__, 0);
        break;
    }
    default:
        KMemFree(condition->argument, kModule, __LINE__, 0);
        break;
    }
    condition->argument = NULL;
}
