/* Copies out of the archives and off the discs, whole-file writes and
 * reads, and file comparison: real archives on the CD-ROM drive E:, real
 * files on C:, the run state and the progress reports recorded. */
#include "tests/engine/EngineTest.h"
#include "install/engine/MiscSupp.h"
#include "resources/resource.h"

#include <string.h>

static const std::string kBig = pattern(3 * 4096 + 100);
static const std::string kEven = pattern(2 * 4096);
/* More than two of the copies' runs of 128 KB. */
static const std::string kRuns = pattern(2 * 131072 + 5000);

class Copy : public EngineTest {
protected:
    std::string dir;
    void SetUp() override
    {
        EngineTest::SetUp();
        dir = discDir();
        writeArchive(dir + "\\setup.qar",
                     {{"big.bin", kBig}, {"even.bin", kEven}, {"small.txt", "hola"}, {"runs.bin", kRuns}});
        writePlainFile(dir + "\\ghdata.qar", "data");
        writePlainFile(dir + "\\plain.bin", kBig);
        useDisc(dir);
    }
    std::string dest(const char *name = "out.bin") { return work + "\\" + name; }
    /* The path of the plain disc file as a script on another machine
     * would name it. */
    std::string scriptPath()
    {
        return "D:" + dir.substr(2) + "\\plain.bin";
    }
};

/* kRuns's reports: 4096-byte pieces across the runs, then the rest. */
static std::vector<uint32_t> runPieces()
{
    std::vector<uint32_t> pieces((uint32_t)kRuns.size() / 4096, 4096);
    pieces.push_back((uint32_t)kRuns.size() % 4096);
    return pieces;
}

/* Whole files in 4096-byte pieces, each reported, the task announced once
 * with the destination's name (or the shortcut text with its flag). */
TEST_F(Copy, CopiesInPiecesWithProgress)
{
    static const struct {
        const char *what;
        int fromDisc;
        const char *source;
        const std::string *bytes;
        uint32_t flags;
        int showing;
        std::vector<uint32_t> pieces;
        int linkTask;
    } cases[] = {
        {"archive file", 0, "big.bin", &kBig, 0, 1, {4096, 4096, 4096, 100}, 0},
        {"archive file of whole pieces", 0, "even.bin", &kEven, 0, 1, {4096, 4096}, 0},
        {"shortcut task text", 0, "small.txt", NULL, COPY_SHOW_LINK_TASK, 1, {4}, 1},
        {"no dialog, no reports", 0, "big.bin", &kBig, 0, 0, {}, 0},
        {"disc file", 1, NULL, &kBig, 0, 1, {4096, 4096, 4096, 100}, 0},
        {"archive file of several runs", 0, "runs.bin", &kRuns, 0, 1, runPieces(), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fakeRunReset();
        fakeRunShowing(c.showing);
        uiScriptAnswers({});
        std::string to = dest();
        writePlainFile(to, std::string(20000, 'z'));
        std::string from = c.fromDisc ? scriptPath() : c.source;
        EXPECT_TRUE(c.fromDisc ? copyDiscFile(from.c_str(), to.c_str(), "", c.flags)
                               : copyArchiveFile(from.c_str(), to.c_str(), c.flags));
        std::string expected = c.bytes ? *c.bytes : "hola";
        EXPECT_TRUE(readPlainFile(to) == expected) << "size " << readPlainFile(to).size();
        EXPECT_TRUE(GetFileAttributesA(to.c_str()) & FILE_ATTRIBUTE_ARCHIVE);
        EXPECT_EQ(c.pieces, fakeRun.pieces);
        if (c.showing) {
            ASSERT_EQ(1u, fakeRun.tasks.size());
            EXPECT_EQ(c.linkTask ? "<none>" : to, fakeRun.tasks[0].name);
            EXPECT_EQ(expected.size(), fakeRun.tasks[0].size);
        } else
            EXPECT_TRUE(fakeRun.tasks.empty());
        EXPECT_TRUE(uiShown().empty());
    }
}

/* A cancel during the copy stops it after the piece and fails it, with
 * the destination as it was (missing, or the old file whole); the
 * system-file flag copies on to the end. */
TEST_F(Copy, CancelStopsTheCopyUnlessFlagged)
{
    for (int fromDisc : {0, 1})
        for (uint32_t flags : {0u, (uint32_t)COPY_IGNORE_CANCEL}) {
            SCOPED_TRACE(std::string(fromDisc ? "disc" : "archive") + (flags ? " flagged" : ""));
            fakeRunReset();
            fakeRunState(1, 0);
            fakeRunShowing(1);
            fakeRun.cancelAfterPieces = 1;
            uiScriptAnswers({});
            std::string to = dest(), from = fromDisc ? scriptPath() : "big.bin";
            /* The archive copies go to a new file, the disc copies over an
             * old one. */
            if (fromDisc)
                writePlainFile(to, "old bytes");
            else
                DeleteFileA(to.c_str());
            int ok = fromDisc ? copyDiscFile(from.c_str(), to.c_str(), "", flags)
                              : copyArchiveFile(from.c_str(), to.c_str(), flags);
            if (flags) {
                EXPECT_TRUE(ok);
                EXPECT_TRUE(readPlainFile(to) == kBig);
            } else {
                EXPECT_FALSE(ok);
                EXPECT_EQ((DWORD)ERROR_CANCELLED, GetLastError());
                if (fromDisc) {
                    EXPECT_EQ("old bytes", readPlainFile(to));
                } else {
                    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(to.c_str()));
                }
                EXPECT_EQ(1u, fakeRun.pieces.size()) << "stopped after the first piece";
            }
            EXPECT_TRUE(uiShown().empty());
        }
}

