/* install.exe and the shell as programs: real child processes, judged by
 * their exit codes, the windows they show and the events they hold. */
#include <windows.h>
#include <gtest/gtest.h>

#include "install/shell/Startup.h"
#include "resources/resource.h"
#include "support/UiDriver.h"
#include "tests/disc/FakeDisc.h"

#include <string>

/* A program built beside this test program, or install.exe in its folder. */
static std::string builtProgram(const char *relative)
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    *strrchr(path, '\\') = 0;
    return std::string(path) + "\\" + relative;
}

static std::string installExe()
{
    return builtProgram("..\\..\\install\\shell\\install.exe");
}

struct Child {
    PROCESS_INFORMATION pi = {};
    bool start(const std::string &program, const std::string &commandLine)
    {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::string line = commandLine;
        return CreateProcessA(program.c_str(), &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi) != 0;
    }
    DWORD wait(DWORD ms = 30000)
    {
        DWORD code = 0xDEAD;
        if (WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0)
            GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
    ~Child()
    {
        if (pi.hProcess) {
            if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0)
                TerminateProcess(pi.hProcess, 0xDEAD);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
};

struct WindowsOf {
    DWORD pid;
    bool seen;
};

static BOOL CALLBACK visibleWindowOf(HWND hwnd, LPARAM param)
{
    WindowsOf *w = (WindowsOf *)param;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == w->pid && IsWindowVisible(hwnd))
        w->seen = true;
    return TRUE;
}

/* Runs install.exe with the command line and returns its exit code; *shown
 * tells whether it ever had a visible window. */
static DWORD runInstall(const std::string &commandLine, bool *shown)
{
    Child child;
    EXPECT_TRUE(child.start(installExe(), commandLine)) << installExe();
    WindowsOf w = {child.pi.dwProcessId, false};
    while (WaitForSingleObject(child.pi.hProcess, 20) == WAIT_TIMEOUT)
        EnumWindows(visibleWindowOf, (LPARAM)&w);
    *shown = w.seen;
    return child.wait();
}

static HANDLE holdEvent(const char *name)
{
    return CreateEventA(NULL, FALSE, FALSE, name);
}

static bool eventExists(const char *name)
{
    HANDLE h = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (h)
        CloseHandle(h);
    return h != NULL;
}

TEST(InstallProgram, RefusesWhileAnotherRuns)
{
    static const char *const events[] = {EVENT_INSTALLER_OK, EVENT_GAME_OK, EVENT_INSTALLER_INSTANCE};
    for (const char *name : events) {
        SCOPED_TRACE(name);
        HANDLE h = holdEvent(name);
        bool shown;
        EXPECT_EQ(0u, runInstall("<cd>\"C:\"", &shown));
        EXPECT_FALSE(shown);
        CloseHandle(h);
    }
}

TEST(InstallProgram, CommandLines)
{
    static const struct {
        const char *line;
        DWORD code;
    } cases[] = {
        {"<cd>E:", 1},        /* no quote after the prefix: malformed */
        {"<cd>", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        bool shown;
        EXPECT_EQ(c.code, runInstall(c.line, &shown));
        EXPECT_FALSE(shown);
        EXPECT_FALSE(eventExists(EVENT_INSTALLER_OK)) << "nothing is held after the exit";
    }
}

/* A visible top-level window of the child's with that caption, or none. */
static HWND childWindow(const Child &child, const char *caption)
{
    HWND w = FindWindowA(NULL, caption);
    DWORD pid = 0;
    if (w)
        GetWindowThreadProcessId(w, &pid);
    return pid == child.pi.dwProcessId && IsWindowVisible(w) ? w : NULL;
}

/* Waits for the child to end, answering its insert-disc prompts with
 * Cancelar (*prompted set when there was one) and its error dialogs (a
 * setup file that cannot be read once the disc is refused) with Aceptar.
 * Returns the exit code. */
static DWORD answerUntilExit(Child &child, bool *prompted)
{
    DWORD start = GetTickCount();
    while (WaitForSingleObject(child.pi.hProcess, 50) == WAIT_TIMEOUT && GetTickCount() - start < 30000) {
        if (HWND prompt = childWindow(child, "Inserta el disco")) {
            if (prompted)
                *prompted = true;
            uiPressButton(prompt, IDCANCEL);
        }
        if (HWND error = childWindow(child, "Error"))
            uiPressButton(error, IDOK);
    }
    return child.wait();
}

/* An accepted command line whose folder holds no disc: the insert-disc
 * prompt asks for the install disc. After Cancelar start-up goes on without
 * a disc and, with no visual script to load, ends through the script's
 * failure path with 1. */
TEST(InstallProgram, AsksForTheDiscWhenNoneIsIn)
{
    Child child;
    ASSERT_TRUE(child.start(installExe(), "<cd>\"C:\""));
    HWND prompt = uiWaitForWindow(NULL, "Inserta el disco", 20000);
    ASSERT_TRUE(prompt != NULL);
    DWORD pid = 0;
    GetWindowThreadProcessId(prompt, &pid);
    EXPECT_EQ(child.pi.dwProcessId, pid);
    EXPECT_EQ("Inserta el CD \"Instalar\".", uiControlText(prompt, IDC_DISC_PROMPT));
    uiPressButton(prompt, IDCANCEL);
    EXPECT_EQ(1u, answerUntilExit(child, NULL));
    EXPECT_FALSE(eventExists(EVENT_INSTALLER_OK)) << "nothing is held after the exit";
}

/* Runs install.exe with the command line; when it shows the insert-disc
 * prompt, *prompted is set and the prompt answered with Cancelar. Returns
 * the exit code. */
static DWORD runInstallAnsweringPrompt(const std::string &commandLine, bool *prompted)
{
    Child child;
    *prompted = false;
    EXPECT_TRUE(child.start(installExe(), commandLine)) << installExe();
    return answerUntilExit(child, prompted);
}

/* A disc copied into a folder, as disc images often are: the launcher
 * passes the folder, whose parent holds no disc. The installer finds the
 * disc in the folder and asks for none; with no visual script to load it
 * then ends through the script's failure path with 1. A folder without a
 * disc still makes it ask. */
TEST(InstallProgram, FindsADiscCopiedIntoAFolder)
{
    ASSERT_EQ((UINT)DRIVE_CDROM, GetDriveTypeA("E:\\")) << "E: is the run's CD-ROM drive";
    static const struct {
        const char *parent, *folder;
        bool disc;
    } cases[] = {
        {"C:\\discs", "C:\\discs\\gh", true},
        {"E:\\", "E:\\gh", true},
        {"C:\\empty", "C:\\empty\\gh", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        CreateDirectoryA(c.parent, NULL);
        CreateDirectoryA(c.folder, NULL);
        std::string folder = c.folder;
        for (const char *name : {"setup.qar", "ghdata.qar"})
            DeleteFileA((folder + "\\" + name).c_str());
        if (c.disc) {
            writeArchive(folder + "\\setup.qar", {{"marca", "setup"}});
            writePlainFile(folder + "\\ghdata.qar", "data");
        }
        bool prompted;
        EXPECT_EQ(1u, runInstallAnsweringPrompt("<cd>\"" + folder + "\"", &prompted));
        EXPECT_EQ(!c.disc, prompted);
    }
}

/* The spawned-installer event of another run does not stop this one. */
TEST(InstallProgram, SpawnedEventAloneDoesNotRefuse)
{
    HANDLE h = holdEvent(EVENT_INSTALLER_SPAWNED);
    bool shown;
    EXPECT_EQ(1u, runInstall("<cd>E:", &shown)) << "goes on to the command line";
    CloseHandle(h);
}

static LRESULT CALLBACK plainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    return DefWindowProcA(hwnd, msg, wp, lp);
}

static HWND makeTopWindow(const char *className, int show)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = plainProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = className;
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowA(className, "ventana", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, NULL, NULL,
                              wc.hInstance, NULL);
    ShowWindow(hwnd, show);
    return hwnd;
}

/* Pumps this thread's messages for a while so another process's calls on
 * our window are answered. */
static DWORD runInstallPumping(const std::string &commandLine)
{
    Child child;
    EXPECT_TRUE(child.start(installExe(), commandLine));
    while (MsgWaitForMultipleObjects(1, &child.pi.hProcess, FALSE, 30000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    return child.wait();
}

TEST(InstallProgram, GameWindowIsBroughtForward)
{
    HWND game = makeTopWindow(CLASS_GAME_WINDOW, SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(IsIconic(game));
    EXPECT_EQ(0u, runInstallPumping("<cd>\"C:\""));
    EXPECT_FALSE(IsIconic(game)) << "the game's window is shown normally";
    DestroyWindow(game);
}

TEST(InstallProgram, InstallerWindowRefuses)
{
    HWND setup = makeTopWindow(CLASS_INSTALLER_WINDOW, SW_SHOWNOACTIVATE);
    EXPECT_EQ(0u, runInstallPumping("<cd>\"C:\""));
    DestroyWindow(setup);
}

/* While the first instance runs it holds its events, and a second start
 * ends with 0 at once. */
TEST(InstallProgram, EventsHeldWhileRunning)
{
    Child first;
    ASSERT_TRUE(first.start(builtProgram("shell_probe.exe"), "shell_probe hold"));
    HWND dlg = uiWaitForWindow(NULL, "Error", 20000);
    ASSERT_TRUE(dlg != NULL);
    EXPECT_TRUE(eventExists(EVENT_INSTALLER_OK));
    EXPECT_TRUE(eventExists(EVENT_INSTALLER_SPAWNED));
    EXPECT_TRUE(eventExists(EVENT_INSTALLER_INSTANCE));
    bool shown;
    EXPECT_EQ(0u, runInstall("<cd>\"C:\"", &shown));
    EXPECT_FALSE(shown);

    EXPECT_EQ("held", uiControlText(dlg, IDC_ERROR_TEXT));
    uiPressButton(dlg, IDOK);
    EXPECT_EQ(11u, first.wait()) << "checks passed (1), dialog answered Aceptar (1)";
    EXPECT_FALSE(eventExists(EVENT_INSTALLER_OK));
}

static int heightOf(HWND hwnd)
{
    RECT r;
    GetWindowRect(hwnd, &r);
    return r.bottom - r.top;
}

/* The warning with details, driven from this process. */
TEST(WarningDialog, ExpandsAndCollapses)
{
    Child probe;
    ASSERT_TRUE(probe.start(builtProgram("shell_probe.exe"), "shell_probe warn \"E:\\a.dat no se pudo copiar\""));
    HWND dlg = uiWaitForWindow(NULL, "Advertencia", 20000);
    ASSERT_TRUE(dlg != NULL);
    EXPECT_EQ("E:\\a.dat no se pudo copiar", uiControlText(dlg, IDC_DETAILS_EDIT));

    RECT group, whole;
    GetWindowRect(GetDlgItem(dlg, IDC_DETAILS_GROUP), &group);
    GetWindowRect(dlg, &whole);
    int collapsed = heightOf(dlg);
    EXPECT_EQ(group.top - whole.top, collapsed) << "collapsed to the top of the details box";
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, IDC_SHOW_DETAILS)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, IDC_HIDE_DETAILS)));

    uiPressButton(dlg, IDC_SHOW_DETAILS);
    for (int i = 0; i < 100 && heightOf(dlg) == collapsed; i++)
        Sleep(20);
    EXPECT_GT(heightOf(dlg), collapsed);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, IDC_SHOW_DETAILS)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, IDC_HIDE_DETAILS)));

    uiPressButton(dlg, IDC_HIDE_DETAILS);
    for (int i = 0; i < 100 && heightOf(dlg) != collapsed; i++)
        Sleep(20);
    EXPECT_EQ(collapsed, heightOf(dlg));

    uiPressButton(dlg, IDCANCEL);
    EXPECT_EQ(0u, probe.wait());
}
