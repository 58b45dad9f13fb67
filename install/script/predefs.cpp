#include "install/script/predefs.h"
#include "install/script/STable.h"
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

/* ---- conditions: the queries of this machine ---- */

static_assert(COND_REG_SZ == REG_SZ && COND_REG_BINARY == REG_BINARY && COND_REG_DWORD == REG_DWORD,
              "the conditions' value types are the registry's");

static int diskFileExists(const char *path)
{
    return fileExists(path, 0);
}

static uint32_t rootKeyValue(const char *name)
{
    return (uint32_t)(uintptr_t)rootKeyFromName(name);
}

static HKEY rootKey(uint32_t root)
{
    return (HKEY)(uintptr_t)root;
}

static int registryKeyExists(uint32_t root, const char *key)
{
    return keyExists(rootKey(root), key);
}

static int registryValueExists(uint32_t root, const char *key, const char *value)
{
    return valueExists(rootKey(root), key, value);
}

/* The value exists with the expected type, size and bytes. */
static int registryValueMatches(const TCondRegistry *reg)
{
    HKEY key = openKey(rootKey(reg->root), reg->key, 1);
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

static const ConditionQueries machine = {
    diskFileExists,
    dirExists,
    archiveFileExists,
    directXVersion,
    fileVersion,
    filesDiffer,
    rootKeyValue,
    registryKeyExists,
    registryValueExists,
    registryValueMatches,
    NULL, /* the machine itself answers */
};

int evaluateIfCondition(Script *reader)
{
    return conditionEvaluateIf(&machine, reader);
}

void parseCondition(TCondition *condition, Script *reader)
{
    conditionParse(&machine, condition, reader);
}

int evaluateCondition(const TCondition *condition)
{
    return conditionEvaluate(&machine, condition);
}