/* A cancel inside a run, or at its last piece, ends the reports at that
 * piece, and the destination goes. */
TEST_F(Copy, CancelWithinARunStopsAtThePiece)
{
    for (int after : {1, 40, 32, 64}) {
        SCOPED_TRACE("cancel at piece " + std::to_string(after));
        fakeRunReset();
        fakeRunState(1, 0);
        fakeRunShowing(1);
        fakeRun.cancelAfterPieces = after;
        uiScriptAnswers({});
        DeleteFileA(dest().c_str());
        EXPECT_FALSE(copyArchiveFile("runs.bin", dest().c_str(), 0));
        EXPECT_EQ((DWORD)ERROR_CANCELLED, GetLastError());
        EXPECT_EQ((size_t)after, fakeRun.pieces.size());
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dest().c_str()));
    }
}

/* Already cancelled: the disc copy does not start. */
TEST_F(Copy, CancelledRunCopiesNothingFromDisc)
{
    fakeRunState(1, 1);
    uiScriptAnswers({});
    DeleteFileA(dest().c_str());
    EXPECT_FALSE(copyDiscFile(scriptPath().c_str(), dest().c_str(), "Install_1", 0));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dest().c_str()));
    EXPECT_TRUE(uiShown().empty());
}

TEST_F(Copy, MissingSources)
{
    fakeRunState(1, 0);
    uiScriptAnswers({});
    EXPECT_FALSE(copyArchiveFile("missing.bin", dest().c_str(), 0));
    EXPECT_EQ(2u, KErrGetCode());
    EXPECT_EQ(0, isInstallCancelled()) << "a missing archive file is the record's failure";

    /* Off the discs: unlabelled is missing at once, labelled is asked for. */
    EXPECT_FALSE(copyDiscFile((work + "\\none").c_str(), dest().c_str(), "", 0));
    EXPECT_EQ(1, isInstallCancelled());
    EXPECT_TRUE(uiShown().empty());

    fakeRunReset();
    fakeRunState(1, 0);
    uiScriptAnswers({IDOK, IDCANCEL});
    EXPECT_FALSE(copyDiscFile((work + "\\none").c_str(), dest().c_str(), "Cinematics_2", 0));
    EXPECT_EQ(2u, shownWithCaption("Inserta el disco"));
    EXPECT_EQ(2u, uiShown().size());
    EXPECT_EQ(1, isInstallCancelled());

    EXPECT_FALSE(copyArchiveFile(NULL, dest().c_str(), 0));
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_FALSE(copyDiscFile(scriptPath().c_str(), NULL, "", 0));
    EXPECT_EQ(87u, KErrGetCode());
}

/* A destination that cannot be created fails the copy and leaves the
 * source closed (the disc archive can still be closed and reopened). */
TEST_F(Copy, DestinationThatCannotBeCreated)
{
    uiScriptAnswers({});
    std::string to = work + "\\nodir\\out.bin";
    EXPECT_FALSE(copyArchiveFile("big.bin", to.c_str(), 0));
    EXPECT_EQ((DWORD)ERROR_PATH_NOT_FOUND, GetLastError());
    EXPECT_FALSE(copyDiscFile(scriptPath().c_str(), to.c_str(), "", 0));
    EXPECT_EQ((DWORD)ERROR_PATH_NOT_FOUND, GetLastError());
    EXPECT_TRUE(DeleteFileA((dir + "\\plain.bin").c_str())) << "the source was left open";
}

