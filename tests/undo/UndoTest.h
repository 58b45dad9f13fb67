/* The undo tests' fixture: the engine tests' discs and work folder, the
 * table of changing calls reset, and a space table of its own in place of
 * the directory chooser's (clusters of 4096 bytes on every drive, the
 * counts kept per drive letter, the verdict chosen by the test). */
#ifndef TESTS_UNDO_UNDOTEST_H
#define TESTS_UNDO_UNDOTEST_H

#include "tests/engine/EngineTest.h"
#include "install/engine/SysCalls.h"
#include "install/engine/DiskSpace.h"
#include "install/undo/DiskUndo.h"
#include "install/undo/UndoRecord.h"

#include <map>

#define FAKE_CLUSTER 8192u  /* not what Wine reports, so the fake shows */

inline int isDir(const std::string &path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

/* The drives as the space table sees them (FakeSpace.cpp): the system's
 * queries replaced through diskQueries. */
struct FakeSpace {
    int queries = 0;  /* free-space queries made */
    int verdict = 1;  /* 1: every drive has room; 0: none has */
};
extern FakeSpace fakeSpace;
void useFakeSpace();
/* The space table's count for the drive letter (lower case). */
uint64_t spaceNeeded(char drive);

class UndoTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        sysReset();
        useFakeSpace();
        missCount = 0;
    }
    void TearDown() override
    {
        sysReset();
        diskQueriesReset();
        resetSpaceTable();
        EngineTest::TearDown();
    }
};

#endif
