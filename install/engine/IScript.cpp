#include "install/engine/IScript.h"
#include "install/engine/DiskSpace.h"
#include "install/engine/Explore.h"
#include "install/engine/FileUtil.h"
#include "install/engine/InstallRun.h"
#include "install/engine/MiscSupp.h"
#include "install/engine/RegFuncs.h"
#include "install/engine/SysCalls.h"
#include "install/script/STable.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "install/shell/Seams.h"
#include "install/shell/ShellText.h"
#include "install/undo/CtrlUndo.h"
#include "install/undo/DiskUndo.h"
#include "install/undo/MoveUndo.h"
#include "install/undo/UndoFile.h"
#include "install/visual/ScreenObj.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "resources/resource.h"

#include <string.h>

static const char kModule[] = "IScript";

/* One entry of a file block while the block is read. */
struct TFName {
    char *name;
    uint32_t flags;
    char *extra;  /* the word of "encryptfile" or "volume" */
};

struct FlagWord {
    const char *word;
    uint32_t bit;
};

static const FlagWord blockFlags[] = {
    {"persistent", FILE_PERSISTENT}, {"archived", FILE_ARCHIVED},   {"created", FILE_CREATED},
    {"link", FILE_LINK_TASK},        {"createqar", FILE_CREATE_QAR}, {"system", FILE_SYSTEM},
    {"killonreboot", FILE_KILL_REBOOT}, {"qarraw", FILE_QAR_RAW},   {NULL, 0}};

/* "encryptfile" and "volume" take the next word as the entry's extra. */
static const FlagWord entryFlags[] = {
    {"persistent", FILE_PERSISTENT}, {"archived", FILE_ARCHIVED},     {"created", FILE_CREATED},
    {"link", FILE_LINK_TASK},        {"system", FILE_SYSTEM},         {"killonreboot", FILE_KILL_REBOOT},
    {"qarraw", FILE_QAR_RAW},        {"encryptfile", FILE_ENCRYPT},   {"volume", FILE_VOLUME},
    {NULL, 0}};

/* The bits of the block flags an entry inherits. */
#define ENTRY_INHERITED 0x7FEFu

static uint32_t flagBit(const FlagWord *table, const char *word)
{
    for (; table->word; table++)
        if (!strcmp(table->word, word))
            return table->bit;
    return 0;
}

static int is(const char *word, const char *keyword)
{
    return KStrEqualNoCase(word, keyword);
}

IScript::IScript(const char *name) : Script(name), uninstallFile(NULL) {}

IScript::~IScript()
{
    undoFreeText(uninstallFile);
}

void IScript::closeAll()
{
    records.undoAll();
    undoFreeText(uninstallFile);
    uninstallFile = NULL;
    Script::closeAll();
}

void IScript::undoAll()
{
    records.undoAll();
}

void IScript::add(UndoRecord *record)
{
    records.addToDo(record, UNDO_AT_END);
}

/* The next token, which must be a word, into a GH_PATH_SIZE buffer. */
void IScript::readWordToken(char *word)
{
    expect(TOKEN_WORD, word, GH_PATH_SIZE);
}

int IScript::handleStatement(int kind, const char *text)
{
    if (kind != TOKEN_WORD)
        errUnexpectedToken();
    if (is(text, "fileblock"))
        return readFileBlock();
    if (is(text, "movefile"))
        return readMove(0);
    if (is(text, "deletefile"))
        return readMove(1);
    if (is(text, "controlflag")) {
        readControl();
        return 1;
    }
    if (is(text, "string")) {
        readString();
        return 1;
    }
    if (is(text, "dword")) {
        readDword();
        return 1;
    }
    if (is(text, "prompt"))
        return readPrompt();
    if (is(text, "uninstallfile"))
        return readUninstallFile();
    if (is(text, "install"))
        return readInstall();
    if (is(text, "fail"))
        return readFail();
    if (is(text, "browse"))
        return readBrowse();
    if (is(text, "regblock") || is(text, "link") || is(text, "exec") || is(text, "regset")) {
        /* Not part of this build: the script cannot be carried out. */
        KErrSetCode(KERR_NOT_SUPPORTED);
        return 0;
    }
    errUnexpectedToken();
}

