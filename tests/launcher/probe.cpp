/* launcher_probe.exe: stands in for Install.exe and PlayGH.exe on the test
 * disc. Started by the launcher (as its copy in the temporary directory), it
 * writes what it received to a record file and sets the event
 * PROBE_RECORDED_EVENT. Its settings come through the environment, which the
 * launcher passes on:
 *
 *   GH_PROBE_RECORD  the record file; without it the probe does nothing.
 *   GH_PROBE_HOLD    if set, the probe creates "GLOAMHOLD_INSTALLER_OK" as
 *                    the installer does and holds it until the event
 *                    PROBE_RELEASE_EVENT is set (at most PROBE_HOLD_MS).
 *   GH_PROBE_HANDLE  the value of an inheritable event handle of the test;
 *                    the probe sets that event if it inherited the handle.
 *
 * The record holds one "key=value" line each: cmdline, cwd, module, pid and
 * inherited (1 if the handle of GH_PROBE_HANDLE worked). */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>

#include "probe.h"

static const DWORD PROBE_HOLD_MS = 60000;

static std::string environment(const char *name)
{
    char value[1024];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

static void addLine(std::string &record, const char *key, const std::string &value)
{
    record += key;
    record += '=';
    record += value;
    record += "\r\n";
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    std::string recordPath = environment("GH_PROBE_RECORD");
    std::string record, handle;
    HANDLE held = NULL, file, signal;
    char text[1024];
    DWORD n, written;

    if (recordPath.empty())
        return 1;

    addLine(record, "cmdline", GetCommandLineA());
    n = GetCurrentDirectoryA(sizeof text, text);
    addLine(record, "cwd", n < sizeof text ? std::string(text, n) : std::string("?"));
    n = GetModuleFileNameA(NULL, text, sizeof text);
    addLine(record, "module", n < sizeof text ? std::string(text, n) : std::string("?"));
    addLine(record, "pid", std::to_string(GetCurrentProcessId()));
    handle = environment("GH_PROBE_HANDLE");
    addLine(record, "inherited",
            !handle.empty() && SetEvent((HANDLE)(UINT_PTR)strtoul(handle.c_str(), NULL, 10))
                ? "1" : "0");

    if (!environment("GH_PROBE_HOLD").empty())
        held = CreateEventA(NULL, FALSE, FALSE, "GLOAMHOLD_INSTALLER_OK");

    file = CreateFileA(recordPath.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    WriteFile(file, record.data(), (DWORD)record.size(), &written, NULL);
    CloseHandle(file);

    signal = OpenEventA(EVENT_MODIFY_STATE, FALSE, PROBE_RECORDED_EVENT);
    if (signal) {
        SetEvent(signal);
        CloseHandle(signal);
    }

    if (held) {
        HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, PROBE_RELEASE_EVENT);
        if (release) {
            WaitForSingleObject(release, PROBE_HOLD_MS);
            CloseHandle(release);
        }
        CloseHandle(held);
    }
    return 0;
}
