/* The table of changing calls: what it counts, and a sweep that fails
 * every changing call of a copy in turn. A copy that fails must report the
 * failed call's own code and leave its destination as it was: missing when
 * it was missing, the old file whole when there was one, and no side file
 * left in the folder. */
#include "tests/engine/EngineTest.h"
#include "install/engine/MiscSupp.h"
#include "install/engine/SysCalls.h"

#include <string.h>

#include <set>

/* Copies move their bytes in runs of 128 KB: this one takes three. */
static const std::string kBig = pattern(2 * 131072 + 4096 + 100);
static const char kOld[] = "the user's old file";

/* A code no real call gives (the customer bit), distinct per call. */
static DWORD injected(unsigned k)
{
    return 0x20000000u + k;
}

static int win9x()
{
    return (GetVersion() & 0x80000000u) != 0;
}

class SysCall : public EngineTest {
protected:
    std::string dir;
    void SetUp() override
    {
        EngineTest::SetUp();
        sysReset();
        dir = discDir();
        writeArchive(dir + "\\setup.qar", {{"big.bin", kBig}});
        writePlainFile(dir + "\\ghdata.qar", "data");
        writePlainFile(dir + "\\plain.bin", kBig);
        useDisc(dir);
        uiScriptAnswers({});
    }
    void TearDown() override
    {
        sysReset();
        EngineTest::TearDown();
    }
    /* The names of the files in a folder (the work folder by default). */
    std::set<std::string> workFiles(std::string folder = "")
    {
        if (folder.empty())
            folder = work;
        std::set<std::string> names;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.insert(fd.cFileName);
        while (FindNextFileA(h, &fd));
        FindClose(h);
        return names;
    }
    void clearWork(std::string folder = "")
    {
        if (folder.empty())
            folder = work;
        for (const std::string &name : workFiles(folder))
            DeleteFileA((folder + "\\" + name).c_str());
    }
};

/* The copies and writes of the sweep; all put kBig into dest. */
enum Writer { FROM_ARCHIVE, FROM_DISC, WHOLE_FILE };

static int runWriter(Writer w, const std::string &dir, const std::string &dest)
{
    switch (w) {
    case FROM_ARCHIVE:
        return copyArchiveFile("big.bin", dest.c_str(), 0);
    case FROM_DISC:
        return copyDiscFile((dir + "\\plain.bin").c_str(), dest.c_str(), "", 0);
    default:
        return writeWholeFile(dest.c_str(), kBig.data(), (uint32_t)kBig.size(), 0);
    }
}

/* Counts a writer's changing calls, then makes each of them fail in turn,
 * over a new destination and over an old file; also in a folder too deep
 * for the side file's usual name (the folder takes 248 of the 259
 * characters of a path). */
TEST_F(SysCall, EveryChangingCallOfACopyCanFail)
{
    static const struct {
        const char *what;
        Writer writer;
        int existed;
        int deep;
    } cases[] = {
        {"archive copy to a new file", FROM_ARCHIVE, 0, 0},
        {"archive copy over an old file", FROM_ARCHIVE, 1, 0},
        {"disc copy to a new file", FROM_DISC, 0, 0},
        {"disc copy over an old file", FROM_DISC, 1, 0},
        {"whole-file write to a new file", WHOLE_FILE, 0, 0},
        {"whole-file write over an old file", WHOLE_FILE, 1, 0},
        {"archive copy over an old file in a deep folder", FROM_ARCHIVE, 1, 1},
    };
    const std::string deepFolder = work + "\\" + std::string(246 - work.size(), 'd');
    ASSERT_TRUE(CreateDirectoryA(deepFolder.c_str(), NULL));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = c.deep ? deepFolder : work;
        const std::string name = c.deep ? "out.b" : "out.bin";
        const std::string to = folder + "\\" + name;
        ASSERT_LT(to.size(), (size_t)GH_PATH_SIZE);
        if (c.deep) {
            ASSERT_GT(folder.size() + 1 + strlen("~gh00000.tmp"), (size_t)GH_PATH_SIZE - 1);
        }
        auto prepare = [&] {
            clearWork(folder);
            if (c.existed)
                writePlainFile(to, kOld);
            sysReset();
        };
        prepare();
        ASSERT_TRUE(runWriter(c.writer, dir, to));
        ASSERT_TRUE(readPlainFile(to) == kBig);
        unsigned n = sysChangingCalls();
        /* At least the creation, the writes (the copies write three
         * runs), the flush and the close. */
        ASSERT_GE(n, c.writer == WHOLE_FILE ? 4u : 6u);

        for (unsigned k = 1; k <= n; k++) {
            SCOPED_TRACE("failing call " + std::to_string(k) + " of " + std::to_string(n));
            prepare();
            sysFailAt(k, injected(k));
            SetLastError(0);
            int ok = runWriter(c.writer, dir, to);
            DWORD error = GetLastError();
            ASSERT_GE(sysChangingCalls(), k) << "the failure was never made";
            std::set<std::string> left = workFiles(folder);
            /* Windows 9x replaces an old file in three moves; when only
             * the last step, deleting the old file moved aside, fails, the
             * new file is in place and the old one stays beside it. */
            if (c.existed && win9x() && k == n) {
                EXPECT_TRUE(ok);
                EXPECT_TRUE(readPlainFile(to) == kBig);
                ASSERT_EQ(2u, left.size());
                left.erase(name);
                EXPECT_EQ(kOld, readPlainFile(folder + "\\" + *left.begin()));
                continue;
            }
            EXPECT_FALSE(ok);
            EXPECT_EQ(injected(k), error);
            if (c.existed) {
                EXPECT_EQ(kOld, readPlainFile(to));
                EXPECT_EQ(std::set<std::string>{name}, left);
            } else {
                EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(to.c_str()));
                EXPECT_TRUE(left.empty()) << *left.begin();
            }
            /* The disc source is closed again: it opens unshared. */
            HANDLE h = CreateFileA((dir + "\\plain.bin").c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
            EXPECT_NE(INVALID_HANDLE_VALUE, h);
            CloseHandle(h);
        }
    }
    EXPECT_TRUE(uiShown().empty());
}

