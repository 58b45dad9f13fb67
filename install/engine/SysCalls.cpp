/*
 * Sends each changing Win32 call through a replaceable table and can make one chosen call fail.
 * Every wrapper first asks failsNow, which counts the call and compares the count with
 * failingCall; on a match the wrapper returns its failure value, otherwise it forwards its
 * arguments to the entry in sysCalls. The count, the pending failure and the table are shared by
 * all wrappers, so the order of calls decides which one fails.
 */
#include "install/engine/SysCalls.h"

// The initialiser is positional, so the entries must follow the member order of SysCalls. Swapping
// two of the same type, such as DeleteFileA and RemoveDirectoryA, would still compile.
static const SysCalls realCalls = {
    CreateFileA,     WriteFile,          FlushFileBuffers, CloseHandle,      MoveFileA,
    MoveFileExA,     DeleteFileA,        CreateDirectoryA, RemoveDirectoryA, RegOpenKeyExA,
    SetEndOfFile,    SetFileAttributesA, RegCreateKeyExA,  RegSetValueExA,   RegDeleteValueA,
    RegDeleteKeyA,
};

SysCalls sysCalls = realCalls;

static unsigned callCount;
static unsigned failingCall; /* the count at which to fail; 0: none */
static DWORD failingCode;

void sysFailAt(unsigned n, DWORD code)
{
    // Kept as an absolute count: after 3 calls, n = 1 stores 4, and the next call raises callCount
    // to 4 and fails.
    failingCall = n ? callCount + n : 0;
    failingCode = code;
}

unsigned sysChangingCalls(void)
{
    return callCount;
}

void sysReset(void)
{
    callCount = 0;
    failingCall = 0;
    sysCalls = realCalls;
}

/* Counts a changing call; true when it is the one to fail, with the last
 * error set to the chosen code. */
static int failsNow(void)
{
    if (++callCount != failingCall)
        return 0;
    // Cleared so that the failure happens once. failingCode stays, because the registry wrappers
    // return it after this function is done.
    failingCall = 0;
    SetLastError(failingCode);
    return 1;
}

HANDLE sysCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                      DWORD flags, HANDLE templateFile)
{
    if (failsNow())
        return INVALID_HANDLE_VALUE;
    return sysCalls.CreateFileA(path, access, share, security, disposition, flags, templateFile);
}

BOOL sysWriteFile(HANDLE file, LPCVOID data, DWORD count, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (failsNow()) {
        /* WriteFile zeroes the count before it does anything. */
        if (written)
            *written = 0;
        return FALSE;
    }
    return sysCalls.WriteFile(file, data, count, written, overlapped);
}

BOOL sysFlushFileBuffers(HANDLE file)
{
    if (failsNow())
        return FALSE;
    return sysCalls.FlushFileBuffers(file);
}

BOOL sysCloseHandle(HANDLE handle)
{
    if (failsNow()) {
        // The real close may change the last error, so the chosen code is saved before it and put
        // back after it.
        DWORD code = GetLastError();
        sysCalls.CloseHandle(handle);
        SetLastError(code);
        return FALSE;
    }
    return sysCalls.CloseHandle(handle);
}

BOOL sysMoveFileA(LPCSTR from, LPCSTR to)
{
    if (failsNow())
        return FALSE;
    return sysCalls.MoveFileA(from, to);
}

BOOL sysMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags)
{
    if (failsNow())
        return FALSE;
    return sysCalls.MoveFileExA(from, to, flags);
}

BOOL sysDeleteFileA(LPCSTR path)
{
    if (failsNow())
        return FALSE;
    return sysCalls.DeleteFileA(path);
}

BOOL sysCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security)
{
    if (failsNow())
        return FALSE;
    return sysCalls.CreateDirectoryA(path, security);
}

BOOL sysRemoveDirectoryA(LPCSTR path)
{
    if (failsNow())
        return FALSE;
    return sysCalls.RemoveDirectoryA(path);
}

LONG sysRegOpenKeyExA(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY key)
{
    // Registry functions report through their result, not the last error, so the code itself is
    // returned; *key is left unwritten.
    if (failsNow())
        return (LONG)failingCode;
    return sysCalls.RegOpenKeyExA(root, path, options, access, key);
}

BOOL sysSetEndOfFile(HANDLE file)
{
    if (failsNow())
        return FALSE;
    return sysCalls.SetEndOfFile(file);
}

BOOL sysSetFileAttributesA(LPCSTR path, DWORD attributes)
{
    if (failsNow())
        return FALSE;
    return sysCalls.SetFileAttributesA(path, attributes);
}

LONG sysRegCreateKeyExA(HKEY root, LPCSTR path, DWORD reserved, LPSTR className, DWORD options, REGSAM access,
                        LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD disposition)
{
    if (failsNow())
        return (LONG)failingCode;
    return sysCalls.RegCreateKeyExA(root, path, reserved, className, options, access, security, key, disposition);
}

LONG sysRegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD size)
{
    if (failsNow())
        return (LONG)failingCode;
    return sysCalls.RegSetValueExA(key, name, reserved, type, data, size);
}

LONG sysRegDeleteValueA(HKEY key, LPCSTR name)
{
    if (failsNow())
        return (LONG)failingCode;
    return sysCalls.RegDeleteValueA(key, name);
}

LONG sysRegDeleteKeyA(HKEY key, LPCSTR path)
{
    if (failsNow())
        return (LONG)failingCode;
    return sysCalls.RegDeleteKeyA(key, path);
}
