/* KPortable: included first by every portable module (archives, codecs,
 * the script core, the support library's portable parts), so that the
 * compiler, not a reviewer, keeps them portable.
 *
 * The standard headers those modules may use are included here, before
 * the names below are poisoned; after that, any use of a Win32 name or of
 * the C runtime's file and console I/O is a compile error in that module,
 * in the Windows build and the native one alike. Such a module reaches
 * files, threads and the system only through KOs, and reports through KErr.
 *
 * Programs (the qar tool, tests, benchmarks) and the operating-system
 * layers themselves do not include this header. */
#ifndef KETTLE_KPORTABLE_H
#define KETTLE_KPORTABLE_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef __cplusplus
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#endif

/* The C runtime's file, folder and console I/O. Formatting into a buffer
 * (snprintf, vsnprintf) stays allowed. */
#pragma GCC poison fopen freopen fclose fread fwrite fseek ftell fflush fgets fputs fgetc fputc
#pragma GCC poison printf fprintf vprintf vfprintf puts putchar getchar scanf fscanf sscanf
#pragma GCC poison sprintf vsprintf tmpfile tmpnam
#pragma GCC poison _open _read _write _close _lseek _unlink _mkdir _rmdir _stat _fstat
#pragma GCC poison unlink mkdir rmdir lseek fstat opendir readdir closedir getcwd chdir

/* Win32: its types, and the calls a module could otherwise reach for. */
#pragma GCC poison HANDLE HWND HKEY HINSTANCE HMODULE DWORD WINAPI
#pragma GCC poison CreateFileA CreateFileW ReadFile WriteFile CloseHandle SetFilePointer
#pragma GCC poison DeleteFileA MoveFileA MoveFileExA CopyFileA CreateDirectoryA RemoveDirectoryA
#pragma GCC poison FindFirstFileA FindNextFileA GetFileAttributesA GetLastError SetLastError
#pragma GCC poison RegOpenKeyExA RegCreateKeyExA RegQueryValueExA RegSetValueExA RegDeleteKeyA
#pragma GCC poison RegDeleteValueA RegCloseKey MessageBoxA LoadStringA LoadLibraryA GetProcAddress
#pragma GCC poison HeapAlloc HeapFree VirtualAlloc VirtualFree IsDBCSLeadByte lstrcmpiA lstrcpynA

#endif
