#include "tests/undo/UndoTest.h"

#include <string.h>

FakeSpace fakeSpace;

/* Every drive has clusters of FAKE_CLUSTER bytes (8 sectors of 512) and,
 * as the verdict asks, plenty of free clusters or none; only the basic
 * query exists, so the counts come from here. */
static BOOL WINAPI fakeFreeSpace(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                                 LPDWORD freeClusters, LPDWORD totalClusters)
{
    fakeSpace.queries++;
    *sectorsPerCluster = FAKE_CLUSTER / 512;
    *bytesPerSector = 512;
    *freeClusters = fakeSpace.verdict ? 0x100000u : 0;
    *totalClusters = 0x200000u;
    return TRUE;
}

static FARPROC WINAPI noExtendedQuery(HMODULE module, LPCSTR name)
{
    if (!strcmp(name, "GetDiskFreeSpaceExA"))
        return NULL;
    return GetProcAddress(module, name);
}

void useFakeSpace()
{
    fakeSpace = FakeSpace();
    diskQueriesReset();
    diskQueries.GetDiskFreeSpaceA = fakeFreeSpace;
    diskQueries.GetProcAddress = noExtendedQuery;
    resetSpaceTable();
}

uint64_t spaceNeeded(char drive)
{
    return (uint64_t)spaceTable[drive - 'a'];
}
