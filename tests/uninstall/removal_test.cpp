/* The removal of what installations recorded: appended saves taken away
 * whole in spite of the file's order, what stays listed exactly, a failure
 * at any changing call leaving a state that a second run finishes, damaged
 * data files refused before anything is touched, and the records that
 * stay by design. */
#include "tests/uninstall/UninstallTest.h"
#include "install/engine/SysCalls.h"
#include "install/uninstall/UninstRes.h"

#include <random>

class Removal : public UninstallTest {
protected:
    UninstallRun run;
    void TearDown() override
    {
        uninstallClose(&run);
        UninstallTest::TearDown();
    }
    /* Reads the data file and removes everything, quietly. */
    int removeAll()
    {
        uninstallClose(&run);
        if (!uninstallOpen(&run, dat.c_str(), NULL))
            return 0;
        uninstallRemove(&run, NULL);
        return 1;
    }
};

TEST_F(Removal, AppendedSavesGoWhole)
{
    const FileTree before = treeOf(root);
    installTwice();
    const FileTree installed = treeOf(root);
    ASSERT_EQ(before.size() + 8, installed.size()) << joinedPaths(pathsOf(installed));

    /* The fixture makes the case: undoing the loaded list once, in the
       order it comes, leaves the first installation's folders behind. */
    {
        CUndo once;
        ASSERT_TRUE(loadUninstallFile(&once, dat.c_str()));
        once.undoAll();
        EXPECT_TRUE(dirExists((game + "\\data").c_str())) << "one pass empties no folder of the first save";
        removeTree(game);
        writePlainFile(root + "\\old\\o.txt", "moved by the second installation");
        installTwice();
        ASSERT_EQ(installed, treeOf(root));
    }

    sysReset();
    ASSERT_TRUE(removeAll()) << GetLastError();
    EXPECT_EQ(before, treeOf(root)) << joinedPaths(pathsOf(treeOf(root)));
    EXPECT_EQ(0u, uninstallLeftCount(&run));
    EXPECT_TRUE(run.dataFileRemoved);
    EXPECT_EQ(8u, uninstallCountOf(&run, ITEM_REMOVED));
    EXPECT_LE(3u, run.passes) << "the first save's folders need a pass after the second save's files";
    char *text = uninstallLeftText(&run);
    EXPECT_STREQ("", text);
    KMemFree(text, "test", __LINE__, 0);
}

/* A file that a later installation moved on: its first move finds it
 * only once the later move has brought it back. */
TEST_F(Removal, MovesChainAcrossSaves)
{
    const FileTree before = treeOf(root);
    install({dir(game), move(root + "\\old\\o.txt", game + "\\moved.txt")});
    install({dir(game + "\\later"), move(game + "\\moved.txt", game + "\\later\\again.txt")});
    ASSERT_EQ("moved by the second installation", readPlainFile(game + "\\later\\again.txt"));
    ASSERT_TRUE(removeAll());
    EXPECT_EQ(before, treeOf(root)) << joinedPaths(pathsOf(treeOf(root)));
    EXPECT_EQ(0u, uninstallLeftCount(&run));
    EXPECT_EQ(4u, uninstallCountOf(&run, ITEM_REMOVED));
}

/* A persistent file is not in the data file: it stays, and so do the
 * folders that hold it, which are listed. */
TEST_F(Removal, PersistentFilesStay)
{
    const FileTree before = treeOf(root);
    install({dir(game), dir(game + "\\saves"), copy("a.bin", game + "\\a.bin"),
             copy("q.bin", game + "\\saves\\config.ini", FILE_PERSISTENT)});
    ASSERT_TRUE(removeAll());

    FileTree expected = before;
    expected["\\game"] = "<dir>";
    expected["\\game\\saves"] = "<dir>";
    expected["\\game\\saves\\config.ini"] = "q";
    EXPECT_EQ(expected, treeOf(root)) << joinedPaths(pathsOf(treeOf(root)));
    EXPECT_EQ((std::set<std::string>{"\\game\\", "\\game\\saves\\"}), leftPaths(run));
    char *text = uninstallLeftText(&run);
    EXPECT_EQ(game + "\\saves (la carpeta no est\xe1 vac\xed" "a)\r\n" + game + " (la carpeta no est\xe1 vac\xed" "a)\r\n",
              std::string(text));
    KMemFree(text, "test", __LINE__, 0);
}

/* A folder that stays is listed and counted once, however many records
 * name it: every block of a script records its destination's folders. */
TEST_F(Removal, AFolderOfManyRecordsIsListedOnce)
{
    install({dir(game), dir(game + "\\saves"), copy("q.bin", game + "\\saves\\config.ini", FILE_PERSISTENT)});
    install({dir(game), copy("a.bin", game + "\\a.bin")});
    install({dir(game), dir(game + "\\saves"), copy("p.bin", game + "\\saves\\p.bin")});
    ASSERT_TRUE(removeAll());
    ASSERT_EQ(5u, uninstallCountOf(&run, ITEM_PENDING)) << "the fixture: the folders' records stay";
    EXPECT_EQ(2u, uninstallLeftCount(&run));
    char *text = uninstallLeftText(&run);
    EXPECT_EQ(game + "\\saves (la carpeta no est\xe1 vac\xed" "a)\r\n" + game + " (la carpeta no est\xe1 vac\xed" "a)\r\n",
              std::string(text));
    KMemFree(text, "test", __LINE__, 0);
}

