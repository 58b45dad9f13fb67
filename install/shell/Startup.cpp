/* The composition of install.exe: its start-up and shut-down order and
 * the wiring of the seams through which the lower layers reach the higher
 * ones. Compiled into the program, not into a library. */
#include "install/shell/Startup.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "install/shell/DiscState.h"
#include "install/shell/MainWnd.h"
#include "install/shell/Seams.h"
#include "install/shell/ShellText.h"
#include "install/script/STable.h"
#include "install/script/predefs.h"
#include "install/visual/Actions.h"
#include "install/visual/MediaEx.h"
#include "install/visual/ScreenObj.h"
#include "install/visual/ScreenStack.h"
#include "install/visual/Sound.h"
#include "install/visual/VScript.h"
#include "install/engine/IScript.h"
#include "install/engine/Procs.h"
#include "archive/KFile.h"
#include "flint/Errlog.h"
#include "resources/resource.h"

#include <string.h>

char windowTitle[256];
HCURSOR arrowCursor, busyCursor;
UINT autoPlayMessage;

static HANDLE instanceEvent;
static HANDLE spawnedEvent;
static HANDLE installerEvent;
/* The disc path of the command line as given, before its reduction. */
static char commandLineDisc[GH_PATH_SIZE];

int readCommandLine(const char *commandLine)
{
    commandLineDisc[0] = 0;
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
        strcpy(commandLineDisc, path);
    }
    char dir[GH_PATH_SIZE];
    if (!getSourceDir(dir, 0) && programDir(dir, 0))
        setSourceDir(dir);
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

void wireSeams(void)
{
    seams.loadText = mediaCacheLoad;
    seams.newDefaultButton = newDefaultButton;
    seams.newDefaultText = newDefaultText;
    seams.newDefaultItem = newDefaultItem;
    seams.runInstallScript = runInstallScript;
    seams.runAction = runAction;
    seams.playSound = playSound;
    seams.stopSound = stopSound;
    seams.stringSymbol = findStringSymbolValue;
    childPoll = pollChild;
    seams.rebuildScreen = rebuildTopScreen;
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
    wireSeams();
    if (!checkInstances())
        return 0;
    if (!readCommandLine(GetCommandLineA()))
        return 1;

    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    KFileSetReadErrorMode(KFILE_READ_ERRORS_RETURN);
    if (!loadString(IDS_WINDOW_TITLE, windowTitle, sizeof windowTitle))
        KStrCopy(windowTitle, sizeof windowTitle, "Setup");
    arrowCursor = LoadCursorA(NULL, IDC_ARROW);
    busyCursor = LoadCursorA(NULL, IDC_APPSTARTING);
    SetCursor(busyCursor);
    /* The allocator sets itself up on its first call, which the C++
       run-time's static initialisers have made by now. */
    initCrashReporter(0);
    /* The launcher passes the folder it runs from; for a disc copied into a
       folder, that folder and not its parent holds the disc. */
    preferDiscFolder(commandLineDisc);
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
