/* install.exe as a program on the fake install disc of WindowTest.h: it
 * reads the disc's visual script, shows its window with the first screen
 * and runs its loop until the window is closed (exit code 0) or
 * "QueryCancelAutoPlay" comes through the queue (exit code 1). */
#include "tests/window/WindowTest.h"

#include "install/shell/Startup.h"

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