/* What stays is listed, and the data file stays with a file that did not
 * go, for a second run. */
TEST_F(Removal, WhatStaysIsListed)
{
    static const struct {
        const char *name;
        const char *readOnly;  /* an installed file made read-only */
        const char *userFile;  /* a file the user put into the game */
        const char *left;      /* the paths the run lists, '|' between */
        bool dataFileStays;
    } cases[] = {
        {"nothing stays", NULL, NULL, "", false},
        {"a read-only file", "\\data\\p.bin", NULL, "\\game\\|\\game\\data\\|\\game\\data\\p.bin|\\game\\uninst.dat", true},
        {"a saved game", NULL, "\\data\\save1.sav", "\\game\\|\\game\\data\\", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        removeTree(game);
        writePlainFile(root + "\\old\\o.txt", "moved by the second installation");
        installTwice();
        if (c.readOnly)
            SetFileAttributesA((game + c.readOnly).c_str(), FILE_ATTRIBUTE_READONLY);
        if (c.userFile)
            writePlainFile(game + c.userFile, "mine");
        ASSERT_TRUE(removeAll());
        std::set<std::string> want;
        for (const char *p = c.left; *p;) {
            const char *bar = strchr(p, '|');
            want.insert(std::string(p, bar ? bar - p : strlen(p)));
            p = bar ? bar + 1 : p + strlen(p);
        }
        EXPECT_EQ(joinedPaths(want), joinedPaths(leftPaths(run)));
        EXPECT_EQ(c.dataFileStays, GetFileAttributesA(dat.c_str()) != INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ("moved by the second installation", readPlainFile(root + "\\old\\o.txt"));
        if (c.readOnly) {
            /* The user makes it writable and runs the removal again. */
            SetFileAttributesA((game + c.readOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
            ASSERT_TRUE(removeAll());
            EXPECT_EQ(0u, uninstallLeftCount(&run));
            EXPECT_FALSE(isDir(game));
        }
        SetFileAttributesA((game + "\\data\\p.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

/* With each changing call of the removal failed in turn, the run lists
 * exactly what differs from the tree before the installations (files,
 * folders, moved files not back, the data file), and a second run, while
 * the data file is there, takes the rest. */
TEST_F(Removal, EveryFailedCallIsListedAndASecondRunFinishes)
{
    const FileTree before = treeOf(root);
    installTwice();
    sysReset();
    ASSERT_TRUE(removeAll());
    const unsigned calls = sysChangingCalls();
    ASSERT_EQ(before, treeOf(root));
    ASSERT_LT(10u, calls);

    int finished = 0, rerun = 0, foldersOnly = 0;
    for (unsigned n = 1; n <= calls; n++) {
        SCOPED_TRACE("changing call " + std::to_string(n) + " of " + std::to_string(calls) + " fails");
        removeTree(game);
        writePlainFile(root + "\\old\\o.txt", "moved by the second installation");
        installTwice();
        sysReset();
        sysFailAt(n, ERROR_ACCESS_DENIED);
        ASSERT_TRUE(removeAll());
        sysReset();

        std::set<std::string> notBack;
        std::set<std::string> left = leftPaths(run, &notBack);
        std::set<std::string> expected = pathsOf(before);
        for (const std::string &p : notBack)
            expected.erase(p);
        expected.insert(left.begin(), left.end());
        ASSERT_EQ(joinedPaths(expected), joinedPaths(pathsOf(treeOf(root))));
        if (left.empty()) {
            finished++;
            continue;
        }
        if (!run.dataFileRemoved) {
            rerun++;
            ASSERT_TRUE(removeAll());
            EXPECT_EQ(before, treeOf(root)) << "the second run";
        } else {
            /* Only folders stayed: the data file has gone with the rest. */
            foldersOnly++;
            for (unsigned i = 0; i < run.count; i++)
                if (run.items[i].state == ITEM_PENDING) {
                    EXPECT_EQ(UNDO_DIRECTORY, run.items[i].record->type);
                }
        }
    }
    printf("[ removal ] %u calls failed in turn: %d absorbed, %d finished by a second run, %d left folders\n",
           calls, finished, rerun, foldersOnly);
    EXPECT_LT(0, rerun);
    EXPECT_LT(0, foldersOnly);
}

/* Damaged data files from a fixed seed: cut at every length and bytes
 * changed. Each is either refused, with not one changing call made, or
 * (still a valid file) handled without touching anything outside the
 * game but the moved file's place. */
TEST_F(Removal, DamagedDataFiles)
{
    installTwice();
    const std::string good = readPlainFile(dat);
    ASSERT_LT(200u, good.size());

    std::vector<std::pair<std::string, std::string>> damaged;
    for (size_t n = 0; n < good.size(); n++)
        damaged.push_back({"cut at " + std::to_string(n), good.substr(0, n)});
    std::mt19937 random(20261230);
    for (int i = 0; i < 400; i++) {
        std::string bytes = good;
        size_t at = random() % bytes.size();
        unsigned char x = (unsigned char)(1 + random() % 255);
        bytes[at] = (char)(bytes[at] ^ x);
        damaged.push_back({"byte " + std::to_string(at) + " ^ " + std::to_string(x), bytes});
    }

    int refused = 0, complete = 0, partial = 0;
    for (const auto &d : damaged) {
        SCOPED_TRACE(d.first);
        removeTree(game);
        writePlainFile(root + "\\old\\o.txt", "moved by the second installation");
        installTwice();
        writePlainFile(dat, d.second);
        const FileTree installed = treeOf(root);
        sysReset();
        uninstallClose(&run);
        if (!uninstallOpen(&run, dat.c_str(), NULL)) {
            refused++;
            EXPECT_EQ(0u, sysChangingCalls());
            EXPECT_TRUE(installed == treeOf(root));
            EXPECT_EQ(0u, run.count);
            continue;
        }
        uninstallRemove(&run, NULL);
        (uninstallLeftCount(&run) ? partial : complete)++;
        EXPECT_EQ("kept", readPlainFile(root + "\\keep\\k.txt"));
        EXPECT_TRUE(pattern(9000) == readPlainFile(disc + "\\p.bin"));
        for (const auto &e : treeOf(root)) {
            bool inGame = e.first.compare(0, 6, "\\game\\") == 0 || e.first == "\\game";
            bool moved = e.first.compare(0, 5, "\\old\\") == 0;
            bool mine = e.first == "\\keep" || e.first == "\\keep\\k.txt" || e.first == "\\old";
            EXPECT_TRUE(inGame || moved || mine) << e.first;
        }
    }
    printf("[ damaged ] %zu files: %d refused untouched, %d handled whole, %d handled with things left\n",
           damaged.size(), refused, complete, partial);
    EXPECT_LT(0, refused);
    EXPECT_LT(0, complete + partial) << "cuts at a record's end are valid files";
}

/* Registry records: a persistent key stays by design and is not listed;
 * a key or value that is there and that this build's records do not
 * remove is listed; one that is gone already is not. */
TEST_F(Removal, RegistryRecords)
{
    const char *base = "Software\\GhUninstallTest";
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\GhUninstallTest\\Game", 0, NULL, 0,
                                             KEY_ALL_ACCESS, NULL, &key, NULL));
    RegSetValueExA(key, "Path", 0, REG_SZ, (const BYTE *)"C:\\x", 5);
    RegCloseKey(key);
    const uint32_t hkcu = (uint32_t)(ULONG_PTR)HKEY_CURRENT_USER;
    CreateDirectoryA(game.c_str(), NULL);
    saveAsDone({new RegKeyUndo(hkcu, base, REGKEY_PERSISTENT), new RegKeyUndo(hkcu, "Software\\GhUninstallTest\\Game", 0),
                new RegValueUndo(hkcu, "Software\\GhUninstallTest\\Game", "Path", REG_SZ, "C:\\x", 5),
                new RegKeyUndo(hkcu, "Software\\GhUninstallTest\\Gone", 0)});
    ASSERT_TRUE(removeAll());
    EXPECT_EQ(1u, uninstallCountOf(&run, ITEM_KEPT));
    EXPECT_EQ(1u, uninstallCountOf(&run, ITEM_ABSENT));
    char *text = uninstallLeftText(&run);
    EXPECT_EQ("HKEY_CURRENT_USER\\Software\\GhUninstallTest\\Game:Path\r\n"
              "HKEY_CURRENT_USER\\Software\\GhUninstallTest\\Game\r\n" +
                  dat + " (archivo de datos de desinstalaci\xf3n)\r\n",
              std::string(text));
    KMemFree(text, "test", __LINE__, 0);
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\GhUninstallTest\\Game");
    RegDeleteKeyA(HKEY_CURRENT_USER, base);
}

/* A record that names the data file waits for the end; one that names
 * the running program stays, listed, and keeps its folder. */
TEST_F(Removal, TheDataFileAndTheProgram)
{
    std::string self = game + "\\uninstall.exe";
    install({dir(game), copy("a.bin", self), new FileUndo(NULL, dat.c_str(), NULL, FILE_CREATED, NULL)});
    uninstallClose(&run);
    ASSERT_TRUE(uninstallOpen(&run, dat.c_str(), self.c_str()));
    uninstallRemove(&run, NULL);
    EXPECT_TRUE(pattern(5000) == readPlainFile(self));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dat.c_str()));
    EXPECT_EQ((std::set<std::string>{"\\game\\", "\\game\\uninstall.exe"}), leftPaths(run));
    EXPECT_EQ(1u, uninstallCountOf(&run, ITEM_SELF));
    char *text = uninstallLeftText(&run);
    EXPECT_NE(std::string::npos, std::string(text).find(self + " (el programa de desinstalaci\xf3n no puede borrarse"));
    KMemFree(text, "test", __LINE__, 0);
}
