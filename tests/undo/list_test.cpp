/* The operation lists: the order records are performed and undone in,
 * what happens to records that leave a list, and the sums and checks run
 * over a list. The records here only write what is done to them into a
 * shared journal. */
#include "tests/undo/UndoTest.h"

#include <string>
#include <vector>

static std::vector<std::string> journal;

class Journaled : public UndoRecord {
public:
    Journaled(const char *name, int performs = 1, int checks = 1, uint32_t bytes = 0)
        : UndoRecord(UNDO_CONTROL), name(name), performs(performs), checks(checks), bytes(bytes)
    {
    }
    ~Journaled() override { journal.push_back(name + " freed"); }
    int undo() override
    {
        journal.push_back(name + " undone");
        return 1;
    }
    int perform() override
    {
        journal.push_back(name + " performed");
        return performs;
    }
    int read(UndoFields *) override { return 1; }
    uint32_t size() override { return bytes; }
    int check(int prompt) override
    {
        journal.push_back(name + (prompt ? " checked, prompt" : " checked"));
        return checks;
    }

protected:
    /* The name as a control record's kind, so that the file shows which
       record went where. */
    int storedForm(UndoFields *form) override
    {
        form->field[0].number = (uint32_t)name[0];
        return 1;
    }

private:
    std::string name;
    int performs, checks;
    uint32_t bytes;
};

typedef std::vector<std::string> Lines;

class UndoList : public UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        journal.clear();
    }
};

TEST_F(UndoList, UndoesNewestFirst)
{
    CUndo list;
    list.addToDo(new Journaled("a"), UNDO_AT_END);
    list.addToDo(new Journaled("b"), UNDO_AT_END);
    list.addToDo(new Journaled("c"), UNDO_AT_END);
    EXPECT_EQ(2, list.performNext());
    EXPECT_EQ(2, list.performNext());
    EXPECT_EQ(2, list.performNext());
    EXPECT_EQ(0, list.performNext());
    list.undoAll();
    EXPECT_EQ(0, list.undoNewest());
    EXPECT_EQ((Lines{"a performed", "b performed", "c performed", "c undone", "b undone", "a undone"}), journal);
    /* Undone records are to-do again, in their first order. */
    journal.clear();
    while (list.performNext() == 2)
        ;
    EXPECT_EQ((Lines{"a performed", "b performed", "c performed"}), journal);
}

/* A failed record is done all the same, so a rollback undoes it too. */
TEST_F(UndoList, FailedRecordIsUndoneToo)
{
    CUndo list;
    list.addToDo(new Journaled("a"), UNDO_AT_END);
    list.addToDo(new Journaled("b", 0), UNDO_AT_END);
    list.addToDo(new Journaled("c"), UNDO_AT_END);
    EXPECT_EQ(2, list.performNext());
    EXPECT_EQ(1, list.performNext());
    EXPECT_EQ(2, list.undoNewest());
    EXPECT_EQ(2, list.undoNewest());
    EXPECT_EQ(0, list.undoNewest());
    EXPECT_EQ((Lines{"a performed", "b performed", "b undone", "a undone"}), journal);
}

/* Records that leave a list are freed, never undone. */
TEST_F(UndoList, RecordsLeaveWithoutUndo)
{
    {
        CUndo list;
        list.addToDo(new Journaled("a"), UNDO_AT_END);
        list.performNext();
        list.addToDo(new Journaled("b"), UNDO_AT_END);
        EXPECT_EQ((Lines{"a performed", "a freed"}), journal);
        journal.clear();
        list.addDone(new Journaled("c"));
        EXPECT_EQ((Lines{"b freed"}), journal);
        EXPECT_TRUE(list.toDo == NULL);
        journal.clear();
        list.addToDo(new Journaled("d"), UNDO_AT_END);
        list.clearAll();
        EXPECT_EQ((Lines{"c freed", "d freed"}), journal);
        EXPECT_TRUE(list.toDo == NULL && list.done == NULL && list.toDoLast == NULL && list.doneLast == NULL);
        list.addToDo(new Journaled("e"), UNDO_AT_END);
        journal.clear();
    }
    EXPECT_EQ((Lines{"e freed"}), journal);
}

