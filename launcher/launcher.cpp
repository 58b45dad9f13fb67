/* launcher.exe: the program in the root of every disc of the set.
 *
 * It refuses to act while the game or an installer runs, picks the program
 * of the disc (the installer on the install disc, the player front end on the
 * play and cinematics discs), copies that program and the Bink video library
 * into the temporary directory and starts the copy with the disc directory on
 * its command line. The copy does not run from the disc, so the disc can be
 * changed while it runs.
 *
 * The launcher never waits for the copy and shows nothing: the exit code is
 * its only result (LAUNCH_*). It uses kernel32, LoadStringA and the C
 * runtime only. Every path lives in a buffer of MAX_PATH bytes; a path that
 * would not fit makes the run fail with its exit code, never overruns.
 */
#include <windows.h>
#include <string.h>

#include "resources/resource.h"

/* Exit codes. */
enum {
    LAUNCH_NO_MODULE_PATH = 1,  /* the disc directory cannot be determined */
    LAUNCH_GAME_RUNNING = 2,
    LAUNCH_INSTALLER_RUNNING = 3,
    LAUNCH_SPAWNED_INSTALLER_RUNNING = 4,
    LAUNCH_NOT_A_DISC = 5,
    LAUNCH_NO_TEMP_DIR = 6,     /* no temporary directory, or too long */
    LAUNCH_COPY_FAILED = 7,
    LAUNCH_START_FAILED = 8,
    LAUNCH_STARTED = 101
};

/* Prefix of the installer's command line: the disc directory follows in
 * double quotes. */
static const char CD_PREFIX[] = "<cd>";

/* The copy of the program in the temporary directory is named with this
 * prefix; the video library keeps its own name so that the copy finds it
 * beside itself. */
static const char COPY_PREFIX[] = "ghl_";
static const char VIDEO_LIBRARY[] = "binkw32.dll";

/* Creation flags of the copy's process. */
static const DWORD START_FLAGS =
    CREATE_DEFAULT_ERROR_MODE | CREATE_NEW_PROCESS_GROUP | CREATE_NEW_CONSOLE;

/* The named events of the game and the installers, tested in this order. */
struct RunningEvent {
    const char *name;
    int exitCode;
};

static const RunningEvent RUNNING_EVENTS[] = {
    { "GLOAMHOLD_OK", LAUNCH_GAME_RUNNING },
    { "GLOAMHOLD_INSTALLER_OK", LAUNCH_INSTALLER_RUNNING },
    { "GH_INSTALLER_SPAWNED", LAUNCH_SPAWNED_INSTALLER_RUNNING },
};

static char launcherDir[MAX_PATH];    /* directory of this module, no backslash */
static char installerName[MAX_PATH];  /* IDS_LAUNCH_INSTALLER, "Install.exe" */
static char playerName[MAX_PATH];     /* IDS_LAUNCH_PLAYER, "PlayGH.exe" */
static char tempCopyPath[MAX_PATH];   /* the program's copy in the temporary directory */

/* The disc kinds in the order they are tested: a disc is of a kind when both
 * its program and its data file are in launcherDir. */
struct DiscKind {
    const char *program;
    const char *dataFile;
};

static const DiscKind DISC_KINDS[] = {
    { installerName, "ghdata.qar" },  /* install disc */
    { playerName, "ghmusic.qar" },    /* play disc */
    { playerName, "ghvideo.qar" },    /* cinematics disc */
};

/* Stores a, b and c one after the other in buf of size bytes. Fails, with
 * buf empty, when the text would not fit; no part may be null. */
static BOOL joinText(char *buf, size_t size, const char *a, const char *b,
                     const char *c)
{
    size_t la = strlen(a), lb = strlen(b), lc = strlen(c);

    if (la + lb + lc >= size) {
        buf[0] = 0;
        return FALSE;
    }
    memcpy(buf, a, la);
    memcpy(buf + la, b, lb);
    memcpy(buf + la + lb, c, lc + 1);
    return TRUE;
}

/* Sets launcherDir to the full path of this module with its last component
 * removed: scanning from the end, the text is cut at the first backslash (the
 * backslash removed) or just after a colon met first, so that a program in
 * the root of drive E gives "E:".
 *
 * A path of MAX_PATH characters or more counts as unreadable. The buffer has
 * one byte more than a path needs because a truncated result differs between
 * versions (XP fills the buffer without a terminator, 9x and 2000 cut it one
 * character short and terminate it); with the extra byte every too long path
 * comes back longer than MAX_PATH - 1 characters. */
static BOOL computeLauncherDir(void)
{
    char path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof path);
    DWORD i;

    if (length == 0 || length >= MAX_PATH)
        return FALSE;
    path[length] = 0;
    for (i = length; i-- > 0;) {
        if (path[i] == '\\') {
            path[i] = 0;
            break;
        }
        if (path[i] == ':') {
            path[i + 1] = 0;
            break;
        }
    }
    if (i == (DWORD)-1)
        return FALSE;
    memcpy(launcherDir, path, strlen(path) + 1);
    return TRUE;
}

