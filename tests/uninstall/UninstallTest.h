/* The uninstaller's tests' fixture: installations made of real records
 * (folders, copies from the fake disc on E:, moves), performed and saved
 * one after the other into one uninstall data file, as the install runs
 * do; a tree on C: that is compared with its snapshot; and the removal's
 * outcome as the paths it says stay. */
#ifndef TESTS_UNINSTALL_UNINSTALLTEST_H
#define TESTS_UNINSTALL_UNINSTALLTEST_H

#include "tests/undo/UndoTest.h"
#include "tests/support/FileTree.h"
#include "install/uninstall/Uninstall.h"
#include "install/undo/MoveUndo.h"
#include "install/undo/UndoFile.h"
#include "install/undo/regundo.h"

#include <set>
#include <string>
#include <vector>

/* The paths of a tree, folders with a trailing backslash. */
inline std::set<std::string> pathsOf(const FileTree &tree)
{
    std::set<std::string> s;
    for (const auto &e : tree)
        s.insert(e.first + (e.second == "<dir>" ? "\\" : ""));
    return s;
}

inline std::string joinedPaths(const std::set<std::string> &s)
{
    std::string t;
    for (const std::string &p : s)
        t += p + "\n";
    return t;
}

class UninstallTest : public UndoTest {
protected:
    std::string disc;  /* E:\...: the sources of the copies */
    std::string root;  /* the tree the tests compare: sentinels and the game */
    std::string game;
    std::string dat;   /* the uninstall data file, in the game's folder */

    void SetUp() override
    {
        UndoTest::SetUp();
        disc = discDir();
        writePlainFile(disc + "\\a.bin", pattern(5000));
        writePlainFile(disc + "\\p.bin", pattern(9000));
        writePlainFile(disc + "\\q.bin", "q");
        removeTree(work);
        CreateDirectoryA(work.c_str(), NULL);
        root = work + "\\root";
        game = root + "\\game";
        dat = game + "\\uninst.dat";
        CreateDirectoryA(root.c_str(), NULL);
        CreateDirectoryA((root + "\\keep").c_str(), NULL);
        writePlainFile(root + "\\keep\\k.txt", "kept");
        CreateDirectoryA((root + "\\old").c_str(), NULL);
        writePlainFile(root + "\\old\\o.txt", "moved by the second installation");
    }

    UndoRecord *dir(const std::string &path)
    {
        return new DirUndo(path.c_str());
    }
    UndoRecord *copy(const char *name, const std::string &to, uint32_t flags = 0)
    {
        return new FileUndo((disc + "\\" + name).c_str(), to.c_str(), NULL, flags, NULL);
    }
    UndoRecord *move(const std::string &from, const std::string &to)
    {
        return new MoveUndo(from.c_str(), to.c_str());
    }

    /* One installation: the records performed in order, then the done
       list appended to the data file. */
    void install(const std::vector<UndoRecord *> &records)
    {
        CUndo list;
        for (UndoRecord *r : records)
            list.addToDo(r, UNDO_AT_END);
        int r;
        while ((r = list.performNext()) == 2)
            ;
        ASSERT_EQ(0, r) << "every record performed; " << logText();
        ASSERT_TRUE(saveUninstallFile(&list, dat.c_str())) << GetLastError();
    }
    /* Records saved as if performed in this order, without performing
       them (kinds this build cannot perform). */
    void saveAsDone(const std::vector<UndoRecord *> &records)
    {
        CUndo list;
        for (UndoRecord *r : records)
            list.addDone(r);
        ASSERT_TRUE(saveUninstallFile(&list, dat.c_str())) << GetLastError();
    }

    /* Two installations into one data file: the second puts a file into a
       folder of the first, adds a folder of its own and moves a file of
       the user's into the game. */
    void installTwice()
    {
        install({dir(game), dir(game + "\\data"), copy("a.bin", game + "\\a.bin"),
                 copy("p.bin", game + "\\data\\p.bin")});
        install({copy("q.bin", game + "\\data\\q.bin"), dir(game + "\\extra"), copy("q.bin", game + "\\extra\\e.bin"),
                 move(root + "\\old\\o.txt", game + "\\moved.txt")});
    }

    /* The paths of root the run says stay (relative, folders with a
       backslash), with the data file when it stays; and the moves' places
       they could not go back to. */
    std::set<std::string> leftPaths(const UninstallRun &run, std::set<std::string> *notBack = NULL)
    {
        std::set<std::string> s;
        char name[GH_TEXT_SIZE];
        for (unsigned i = 0; i < run.count; i++) {
            if (run.items[i].state != ITEM_PENDING && run.items[i].state != ITEM_SELF)
                continue;
            UndoRecord *r = run.items[i].record;
            uninstallRecordName(r, name, sizeof name);
            std::string p = name;
            if (p.compare(0, root.size(), root) == 0)
                p = p.substr(root.size());
            s.insert(p + (r->type == UNDO_DIRECTORY ? "\\" : ""));
            if (r->type == UNDO_MOVE && notBack)
                notBack->insert(std::string(((MoveUndo *)r)->from).substr(root.size()));
        }
        if (!run.dataFileRemoved)
            s.insert(dat.substr(root.size()));
        return s;
    }
};

#endif
