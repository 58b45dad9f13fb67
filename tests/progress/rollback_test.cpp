/* Rollback with real records: folders and file copies out of a fake disc,
 * with every changing system call of the run failed in turn. A run either
 * completes or leaves the tree exactly as it was before. */
#include "tests/progress/ProgressTest.h"
#include "install/engine/SysCalls.h"
#include "tests/support/FileTree.h"

#include <atomic>
#include <map>

typedef FileTree Tree;

class Rollback : public ProgressTest {
protected:
    std::string disc;
    void SetUp() override
    {
        ProgressTest::SetUp();
        disc = discDir();
        writeArchive(disc + "\\setup.qar", {{"in.bin", pattern(5000)}});
        writePlainFile(disc + "\\ghdata.qar", "data");
        writePlainFile(disc + "\\plain.bin", pattern(9000));
        useDisc(disc);
        /* Open from start-up in the program: the checks look into it. */
        ensureDiscArchive();
        CreateDirectoryA((work + "\\old").c_str(), NULL);
        writePlainFile(work + "\\old\\keep.txt", "kept");
    }
    /* The installation: two new folders, copies out of the setup archive
       and from the disc, one into a folder that was already there. The
       first record arms the answers to the error dialogs, which the
       records show on the worker's thread. */
    void makeList()
    {
        list.clearAll();
        add("arm", 0)->beforePieces = [] { uiScriptAnswers({}); };
        std::string game = work + "\\game";
        list.addToDo(new DirUndo(game.c_str()), UNDO_AT_END);
        list.addToDo(new DirUndo((game + "\\data").c_str()), UNDO_AT_END);
        list.addToDo(new FileUndo("in.bin", (game + "\\a.bin").c_str(), NULL, FILE_ARCHIVED, NULL), UNDO_AT_END);
        list.addToDo(new FileUndo((disc + "\\plain.bin").c_str(), (game + "\\data\\p.bin").c_str(), NULL, 0, NULL),
                     UNDO_AT_END);
        list.addToDo(new FileUndo("in.bin", (work + "\\old\\b.bin").c_str(), NULL, FILE_ARCHIVED, NULL), UNDO_AT_END);
    }
    /* A run without the test thread's hook (the progress dialog needs no
       answer); what the worker's hook saw stays readable afterwards. */
    int runUnhooked()
    {
        uiScriptStop();
        int r = runInstall(&list);
        EXPECT_FALSE(isInstallRunning());
        EXPECT_FALSE(isInstallCancelled());
        EXPECT_FALSE(isProgressShowing());
        uiScriptStop();
        return r;
    }
};

TEST_F(Rollback, EveryFailedCallLeavesTheTreeAsItWas)
{
    const Tree before = treeOf(work);
    ASSERT_EQ(2u, before.size());

    makeList();
    sysReset();
    ASSERT_EQ(1, runUnhooked());
    const unsigned calls = sysChangingCalls();
    const Tree installed = treeOf(work);
    ASSERT_EQ(before.size() + 5, installed.size());
    EXPECT_EQ(pattern(9000), installed.at("\\game\\data\\p.bin"));
    list.undoAll();
    ASSERT_EQ(before, treeOf(work)) << "undo of the completed run";
    ASSERT_LT(5u, calls);

    int rolledBack = 0, completed = 0;
    for (unsigned n = 1; n <= calls; n++) {
        SCOPED_TRACE("changing call " + std::to_string(n) + " of " + std::to_string(calls) + " fails");
        stopOnError = 1;
        logReset();
        makeList();
        sysReset();
        sysFailAt(n, ERROR_WRITE_FAULT);
        int result = runUnhooked();
        sysReset();
        if (result) {
            completed++;
            EXPECT_EQ(installed, treeOf(work));
            list.undoAll();
        } else {
            rolledBack++;
            EXPECT_EQ(1u, uiShown().size()) << "the failed record reported itself";
            EXPECT_TRUE(list.done == NULL);
            EXPECT_NE(std::string::npos, logText().find(TEXT_CANCELLED));
        }
        EXPECT_EQ(before, treeOf(work));
    }
    printf("%u changing calls: %d rolled back, %d completed\n", calls, rolledBack, completed);
    EXPECT_LE(5, rolledBack) << "each record can fail";
}

/* Cancel pressed during the third file's copy, as its second run of
 * 128 KB is written: the copy stops there, the two files copied and the
 * folder are removed, nothing after is performed, "Cancelada." is shown and the log
 * is not written. The button is pressed from inside the copy's write (on
 * the worker), which waits until the dialog has taken the press. */
static std::atomic<int> writesToCancel, writesAfterCancel;

static BOOL WINAPI cancellingWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD put, LPOVERLAPPED overlapped)
{
    if (isInstallCancelled())
        writesAfterCancel++;
    BOOL ok = WriteFile(file, data, size, put, overlapped);
    if (writesToCancel > 0 && --writesToCancel == 0)
        SendMessageA(GetDlgItem(progressWindow(), IDCANCEL), BM_CLICK, 0, 0);
    return ok;
}

TEST_F(Rollback, CancelDuringTheThirdFile)
{
    writePlainFile(disc + "\\big.bin", pattern(400000));
    const Tree before = treeOf(work);
    std::string game = work + "\\game";
    list.addToDo(new DirUndo(game.c_str()), UNDO_AT_END);
    list.addToDo(new FileUndo("in.bin", (game + "\\a.bin").c_str(), NULL, FILE_ARCHIVED, NULL), UNDO_AT_END);
    list.addToDo(new FileUndo((disc + "\\plain.bin").c_str(), (game + "\\p.bin").c_str(), NULL, 0, NULL),
                 UNDO_AT_END);
    add("arm", 0)->beforePieces = [] { writesToCancel = 2; };
    list.addToDo(new FileUndo((disc + "\\big.bin").c_str(), (game + "\\big.bin").c_str(), NULL, 0, NULL),
                 UNDO_AT_END);
    add("after", 0);
    writesToCancel = 0;
    writesAfterCancel = 0;
    sysCalls.WriteFile = cancellingWrite;
    EXPECT_EQ(0, run({IDOK}));
    sysReset();

    EXPECT_EQ(0, writesToCancel.load()) << "the cancel was pressed";
    EXPECT_EQ(0, writesAfterCancel.load()) << "the copy stopped at the press";
    EXPECT_EQ(lines({"check arm", "check after", "perform arm", "undo arm"}), journal.lines);
    EXPECT_EQ(before, treeOf(work));
    ASSERT_EQ(2u, uiShown().size());
    EXPECT_EQ("Cancelada.", uiShown()[1].text(IDC_MESSAGE_TEXT));
    EXPECT_TRUE(logIsClean());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(logFile.c_str()));
}