TEST_F(Copy, WriteWholeFile)
{
    fakeRunShowing(1);
    std::string to = dest("whole.bin");
    writePlainFile(to, std::string(9000, 'z'));
    EXPECT_TRUE(writeWholeFile(to.c_str(), kBig.data(), (uint32_t)kBig.size(), 0));
    EXPECT_TRUE(readPlainFile(to) == kBig);
    EXPECT_TRUE(writeWholeFile(to.c_str(), "[x]", 3, COPY_SHOW_LINK_TASK));
    EXPECT_EQ("[x]", readPlainFile(to)) << "replaced, not overwritten in place";
    EXPECT_TRUE(writeWholeFile(to.c_str(), NULL, 0, 0));
    EXPECT_EQ("", readPlainFile(to));
    ASSERT_EQ(3u, fakeRun.tasks.size());
    EXPECT_EQ(to, fakeRun.tasks[0].name);
    EXPECT_EQ("<none>", fakeRun.tasks[1].name);
    EXPECT_EQ(kBig.size(), fakeRun.tasks[0].size);
    EXPECT_EQ((std::vector<uint32_t>{(uint32_t)kBig.size(), 3, 0}), fakeRun.pieces);
    EXPECT_FALSE(writeWholeFile((work + "\\nodir\\x").c_str(), "x", 1, 0));
    EXPECT_FALSE(writeWholeFile(to.c_str(), NULL, 1, 0));
    EXPECT_EQ(87u, KErrGetCode());
}

TEST_F(Copy, ReadWholeFiles)
{
    uiScriptAnswers({});
    writePlainFile(dest("empty"), "");
    static const struct {
        const char *what;
        int inArchive;
        std::string path;
        std::string bytes;
    } cases[] = {
        {"from the archives", 1, "big.bin", kBig},
        {"from the archives, any case", 1, "SMALL.TXT", "hola"},
        {"from the disk", 0, dir + "\\plain.bin", kBig},
        {"an empty file", 0, work + "\\empty", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t length = 7;
        char *data = c.inArchive ? readArchiveFile(c.path.c_str(), &length) : readDiskFile(c.path.c_str(), &length);
        ASSERT_TRUE(data != NULL);
        EXPECT_EQ(c.bytes.size(), length);
        EXPECT_TRUE(std::string(data, length) == c.bytes);
        EXPECT_EQ(0, data[length]);
        EXPECT_EQ(0, data[length + 1]);
        KMemFree(data, "test", __LINE__, 0);
    }
    uint32_t length = 7;
    EXPECT_TRUE(readArchiveFile("missing.bin", &length) == NULL);
    EXPECT_EQ(2u, KErrGetCode());
    EXPECT_EQ(7u, length);
    EXPECT_TRUE(uiShown().empty());
}

/* A disk file that cannot be opened: Reintentar tries again, Cancelar
 * gives up with the install error report (shown, as the run stops on
 * errors). */
TEST_F(Copy, ReadDiskFilePromptsForMissingFile)
{
    std::string path = work + "\\missing.dat";
    for (const std::vector<int> &answers : {std::vector<int>{IDCANCEL, IDOK}, std::vector<int>{IDOK, IDCANCEL, IDOK}}) {
        SCOPED_TRACE(answers.size());
        logReset();
        uiScriptAnswers(answers);
        uint32_t length = 7;
        EXPECT_TRUE(readDiskFile(path.c_str(), &length) == NULL);
        EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, GetLastError());
        EXPECT_EQ(answers.size() - 1, shownWithCaption("Error de archivo de datos"));
        ASSERT_EQ(answers.size(), uiShown().size());
        EXPECT_NE(std::string::npos, uiShown().back().allText().find(path)) << uiShown().back().allText();
        EXPECT_NE(std::string::npos, uiShown().back().allText().find("(MiscSupp:371)")) << uiShown().back().allText();
        EXPECT_NE(std::string::npos, logText().find("no ha podido leer el siguiente archivo de datos")) << logText();
    }

    /* Without stopOnError the report is only logged. */
    stopOnError = 0;
    uiScriptAnswers({IDCANCEL});
    EXPECT_TRUE(readDiskFile(path.c_str(), NULL) == NULL);
    EXPECT_EQ(1u, uiShown().size());
}

TEST_F(Copy, FilesDiffer)
{
    writePlainFile(dest("same"), kBig);
    std::string changed = kBig;
    changed[5000] ^= 1;
    writePlainFile(dest("changed"), changed);
    writePlainFile(dest("short"), kBig.substr(0, kBig.size() - 1));
    uiScriptAnswers({});
    static const struct {
        const char *what;
        std::string a;
        int aIn;
        std::string b;
        int bIn;
        int differ;
    } cases[] = {
        {"archive and disk alike", "big.bin", 1, dest("same"), 0, 0},
        {"disk and disk alike", dest("same"), 0, dir + "\\plain.bin", 0, 0},
        {"one byte changed", "big.bin", 1, dest("changed"), 0, 1},
        {"one byte shorter", dest("short"), 0, "big.bin", 1, 1},
        {"first missing", dest("none"), 0, "big.bin", 1, 1},
        {"second missing from the archives", dest("same"), 0, "none.bin", 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.differ, filesDiffer(c.a.c_str(), c.aIn, c.b.c_str(), c.bIn));
    }
    EXPECT_TRUE(uiShown().empty()) << "missing files are no reading problem";
}
