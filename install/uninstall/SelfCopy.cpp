#include "install/uninstall/SelfCopy.h"
#include "install/engine/FileUtil.h"
#include "install/engine/SysCalls.h"
#include "install/shell/ShellText.h"
#include "kettle/KErr.h"
#include "kettle/KStr.h"

#include <string.h>

int selfCopyPath(const char *self, char *out, size_t size)
{
    if (!self || !self[0] || !out || !size) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    out[0] = 0;
    char temp[GH_PATH_SIZE];
    DWORD n = GetTempPathA(sizeof temp, temp);
    if (!n)
        return 0;
    const char *name = strrchr(self, '\\');
    name = name ? name + 1 : self;
    if (n >= sizeof temp || !KStrFormat(out, size, "%s%s%s%s", temp, temp[n - 1] == '\\' ? "" : "\\",
                                        SELF_COPY_PREFIX, name)) {
        out[0] = 0;
        KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    return 1;
}

int selfCopyStart(const char *self, const char *copy, const char *dataFile, int quiet)
{
    if (!self || !copy || !dataFile || !copy[0] || !dataFile[0]) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    /* The copy runs in its own folder, the temporary one. */
    char folder[GH_PATH_SIZE];
    if (!KStrCopy(folder, sizeof folder, copy)) {
        KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    char *slash = strrchr(folder, '\\');
    if (!slash) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    slash[slash > folder && slash[-1] == ':' ? 1 : 0] = 0;

    /* An earlier copy left by something else may be read-only; the
       engine's copy replaces only what CreateFileA may. (The copy it
       writes is a plain new file.) */
    if (GetFileAttributesA(copy) != INVALID_FILE_ATTRIBUTES)
        sysSetFileAttributesA(copy, FILE_ATTRIBUTE_NORMAL);
    if (!copyDiscFile(self, copy, NULL, COPY_IGNORE_CANCEL))
        return 0;

    HANDLE me = NULL;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &me, SYNCHRONIZE, TRUE, 0))
        return 0;
    char line[2 * GH_PATH_SIZE + 40];
    if (!KStrFormat(line, sizeof line, "\"%s\" /T:%lu%s \"%s\"", copy, (unsigned long)(ULONG_PTR)me,
                    quiet ? " /S" : "", dataFile)) {
        CloseHandle(me);
        KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    /* The handles are inherited for the one above; the program holds no
       other inheritable one. */
    BOOL started = CreateProcessA(copy, line, NULL, NULL, TRUE, 0, NULL, folder, &startup, &process);
    DWORD error = GetLastError();
    CloseHandle(me);
    if (!started) {
        SetLastError(error);
        return 0;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 1;
}

int selfCopyAwaitOriginal(unsigned long handle, DWORD timeoutMs)
{
    HANDLE h = (HANDLE)(ULONG_PTR)handle;
    if (!h) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    DWORD r = WaitForSingleObject(h, timeoutMs);
    DWORD error = GetLastError();
    CloseHandle(h);
    if (r == WAIT_OBJECT_0)
        return 1;
    KErrSetCode(r == WAIT_TIMEOUT ? WAIT_TIMEOUT : error);
    return 0;
}

int selfCopyDeleteAtRestart(const char *copy)
{
    if (!copy || !copy[0]) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version))
        return 0;
    /* Windows 9x has no delayed move; its way, the "Rename" section of
       wininit.ini, is not taken here: the copy stays where the next run
       replaces it. */
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        KErrSetCode(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    return sysMoveFileExA(copy, NULL, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}
