#include "install/engine/IScript.h"
#include "install/engine/DiskSpace.h"
#include "install/engine/Explore.h"
#include "install/engine/FileUtil.h"
#include "install/engine/ProgressDlg.h"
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

static_assert(BLOCK_PERSISTENT == FILE_PERSISTENT && BLOCK_ARCHIVED == FILE_ARCHIVED &&
                  BLOCK_CREATED == FILE_CREATED && BLOCK_LINK == FILE_LINK_TASK &&
                  BLOCK_CREATE_QAR == FILE_CREATE_QAR && BLOCK_IN_QAR == FILE_IN_QAR &&
                  BLOCK_ENCRYPT == FILE_ENCRYPT && BLOCK_SYSTEM == FILE_SYSTEM &&
                  BLOCK_KILL_REBOOT == FILE_KILL_REBOOT && BLOCK_QAR_RAW == FILE_QAR_RAW &&
                  BLOCK_VOLUME == FILE_VOLUME,
              "the grammar's flag bits are the file records' bits");

IScript::IScript(const char *name) : IScriptReader(name), uninstallFile(NULL) {}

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

void IScript::recordMadeLevels(const char *path, int made)
{
    char level[GH_PATH_SIZE];
    int n = (int)strlen(path);
    for (int i = made; i <= n; i++) {
        if (i < n && path[i] != '\\')
            continue;
        KStrCopy(level, sizeof level, path);
        level[i] = 0;
        DirUndo *record = new DirUndo(level);
        record->madeEarlier = 1;
        add(record);
    }
}

int IScript::onFileBlock(const char *source, const char *destination, uint32_t flags, const TFName *entries,
                         unsigned count)
{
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
    if (!ok)
        KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
    return ok;
}

