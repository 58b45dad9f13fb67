/* actions_child.exe: the program the launch and document tests start. It
 * writes what it received to a record file and sets the event
 * "GH_CHILD_RECORDED". Its settings come through the environment, which
 * the programs that start it pass on:
 *
 *   GH_CHILD_RECORD  the record file; without it the probe does nothing.
 *   GH_CHILD_HOLD    if set, the probe runs (handling messages) until the
 *                    event "GH_CHILD_RELEASE" is set, at most 30 seconds.
 *   GH_CHILD_SLEEP   milliseconds to run before ending.
 *
 * The record holds "key=value" lines: cmdline, cwd, module and show (the
 * show command of the start-up information, or "-" when none was given). */
#include <windows.h>
#include <stdlib.h>
#include <string>

static std::string environment(const char *name)
{
    char value[1024];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    std::string path = environment("GH_CHILD_RECORD"), record;
    char text[1024];
    DWORD n, put;
    MSG msg;

    if (path.empty())
        return 1;
    /* A message queue makes the probe ready for input at once. */
    PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE);

    record += std::string("cmdline=") + GetCommandLineA() + "\r\n";
    n = GetCurrentDirectoryA(sizeof text, text);
    record += "cwd=" + std::string(text, n < sizeof text ? n : 0) + "\r\n";
    n = GetModuleFileNameA(NULL, text, sizeof text);
    record += "module=" + std::string(text, n < sizeof text ? n : 0) + "\r\n";
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    record += "show=" + ((startup.dwFlags & STARTF_USESHOWWINDOW) ? std::to_string(startup.wShowWindow)
                                                                   : std::string("-")) + "\r\n";

    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    WriteFile(file, record.data(), (DWORD)record.size(), &put, NULL);
    CloseHandle(file);
    HANDLE recorded = OpenEventA(EVENT_MODIFY_STATE, FALSE, "GH_CHILD_RECORDED");
    if (recorded) {
        SetEvent(recorded);
        CloseHandle(recorded);
    }

    if (!environment("GH_CHILD_HOLD").empty()) {
        HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, "GH_CHILD_RELEASE");
        DWORD start = GetTickCount();
        while (release && GetTickCount() - start < 30000) {
            if (MsgWaitForMultipleObjects(1, &release, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0)
                break;
            while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
        }
        if (release)
            CloseHandle(release);
    }
    std::string sleep = environment("GH_CHILD_SLEEP");
    if (!sleep.empty())
        Sleep(strtoul(sleep.c_str(), NULL, 10));
    return 0;
}
