/* The undo tests' fixture: the engine tests' discs and work folder, the
 * table of changing calls reset, and a space table of its own in place of
 * the directory chooser's (clusters of 4096 bytes on every drive, the
 * counts kept per drive letter, the verdict chosen by the test). */
#ifndef TESTS_UNDO_UNDOTEST_H
#define TESTS_UNDO_UNDOTEST_H

#include "tests/engine/EngineTest.h"
#include "install/engine/SysCalls.h"
#include "install/undo/DiskUndo.h"
#include "install/undo/UndoRecord.h"

#include <map>

#define FAKE_CLUSTER 4096u

inline int isDir(const std::string &path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

struct FakeSpace {
    std::map<char, uint64_t> needed;
    int resets = 0;
    int checks = 0;
    int verdict = 1;
};
extern FakeSpace fakeSpace;
void useFakeSpace();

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
        undoSpace = UndoSpace();
        EngineTest::TearDown();
    }
};

#endif