int IScript::onMove(const char *from, const char *to)
{
    const char *last = to ? strrchr(to, '\\') : NULL;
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

void IScript::onControl(uint32_t kind)
{
    add(new CtrlUndo(kind));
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

int IScript::onMessagePrompt(unsigned box, const char *text, const char *caption, const char *name)
{
    static const UINT types[PROMPT_BOX_KINDS] = {MB_OK,          MB_OKCANCEL,     MB_YESNO,
                                                 MB_YESNOCANCEL, MB_RETRYCANCEL, MB_ABORTRETRYIGNORE};
    int button = showMessageBox(NULL, text, caption, types[box]);
    if (name) {
        symSet(name, SYM_STRING, copyString(buttonWord(button)));
        return 1;
    }
    return button == IDYES || button == IDOK || button == IDRETRY || button == IDIGNORE;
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

/* The folder of an earlier installation, lower case, with a backslash;
 * folder holds GH_PATH_SIZE bytes. */
static void previousInstallFolder(char *folder)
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

int folderInWindows(const char *folder)
{
    char lower[GH_PATH_SIZE], windows[GH_PATH_SIZE];
    KStrCopy(lower, sizeof lower, folder);
    KStrLower(lower);
    UINT w = GetWindowsDirectoryA(windows, sizeof windows);
    KStrLower(windows);
    return w && w < sizeof windows && strstr(lower, windows);
}

int folderInEarlierInstall(const char *folder)
{
    char lower[GH_PATH_SIZE], previous[GH_PATH_SIZE];
    KStrCopy(lower, sizeof lower, folder);
    KStrLower(lower);
    endWithBackslash(lower);
    previousInstallFolder(previous);
    return strstr(lower, previous) != NULL;
}

/* Offset in path of the end of its first level that is not there (the
 * whole length when every level is), so that the levels from there on are
 * the ones a createDirectoryPath of path makes. */
static int firstMissingLevel(const char *path)
{
    char level[GH_PATH_SIZE];
    int n = (int)strlen(path);
    for (int i = 3; i <= n; i++) {
        if (i < n && path[i] != '\\')
            continue;
        KStrCopy(level, sizeof level, path);
        level[i] = 0;
        if (!pathExists(level))
            return i;
    }
    return n + 1;
}

/* Removes the levels of path from made on, deepest first, keeping the last
 * error: the chosen folder was not taken. */
static void removeMadeLevels(const char *path, int made)
{
    char level[GH_PATH_SIZE];
    KStrCopy(level, sizeof level, path);
    DWORD error = GetLastError();
    for (int i = (int)strlen(level); i >= made; i--) {
        if (level[i] && level[i] != '\\')
            continue;
        level[i] = 0;
        sysRemoveDirectoryA(level);
    }
    SetLastError(error);
}

int IScript::onDirectoryPrompt(const char *name, int32_t size)
{
    minimumSize = size;

    char proposal[GH_PATH_SIZE], chosen[GH_PATH_SIZE];
    const char *value = findStringSymbolValue(name);
    if (value)
        KStrCopy(proposal, sizeof proposal, value);
    else
        loadString(IDS_DEFAULT_INSTALL_DIR, proposal, sizeof proposal);
    for (;;) {
        if (!chooseDirectory(chosen, sizeof chosen, proposal))
            return 0;
        KStrCopy(proposal, sizeof proposal, chosen);
        if (folderInWindows(chosen) && warning(IDD_WARN_WINDOWS_DIR) == 1)
            continue;
        if (folderInEarlierInstall(chosen) && warning(IDD_WARN_PREVIOUS_DIR) == 1)
            continue;
        if (folderHoldsFiles(chosen, 0) && warning(IDD_WARN_HAS_FILES) == 1)
            continue;
        /* The folders the test of the chosen folder makes: removed again
           when the player picks another or gives up, recorded when the
           folder is taken, so that a rollback removes them. */
        int made = firstMissingLevel(chosen);
        if (!createDirectoryPath(chosen) || !folderWritable(chosen)) {
            removeMadeLevels(chosen, made);
            warning(IDD_WARN_NOT_WRITABLE);
            continue;
        }
        uint32_t freeKb;
        char drive = chosen[0];
        uint32_t neededKb = size > 0 ? (uint32_t)size * 1024u : 0;
        if (freeSpaceKB(drive, &freeKb)) {
            if (size > 0 && freeKb < FREE_SPACE_HUGE && (uint32_t)size >= freeKb / 1024u) {
                if (notEnoughSpace(drive, neededKb, freeKb)) {
                    removeMadeLevels(chosen, made);
                    continue;
                }
                lowSpaceOverride = 1;
            }
        } else if (freeSpaceUnknown(drive, neededKb)) {
            removeMadeLevels(chosen, made);
            return 0;
        }
        recordMadeLevels(chosen, made);
        break;
    }
    symSet(name, SYM_STRING, copyString(chosen));
    return 1;
}

int IScript::onUninstallFile(const char *path)
{
    undoFreeText(uninstallFile);
    uninstallFile = copyString(path);
    if (probeCreatable(path))
        return 1;
    messageDialogString(IDS_ERROR_TITLE, IDS_CANT_SAVE_UNINSTALL, NULL);
    return 0;
}

/* Installing DirectX is not part of this build; the statement succeeds as
 * it does when no installation is needed. */
int IScript::onInstallDirectX()
{
    return 1;
}

void IScript::onFail(const char *text, const char *caption)
{
    char fallback[GH_PATH_SIZE];
    if (!text)
        return;
    if (!caption) {
        loadString(IDS_CANT_INSTALL, fallback, sizeof fallback);
        caption = fallback;
    }
    messageBox(caption, mainWindow, "%s", text);
}

void IScript::onBrowse(const char *words)
{
    if (seamRunAction(ACTION_BROWSE, words))
        return;
    char text[GH_TEXT_SIZE];
    formatString(text, sizeof text, IDS_CANT_SHOW_WEB_PAGE, words);
    messageDialog(IDS_ERROR_TITLE, text, NULL);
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
    /* Saved: the run can no longer be rolled back, and the deleted and
       replaced files kept aside for that go. */
    for (UNDO *n = records.done; n; n = n->next)
        n->record->finish();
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
