/* SysCalls: the calls through which the installer's base changes the
 * machine, gathered in one table so that a test can make any one of them
 * fail.
 *
 * A changing call is one that can alter a file, a folder or the registry,
 * or that ends such a change: creating or opening a file with write access,
 * writing it, cutting it to a length, flushing it, closing a handle that
 * was written to, moving and deleting files, changing a file's attributes,
 * making and removing folders, opening or creating a registry key with
 * write access, setting and deleting registry values and deleting keys. Calls that only look (opening for reading, ReadFile,
 * GetFileAttributesA, FindFirstFileA, RegQueryValueExA) and the closes of
 * handles nothing was written to are made directly and are not counted.
 *
 * The code calls the wrappers sysCreateFileA ... sysRegOpenKeyExA, which
 * have the Win32 signatures. Each counts the call, then either makes it
 * through sysCalls or, when it is the call a test asked to fail, fails it
 * without making it: the result is the function's failure value and the
 * last error (for the registry also the returned code) is the chosen code.
 * A close that is failed is still made, since a real close that reports an
 * error has released its handle all the same; only its result is failure.
 *
 * sysCalls holds the system's functions; a test may put its own function
 * into an entry (to play a system that lacks a call, say) and sysReset
 * puts the system's back. The state is process-wide and unlocked: the
 * main thread and the install worker use it one at a time. */
#ifndef ENGINE_SYSCALLS_H
#define ENGINE_SYSCALLS_H

#include <windows.h>

typedef struct SysCalls {
    HANDLE(WINAPI *CreateFileA)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI *WriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI *FlushFileBuffers)(HANDLE);
    BOOL(WINAPI *CloseHandle)(HANDLE);
    BOOL(WINAPI *MoveFileA)(LPCSTR, LPCSTR);
    BOOL(WINAPI *MoveFileExA)(LPCSTR, LPCSTR, DWORD);
    BOOL(WINAPI *DeleteFileA)(LPCSTR);
    BOOL(WINAPI *CreateDirectoryA)(LPCSTR, LPSECURITY_ATTRIBUTES);
    BOOL(WINAPI *RemoveDirectoryA)(LPCSTR);
    LONG(WINAPI *RegOpenKeyExA)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
    BOOL(WINAPI *SetEndOfFile)(HANDLE);
    BOOL(WINAPI *SetFileAttributesA)(LPCSTR, DWORD);
    LONG(WINAPI *RegCreateKeyExA)(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);
    LONG(WINAPI *RegSetValueExA)(HKEY, LPCSTR, DWORD, DWORD, const BYTE *, DWORD);
    LONG(WINAPI *RegDeleteValueA)(HKEY, LPCSTR);
    LONG(WINAPI *RegDeleteKeyA)(HKEY, LPCSTR);
} SysCalls;

extern SysCalls sysCalls;

/* The n-th changing call from now (1 is the next one) fails with code;
 * n of 0 asks for no failure. One failure at a time: a later request
 * replaces an earlier one, and a failure once made is not repeated. */
void sysFailAt(unsigned n, DWORD code);
/* Changing calls made (failed ones included) since the last sysReset. */
unsigned sysChangingCalls(void);
/* The count back to 0, no failure pending, the system's functions in
 * every entry. */
void sysReset(void);

HANDLE sysCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                      DWORD flags, HANDLE templateFile);
BOOL sysWriteFile(HANDLE file, LPCVOID data, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
BOOL sysFlushFileBuffers(HANDLE file);
BOOL sysCloseHandle(HANDLE handle);
BOOL sysMoveFileA(LPCSTR from, LPCSTR to);
BOOL sysMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags);
BOOL sysDeleteFileA(LPCSTR path);
BOOL sysCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL sysRemoveDirectoryA(LPCSTR path);
LONG sysRegOpenKeyExA(HKEY root, LPCSTR path, DWORD options, REGSAM access, PHKEY key);
BOOL sysSetEndOfFile(HANDLE file);
BOOL sysSetFileAttributesA(LPCSTR path, DWORD attributes);
LONG sysRegCreateKeyExA(HKEY root, LPCSTR path, DWORD reserved, LPSTR className, DWORD options, REGSAM access,
                        LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD disposition);
LONG sysRegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data, DWORD size);
LONG sysRegDeleteValueA(HKEY key, LPCSTR name);
LONG sysRegDeleteKeyA(HKEY key, LPCSTR path);

#endif