/* Only changing calls count; the n-th from now fails, once, without being
 * made; 0 asks for nothing; a test's own entry is used until the reset. */
TEST_F(SysCall, CountsAndFailsOnlyChangingCalls)
{
    std::string a = work + "\\a", b = work + "\\b";
    writePlainFile(a, "x");
    uint32_t length = 0;
    char *data = readDiskFile(a.c_str(), &length);
    ASSERT_TRUE(data != NULL);
    KMemFree(data, "test", __LINE__, 0);
    EXPECT_TRUE(fileExists(a.c_str(), 0));
    EXPECT_EQ(1, dirExists(work.c_str()));
    EXPECT_EQ(0u, sysChangingCalls()) << "reads are not counted";

    sysFailAt(2, ERROR_DISK_FULL);
    EXPECT_TRUE(createDirectoryPath((work + "\\d1").c_str()));
    EXPECT_FALSE(createDirectoryPath((work + "\\d2").c_str()));
    EXPECT_EQ((DWORD)ERROR_DISK_FULL, GetLastError());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((work + "\\d2").c_str())) << "made all the same";
    EXPECT_TRUE(createDirectoryPath((work + "\\d3").c_str())) << "failed twice";
    EXPECT_EQ(3u, sysChangingCalls());

    sysFailAt(1, ERROR_DISK_FULL);
    sysFailAt(0, 0);
    EXPECT_TRUE(createDirectoryPath((work + "\\d4").c_str()));

    /* A system without a call, played by an entry of the test's own. */
    struct Lacking {
        static BOOL WINAPI move(LPCSTR, LPCSTR) { SetLastError(ERROR_CALL_NOT_IMPLEMENTED); return FALSE; }
    };
    sysCalls.MoveFileA = Lacking::move;
    EXPECT_FALSE(sysMoveFileA(a.c_str(), b.c_str()));
    EXPECT_EQ((DWORD)ERROR_CALL_NOT_IMPLEMENTED, GetLastError());
    sysReset();
    EXPECT_EQ(0u, sysChangingCalls());
    EXPECT_TRUE(sysMoveFileA(a.c_str(), b.c_str()));
    EXPECT_EQ("x", readPlainFile(b));
}

/* Replacing a file refuses what CreateFileA would refuse to overwrite,
 * before anything is written, and leaves the file alone. */
TEST_F(SysCall, ReplacingRefusesWhatCannotBeOverwritten)
{
    std::string to = work + "\\out.bin";
    static const struct {
        const char *what;
        DWORD attributes;
    } cases[] = {
        {"read-only", FILE_ATTRIBUTE_READONLY},
        {"hidden", FILE_ATTRIBUTE_HIDDEN},
        {"system", FILE_ATTRIBUTE_SYSTEM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clearWork();
        writePlainFile(to, kOld);
        ASSERT_TRUE(SetFileAttributesA(to.c_str(), c.attributes));
        sysReset();
        EXPECT_FALSE(copyArchiveFile("big.bin", to.c_str(), 0));
        EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, GetLastError());
        EXPECT_EQ(kOld, readPlainFile(to));
        EXPECT_EQ(1u, workFiles().size());
        SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    /* In use by someone else: a sharing violation, the file untouched. */
    clearWork();
    writePlainFile(to, kOld);
    HANDLE other = CreateFileA(to.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, other);
    EXPECT_FALSE(copyDiscFile((dir + "\\plain.bin").c_str(), to.c_str(), "", 0));
    EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
    CloseHandle(other);
    EXPECT_EQ(kOld, readPlainFile(to));
    EXPECT_EQ(1u, workFiles().size());

    /* A folder of that name. */
    clearWork();
    CreateDirectoryA(to.c_str(), NULL);
    EXPECT_FALSE(copyArchiveFile("big.bin", to.c_str(), 0));
    EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_TRUE(workFiles().empty());
    RemoveDirectoryA(to.c_str());
}
