/* install.exe as a program on the fake install disc of WindowTest.h: it
 * reads the disc's visual script, shows its window with the first screen
 * and runs its loop until the window is closed (exit code 0) or
 * "QueryCancelAutoPlay" comes through the queue (exit code 1). */
#include "tests/window/WindowTest.h"

#include "install/shell/Startup.h"
#include "support/UiDriver.h"

#include <string>

static std::string installExe()
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    *strrchr(path, '\\') = 0;
    return std::string(path) + "\\..\\..\\install\\shell\\install.exe";
}

struct InstallRun {
    PROCESS_INFORMATION pi = {};
    bool start(const std::string &disc)
    {
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::string line = "<cd>\"" + disc + "\"";
        return CreateProcessA(installExe().c_str(), &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi) != 0;
    }
    /* The child's main window, found by its class; none after timeoutMs. */
    HWND window(DWORD timeoutMs = 20000)
    {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < timeoutMs) {
            HWND w = NULL;
            while ((w = FindWindowExA(NULL, w, CLASS_INSTALLER_WINDOW, NULL)) != NULL) {
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (pid == pi.dwProcessId && IsWindowVisible(w))
                    return w;
            }
            if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0)
                return NULL;
        }
        return NULL;
    }
    DWORD wait(DWORD ms = 20000)
    {
        DWORD code = 0xDEAD;
        if (WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0)
            GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
    ~InstallRun()
    {
        if (pi.hProcess) {
            if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0)
                TerminateProcess(pi.hProcess, 0xDEAD);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
};

TEST(WindowProgram, ShowsTheMenuAndEndsOnClose)
{
    ASSERT_EQ((UINT)DRIVE_CDROM, GetDriveTypeA("E:\\")) << "E: is the run's CD-ROM drive";
    static const struct {
        const char *name;
        bool autoPlay;
        DWORD code;
    } cases[] = {
        {"close", false, 0},
        {"autoplay", true, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = fakeDiscDir(std::string("prog-") + c.name);
        writeWindowDisc(dir, windowDiscFiles());
        InstallRun run;
        ASSERT_TRUE(run.start(dir)) << installExe();
        HWND w = run.window();
        ASSERT_TRUE(w != NULL) << "exit " << run.wait(0);
        RECT client;
        GetClientRect(w, &client);
        EXPECT_EQ(WINDOW_BG_WIDTH, client.right);
        EXPECT_EQ(WINDOW_BG_HEIGHT, client.bottom);
        char title[64] = "";
        /* The title is set by the first screen once the window is up. */
        for (int i = 0; i < 100 && strcmp(title, "Principal"); i++) {
            GetWindowTextA(w, title, sizeof title);
            Sleep(20);
        }
        EXPECT_STREQ("Principal", title);
        if (c.autoPlay)
            PostMessageA(w, RegisterWindowMessageA("QueryCancelAutoPlay"), 0, 0);
        else
            PostMessageA(w, WM_CLOSE, 0, 0);
        EXPECT_EQ(c.code, run.wait());
    }
}

/* Every control text of a window of another process, joined with '|'. */
static BOOL CALLBACK addChildText(HWND child, LPARAM out)
{
    char text[1024] = "";
    GetWindowTextA(child, text, sizeof text);
    *(std::string *)out += std::string("|") + text;
    return TRUE;
}

static std::string allTextOf(HWND w)
{
    std::string text;
    EnumChildWindows(w, addChildText, (LPARAM)&text);
    return text;
}

/* Text with the first copy of from replaced. */
static std::string replaced(std::string s, const std::string &from, const std::string &to)
{
    size_t at = s.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos)
        s.replace(at, from.size(), to);
    return s;
}

/* Damaged discs end as they should, never in a fault: a first background
 * that is missing shows "Error" and ends with 1; a missing button picture
 * asks the window to close (0); a press on a screen that does not exist is
 * fatal (box "ERROR", 1); an action with a bad argument ("exec" without a
 * program) fails, so its press list stops there ("screen otra" after it
 * does not run) and the next key still works ("quit", 0). The keys are
 * typed on the keyboard into the program's window. */
TEST(WindowProgram, DamagedDiscsEndCleanly)
{
    FileList noBackground = windowDiscFiles(), noPlate = windowDiscFiles();
    for (auto &f : noBackground)
        if (f.first == "fondo.bmp")
            f.first = "otro-fondo.bmp";
    for (auto &f : noPlate)
        if (f.first == "an.bmp")
            f.first = "otra-an.bmp";
    static const char kPressA[] = "    pressevent = screen otra;\r\n";
    static const char kPressB[] = "    touchevent = unfinished;\r\n    pressevent = back;\r\n";
    std::string badArgument =
        replaced(replaced(windowScript(), kPressA, "    pressevent = exec C:\\juego;\r\n    pressevent = screen otra;\r\n"),
                 kPressB, "    pressevent = quit;\r\n");
    const struct {
        const char *name;
        FileList files;
        const char *keys;     /* typed once the window is up */
        const char *box;      /* caption of the box that must come, or none */
        const char *boxText;  /* part of its text */
        DWORD code;
    } cases[] = {
        {"missing first background", noBackground, "", "Error",
         "Imposible cargar los archivos necesarios para la instalaci", 1},
        {"missing button picture", noPlate, "", NULL, NULL, 0},
        {"screen that does not exist",
         windowDiscFiles({{"setupdat\\setup.vis", replaced(windowScript(), kPressA, "    pressevent = screen nada;\r\n")}}),
         "A", "ERROR", "ScreenStack :: push():  findSymbol() failed", 1},
        {"action with a bad argument", windowDiscFiles({{"setupdat\\setup.vis", badArgument}}), "AB", NULL, NULL, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = fakeDiscDir(std::string("prog-") + c.name);
        writeWindowDisc(dir, c.files);
        InstallRun run;
        ASSERT_TRUE(run.start(dir)) << installExe();
        if (*c.keys) {
            HWND w = run.window();
            ASSERT_TRUE(w != NULL) << "exit " << run.wait(0);
            ASSERT_TRUE(bringToFront(w));
            for (const char *k = c.keys; *k; k++) {
                inputKey(*k, true);
                inputKey(*k, false);
            }
        }
        if (c.box) {
            HWND box = uiWaitForWindow(NULL, c.box, 20000);
            ASSERT_TRUE(box != NULL) << "no box " << c.box << ", exit " << run.wait(0);
            EXPECT_NE(std::string::npos, allTextOf(box).find(c.boxText)) << allTextOf(box);
            uiPressButton(box, IDOK);
        }
        EXPECT_EQ(c.code, run.wait());
    }
}
