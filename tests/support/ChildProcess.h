/* Test support: programs of the build run as children of a test, the way
 * a player or a disc author starts them. */
#ifndef TESTS_SUPPORT_CHILDPROCESS_H
#define TESTS_SUPPORT_CHILDPROCESS_H

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

/* A program of the build by its path below the build's top, from the test
 * program's place two folders down (tests\<group>\x.exe). */
inline std::string builtProgram(const std::string &relative)
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    *strrchr(path, '\\') = 0;
    return std::string(path) + "\\..\\..\\" + relative;
}

struct ChildOutput {
    DWORD exitCode;       /* 0xFFFFFFFF when it could not be started */
    std::string output;   /* standard output and error together */
};

/* Runs program with commandLine (its first word included), reading its
 * standard output and error through one pipe until it ends. */
inline ChildOutput runWithOutput(const std::string &program, const std::string &commandLine)
{
    ChildOutput r = {0xFFFFFFFFu, ""};
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) {
        r.output = "no pipe for " + program;
        return r;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    PROCESS_INFORMATION pi;
    std::string line = commandLine;
    BOOL ok = CreateProcessA(program.c_str(), &line[0], NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi);
    CloseHandle(writeEnd);
    if (!ok) {
        CloseHandle(readEnd);
        r.output = "cannot start " + program;
        return r;
    }
    char buf[4096];
    DWORD n;
    while (ReadFile(readEnd, buf, sizeof buf, &n, NULL) && n > 0)
        r.output.append(buf, n);
    CloseHandle(readEnd);
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &r.exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return r;
}

/* Runs program with commandLine in currentDir (the test's unless told),
 * drive(its process id) meanwhile, as a user would work its windows; its
 * exit code, or 0xDEAD when it cannot be started (a failure of the test)
 * or has not ended within a minute (it is then ended). */
inline DWORD runAndWait(const std::string &program, const std::string &commandLine,
                        const std::function<void(DWORD pid)> &drive = {}, const char *currentDir = NULL)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string line = commandLine;
    if (!CreateProcessA(program.c_str(), &line[0], NULL, NULL, FALSE, 0, NULL, currentDir, &si, &pi)) {
        ADD_FAILURE() << "cannot start " << program << ": " << GetLastError();
        return 0xDEAD;
    }
    if (drive)
        drive(pi.dwProcessId);
    DWORD code = 0xDEAD;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 0xDEAD);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return code;
}

#endif
