/* PreviewHost: the installer base's services for the preview tool (see
 * PreviewHost.h). The functions below without a "preview" prefix are the
 * ones the portable script core and screen records call: in install.exe
 * the installer base (ErrReport, MiscSupp), the predefined symbols
 * (predefs), the registry substitution (ScriptReg) and the font slots
 * (FontSlots) give them, none of which builds natively. The conditions are
 * the installer's own (Conditions) over the queries of this host. */
#include "tools/ghpreview/PreviewHost.h"

#include "archive/KFile.h"
#include "install/engine/MiscSupp.h"
#include "install/script/STable.h"
#include "install/script/Script.h"
#include "install/script/predefs.h"
#include "install/shell/ErrReport.h"
#include "install/shell/Seams.h"
#include "install/visual/FontSlots.h"
#include "install/visual/ScreenObj.h"
#include "install/visual/VScript.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KOs.h"
#include "kettle/KStr.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static const char kModule[] = "PreviewHost";

/* ---- The disc's files ---- */

struct CachedFile {
    CachedFile *next;
    char *name;
    char *data;     /* the file and a NUL */
    uint32_t size;
};

static HKARCHIVE archive;
static char folder[GH_PATH_SIZE];   /* loose files: the folder; else empty */
static char sourceName[GH_PATH_SIZE];
static CachedFile *cache;
static unsigned installErrors;
static unsigned runtimeConditions;
static unsigned problems;
static int runtimePolicy = PREVIEW_RUNTIME_HOLD;
static Font *slots[4];

/* The entry of folder dir whose name equals name but for case; 1 with
 * its name in found. */
static int findNoCase(const char *dir, const char *name, char *found, size_t size, int *isDirectory)
{
    KOSDIR *d = KOsDirOpen(dir);
    if (!d)
        return 0;
    char entry[GH_PATH_SIZE];
    int directory = 0, ok = 0;
    for (;;) {
        if (!KOsDirNext(d, entry, sizeof entry, &directory)) {
            /* A name too long for a path here is skipped; the listing
               goes on. */
            if (KOsGetLastError() == 122)
                continue;
            break;
        }
        if (KStrEqualNoCase(entry, name)) {
            ok = KStrCopy(found, size, entry);
            *isDirectory = directory;
            break;
        }
    }
    KOsDirClose(d);
    return ok;
}

/* The path in the loose folder of an archive name ("art\main.bmp"): each
 * part found without regard to case, as the archive's names are. Names
 * that would leave the folder (".." or an empty part) are not there. */
static int loosePath(const char *name, char *path, size_t size)
{
    char part[GH_PATH_SIZE];
    if (!KStrCopy(path, size, folder))
        return 0;
    const char *p = name;
    for (;;) {
        size_t n = strcspn(p, "\\/");
        if (!n || n >= sizeof part)
            return 0;
        memcpy(part, p, n);
        part[n] = 0;
        if (!strcmp(part, ".") || !strcmp(part, ".."))
            return 0;
        char found[GH_PATH_SIZE];
        int isDirectory = 0;
        if (!findNoCase(path, part, found, sizeof found, &isDirectory))
            return 0;
        size_t used = strlen(path);
        if (used + 1 + strlen(found) + 1 > size)
            return 0;
        path[used] = '/';
        strcpy(path + used + 1, found);
        p += n;
        if (!*p)
            return !isDirectory;
        if (!isDirectory)
            return 0;
        p++;
    }
}

/* A new block holding the whole file and a NUL, or none. */
static char *readLoose(const char *name, uint32_t *size)
{
    char path[GH_PATH_SIZE];
    if (!loosePath(name, path, sizeof path)) {
        KErrSetCode(2);
        return NULL;
    }
    KOSFILE *f = KOsFileOpen(path, KOS_READ | KOS_SHARE_READ);
    if (!f)
        return NULL;
    uint64_t length = 0;
    char *data = NULL;
    uint32_t got = 0;
    if (KOsFileSize(f, &length) && length < 0x7FFFFFFFu) {
        data = (char *)KMemAlloc((size_t)length + 1, kModule, __LINE__, 0);
        if (length && (!KOsFileRead(f, data, (uint32_t)length, &got) || got != length)) {
            KMemFree(data, kModule, __LINE__, 0);
            data = NULL;
            KErrSetCode(38);
        }
    }
    KOsFileClose(f);
    if (data) {
        data[length] = 0;
        *size = (uint32_t)length;
    }
    return data;
}

