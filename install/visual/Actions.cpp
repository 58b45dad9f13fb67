/*
 * Carries out the event actions of the visual script: runAction turns one code and its argument
 * into a call of the subsystem that does the work, and that call's outcome into 1 or 0. Screen
 * actions go through the actionScreens table, sounds, scripts and DirectX through the seam calls,
 * and documents through the shell. A subsystem that reports KERR_NOT_SUPPORTED to the sound, video
 * or DirectX action is named to the user by unavailable. Several helpers save the error code
 * before cleaning up or showing a dialog, so that the caller still finds the first cause.
 */
#include "install/visual/Actions.h"
#include "install/visual/ScreenStack.h"
#include "install/visual/MediaEx.h"
#include "install/visual/Video.h"
#include "install/visual/VScript.h"
#include "install/script/STable.h"
#include "install/engine/FileUtil.h"
#include "install/engine/MiscSupp.h"
#include "install/engine/Procs.h"
#include "install/engine/Prompts.h"
#include "install/engine/SysCalls.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "install/shell/Seams.h"
#include "install/shell/ShellText.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "resources/resource.h"

#include <shellapi.h>
#include <string.h>

static const char kModule[] = "Actions";

/* The file whose association names the web browser. */
static const char kBrowserProbe[] = "bin-temp.htm";

/* The screen stack's calls; tests put recorders in. */
ActionScreens actionScreens = {ScreenStack::push, ScreenStack::pop, ScreenStack::loadTop, ScreenStack::build,
                               ScreenStack::realize};

/* A part of the program that this build does not have: the user is told,
 * and the action fails. */
static int unavailable(const char *what)
{
    char text[256];
    KStrFormat(text, sizeof text, "%s is not available in this build.", what);
    showMessageBox(NULL, text, "Unfinished", MB_OK);
    // Set after the box has closed, so nothing the box does can replace the code.
    KErrSetCode(KERR_NOT_SUPPORTED);
    return 0;
}

static int haveScreens(void)
{
    // One empty entry disables the whole table, so a screen action never stops halfway through its
    // sequence of calls.
    return actionScreens.push && actionScreens.pop && actionScreens.loadTop && actionScreens.build &&
           actionScreens.realize;
}

int rebuildTopScreen(void)
{
    // Fails without a message box, unlike the screen actions in runAction.
    if (!haveScreens()) {
        KErrSetCode(KERR_NOT_SUPPORTED);
        return 0;
    }
    if (!actionScreens.build())
        return 0;
    actionScreens.realize(NULL);
    return 1;
}

/* ShellExecute's results above 32 are success. */
static int shellOk(HINSTANCE result)
{
    // The handle is only a number in pointer form: 33 gives 1, while 32 or 2 (file not found)
    // gives 0.
    return (INT_PTR)result > 32;
}

/* Starts the program the shell opens web pages with, giving it target:
 * the association of an empty "bin-temp.htm" in the Windows folder names
 * it. A file of that name that was there before is not ours: it is used
 * as it is and left in place. */
