#include "install/shell/Startup.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "install/shell/DiscState.h"
#include "install/shell/Pending.h"
#include "install/script/STable.h"
#include "install/script/predefs.h"
#include "install/visual/MediaEx.h"
#include "archive/KFile.h"
#include "install/shell/ShellText.h"
#include "flint/Errlog.h"
#include "resources/resource.h"

#include <string.h>

char windowTitle[256];
HCURSOR arrowCursor, busyCursor;
int closeAfterEvent;
UINT autoPlayMessage;

static char sourceDir[GH_PATH_SIZE];
static HANDLE instanceEvent;
static HANDLE spawnedEvent;
static HANDLE installerEvent;

/* The parent of a path: cut at the last backslash (removed), or just after
 * a colon when one is met first scanning from the end. */
static void reduceToParent(char *path)
{
    for (size_t i = strlen(path); i-- > 0;) {
        if (path[i] == '\\') {
            path[i] = 0;
            return;
        }
        if (path[i] == ':') {
            path[i + 1] = 0;
            return;
        }
    }
}

int setSourceDir(const char *path)
{
    char copy[GH_PATH_SIZE];
    if (!path || !copyText(copy, sizeof copy, path))
        return 0;
    reduceToParent(copy);
    strcpy(sourceDir, copy);
    return 1;
}

int getSourceDir(char *buf, int required)
{
    if (!sourceDir[0]) {
        if (required)
            fatalString(IDS_NO_SOURCE_DIR);
        return 0;
    }
    strcpy(buf, sourceDir);
    return 1;
}

int programDir(char *buf, int required)
{
    DWORD n = GetModuleFileNameA(NULL, buf, GH_PATH_SIZE);
    if (n == 0 || n >= GH_PATH_SIZE) {
        buf[0] = 0;
        if (required)
            fatalString(IDS_NO_SOURCE_DIR);
        return 0;
    }
    reduceToParent(buf);
    return 1;
}

int readCommandLine(const char *commandLine)
{
    if (!commandLine || !commandLine[0])
        return 0;
    size_t prefixLen = strlen(CD_PREFIX);
    if (!strncmp(commandLine, CD_PREFIX, prefixLen)) {
        const char *start = commandLine + prefixLen;
        if (*start != '"')
            return 0;
        start++;
        const char *end = strchr(start, '"');
        size_t len = end ? (size_t)(end - start) : strlen(start);
        char path[GH_PATH_SIZE];
        /* A disc path that does not fit a path buffer cannot be a disc. */
        if (len >= sizeof path)
            return 0;
        memcpy(path, start, len);
        path[len] = 0;
        setSourceDir(path);
    }
    if (!sourceDir[0]) {
        char dir[GH_PATH_SIZE];
        if (programDir(dir, 0))
            setSourceDir(dir);
    }
    return 1;
}

/* Creates the named event (auto-reset, not signalled); *existed tells
 * whether somebody else had it already. */
static HANDLE createNamedEvent(const char *name, int *existed)
{
    HANDLE h = CreateEventA(NULL, FALSE, FALSE, name);
    *existed = h && GetLastError() == ERROR_ALREADY_EXISTS;
    return h;
}

/* Tests an event by creating it: 1 when it was already there. */
static int eventExists(const char *name)
{
    int existed;
    HANDLE h = createNamedEvent(name, &existed);
    if (h)
        CloseHandle(h);
    return existed;
}

static void bringForward(HWND window)
{
    SetForegroundWindow(window);
    SetActiveWindow(window);
    SetFocus(window);
    BringWindowToTop(window);
    ShowWindow(window, SW_SHOWNORMAL);
}

int checkInstances(void)
{
    int existed;
    if (eventExists(EVENT_INSTALLER_OK))
        return 0;
    if (eventExists(EVENT_GAME_OK))
        return 0;

    /* Held for the life of the process when new: it marks this installer
       as running for the launcher. */
    spawnedEvent = createNamedEvent(EVENT_INSTALLER_SPAWNED, &existed);
    if (existed) {
        CloseHandle(spawnedEvent);
        spawnedEvent = NULL;
    }

    instanceEvent = createNamedEvent(EVENT_INSTALLER_INSTANCE, &existed);
    if (existed) {
        CloseHandle(instanceEvent);
        instanceEvent = NULL;
        return 0;
    }
    HANDLE game = OpenEventA(EVENT_MODIFY_STATE, TRUE, EVENT_GAME_OK);
    if (game) {
        CloseHandle(game);
        return 0;
    }
    HWND gameWindow = FindWindowA(CLASS_GAME_WINDOW, NULL);
    if (gameWindow) {
        bringForward(gameWindow);
        return 0;
    }
    if (FindWindowA(CLASS_INSTALLER_WINDOW, NULL))
        return 0;

    installerEvent = createNamedEvent(EVENT_INSTALLER_OK, &existed);
    if (existed)
        return 0;
    return 1;
}

static void closeInstanceEvent(void)
{
    if (instanceEvent)
        CloseHandle(instanceEvent);
    instanceEvent = NULL;
}

void shutDown(void)
{
    stopSound();
    destroySymbols();
    closeDiscArchive();
    unwindScreens();
    mediaCacheFreeAll();
    closeCrashLog();
    releaseWindowLayer();
    KFileShutdown();
}

int installMain(HINSTANCE instance, int showCommand)
{
    char buf[GH_PATH_SIZE];

    appInstance = instance;
    if (!checkInstances())
        return 0;
    if (!readCommandLine(GetCommandLineA()))
        return 1;

    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    KFileSetReadErrorMode(KFILE_READ_ERRORS_RETURN);
    if (!loadString(IDS_WINDOW_TITLE, windowTitle, sizeof windowTitle))
        copyText(windowTitle, sizeof windowTitle, "Setup");
    arrowCursor = LoadCursorA(NULL, IDC_ARROW);
    busyCursor = LoadCursorA(NULL, IDC_APPSTARTING);
    SetCursor(busyCursor);
    /* The allocator sets itself up on its first call, which the C++
       run-time's static initialisers have made by now. */
    initCrashReporter(0);
    getSourceDir(buf, 1);
    SetCurrentDirectoryA(buf);
    discStartup();
    definePredefinedSymbols();

    loadString(IDS_SETUP_VIS, buf, sizeof buf);
    if (!runVisualScript(buf)) {
        closeInstanceEvent();
        shutDown();
        return 1;
    }
    loadString(IDS_MAIN_SCREEN, buf, sizeof buf);
    pushScreen(buf);
    if (!createMainWindow(showCommand)) {
        closeInstanceEvent();
        SetCursor(arrowCursor);
        shutDown();
        return 1;
    }
    closeInstanceEvent();
    showFirstScreen();
    SetCursor(arrowCursor);
    autoPlayMessage = autoPlayMessageId();
    closeDiscArchive();
    closeAfterEvent = 1;

    int code = runMessageLoop();
    shutDown();
    return code;
}
