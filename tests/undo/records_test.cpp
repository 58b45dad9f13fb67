/* The record kinds against the real file system: what perform and undo do
 * for directories, file copies, moves, deletions and control records, how
 * failures are reported, and what each kind weighs and checks. */
#include "tests/undo/UndoTest.h"
#include "install/undo/CtrlUndo.h"
#include "install/undo/LinkUndo.h"
#include "install/undo/MoveUndo.h"
#include "install/undo/regundo.h"
#include "resources/resource.h"

#include <string.h>

static const std::string kArchived = pattern(5000);
static const std::string kPlain = pattern(9000);

static int isThere(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class Records : public UndoTest {
protected:
    std::string disc;
    void SetUp() override
    {
        UndoTest::SetUp();
        disc = discDir();
        writeArchive(disc + "\\setup.qar", {{"in.bin", kArchived}});
        writePlainFile(disc + "\\ghdata.qar", "data");
        writePlainFile(disc + "\\plain.bin", kPlain);
        useDisc(disc);
        uiScriptAnswers({});
    }
    /* The one error dialog shown since the last uiScriptAnswers names the
       place of the report. */
    void expectReportFrom(const char *place)
    {
        ASSERT_EQ(1u, uiShown().size());
        EXPECT_NE(std::string::npos, uiShown()[0].allText().find(place)) << uiShown()[0].allText();
    }
};

TEST_F(Records, DirectoryMadeAndRemovedWhenEmpty)
{
    std::string top = work + "\\a", inner = top + "\\b";
    DirUndo outer(top.c_str()), dir(inner.c_str());
    EXPECT_TRUE(dir.perform()) << "missing parents are made";
    EXPECT_TRUE(isDir(inner));
    EXPECT_TRUE(outer.perform()) << "an existing folder counts as made";
    writePlainFile(top + "\\keep.txt", "x");
    EXPECT_TRUE(dir.undo());
    EXPECT_TRUE(outer.undo());
    EXPECT_FALSE(isThere(inner));
    EXPECT_TRUE(isDir(top)) << "a folder with a file stays";
    EXPECT_TRUE(dir.undo()) << "undo of what is gone succeeds";
    EXPECT_EQ(2 * FAKE_CLUSTER, dir.size());
    EXPECT_TRUE(dir.check(1));
    EXPECT_EQ(2 * FAKE_CLUSTER, spaceNeeded('c'));
    EXPECT_TRUE(uiShown().empty());
}

/* A file in the folder's place: reported from DiskUndo line 497 and, with
 * stopOnError clear, only logged. A cancelled install fails unreported. */
TEST_F(Records, DirectoryFailures)
{
    std::string taken = work + "\\taken";
    writePlainFile(taken, "x");
    DirUndo dir(taken.c_str());
    uiScriptAnswers({IDOK});
    EXPECT_FALSE(dir.perform());
    expectReportFrom("(DiskUndo:497)");

    stopOnError = 0;
    uiScriptAnswers({});
    EXPECT_TRUE(dir.perform());
    EXPECT_TRUE(uiShown().empty());
    EXPECT_FALSE(logIsClean());

    stopOnError = 1;
    fakeRunState(1, 1);
    DirUndo fresh((work + "\\fresh").c_str());
    EXPECT_FALSE(fresh.perform());
    EXPECT_EQ((DWORD)ERROR_CANCELLED, GetLastError());
    EXPECT_FALSE(isThere(work + "\\fresh"));
    EXPECT_TRUE(uiShown().empty());
}

/* Copies out of the archives and from the disc; undo deletes the copy
 * unless it went into an archive or is a shared system file. */
TEST_F(Records, FileCopiesAndTheirUndo)
{
    std::string a = work + "\\a.bin", p = work + "\\p.bin";
    FileUndo archived("in.bin", a.c_str(), NULL, FILE_ARCHIVED, NULL);
    FileUndo plain((disc + "\\plain.bin").c_str(), p.c_str(), NULL, 0, NULL);
    EXPECT_TRUE(archived.perform());
    EXPECT_TRUE(plain.perform());
    EXPECT_TRUE(readPlainFile(a) == kArchived);
    EXPECT_TRUE(readPlainFile(p) == kPlain);
    EXPECT_TRUE(archived.undo());
    EXPECT_TRUE(plain.undo());
    EXPECT_FALSE(isThere(a));
    EXPECT_FALSE(isThere(p));
    EXPECT_TRUE(plain.undo()) << "a copy already gone";

    static const struct {
        const char *what;
        uint32_t flags;
        int deleted;
    } kept[] = {
        {"created", FILE_CREATED, 1},
        {"persistent", FILE_PERSISTENT, 1},
        {"archive of a block that was there: put back", FILE_CREATE_QAR, 0},
        {"packed into an archive", FILE_IN_QAR, 0},
        {"system file", FILE_SYSTEM, 0},
    };
    for (const auto &c : kept) {
        SCOPED_TRACE(c.what);
        writePlainFile(a, "old");
        FileUndo r("in.bin", a.c_str(), work.c_str(), c.flags, NULL);
        if (c.flags & (FILE_CREATED | FILE_CREATE_QAR)) {
            EXPECT_TRUE(r.perform());
            EXPECT_EQ("old", readPlainFile(a)) << "nothing copied";
        }
        EXPECT_TRUE(r.undo());
        EXPECT_EQ(!c.deleted, isThere(a));
    }
    EXPECT_TRUE(uiShown().empty());
}

/* A file packed into an archive on the user's disk, stored plain. */
TEST_F(Records, FilePackedIntoArchive)
{
    std::string qar = work + "\\pack.qar";
    FileUndo r("in.bin", "inside.bin", qar.c_str(), FILE_IN_QAR | FILE_ARCHIVED | FILE_QAR_RAW, NULL);
    ASSERT_TRUE(r.perform());
    std::string bytes = readPlainFile(qar);
    EXPECT_NE(std::string::npos, bytes.find(kArchived)) << "the entry is stored plain";
    EXPECT_TRUE(r.undo());
    EXPECT_TRUE(isThere(qar)) << "the archive goes with its own record";
}

/* A missing source is reported from line 246, a system file (not part of
 * this build) from line 226; a cancelled run fails unreported. */
TEST_F(Records, FileFailures)
{
    std::string to = work + "\\x.bin";
    FileUndo missing((disc + "\\missing.bin").c_str(), to.c_str(), NULL, 0, NULL);
    uiScriptAnswers({IDOK});
    EXPECT_FALSE(missing.perform());
    expectReportFrom("(DiskUndo:246)");
    EXPECT_FALSE(isThere(to));

    FileUndo system((disc + "\\plain.bin").c_str(), to.c_str(), NULL, FILE_SYSTEM, NULL);
    uiScriptAnswers({IDOK});
    EXPECT_FALSE(system.perform());
    expectReportFrom("(DiskUndo:226)");

    stopOnError = 0;
    uiScriptAnswers({});
    EXPECT_TRUE(missing.perform()) << "non-critical: logged, counted as done";
    EXPECT_TRUE(uiShown().empty());

    stopOnError = 1;
    fakeRunState(1, 1);
    FileUndo good((disc + "\\plain.bin").c_str(), to.c_str(), NULL, 0, NULL);
    EXPECT_FALSE(good.perform());
    EXPECT_FALSE(isThere(to));
    EXPECT_TRUE(uiShown().empty());
}

/* What a file record weighs: its source and one cluster of the receiving
 * drive, or a fixed amount. */
TEST_F(Records, FileSizes)
{
    std::string to = work + "\\x.bin";
    static const struct {
        const char *what;
        const char *source;
        uint32_t flags;
        const char *extra;
        uint32_t size;
    } cases[] = {
        {"in the archives", "in.bin", FILE_ARCHIVED, NULL, 5000 + FAKE_CLUSTER},
        {"enciphered", "in.bin", FILE_ARCHIVED | FILE_ENCRYPT, "key", 5056 + 8 + FAKE_CLUSTER},
        {"created", "in.bin", FILE_CREATED, NULL, 0},
        {"archive of a block", NULL, FILE_CREATE_QAR, NULL, 0x20000},
        {"on another disc", "in.bin", FILE_VOLUME, "Play_650", 681574400u},
        {"on a disc without a size", "in.bin", FILE_VOLUME, "Play", 0},
        {"source missing", "gone.bin", FILE_ARCHIVED, NULL, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FileUndo r(c.source, to.c_str(), NULL, c.flags, c.extra);
        EXPECT_EQ(c.size, r.size());
    }
    FileUndo plain((disc + "\\plain.bin").c_str(), to.c_str(), NULL, 0, NULL);
    EXPECT_EQ(9000 + FAKE_CLUSTER, plain.size());
    /* Bit 0x20: the cluster of the archive's drive. */
    FileUndo packed((disc + "\\plain.bin").c_str(), "in", "Q:\\a.qar", FILE_IN_QAR, NULL);
    EXPECT_TRUE(packed.check(1));
    EXPECT_EQ(9000 + FAKE_CLUSTER, spaceNeeded('q'));
}

/* A missing source asks with the data-file prompt: Retry looks again,
 * Cancel fails the check; after three misses the check passes without
 * asking and the copy reports what is missing. */
TEST_F(Records, FileCheckAsksForMissingSource)
{
    std::string src = disc + "\\late.bin", to = work + "\\x.bin";
    FileUndo r(src.c_str(), to.c_str(), NULL, 0, NULL);
    uiScriptAnswers({IDCANCEL});
    EXPECT_FALSE(r.check(1));
    EXPECT_EQ(1u, uiShown().size());
    EXPECT_EQ(1, missCount);

    EXPECT_FALSE(r.check(0)) << "without the prompt flag nothing is asked";
    EXPECT_EQ(1u, uiShown().size());

    missCount = 0;
    uiScriptAnswers({IDOK, IDOK, IDOK});
    EXPECT_TRUE(r.check(1));
    EXPECT_EQ(3u, uiShown().size());
    EXPECT_EQ(4, missCount);
    EXPECT_EQ(0u, spaceNeeded('c'));

    writePlainFile(src, "abc");
    uiScriptAnswers({});
    EXPECT_TRUE(r.check(1));
    EXPECT_EQ(3 + FAKE_CLUSTER, spaceNeeded('c'));
    EXPECT_TRUE(uiShown().empty());
}

TEST_F(Records, MoveAndMoveBack)
{
    std::string from = work + "\\from.txt", to = work + "\\to.txt";
    writePlainFile(from, "moved");
    MoveUndo move(from.c_str(), to.c_str());
    EXPECT_TRUE(move.perform());
    EXPECT_EQ("moved", readPlainFile(to));
    EXPECT_TRUE(move.undo());
    EXPECT_EQ("moved", readPlainFile(from));
    EXPECT_FALSE(isThere(to));
    EXPECT_TRUE(move.undo()) << "nothing to move back";
    EXPECT_EQ(0u, move.size());
    EXPECT_TRUE(move.check(1));

    writePlainFile(to, "in the way");
    uiScriptAnswers({IDOK});
    EXPECT_FALSE(move.perform()) << "no overwrite";
    expectReportFrom("(MoveUndo:164)");
    EXPECT_EQ("moved", readPlainFile(from));
    EXPECT_EQ("in the way", readPlainFile(to));
}

/* A delete removes a file, or a folder's empty sub-folders and the folder
 * itself; a folder that keeps files fails (its empty sub-folders go). */
TEST_F(Records, Delete)
{
    std::string file = work + "\\f.txt", empty = work + "\\e", full = work + "\\full";
    writePlainFile(file, "x");
    CreateDirectoryA(empty.c_str(), NULL);
    CreateDirectoryA((empty + "\\sub").c_str(), NULL);
    CreateDirectoryA(full.c_str(), NULL);
    CreateDirectoryA((full + "\\sub").c_str(), NULL);
    writePlainFile(full + "\\keep.txt", "x");

    MoveUndo delFile(file.c_str(), NULL), delEmpty(empty.c_str(), NULL), delFull(full.c_str(), NULL);
    MoveUndo delMissing((work + "\\none").c_str(), NULL);
    EXPECT_TRUE(delFile.perform());
    EXPECT_FALSE(isThere(file));
    EXPECT_TRUE(delEmpty.perform());
    EXPECT_FALSE(isThere(empty));
    EXPECT_TRUE(delMissing.perform());
    uiScriptAnswers({IDOK});
    EXPECT_FALSE(delFull.perform());
    expectReportFrom("(MoveUndo:154)");
    EXPECT_FALSE(isThere(full + "\\sub"));
    EXPECT_TRUE(isThere(full + "\\keep.txt"));
    EXPECT_TRUE(delFile.undo());
    EXPECT_TRUE(isThere(file)) << "a rollback puts a deleted file back";
}

/* Control records switch stopOnError, disable the progress dialog's
 * Cancel button, and log an unknown kind; they weigh nothing. */
TEST_F(Records, ControlRecords)
{
    CtrlUndo noncritical(CTRL_NONCRITICAL), critical(CTRL_CRITICAL), nop(CTRL_NOP), odd(99);
    EXPECT_TRUE(noncritical.perform());
    EXPECT_EQ(0, stopOnError);
    EXPECT_TRUE(noncritical.undo());
    EXPECT_EQ(0, stopOnError) << "undo does nothing";
    EXPECT_TRUE(critical.perform());
    EXPECT_EQ(1, stopOnError);
    EXPECT_TRUE(nop.perform());
    EXPECT_TRUE(logIsClean());
    EXPECT_TRUE(odd.perform());
    EXPECT_FALSE(logIsClean()) << "an unknown kind is logged";
    EXPECT_EQ(1, stopOnError);
    for (CtrlUndo *r : {&noncritical, &critical, &nop, &odd}) {
        EXPECT_EQ(0u, r->size());
        EXPECT_TRUE(r->check(1));
    }

    HWND dialog = CreateWindowA("STATIC", "progress", 0, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(dialog != NULL);
    progressSetDialog(1, dialog, NULL);
    CtrlUndo cancelOff(CTRL_CANCEL_OFF);
    EXPECT_TRUE(cancelOff.perform());
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, dialog, MSG_DISABLE_CANCEL, MSG_DISABLE_CANCEL, PM_REMOVE));
    progressSetDialog(0, NULL, NULL);
    EXPECT_TRUE(cancelOff.perform()) << "no dialog: nothing to tell";
    DestroyWindow(dialog);
}

/* Links and registry records: undo of a link deletes its file; creating
 * links and writing the registry are not part of this build and fail
 * cleanly. Their weights. */
TEST_F(Records, LinkAndRegistryRecords)
{
    std::string lnk = work + "\\Game.lnk";
    writePlainFile(lnk, "link");
    LinkUndo link(lnk.c_str(), "C:\\Game\\game.exe", "-x");
    EXPECT_FALSE(link.perform());
    EXPECT_EQ(50u, KErrGetCode());
    EXPECT_TRUE(link.undo());
    EXPECT_FALSE(isThere(lnk));
    EXPECT_TRUE(link.undo()) << "already gone";
    EXPECT_EQ(lnk.size() + 2 * FAKE_CLUSTER, link.size());

    RegKeyUndo key(0x80000002u, "SOFTWARE\\Harrowby", 0);
    RegValueUndo value(0x80000002u, "SOFTWARE\\Harrowby", "Path", REG_SZ, "C:\\Game", 8);
    EXPECT_FALSE(key.perform());
    EXPECT_FALSE(value.perform());
    EXPECT_TRUE(key.undo());
    EXPECT_TRUE(value.undo());
    EXPECT_EQ(2 * FAKE_CLUSTER, key.size());
    EXPECT_EQ(8 + 2 * FAKE_CLUSTER, value.size());
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    EXPECT_TRUE(key.check(1));
    EXPECT_TRUE(value.check(1));
    EXPECT_EQ(8 + 4 * FAKE_CLUSTER, spaceNeeded((char)tolower(windows[0])));
    EXPECT_TRUE(uiShown().empty());
}

TEST_F(Records, FactoryMakesEveryKind)
{
    for (uint32_t type : {UNDO_FILE, UNDO_DIRECTORY, UNDO_LINK, UNDO_MOVE, UNDO_REG_KEY, UNDO_REG_VALUE,
                          UNDO_CONTROL}) {
        UndoRecord *r = newUndoRecord(type);
        ASSERT_TRUE(r != NULL) << type;
        EXPECT_EQ(type, r->type);
        delete r;
    }
    for (uint32_t type : {0u, 5u, 17u, 64u, 257u, 0xFFFFFFFFu}) {
        KErrSetCode(0);
        EXPECT_TRUE(newUndoRecord(type) == NULL) << type;
        EXPECT_EQ(1006u, KErrGetCode());
    }
}

/* The table's new entries count as changing calls and fail on request
 * with the chosen code. */
TEST_F(Records, NewChangingCallsCanFail)
{
    std::string path = work + "\\attr.txt";
    writePlainFile(path, "x");
    const DWORD code = 0x20000077;
    sysFailAt(1, code);
    SetLastError(0);
    EXPECT_FALSE(sysSetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(code, GetLastError());
    EXPECT_EQ(0u, GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY) << "not made";
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    sysFailAt(1, code);
    EXPECT_FALSE(sysSetEndOfFile(h));
    EXPECT_TRUE(sysSetEndOfFile(h));
    CloseHandle(h);
    EXPECT_EQ("", readPlainFile(path));

    HKEY key = NULL;
    DWORD disposition;
    sysFailAt(1, code);
    EXPECT_EQ((LONG)code, sysRegCreateKeyExA(HKEY_CURRENT_USER, "Software\\GhUndoTest", 0, NULL, 0, KEY_ALL_ACCESS,
                                             NULL, &key, &disposition));
    ASSERT_EQ(ERROR_SUCCESS, sysRegCreateKeyExA(HKEY_CURRENT_USER, "Software\\GhUndoTest", 0, NULL, 0,
                                                KEY_ALL_ACCESS, NULL, &key, &disposition));
    sysFailAt(1, code);
    EXPECT_EQ((LONG)code, sysRegSetValueExA(key, "v", 0, REG_SZ, (const BYTE *)"a", 2));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "v", NULL, NULL, NULL, NULL));
    EXPECT_EQ(ERROR_SUCCESS, sysRegSetValueExA(key, "v", 0, REG_SZ, (const BYTE *)"a", 2));
    sysFailAt(1, code);
    EXPECT_EQ((LONG)code, sysRegDeleteValueA(key, "v"));
    EXPECT_EQ(ERROR_SUCCESS, sysRegDeleteValueA(key, "v"));
    RegCloseKey(key);
    sysFailAt(1, code);
    EXPECT_EQ((LONG)code, sysRegDeleteKeyA(HKEY_CURRENT_USER, "Software\\GhUndoTest"));
    EXPECT_EQ(ERROR_SUCCESS, sysRegDeleteKeyA(HKEY_CURRENT_USER, "Software\\GhUndoTest"));
    EXPECT_EQ(11u, sysChangingCalls());
}