/* Folder records for path and every folder above it below the drive, the
 * outermost first. A folder at or below the Windows directory that is
 * already there ends the walk: such folders are never removed. 0 when a
 * path does not fit its buffer. */
int IScript::recordFolders(const char *path)
{
    char folder[GH_PATH_SIZE];
    if (!KStrCopy(folder, sizeof folder, path)) {
        KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    size_t n = strlen(folder);
    while (n && folder[n - 1] == '\\')
        folder[--n] = 0;
    char windows[GH_PATH_SIZE];
    UINT w = GetWindowsDirectoryA(windows, sizeof windows);
    if (w && w < sizeof windows && strstr(folder, windows) && dirExists(folder))
        return 1;
    char *last = strrchr(folder, '\\');
    if (!last)
        return 1;
    char parent[GH_PATH_SIZE];
    memcpy(parent, folder, (size_t)(last - folder));
    parent[last - folder] = 0;
    if (!recordFolders(parent))
        return 0;
    add(new DirUndo(folder));
    return 1;
}

static void freeEntries(TFName *entries, unsigned count)
{
    for (unsigned i = 0; i < count; i++) {
        undoFreeText(entries[i].name);
        undoFreeText(entries[i].extra);
    }
    if (entries)
        KMemFree(entries, kModule, __LINE__, 0);
}

int IScript::readFileBlock()
{
    char source[GH_PATH_SIZE], destination[GH_PATH_SIZE], word[GH_PATH_SIZE];
    readWordToken(source);
    expectChar('=');
    readWordToken(destination);

    uint32_t flags = 0;
    for (;;) {
        int kind = nextToken(word, sizeof word);
        if (kind == '{')
            break;
        if (kind != TOKEN_WORD)
            errUnexpectedToken();
        KStrLower(word);
        uint32_t bit = flagBit(blockFlags, word);
        if (!bit)
            errUnexpectedToken();
        flags |= bit;
    }
    uint32_t inherited = flags;
    if (flags & FILE_CREATE_QAR)
        inherited |= FILE_IN_QAR;
    inherited &= ENTRY_INHERITED;

    TFName *entries = NULL;
    unsigned count = 0, room = 0;
    for (;;) {
        int kind = nextToken(word, sizeof word);
        if (kind == '}')
            break;
        if (kind == TOKEN_INCLUDE_FAILED) {
            freeEntries(entries, count);
            return 0;
        }
        if (kind != TOKEN_WORD && kind != '(')
            errUnexpectedToken();
        if (count == room) {
            room = room ? room * 2 : 8;
            entries = (TFName *)KMemReAlloc(entries, room * sizeof *entries, kModule, __LINE__, 0);
        }
        TFName *e = &entries[count++];
        e->name = NULL;
        e->extra = NULL;
        e->flags = inherited;
        if (kind == TOKEN_WORD) {
            e->name = copyString(word);
            continue;
        }
        kind = nextToken(word, sizeof word);
        if (kind == TOKEN_INCLUDE_FAILED) {
            freeEntries(entries, count);
            return 0;
        }
        if (kind != TOKEN_WORD)
            errUnexpectedToken();
        e->name = copyString(word);
        for (;;) {
            kind = nextToken(word, sizeof word);
            if (kind == ')')
                break;
            if (kind == TOKEN_INCLUDE_FAILED) {
                freeEntries(entries, count);
                return 0;
            }
            if (kind != TOKEN_WORD)
                errUnexpectedToken();
            KStrLower(word);
            uint32_t bit = flagBit(entryFlags, word);
            if (!bit)
                errUnexpectedToken();
            e->flags |= bit;
            if (bit == FILE_ENCRYPT || bit == FILE_VOLUME) {
                kind = nextToken(word, sizeof word);
                if (kind == TOKEN_INCLUDE_FAILED) {
                    freeEntries(entries, count);
                    return 0;
                }
                if (kind != TOKEN_WORD)
                    errUnexpectedToken();
                undoFreeText(e->extra);
                e->extra = copyString(word);
            }
        }
    }

    /* The block as records: its folders (or, for an archive, the folders
       of the archive and the archive's own record), then one file record
       per entry. A path that does not fit is refused with the whole
       block. */
    int ok = 1;
    if (flags & FILE_CREATE_QAR) {
        char folder[GH_PATH_SIZE];
        KStrCopy(folder, sizeof folder, destination);
        char *last = strrchr(folder, '\\');
        if (last) {
            *last = 0;
            ok = recordFolders(folder);
        }
        if (ok)
            add(new FileUndo(NULL, destination, NULL, flags, NULL));
    } else {
        ok = recordFolders(destination);
    }
    for (unsigned i = 0; ok && i < count; i++) {
        const TFName *e = &entries[i];
        char from[GH_PATH_SIZE], to[GH_PATH_SIZE];
        KStrCopy(from, sizeof from, source);
        if (!joinPath(from, e->name, sizeof from)) {
            ok = 0;
            break;
        }
        if (e->flags & FILE_IN_QAR) {
            add(new FileUndo(from, e->name, destination, e->flags, e->extra));
            continue;
        }
        KStrCopy(to, sizeof to, destination);
        if (!joinPath(to, e->name, sizeof to)) {
            ok = 0;
            break;
        }
        add(new FileUndo(from, to, NULL, e->flags, e->extra));
    }
    freeEntries(entries, count);
    if (!ok)
        KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
    return ok;
}

int IScript::readMove(int deleting)
{
    char from[GH_PATH_SIZE], to[GH_PATH_SIZE];
    readWordToken(from);
    if (deleting) {
        expectChar(';');
        add(new MoveUndo(from, NULL));
        return 1;
    }
    readWordToken(to);
    expectChar(';');
    char *last = strrchr(to, '\\');
    if (last) {
        char folder[GH_PATH_SIZE];
        memcpy(folder, to, (size_t)(last - to));
        folder[last - to] = 0;
        if (!recordFolders(folder))
            return 0;
    }
    add(new MoveUndo(from, to));
    return 1;
}

void IScript::readControl()
{
    static const char *const words[] = {"nop", "canceloff", "critical", "noncritical"};
    char word[GH_PATH_SIZE];
    readWordToken(word);
    KStrLower(word);
    for (uint32_t kind = 0; kind < 4; kind++)
        if (!strcmp(word, words[kind])) {
            expectChar(';');
            add(new CtrlUndo(kind));
            return;
        }
    errUnexpectedToken();
}

void IScript::readString()
{
    char name[GH_PATH_SIZE], value[GH_PATH_SIZE];
    readWordToken(name);
    KStrLower(name);
    expectChar('=');
    readWordToken(value);
    expectChar(';');
    symSet(name, SYM_STRING, copyString(value));
}

void IScript::readDword()
{
    char name[GH_PATH_SIZE];
    readWordToken(name);
    KStrLower(name);
    expectChar('=');
    int32_t *cell = (int32_t *)KMemAlloc(sizeof *cell, kModule, __LINE__, 0);
    *cell = 0;  /* what a word that is no number gives */
    readNumber(TOKEN_NUMBER, cell);
    expectChar(';');
    symSet(name, SYM_INTEGER, cell);
}

/* The words a named prompt stores for the buttons. */
static const char *buttonWord(int button)
{
    switch (button) {
    case IDOK: return "ok";
    case IDCANCEL: return "cancel";
    case IDABORT: return "abort";
    case IDRETRY: return "retry";
    case IDIGNORE: return "ignore";
    case IDYES: return "yes";
    case IDNO: return "no";
    }
    return "unknown";
}

int IScript::readPrompt()
{
    static const struct {
        const char *word;
        UINT type;
    } boxes[] = {{"ok", MB_OK},
                 {"okcancel", MB_OKCANCEL},
                 {"yesno", MB_YESNO},
                 {"yesnocancel", MB_YESNOCANCEL},
                 {"retrycancel", MB_RETRYCANCEL},
                 {"abortretryignore", MB_ABORTRETRYIGNORE}};
    char kind[GH_PATH_SIZE];
    readWordToken(kind);
    KStrLower(kind);
    if (!strcmp(kind, "directory"))
        return readDirectoryPrompt();
    if (!strcmp(kind, "directx")) {
        /* The DirectX question is not part of this build. */
        KErrSetCode(KERR_NOT_SUPPORTED);
        return 0;
    }
    for (const auto &box : boxes) {
        if (strcmp(kind, box.word))
            continue;
        char text[GH_PATH_SIZE], caption[GH_PATH_SIZE], name[GH_PATH_SIZE];
        readWordToken(text);
        readWordToken(caption);
        int t = nextToken(name, sizeof name);
        int named = t == TOKEN_WORD;
        if (named)
            t = nextToken(NULL, 0) == ';' ? ';' : 0;
        if (t != ';')
            errUnexpectedToken();
        int button = showMessageBox(NULL, text, caption, box.type);
        if (named) {
            KStrLower(name);
            symSet(name, SYM_STRING, copyString(buttonWord(button)));
            return 1;
        }
        return button == IDYES || button == IDOK || button == IDRETRY || button == IDIGNORE;
    }
    errUnexpectedToken();
}

/* The warnings of the directory prompt: the pressed button's number. */
static INT_PTR CALLBACK warningProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (answerAutoPlay(dialog, msg))
        return TRUE;
    switch (msg) {
    case WM_INITDIALOG:
        centreOverOwner(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == 1 || LOWORD(wParam) == 2) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

static int warning(int id)
{
    return (int)showDialog(id, NULL, warningProc, 0);
}

/* text with a backslash at its end (buffer of GH_PATH_SIZE). */
static void endWithBackslash(char *text)
{
    size_t n = strlen(text);
    if ((!n || text[n - 1] != '\\') && n + 1 < GH_PATH_SIZE) {
        text[n] = '\\';
        text[n + 1] = 0;
    }
}

static int holdsFiles(const char *folder)
{
    char pattern[GH_PATH_SIZE];
    KStrCopy(pattern, sizeof pattern, folder);
    if (!joinPath(pattern, "*.*", sizeof pattern))
        return 0;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern, &found);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int files = 0;
    do
        files += !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    while (!files && FindNextFileA(h, &found));
    FindClose(h);
    return files;
}

/* A temporary file can be made in the folder and removed again. */
static int folderWritable(const char *folder)
{
    char name[MAX_PATH];
    /* A non-zero number only builds the name; the file is made below. */
    if (!GetTempFileNameA(folder, "ins", (GetTickCount() & 0xFFFFu) | 1u, name))
        return 0;
    HANDLE h = sysCreateFileA(name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int closed = sysCloseHandle(h);
    return sysDeleteFileA(name) && closed;
}

/* The folder of an earlier installation, lower case, with a backslash. */
static void previousFolder(char *folder)
{
    char key[GH_PATH_SIZE], value[GH_PATH_SIZE];
    loadString(IDS_PREVIOUS_KEY, key, sizeof key);
    loadString(IDS_PREVIOUS_VALUE, value, sizeof value);
    int found = 0;
    HKEY k = openKey(HKEY_LOCAL_MACHINE, key, 1);
    if (k) {
        uint32_t type, size = GH_PATH_SIZE - 1;
        found = queryValue(k, value, &type, folder, &size) && size;
        if (found)
            folder[size] = 0;
        closeKey(k);
    }
    if (!found)
        loadString(IDS_PREVIOUS_DEFAULT, folder, GH_PATH_SIZE);
    KStrLower(folder);
    endWithBackslash(folder);
}

int IScript::readDirectoryPrompt()
{
    char name[GH_PATH_SIZE];
    int32_t size = 0;
    readWordToken(name);
    KStrLower(name);
    readNumber(TOKEN_NUMBER, &size);
    expectChar(';');
    minimumSize = size;

    char proposal[GH_PATH_SIZE], chosen[GH_PATH_SIZE];
    Symbol *symbol = symFind(name);
    if (symbol && symKind(symbol) == SYM_STRING && symValue(symbol))
        KStrCopy(proposal, sizeof proposal, (const char *)symValue(symbol));
    else
        loadString(IDS_DEFAULT_INSTALL_DIR, proposal, sizeof proposal);
    for (;;) {
        if (!chooseDirectory(chosen, sizeof chosen, proposal))
            return 0;
        KStrCopy(proposal, sizeof proposal, chosen);
        char lower[GH_PATH_SIZE], windows[GH_PATH_SIZE], previous[GH_PATH_SIZE];
        KStrCopy(lower, sizeof lower, chosen);
        KStrLower(lower);
        UINT w = GetWindowsDirectoryA(windows, sizeof windows);
        KStrLower(windows);
        if (w && w < sizeof windows && strstr(lower, windows) && warning(IDD_WARN_WINDOWS_DIR) == 1)
            continue;
        previousFolder(previous);
        endWithBackslash(lower);
        if (strstr(lower, previous) && warning(IDD_WARN_PREVIOUS_DIR) == 1)
            continue;
        if (holdsFiles(chosen) && warning(IDD_WARN_HAS_FILES) == 1)
            continue;
        if (!createDirectoryPath(chosen) || !folderWritable(chosen)) {
            warning(IDD_WARN_NOT_WRITABLE);
            continue;
        }
        uint32_t freeKb;
        char drive = chosen[0];
        uint32_t neededKb = size > 0 ? (uint32_t)size * 1024u : 0;
        if (freeSpaceKB(drive, &freeKb)) {
            if (size <= 0 || freeKb >= FREE_SPACE_HUGE || (uint32_t)size < freeKb / 1024u)
                break;
            if (notEnoughSpace(drive, neededKb, freeKb))
                continue;
            lowSpaceOverride = 1;
            break;
        }
        if (freeSpaceUnknown(drive, neededKb))
            return 0;
        break;
    }
    symSet(name, SYM_STRING, copyString(chosen));
    return 1;
}

int IScript::readUninstallFile()
{
    char path[GH_PATH_SIZE];
    readWordToken(path);
    undoFreeText(uninstallFile);
    uninstallFile = copyString(path);
    if (!probeCreatable(path)) {
        messageDialogString(IDS_ERROR_TITLE, IDS_CANT_SAVE_UNINSTALL, NULL);
        return 0;
    }
    expectChar(';');
    return 1;
}

int IScript::readInstall()
{
    char word[GH_PATH_SIZE];
    readWordToken(word);
    if (!is(word, "directx"))
        errUnexpectedToken();
    expectChar(';');
    /* Installing DirectX is not part of this build; the statement
       succeeds as it does when no installation is needed. */
    return 1;
}

int IScript::readFail()
{
    char text[GH_PATH_SIZE], caption[GH_PATH_SIZE];
    int kind = nextToken(text, sizeof text);
    if (kind == ';')
        return 0;
    if (kind != TOKEN_WORD)
        errUnexpectedToken();
    kind = nextToken(caption, sizeof caption);
    if (kind == TOKEN_WORD)
        expectChar(';');
    else if (kind == ';')
        loadString(IDS_CANT_INSTALL, caption, sizeof caption);
    else
        errUnexpectedToken();
    messageBox(caption, mainWindow, "%s", text);
    return 0;
}

int IScript::readBrowse()
{
    char *words = readWordList();
    if (!seamRunAction(ACTION_BROWSE, words)) {
        char text[GH_TEXT_SIZE];
        formatString(text, sizeof text, IDS_CANT_BROWSE, words);
        messageDialog(IDS_ERROR_TITLE, text, NULL);
    }
    KMemFree(words, kModule, __LINE__, 0);
    return 1;
}

int IScript::finishInstall()
{
    if (!uninstallFile) {
        undoAll();
        messageDialogString(IDS_ERROR_TITLE, IDS_NO_UNINSTALL_FILE, NULL);
        return 0;
    }
    if (!runInstall(&records))
        return 0;
    if (!saveUninstallFile(&records, uninstallFile)) {
        undoAll();
        messageDialogString(IDS_ERROR_TITLE, IDS_CANT_SAVE_UNINSTALL, NULL);
        return 0;
    }
    return 1;
}

int runInstallScript(const char *name, int perform)
{
    if (!name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    IScript *script = new IScript(name);
    int ok = script->run();
    if (ok && perform)
        ok = script->finishInstall();
    delete script;
    if (ok && perform && mainWindow)
        /* The screens are rebuilt, so that conditions see what was
           installed. */
        PostMessageA(mainWindow, RegisterWindowMessageA("HARROWBY_INSTALLER_REFRESH"), 0, 0);
    return ok;
}
