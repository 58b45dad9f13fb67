/*
 * Reads the version numbers stored in files and derives from them which DirectX generation the
 * machine has. fileVersion does the reading for both uses: compareFileVersions orders two files by
 * it, and directXVersion combines the generations of two system libraries with a minimum known
 * from the Windows version. A missing version is a normal result here and lowers the answer
 * instead of stopping it.
 */
#include "install/engine/InstSys.h"
#include "install/shell/ShellText.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

#include <string.h>

static const char kModule[] = "InstSys";

int fileVersion(const char *path, uint32_t *high, uint32_t *low)
{
    if (!path || !high || !low) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (!size) {
        // Puts a real code in place of 0, so a failure does not leave with a success code.
        KErrSetCode(GetLastError() ? GetLastError() : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    void *block = KMemAlloc(size, kModule, __LINE__, 0);
    int ok = 0;
    VS_FIXEDFILEINFO *info = NULL;
    UINT length = 0;
    // info points into block, so the two words are copied out before the block is freed. Length
    // and signature are checked before the words are used.
    if (GetFileVersionInfoA(path, handle, size, block) &&
        VerQueryValueA(block, "\\", (void **)&info, &length) && info &&
        length >= sizeof *info && info->dwSignature == VS_FFI_SIGNATURE) {
        *high = info->dwFileVersionMS;
        *low = info->dwFileVersionLS;
        ok = 1;
    } else {
        KErrSetCode(ERROR_RESOURCE_TYPE_NOT_FOUND);
    }
    KMemFree(block, kModule, __LINE__, 0);
    return ok;
}

int compareFileVersions(const char *newFile, const char *oldFile)
{
    uint32_t newHigh, newLow, oldHigh, oldLow;
    if (!fileVersion(newFile, &newHigh, &newLow) || !fileVersion(oldFile, &oldHigh, &oldLow))
        return -1;
    // The second words count only when the first are equal: old 0x00040005 against new 0x00040006
    // gives 1 whatever the builds are.
    if (oldHigh != newHigh)
        return oldHigh < newHigh;
    return oldLow < newLow;
}

// An unlisted number such as 8 gives 7. No result is negative, which leaves -1 free for
// libraryGeneration to mean no version.
int directXGeneration(uint32_t minor)
{
    switch (minor) {
    case 0: case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 5: case 10: return 5;
    case 6: return 6;
    default: return 7;
    }
}

int directXNtFloor(const OSVERSIONINFOA *version)
{
    if (!version || version->dwPlatformId != VER_PLATFORM_WIN32_NT || version->dwMajorVersion < 4)
        return 0;
    if (version->dwMajorVersion == 4)
        return strcmp(version->szCSDVersion, "Service Pack 3") ? 2 : 3;
    return 7;
}

/* The generation of one of the system folder's DirectX libraries, or -1
 * when it has no version. */
static int libraryGeneration(const char *systemDir, const char *name)
{
    char path[GH_PATH_SIZE];
    uint32_t high, low;
    if (!KStrFormat(path, sizeof path, "%s\\%s", systemDir, name) || !fileVersion(path, &high, &low))
        return -1;
    // The low half of the first word is the minor number: 0x00040006 gives 6, hence generation 6.
    return directXGeneration(high & 0xFFFF);
}

int directXVersion(void)
{
    char systemDir[GH_PATH_SIZE];
    int number = 0;
    UINT n = GetSystemDirectoryA(systemDir, sizeof systemDir);
    // GetSystemDirectoryA gives 0 on failure and the needed size when the buffer is too small;
    // both leave number at 0.
    if (n && n < sizeof systemDir) {
        int d = libraryGeneration(systemDir, "ddraw.dll");
        int s = libraryGeneration(systemDir, "dsound.dll");
        // Generations 6 and 5 give 6, but 5 and 6 give 5, the smaller.
        if (d >= 0 && s >= 0)
            number = (d == 6 && s == 5) ? 6 : (d < s ? d : s);
    }
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    // GetVersionExA fails unless the structure's size is filled in beforehand.
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExA(&version)) {
        int floor = directXNtFloor(&version);
        if (floor > number)
            number = floor;
    }
    return number;
}