static char *readArchived(const char *name, uint32_t *size)
{
    HKFILE file;
    if (!KFileOpenEx(archive, name, 0, &file))
        return NULL;
    uint32_t high = 0;
    uint32_t length = KFileSize(file, &high);
    char *data = NULL;
    if (length != KFILE_INVALID_SIZE && !high && length < 0x7FFFFFFFu) {
        data = (char *)KMemAlloc((size_t)length + 1, kModule, __LINE__, 0);
        if (length && !KFileRead(file, data, length, NULL)) {
            uint32_t code = KErrGetCode();
            KMemFree(data, kModule, __LINE__, 0);
            data = NULL;
            KErrSetCode(code);
        }
    }
    KFileClose(file);
    if (data) {
        data[length] = 0;
        *size = length;
    }
    return data;
}

const char *previewLoad(const char *name, uint32_t *size)
{
    if (!name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    for (CachedFile *c = cache; c; c = c->next)
        if (KStrEqualNoCase(c->name, name)) {
            if (size)
                *size = c->size;
            return c->data;
        }
    uint32_t length = 0;
    char *data = archive ? readArchived(name, &length) : readLoose(name, &length);
    if (!data)
        return NULL;
    CachedFile *c = (CachedFile *)KMemAlloc(sizeof *c, kModule, __LINE__, 0);
    c->name = copyString(name);
    c->data = data;
    c->size = length;
    c->next = cache;
    cache = c;
    if (size)
        *size = length;
    return data;
}

int previewFileExists(const char *name)
{
    if (archive) {
        HKFILE file;
        if (!KFileOpenEx(archive, name, 0, &file))
            return 0;
        KFileClose(file);
        return 1;
    }
    char path[GH_PATH_SIZE];
    return loosePath(name, path, sizeof path);
}

int previewHostOpen(const char *path, char *error, uint32_t size)
{
    char archivePath[GH_PATH_SIZE];
    if (!KOsPathExists(path)) {
        KStrFormat(error, size, "%s: no such file or folder", path);
        return 0;
    }
    KStrCopy(archivePath, sizeof archivePath, path);
    if (KOsPathIsDirectory(path)) {
        char found[GH_PATH_SIZE];
        int isDirectory = 0;
        if (findNoCase(path, "setup.qar", found, sizeof found, &isDirectory) && !isDirectory) {
            KStrFormat(archivePath, sizeof archivePath, "%s/%s", path, found);
        } else {
            KStrCopy(folder, sizeof folder, path);
            KStrFormat(sourceName, sizeof sourceName, "%s", path);
            return 1;
        }
    }
    /* A damaged archive is reported, not fatal: the reads fail instead. */
    KFileSetReadErrorMode(KFILE_READ_ERRORS_RETURN);
    KFileSetUnpackErrorMode(KFILE_UNPACK_ERRORS_RETURN);
    if (!KFileOpenArchive(archivePath, 0, 0, &archive)) {
        uint32_t code = KErrGetCode();
        KStrFormat(error, size, "%s: not a readable setup archive (error %u%s)", archivePath, (unsigned)code,
                   code == KERR_BAD_ARCHIVE ? ": no archive in the file" : "");
        archive = NULL;
        return 0;
    }
    KStrCopy(sourceName, sizeof sourceName, archivePath);
    return 1;
}

const char *previewHostSourceName(void)
{
    return sourceName;
}

void previewHostClose(void)
{
    for (int slot = FONT_SLOT_BIG; slot <= FONT_SLOT_SMALL; slot++) {
        fontFree(slots[slot]);
        slots[slot] = NULL;
    }
    destroySymbols();
    while (cache) {
        CachedFile *c = cache;
        cache = c->next;
        KMemFree(c->name, kModule, __LINE__, 0);
        KMemFree(c->data, kModule, __LINE__, 0);
        KMemFree(c, kModule, __LINE__, 0);
    }
    if (archive)
        KFileCloseArchive(archive);
    archive = NULL;
    folder[0] = 0;
    KFileShutdown();
}

/* ---- Reports ---- */

[[noreturn]] void fatal(const char *format, ...)
{
    PreviewFatal e;
    va_list args;
    va_start(args, format);
    KStrFormatV(e.message, sizeof e.message, format ? format : "", args);
    va_end(args);
    throw e;
}

int buildErrorText(const char *location, int line, uint32_t code, char *out, unsigned int id, ...)
{
    if (!location || !out) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    /* The one text the reader builds: a data file it cannot read, named by
       the first argument. */
    va_list args;
    va_start(args, id);
    const char *name = va_arg(args, const char *);
    va_end(args);
    KStrFormat(out, GH_TEXT_SIZE, "cannot read %s (error %u)", name ? name : "(none)", (unsigned)code);
    return 1;
}

int reportInstallError(int id, const char *text)
{
    installErrors++;
    fprintf(stderr, "ghpreview: %s\n", text ? text : "error");
    return 1;
}

unsigned previewInstallErrors(void)
{
    return installErrors;
}

void previewProblemsReset(void)
{
    problems = 0;
}

void previewProblem(const char *format, ...)
{
    char text[GH_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    KStrFormatV(text, sizeof text, format, args);
    va_end(args);
    fprintf(stderr, "ghpreview: %s\n", text);
    problems++;
}

unsigned previewProblemCount(void)
{
    return problems;
}

unsigned previewRuntimeConditions(void)
{
    return runtimeConditions;
}

void previewRuntimeConditionsReset(void)
{
    runtimeConditions = 0;
}

/* "${root key value}": there is no registry here; the value is not found,
 * as on a machine without the key. */
int scriptRegQuery(const char *root, const char *key, const char *value, uint32_t *type, void *data,
                   uint32_t *size)
{
    KErrSetCode(2);
    return 0;
}

/* ---- Conditions ---- */


/* A test of the player's machine: as the policy says, "not" included. */
static int runtimeTest(void)
{
    runtimeConditions++;
    return runtimePolicy == PREVIEW_RUNTIME_HOLD;
}

/* The root keys' names and handle values, as the installer reads them. */
static uint32_t rootKey(const char *name)
{
    static const struct {
        const char *name;
        uint32_t root;
    } kRoots[] = {{"HKEY_CLASSES_ROOT", 0x80000000u},  {"HKEY_CURRENT_USER", 0x80000001u},
                  {"HKEY_LOCAL_MACHINE", 0x80000002u}, {"HKEY_USERS", 0x80000003u},
                  {"HKEY_CURRENT_CONFIG", 0x80000005u}};
    for (const auto &r : kRoots)
        if (!strcmp(r.name, name))
            return r.root;
    return 0;
}

/* The player's machine: the disc's files are here, the rest is not. */
static const ConditionQueries playerMachine = {
    NULL, NULL, previewFileExists, NULL, NULL, NULL, rootKey, NULL, NULL, NULL, runtimeTest,
};

int evaluateIfCondition(Script *reader)
{
    return conditionEvaluateIf(&playerMachine, reader);
}

void parseCondition(TCondition *condition, Script *reader)
{
    conditionParse(&playerMachine, condition, reader);
}

int evaluateCondition(const TCondition *condition)
{
    return conditionEvaluate(&playerMachine, condition);
}

/* ---- Fonts ---- */

/* The font in the named file, or none; a damaged font file is the
 * installer's fatal error. */
static Font *loadFontFile(const char *name)
{
    uint32_t size = 0;
    const char *data = previewLoad(name, &size);
    if (!data)
        return NULL;
    Font *font = fontFromBuffer(data, size);
    if (!font)
        fatal("Error:  %s is not a valid font file.", name);
    return font;
}

int setFontSlot(int slot, const char *name)
{
    if (slot < FONT_SLOT_BIG || slot > FONT_SLOT_SMALL || !name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    Font *font = loadFontFile(name);
    if (!font)
        return 0;
    fontFree(slots[slot]);
    slots[slot] = font;
    return 1;
}

Font *previewFontSlot(int slot)
{
    if (slot != FONT_SLOT_BIG && slot != FONT_SLOT_SMALL)
        slot = FONT_SLOT_MED;
    return slots[slot];
}

int previewLoadDefaultFonts(char *missing, uint32_t size)
{
    static const char *const kNames[4] = {NULL, "font\\font32.fnt", "font\\font16.fnt", "font\\font10.fnt"};
    for (int slot = FONT_SLOT_BIG; slot <= FONT_SLOT_SMALL; slot++) {
        if (slots[slot])
            continue;
        slots[slot] = loadFontFile(kNames[slot]);
        if (!slots[slot]) {
            KStrCopy(missing, size, kNames[slot]);
            return 0;
        }
    }
    return 1;
}

/* A character the font lacks stops the installer when the text is laid
 * out; here it is a problem of the screen, and the text measures 0. */
int textWidthOrStop(const char *text)
{
    int width = 0;
    unsigned char bad = 0;
    if (!fontTextWidth(text, &width, &bad) && fontSelected() && text)
        previewProblem("text \"%s\": character %u is not in its font", text, (unsigned)bad);
    return width;
}

/* ---- Seams and the predefined symbols ---- */


/* Events run nothing in a preview, but a "vscript" action reads its
 * script: the screens it defines are part of the menu. */
static int runAction(int code, const char *argument)
{
    if (code == ACTION_VSCRIPT && argument) {
        VScript nested(argument);
        return nested.run();
    }
    return 1;
}

static int playSound(const void *data, int interruptible, int owned)
{
    return 1;
}

static void stopSound(void)
{
}

static int runInstallScript(const char *name, int perform)
{
    return runtimeTest();
}

void visualEventDone(void)
{
}

void previewSetString(const char *name, const char *value)
{
    symSet(name, SYM_STRING, copyString(value));
}

void previewHostStart(int policy)
{
    runtimePolicy = policy;
    seams.loadText = previewLoad;
    seams.newDefaultButton = newDefaultButton;
    seams.newDefaultText = newDefaultText;
    seams.newDefaultItem = newDefaultItem;
    seams.runInstallScript = runInstallScript;
    seams.runAction = runAction;
    seams.playSound = playSound;
    seams.stopSound = stopSound;

    symTableCreate();
    /* A player's machine as the menu mostly meets it: Windows 98 with a
       DirectX that the disc may update. */
    static const char *const kStrings[][2] = {
        {"progmenu", "C:\\WINDOWS\\Men\xFA Inicio\\Programas"},
        {"programfiles", "C:\\Archivos de programa"},
        {"windir", "C:\\WINDOWS"},
        {"sysdir", "C:\\WINDOWS\\SYSTEM"},
        {"keyuninstall", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
        {"appdir", "E:\\"},
        {"desktop", "C:\\WINDOWS\\Escritorio"},
        {"usersave", "C:\\Mis documentos"},
        {"winver", "Win98"},
        {"dxver", "DX6"},
        {"allowdx", "true"},
    };
    for (const auto &s : kStrings)
        symDeclare(s[0], SYM_STRING, copyString(s[1]));
    symDeclare("_default_button", SYM_BUTTON, seamNewDefaultButton());
    symDeclare("_default_text", SYM_TEXT, seamNewDefaultText());
    symDeclare("_default_item", SYM_ITEM, seamNewDefaultItem());
}