static int openWithBrowser(const char *target)
{
    // params has two bytes more than a path buffer, for the quotes put around a located path.
    char probe[GH_PATH_SIZE], browser[MAX_PATH], params[GH_PATH_SIZE + 2];
    UINT n = GetWindowsDirectoryA(probe, sizeof probe);
    // A result of sizeof probe or more is the size needed, and probe then holds no path.
    if (!n || n >= sizeof probe || !joinPath(probe, kBrowserProbe, sizeof probe))
        return 0;
    // CREATE_NEW fails on an existing file, so made records whether this call created it and may
    // delete it below.
    HANDLE h = sysCreateFileA(probe, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    int made = h != INVALID_HANDLE_VALUE;
    // Opened without sharing, the file could not be deleted while this handle stayed open.
    if (made)
        sysCloseHandle(h);
    else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
        return 0;
    int ok = 0;
    browser[0] = 0;
    if (shellOk(FindExecutableA(probe, NULL, browser))) {
        /* A path with a space would reach the browser as two words. */
        if (strchr(target, ' '))
            KStrFormat(params, sizeof params, "\"%s\"", target);
        else
            KStrCopy(params, sizeof params, target);
        ok = shellOk(ShellExecuteA(mainWindow, "open", browser, params, NULL, SW_SHOWNORMAL));
    }
    // Deleting the probe can overwrite the last error, so the shell's is kept and put back.
    DWORD error = GetLastError();
    if (made)
        sysDeleteFileA(probe);
    SetLastError(error);
    return ok;
}

int openDocument(const char *argument)
{
    if (!argument) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    char found[GH_PATH_SIZE];
    const char *target = argument;
    if (!strstr(argument, "http://")) {
        if (!locateFile(argument, found))
            return 0;
        target = found;
    }
    if (shellOk(ShellExecuteA(mainWindow, "open", target, NULL, NULL, SW_HIDE)))
        return 1;
    return openWithBrowser(target);
}

/* openDocument, telling the user when it fails (string 906). */
static int openOrReport(const char *argument)
{
    if (openDocument(argument))
        return 1;
    // Taken before the dialog, whose own calls may change it; the caller gets the error of
    // openDocument.
    DWORD error = GetLastError();
    char text[GH_TEXT_SIZE];
    formatString(text, sizeof text, IDS_CANT_SHOW_WEB_PAGE, argument);
    messageDialog(IDS_ERROR_TITLE, text, NULL);
    SetLastError(error);
    return 0;
}

/* The word list of "exec": directory, program, then its arguments. */
static int launchFromList(const char *list, int wait)
{
    // For the words "D:\GAME", "SETUP.EXE", "/s", list is the directory, program the second word,
    // and the arguments start at "/s". A directory alone leaves program at the closing NUL and
    // fails like an empty list.
    const char *program = *list ? nextWord(list) : list;
    if (!*program) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    return launchProgram(list, program, nextWord(program), wait);
}

// A sound that cannot be loaded or played still returns 1, so the event list goes on; only a
// missing player fails the action.
static int playSoundAction(const char *name, int interruptible)
{
    const char *data = mediaCacheLoad(name, NULL);
    if (!data)
        return 1;
    if (!seamPlaySound(data, interruptible, 1)) {
        DWORD error = KErrGetCode();
        // After a failed play the buffer is still to be released here: mediaCacheDrop gets it
        // first, and KMemFree runs only if that returns 0. The error was read beforehand because
        // either call might change it.
        if (!mediaCacheDrop(&data))
            KMemFree((void *)data, kModule, __LINE__, 0);
        if (error == KERR_NOT_SUPPORTED)
            return unavailable("The sound player");
    }
    return 1;
}

static int playVideos(int (*player)(const char *), const char *files, const char *what)
{
    seamStopSound();
    // Failures other than a missing player come back as the player's own 0, without a message.
    int r = player(files);
    if (!r && KErrGetCode() == KERR_NOT_SUPPORTED)
        return unavailable(what);
    return r;
}

/* The known actions that take an argument. */
static int needsArgument(int code)
{
    // A new action that uses its argument must be listed here, or runAction passes it a null.
    // Unknown codes give 0 and so reach fatal even without an argument.
    switch (code) {
    case ACTION_SCREEN: case ACTION_LICENSE: case ACTION_ASKREG: case ACTION_DOREADME:
    case ACTION_ISCRIPT: case ACTION_VSCRIPT: case ACTION_INSTALL: case ACTION_ASSIGN:
    case ACTION_INC: case ACTION_EXEC: case ACTION_EXECWAIT: case ACTION_EXECMODAL:
    case ACTION_BROWSE: case ACTION_PLAYSOUND: case ACTION_PLAYSOUND_NOINTERRUPT:
    case ACTION_PLAYFLIC: case ACTION_PLAYBINK:
        return 1;
    }
    return 0;
}

int runAction(int code, const char *argument)
{
    if (!argument && needsArgument(code)) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    switch (code) {
    case ACTION_NOP:
        return 1;
    case ACTION_SCREEN:
        if (!haveScreens())
            return unavailable("The screen stack");
        // The name must be on the stack before loadTop and build work on the top screen. The
        // result of build is ignored, so the screen is painted in any case, unlike in
        // rebuildTopScreen.
        actionScreens.push(argument);
        actionScreens.loadTop();
        actionScreens.build();
        actionScreens.realize(NULL);
        return 1;
    case ACTION_BACK:
        if (!haveScreens())
            return unavailable("The screen stack");
        actionScreens.pop();
        actionScreens.build();
        actionScreens.realize(NULL);
        return 1;
    case ACTION_QUIT:
        seamStopSound();
        // Posted, not sent: the action returns 1 first, and the window closes when the message
        // loop gets to it.
        PostMessageA(mainWindow, WM_CLOSE, 0, 0);
        return 1;
    case ACTION_UNFINISHED:
        showMessageBox(NULL, "This feature is not yet implemented.", "Unfinished", MB_OK);
        return 1;
    case ACTION_LICENSE: {
        // This text comes from the media cache and is not freed here, whereas the readme below is
        // read into a buffer that this function frees.
        const char *text = mediaCacheLoad(argument, NULL);
        return text ? showLicense(text, NULL) : 0;
    }
    case ACTION_ASKREG:
        // Declining to register counts as done; only a page that cannot be opened gives 0.
        return askRegister(NULL) ? openOrReport(argument) : 1;
    case ACTION_DOREADME: {
        char *text = readDiskFile(argument, NULL);
        if (!text)
            return 0;
        offerReadme(text, NULL);
        KMemFree(text, kModule, __LINE__, 0);
        return 1;
    }
    case ACTION_ISCRIPT:
        return seamRunInstallScript(argument, 0);
    case ACTION_VSCRIPT:
        return runVisualScript(argument);
    case ACTION_INSTALL:
        if (!seamRunInstallScript(argument, 1))
            return 0;
        // The result is ignored: 0 may just mean that there was nothing to repaint, and the
        // install itself has succeeded.
        rebuildTopScreen();
        return 1;
    case ACTION_ASSIGN:
        symAssignText(argument);
        return 1;
    case ACTION_INC:
        symIncrement(argument);
        return 1;
    case ACTION_EXEC:
        return launchFromList(argument, 0);
    case ACTION_EXECWAIT:
        return launchFromList(argument, 1);
    case ACTION_EXECMODAL:
        // Starts the program as execwait does, but holds runAction here until pollChild returns 0.
        if (!launchFromList(argument, 1))
            return 0;
        /* No messages are handled meanwhile; the pause between polls
           leaves the processor to the child. */
        while (pollChild())
            Sleep(CHILD_TIMER_MS);
        return 1;
    case ACTION_BROWSE:
        return openOrReport(argument);
    case ACTION_DIRECTX:
        // Any other DirectX failure still counts as done.
        if (!seamRunDirectX() && KErrGetCode() == KERR_NOT_SUPPORTED)
            return unavailable("DirectX setup");
        return 1;
    case ACTION_PLAYSOUND:
        return playSoundAction(argument, 1);
    case ACTION_PLAYSOUND_NOINTERRUPT:
        return playSoundAction(argument, 0);
    case ACTION_PLAYFLIC:
        return playVideos(playSmackerList, argument, "The Smacker video player");
    case ACTION_PLAYBINK:
        return playVideos(playBinkList, argument, "The Bink video player");
    }
    // Every case above returns, so only unknown codes arrive here. A null argument is replaced
    // because %s needs a string.
    fatal("Unknown action (%d, %s).", code, argument ? argument : "");
}
