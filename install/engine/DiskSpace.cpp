/*
 * Adds up the bytes an installation needs per drive letter and compares the totals with what
 * Windows reports as free. Callers clear the table with resetSpaceTable, feed it through
 * addSpaceNeeded, then call checkSpace, which asks freeSpaceKB about each drive with a positive
 * count. Needs are held in bytes but compared in kilobytes. The disk queries go through
 * diskQueries, so replacing an entry there changes the answers of both clusterSize and
 * freeSpaceKB.
 */
#include "install/engine/DiskSpace.h"
#include "install/shell/ErrReport.h"
#include "kettle/KErr.h"
#include "kettle/KStr.h"

#include <string.h>

int32_t spaceTable[26];
int32_t minimumSize;
int lowSpaceOverride;

DiskQueries diskQueries = {LoadLibraryA, GetProcAddress, FreeLibrary, GetDiskFreeSpaceA};

void diskQueriesReset(void)
{
    diskQueries.LoadLibraryA = LoadLibraryA;
    diskQueries.GetProcAddress = GetProcAddress;
    diskQueries.FreeLibrary = FreeLibrary;
    diskQueries.GetDiskFreeSpaceA = GetDiskFreeSpaceA;
}

static void driveRoot(char drive, char root[4])
{
    root[0] = drive;
    root[1] = ':';
    root[2] = '\\';
    root[3] = 0;
}

uint32_t clusterSize(char drive)
{
    char root[4];
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, clusters;
    driveRoot(drive, root);
    if (!diskQueries.GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return 0;
    // For example, 8 sectors of 512 bytes give 4096.
    return sectorsPerCluster * bytesPerSector;
}

/* The extended query, when this system has it: 1 with the kilobytes
 * available to the caller. The library is held only for the call. */
static int freeSpaceExtended(const char *root, uint32_t *kilobytes)
{
    HMODULE kernel = diskQueries.LoadLibraryA("kernel32.dll");
    if (!kernel)
        return 0;
    FreeSpaceExProc query = (FreeSpaceExProc)(void *)diskQueries.GetProcAddress(kernel, "GetDiskFreeSpaceExA");
    ULARGE_INTEGER available, total, free;
    int ok = query && query(root, &available, &total, &free);
    // Released only after the call, since query points into this library.
    diskQueries.FreeLibrary(kernel);
    if (!ok)
        return 0;
    // Rounds down, so 1048575 bytes free count as 1023 kilobytes.
    uint64_t kb = available.QuadPart >> 10;
    /* FREE_SPACE_UNTOLD is kept for the basic query's answer. */
    *kilobytes = kb >= FREE_SPACE_UNTOLD ? FREE_SPACE_HUGE : (uint32_t)kb;
    return 1;
}

// On a return of 0 *kilobytes is not set, so callers must test the result before reading it.
int freeSpaceKB(char drive, uint32_t *kilobytes)
{
    if (!kilobytes) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    char root[4];
    driveRoot(drive, root);
    if (freeSpaceExtended(root, kilobytes))
        return 1;
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, clusters;
    if (!diskQueries.GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        return 0;
    /* The product of three 32-bit counts: in floating point, so that it
       cannot wrap. */
    double kb = (double)freeClusters * sectorsPerCluster * bytesPerSector / 1024.0;
    // The top bit of GetVersion is set on Windows 9x. There 65536 clusters of 32768 bytes make
    // 2097152 kilobytes and count as untold; on NT the same figure is returned as it is.
    if (kb >= 2097151.0 && (GetVersion() & 0x80000000u))
        *kilobytes = FREE_SPACE_UNTOLD;
    else if (kb > 4294967294.0)
        *kilobytes = FREE_SPACE_HUGE;
    else
        *kilobytes = (uint32_t)kb;
    return 1;
}

void resetSpaceTable(void)
{
    memset(spaceTable, 0, sizeof spaceTable);
}

int addSpaceNeeded(const char *path, uint32_t bytes)
{
    if (!path) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    char letter = KStrLowerAscii(path[0]);
    // An empty path ends up here too, as its first character is 0.
    if (letter < 'a' || letter > 'z')
        return 1;
    int32_t *count = &spaceTable[letter - 'a'];
    /* More than 2 gigabytes stays at the largest count: a wrapped count
       would turn negative and skip the drive's test. */
    int64_t sum = (int64_t)*count + bytes;
    *count = sum > INT32_MAX ? INT32_MAX : (int32_t)sum;
    return 1;
}

int checkSpace(int prompt)
{
    for (int i = 0; i < 26; i++) {
        if (spaceTable[i] <= 0)
            continue;
        char drive = (char)('A' + i);
        // Always more than the bytes counted: 2048 bytes need 3 kilobytes, and 1 byte needs 1.
        int64_t needed = spaceTable[i] / 1024 + 1;
        if (needed < minimumSize)
            needed = minimumSize;
        uint32_t free;
        if (!freeSpaceKB(drive, &free)) {
            // Nonzero from either dialog function stops the check; zero moves on to the next
            // drive.
            if (freeSpaceUnknown(drive, (uint32_t)needed)) {
                KErrSetCode(ERROR_CANCELLED);
                return 0;
            }
            continue;
        }
        // Compared in 64 bits. FREE_SPACE_HUGE needs no case of its own, being above any 32-bit
        // signed need.
        if (free == FREE_SPACE_UNTOLD || needed <= free)
            continue;
        if (!prompt) {
            KErrSetCode(ERROR_DISK_FULL);
            return 0;
        }
        // Tested after prompt, so the override has no effect on a check without prompting.
        if (lowSpaceOverride)
            continue;
        if (notEnoughSpace(drive, (uint32_t)needed, free)) {
            KErrSetCode(ERROR_DISK_FULL);
            return 0;
        }
    }
    return 1;
}
