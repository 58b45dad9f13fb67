/* Test support: uninstall.exe's temporary copy (ghu_uninstall.exe) found
 * among the running processes and waited for, from the tests that run the
 * program as a player would. */
#ifndef TESTS_UNINSTALL_COPYPROCESS_H
#define TESTS_UNINSTALL_COPYPROCESS_H

#include <windows.h>
#include <tlhelp32.h>
#include <string.h>

/* A running process of the program file name (no folder), opened to be
 * waited for; null when there is none. */
inline HANDLE processNamed(const char *exe)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return NULL;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    HANDLE found = NULL;
    for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry)) {
        const char *name = strrchr(entry.szExeFile, '\\');
        if (!lstrcmpiA(name ? name + 1 : entry.szExeFile, exe))
            found = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return found;
}

/* Waits for the process to end and closes it; its exit code, 0xDEAD when
 * it did not end in time. */
inline DWORD waitForProcess(HANDLE process, DWORD timeoutMs)
{
    DWORD code = 0xDEAD;
    if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

#endif