/* Tells whether the named event exists, by creating it and closing the
 * handle at once: the launcher must hold none of these events while the
 * program it starts runs, or that program would refuse to start. An event
 * that exists but may not be opened (made by another account) exists too. */
static BOOL eventExists(const char *name)
{
    HANDLE event;
    DWORD error;

    SetLastError(0);
    event = CreateEventA(NULL, FALSE, FALSE, name);
    error = GetLastError();
    if (event)
        CloseHandle(event);
    return error == ERROR_ALREADY_EXISTS || (!event && error == ERROR_ACCESS_DENIED);
}

/* A file exists in launcherDir when its attributes can be read. An empty name
 * (a string that could not be loaded) names no file. */
static BOOL discFileExists(const char *name)
{
    char path[MAX_PATH];

    if (!name[0] || !joinText(path, sizeof path, launcherDir, "\\", name))
        return FALSE;
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

/* Copies source over target. The attributes of target are cleared before (a
 * read-only copy left by an earlier run is overwritten) and after (a copy
 * from a disc is read-only). */
static BOOL copyClearingAttributes(const char *source, const char *target)
{
    SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);
    if (!CopyFileA(source, target, FALSE))
        return FALSE;
    SetFileAttributesA(target, FILE_ATTRIBUTE_NORMAL);
    return TRUE;
}

/* Copies the program and the video library from launcherDir into the
 * temporary directory, the program as COPY_PREFIX and its name, and sets
 * tempCopyPath. Returns 0 or the exit code of the failure. A temporary
 * directory too long to hold the copies' names counts as too long. */
static int copyToTemp(const char *program)
{
    char tempDir[MAX_PATH];
    char source[MAX_PATH];
    char target[MAX_PATH];
    DWORD length = GetTempPathA(sizeof tempDir, tempDir);

    if (length == 0 || length >= sizeof tempDir)
        return LAUNCH_NO_TEMP_DIR;
    if (!joinText(tempCopyPath, sizeof tempCopyPath, tempDir, COPY_PREFIX, program)
        || !joinText(target, sizeof target, tempDir, VIDEO_LIBRARY, ""))
        return LAUNCH_NO_TEMP_DIR;

    if (!joinText(source, sizeof source, launcherDir, "\\", program)
        || !copyClearingAttributes(source, tempCopyPath))
        return LAUNCH_COPY_FAILED;
    if (!joinText(source, sizeof source, launcherDir, "\\", VIDEO_LIBRARY)
        || !copyClearingAttributes(source, target))
        return LAUNCH_COPY_FAILED;
    return 0;
}

/* Starts tempCopyPath with the command line CD_PREFIX and launcherDir in
 * double quotes, and no program name: the installer expects its command line
 * to begin with the prefix. The copy runs in launcherDir, with the launcher's
 * environment and no inherited handles; it is not waited for.
 *
 * A launcherDir of a drive root ("E:") is passed as current directory with
 * its backslash: the bare drive would name the launcher's own current
 * directory on that drive, which need not be the root of the disc. */
static int startCopy(void)
{
    char commandLine[sizeof CD_PREFIX + 1 + MAX_PATH + 1];
    char currentDir[MAX_PATH];
    size_t length = strlen(launcherDir);
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;

    strcpy(commandLine, CD_PREFIX);
    if (!joinText(commandLine + strlen(CD_PREFIX), sizeof commandLine - strlen(CD_PREFIX),
                  "\"", launcherDir, "\"")
        || !joinText(currentDir, sizeof currentDir, launcherDir,
                     length > 0 && launcherDir[length - 1] == ':' ? "\\" : "", ""))
        return LAUNCH_START_FAILED;

    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(tempCopyPath, commandLine, NULL, NULL, FALSE, START_FLAGS,
                        NULL, currentDir, &startup, &process))
        return LAUNCH_START_FAILED;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return LAUNCH_STARTED;
}

/* The whole run; returns the exit code. */
static int runLauncher(HINSTANCE instance)
{
    const char *program = NULL;
    size_t i;
    int code;

    if (!computeLauncherDir())
        return LAUNCH_NO_MODULE_PATH;

    for (i = 0; i < sizeof RUNNING_EVENTS / sizeof RUNNING_EVENTS[0]; i++)
        if (eventExists(RUNNING_EVENTS[i].name))
            return RUNNING_EVENTS[i].exitCode;

    LoadStringA(instance, IDS_LAUNCH_INSTALLER, installerName, sizeof installerName);
    LoadStringA(instance, IDS_LAUNCH_PLAYER, playerName, sizeof playerName);

    for (i = 0; i < sizeof DISC_KINDS / sizeof DISC_KINDS[0] && !program; i++)
        if (discFileExists(DISC_KINDS[i].program) && discFileExists(DISC_KINDS[i].dataFile))
            program = DISC_KINDS[i].program;
    if (!program)
        return LAUNCH_NOT_A_DISC;

    code = copyToTemp(program);
    if (code != 0)
        return code;
    return startCopy();
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return runLauncher(instance);
}