TEST_F(UndoList, AddsAtEitherEnd)
{
    CUndo list;
    list.addToDo(new Journaled("b"), UNDO_AT_END);
    list.addToDo(new Journaled("a"), UNDO_AT_FRONT);
    list.addToDo(new Journaled("c"), UNDO_AT_END);
    while (list.performNext() == 2)
        ;
    EXPECT_EQ((Lines{"a performed", "b performed", "c performed"}), journal);
}

TEST_F(UndoList, SizesSumTheirList)
{
    CUndo list;
    EXPECT_EQ(0u, list.toDoSize());
    list.addToDo(new Journaled("a", 1, 1, 10), UNDO_AT_END);
    list.addToDo(new Journaled("b", 1, 1, 200), UNDO_AT_END);
    list.addToDo(new Journaled("c", 1, 1, 3000), UNDO_AT_END);
    EXPECT_EQ(3210u, list.toDoSize());
    list.performNext();
    EXPECT_EQ(3200u, list.toDoSize());
    EXPECT_EQ(10u, list.doneSize());
}

/* A journaled record whose check counts its bytes on its path's drive, as
 * the file records do. */
class Spacious : public Journaled {
public:
    Spacious(const char *name, const char *path, uint32_t bytes) : Journaled(name, 1, 1, bytes), path(path) {}
    int check(int prompt) override
    {
        addSpaceNeeded(path, size());
        return Journaled::check(prompt);
    }

private:
    const char *path;
};

/* The check starts from an empty space table, runs over the to-do list in
 * order, stops at the first refusal and only then asks for the space
 * verdict. */
TEST_F(UndoList, CheckAllStopsAtFirstRefusal)
{
    CUndo list;
    list.addToDo(new Spacious("a", "q:\\a", 5000), UNDO_AT_END);
    list.addToDo(new Journaled("b", 1, 0), UNDO_AT_END);
    list.addToDo(new Journaled("c"), UNDO_AT_END);
    spaceTable['q' - 'a'] = 12345;
    EXPECT_EQ(0, list.checkAll(1));
    EXPECT_EQ((Lines{"a checked, prompt", "b checked, prompt"}), journal);
    EXPECT_EQ(5000u, spaceNeeded('q')) << "the table starts empty";
    EXPECT_EQ(0, fakeSpace.queries);

    CUndo good;
    good.addToDo(new Journaled("x"), UNDO_AT_END);
    journal.clear();
    EXPECT_EQ(1, good.checkAll(0));
    EXPECT_EQ((Lines{"x checked"}), journal);
    EXPECT_EQ(0, fakeSpace.queries) << "nothing needed, nothing asked";

    /* A record that needs space on a drive with none: no verdict but the
       table's. */
    CUndo needy;
    needy.addToDo(new Spacious("y", "c:\\big", 70000), UNDO_AT_END);
    EXPECT_EQ(1, needy.checkAll(0));
    EXPECT_EQ(1, fakeSpace.queries);
    fakeSpace.verdict = 0;
    EXPECT_EQ(0, needy.checkAll(0));
    EXPECT_EQ((DWORD)ERROR_DISK_FULL, KErrGetCode());
    EXPECT_EQ(2, fakeSpace.queries);
}

/* The done list goes to the file newest first; a failing write stops. */
TEST_F(UndoList, WriteAllNewestFirst)
{
    std::string path = work + "\\w.dat";
    CUndo list;
    list.addToDo(new Journaled("a"), UNDO_AT_END);
    list.addToDo(new Journaled("b"), UNDO_AT_END);
    list.performNext();
    list.performNext();
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_TRUE(list.writeAll(h));
    sysFailAt(3, 0x20000001);
    EXPECT_FALSE(list.writeAll(h));
    EXPECT_EQ(0x20000001u, GetLastError());
    CloseHandle(h);
    EXPECT_EQ(std::string("\0\1\0\0b\0\0\0\0\1\0\0a\0\0\0\0\1\0\0b\0\0\0", 24), readPlainFile(path));
}
