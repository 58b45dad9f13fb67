#include "tests/undo/UndoTest.h"

#include <ctype.h>

FakeSpace fakeSpace;

static uint32_t fakeCluster(char drive)
{
    return FAKE_CLUSTER;
}

static void fakeReset(void)
{
    fakeSpace.resets++;
    fakeSpace.needed.clear();
}

static void fakeAdd(const char *path, uint32_t bytes)
{
    if (path && isalpha((unsigned char)path[0]))
        fakeSpace.needed[(char)tolower((unsigned char)path[0])] += bytes;
}

static int fakeCheck(int prompt)
{
    fakeSpace.checks++;
    return fakeSpace.verdict;
}

void useFakeSpace()
{
    fakeSpace = FakeSpace();
    undoSpace = {fakeCluster, fakeReset, fakeAdd, fakeCheck};
}
