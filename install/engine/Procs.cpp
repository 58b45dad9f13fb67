#include "install/engine/Procs.h"
#include "install/engine/FileUtil.h"
#include "install/engine/MiscSupp.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "install/shell/Seams.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "resources/resource.h"

#include <string.h>

static const char kModule[] = "Procs";
/* The places a failed start is reported from: entering the program's
 * folder, creating its process. */
static const int kLineEnterFolder = 105;
static const int kLineCreateProcess = 139;
/* Each of directory and program takes at most this many characters of the
 * path that is looked up. */
static const size_t kPieceMax = 4096;

ProcCalls procCalls = {CreateProcessA, WaitForInputIdle};

static int childRunning;
static HANDLE childProcess = INVALID_HANDLE_VALUE;

void procReset(void)
{
    procCalls.CreateProcessA = CreateProcessA;
    procCalls.WaitForInputIdle = WaitForInputIdle;
}

/* A failed start: string 410 with the name and the system's error, shown
 * in dialog 1309. stopOnError is set first, so the report always stops
 * (and later install errors stop too, even after "noncritical"). */
static int reportFailedStart(const char *name, int line)
{
    DWORD error = GetLastError();
    char text[GH_TEXT_SIZE];
    buildErrorText(kModule, line, error, text, IDS_CANT_RUN_PROGRAM, name);
    stopOnError = 1;
    reportInstallError(IDD_ERROR, text);
    SetLastError(error);
    return 0;
}

/* A new text of the pieces one after another. */
static char *joinNew(const char *const *pieces, size_t count)
{
    size_t size = 1;
    for (size_t i = 0; i < count; i++)
        size += strlen(pieces[i]);
    char *text = (char *)KMemAlloc(size, kModule, __LINE__, 0);
    char *p = text;
    for (size_t i = 0; i < count; i++) {
        size_t n = strlen(pieces[i]);
        memcpy(p, pieces[i], n);
        p += n;
    }
    *p = 0;
    return text;
}

/* " word" for every word of the list: a text that is empty or starts with
 * a space. */
static char *argumentText(const char *args)
{
    size_t size = 1;
    for (const char *w = args; w && *w; w = nextWord(w))
        size += strlen(w) + 1;
    char *text = (char *)KMemAlloc(size, kModule, __LINE__, 0);
    char *p = text;
    for (const char *w = args; w && *w; w = nextWord(w)) {
        size_t n = strlen(w);
        *p++ = ' ';
        memcpy(p, w, n);
        p += n;
    }
    *p = 0;
    return text;
}

/* Makes folder the current directory; a bare drive ("E:") is taken as its
 * root, not as the drive's current folder. */
static int enterFolder(const char *folder)
{
    char path[GH_PATH_SIZE];
    size_t n = strlen(folder);
    if (n == 2 && folder[1] == ':')
        KStrFormat(path, sizeof path, "%s\\", folder);
    else if (!KStrCopy(path, sizeof path, folder)) {
        KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    return SetCurrentDirectoryA(path);
}

int launchProgram(const char *dir, const char *program, const char *args, int wait)
{
    if (!dir || !program) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (childRunning) {
        KErrSetCode(ERROR_BUSY);
        return 0;
    }

    /* Where the program is: dir\program looked up on the discs. */
    char lookup[2 * 4096 + 2], found[GH_PATH_SIZE];
    KStrFormat(lookup, sizeof lookup, "%.*s\\%.*s", (int)kPieceMax, dir, (int)kPieceMax, program);
    char folder[GH_PATH_SIZE + 2];
    const char *name;
    char *folderText = NULL;
    if (locateFile(lookup, found)) {
        char *slash = strrchr(found, '\\');
        *slash = 0;
        KStrCopy(folder, sizeof folder, found);
        name = slash + 1;
    } else {
        folderText = copyString(dir);
        name = program;
    }
    const char *work = folderText ? folderText : folder;

    char *argText = argumentText(args);
    char *application, *commandLine;
    if (name[0] && name[1] == ':') {
        const char *a[] = {name};
        const char *c[] = {"\"", name, "\" ", argText};
        application = joinNew(a, 1);
        commandLine = joinNew(c, 4);
    } else {
        const char *a[] = {work, "\\", name};
        const char *c[] = {"\"", work, "\\", name, "\" ", argText};
        application = joinNew(a, 3);
        commandLine = joinNew(c, 6);
    }
    KMemFree(argText, kModule, __LINE__, 0);

    int ok = 0;
    char saved[GH_PATH_SIZE];
    DWORD n = GetCurrentDirectoryA(sizeof saved, saved);
    if (!n || n >= sizeof saved || !enterFolder(work)) {
        if (n >= sizeof saved)
            KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
        reportFailedStart(program, kLineEnterFolder);
        goto done;
    }
    {
        STARTUPINFOA startup;
        PROCESS_INFORMATION process;
        memset(&startup, 0, sizeof startup);
        startup.cb = sizeof startup;
        char current[GH_PATH_SIZE];
        if (!GetCurrentDirectoryA(sizeof current, current))
            KStrCopy(current, sizeof current, work);
        if (!procCalls.CreateProcessA(application, commandLine, NULL, NULL, FALSE,
                                      CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | CREATE_DEFAULT_ERROR_MODE, NULL,
                                      current, &startup, &process)) {
            DWORD error = GetLastError();
            SetCurrentDirectoryA(saved);
            SetLastError(error);
            reportFailedStart(name, kLineCreateProcess);
            goto done;
        }
        CloseHandle(process.hThread);
        SetCurrentDirectoryA(saved);
        if (!wait) {
            CloseHandle(process.hProcess);
            ok = 1;
            goto done;
        }
        if (procCalls.WaitForInputIdle(process.hProcess, CHILD_READY_MS) == WAIT_TIMEOUT) {
            CloseHandle(process.hProcess);
            KErrSetCode(WAIT_TIMEOUT);
            goto done;
        }
        childRunning = 1;
        childProcess = process.hProcess;
        /* Without a main window (an event of the first visual script) no
           timer can be kept; the input handlers' polls then find the end. */
        if (IsWindow(mainWindow))
            SetTimer(mainWindow, CHILD_TIMER_ID, CHILD_TIMER_MS, NULL);
        ok = 1;
    }
done:
    KMemFree(application, kModule, __LINE__, 0);
    KMemFree(commandLine, kModule, __LINE__, 0);
    if (folderText)
        KMemFree(folderText, kModule, __LINE__, 0);
    return ok;
}

int pollChild(void)
{
    if (!childRunning)
        return 0;
    if (WaitForSingleObject(childProcess, 0) != WAIT_OBJECT_0)
        return 1;
    childRunning = 0;
    CloseHandle(childProcess);
    childProcess = INVALID_HANDLE_VALUE;
    seamRebuildScreen();
    if (IsWindow(mainWindow))
        KillTimer(mainWindow, CHILD_TIMER_ID);
    return 0;
}

int isChildRunning(void)
{
    return childRunning;
}
