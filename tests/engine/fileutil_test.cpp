/* Paths, folders, existence tests, the disc-wide lookup and the uninstall
 * data file's primitives against the real file system: folders on C:, the
 * discs on the CD-ROM drive E:, another drive F:. */
#include "tests/engine/EngineTest.h"
#include "resources/resource.h"

#include <string.h>

// The prompt texts that FindDiscFile expects below the caption: Install_1 and paths from the root
// ask with the first, Play_1 with the second.
static const std::string kInstallPrompt = "Inserta el CD \"Instalar\".";
static const std::string kPlayPrompt = "Inserta el CD \"Jugar\".";

static std::string replaceAll(std::string s, const std::string &from, const std::string &to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, or the loop would insert
    // without end.
    for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

TEST_F(EngineTest, JoinPath)
{
    static const struct {
        const char *path, *name;
        // The limit handed to joinPath, terminator included. With 7, "C:\d", the separator and "a"
        // make 6 characters plus the terminator and just fit; "ab" would need 8, so the join fails
        // and the path stays as it was.
        size_t size;
        const char *result;
        int ok;
    } cases[] = {
        {".", "a.txt", 260, "a.txt", 1},
        {".\\", "a.txt", 260, "a.txt", 1},
        {"C:\\dir\\", "a.txt", 260, "C:\\dir\\a.txt", 1},
        {"C:\\dir", "\\a.txt", 260, "C:\\dir\\a.txt", 1},
        {"C:\\dir", "a.txt", 260, "C:\\dir\\a.txt", 1},
        {"", "a.txt", 260, "a.txt", 1},
        {"C:\\dir", "", 260, "C:\\dir", 1},
        {"C:\\d", "a", 7, "C:\\d\\a", 1},
        /* The separator needs its byte too. */
        {"C:\\d", "ab", 7, "C:\\d", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " + " + c.name);
        logReset();
        // The join works in place, so each case gets a writable copy. The buffer has its full 260
        // bytes whatever limit the case states.
        char buf[260];
        strcpy(buf, c.path);
        EXPECT_EQ(c.ok, joinPath(buf, c.name, c.size));
        EXPECT_STREQ(c.result, buf);
        // The message must be in the log exactly when the join failed; the reset at the top of the
        // loop keeps an earlier case's message from counting.
        EXPECT_EQ(!c.ok, logText().find("La ruta especificada es demasiado larga.") != std::string::npos)
            << logText();
    }
}

TEST_F(EngineTest, CreateDirectoryPath)
{
    std::string nested = work + "\\a\\b\\c";
    writePlainFile(work + "\\file", "x");
    writePlainFile(work + "\\readonly", "x");
    SetFileAttributesA((work + "\\readonly").c_str(), FILE_ATTRIBUTE_READONLY);
    // The name alone has 260 characters, as many as MAX_PATH allows for a whole path with its
    // terminator.
    std::string tooLong = work + "\\" + std::string(260, 'x');
    // The order matters: the first case creates the nested folders that the second one expects to
    // find already there.
    static const struct {
        const char *what;
        std::string path;
        int ok;
    } cases[] = {
        {"missing parents", nested, 1},
        {"existing folder", nested, 1},
        {"trailing backslash", work + "\\d\\e\\", 1},
        {"drive root", "C:\\", 1},
        {"a file of that name", work + "\\file", 0},
        {"a read-only file of that name", work + "\\readonly", 0},
        {"too long", tooLong, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.ok, createDirectoryPath(c.path.c_str()));
        if (c.ok) {
            EXPECT_TRUE(dirExists(c.path.c_str()));
        }
    }
    // Called once more on its own, so that the error code read next belongs to this call.
    EXPECT_FALSE(createDirectoryPath(tooLong.c_str()));
    EXPECT_EQ((DWORD)ERROR_FILENAME_EXCED_RANGE, GetLastError());
    // Windows refuses to delete a read-only file or to open it for writing, so the attribute must
    // not outlast the test.
    SetFileAttributesA((work + "\\readonly").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_FALSE(createDirectoryPath(NULL));
    EXPECT_EQ(87u, KErrGetCode());
}

/* The test enters the folder: the current directory and the last error
 * must be the caller's afterwards. */
TEST_F(EngineTest, DirExistsKeepsCurrentDirectoryAndError)
{
    writePlainFile(work + "\\file", "x");
    char before[MAX_PATH], after[MAX_PATH];
    GetCurrentDirectoryA(sizeof before, before);
    for (const std::string &path : {work, work + "\\file", work + "\\missing"}) {
        SCOPED_TRACE(path);
        // A value no ordinary failure leaves behind, so a call inside dirExists that changes the
        // error and does not restore it is noticed.
        SetLastError(0xdeadbeef);
        // Of the three paths only the work folder may pass; a file of that name counts as no
        // folder.
        EXPECT_EQ(path == work, dirExists(path.c_str()));
        // Read before GetCurrentDirectoryA runs again, as that call could change the error itself.
        EXPECT_EQ(0xdeadbeefu, GetLastError());
        GetCurrentDirectoryA(sizeof after, after);
        EXPECT_STREQ(before, after);
    }
}

TEST_F(EngineTest, RemoveEmptyTree)
{
    std::string top = work + "\\tree";
    ASSERT_TRUE(createDirectoryPath((top + "\\a\\b").c_str()));
    ASSERT_TRUE(createDirectoryPath((top + "\\c").c_str()));
    // Starts at neither 0 nor 1, so the checks also prove that the routine wrote its answer.
    int removed = 7;
    EXPECT_TRUE(removeEmptyTree(top.c_str(), &removed));
    EXPECT_EQ(1, removed);
    EXPECT_FALSE(dirExists(top.c_str()));

    /* A file keeps its folder and the folders above it; empty ones go. */
    ASSERT_TRUE(createDirectoryPath((top + "\\keep\\deep").c_str()));
    ASSERT_TRUE(createDirectoryPath((top + "\\empty\\deeper").c_str()));
    writePlainFile(top + "\\keep\\deep\\file", "x");
    removed = 7;
    // A tree that has to stay is no failure: the call still succeeds, and only the removed flag
    // tells that the top folder is left.
    EXPECT_TRUE(removeEmptyTree(top.c_str(), &removed));
    EXPECT_EQ(0, removed);
    EXPECT_TRUE(dirExists((top + "\\keep\\deep").c_str()));
    EXPECT_FALSE(dirExists((top + "\\empty").c_str()));

    removed = 7;
    // A missing top folder does fail the call, and the flag is set to 0 all the same.
    EXPECT_FALSE(removeEmptyTree((work + "\\missing").c_str(), &removed));
    EXPECT_EQ(0, removed);
}

TEST_F(EngineTest, WritableAndCreatableFiles)
{
    std::string file = work + "\\file", missing = work + "\\missing", inDir = work + "\\nodir\\f";
    writePlainFile(file, "x");
    EXPECT_TRUE(isWritableFile(file.c_str()));
    EXPECT_FALSE(isWritableFile(missing.c_str()));
    EXPECT_TRUE(probeCreatable(file.c_str()));
    EXPECT_EQ("x", readPlainFile(file)) << "an existing file is kept as it was";
    EXPECT_TRUE(probeCreatable(missing.c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(missing.c_str())) << "the probe is deleted";
    // The probe does not create missing parent folders.
    EXPECT_FALSE(probeCreatable(inDir.c_str()));

    /* Held open by someone else: neither writable nor creatable now. */
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // The handle shares nothing, so while it is open each further open of the file meets a sharing
    // violation.
    EXPECT_FALSE(isWritableFile(file.c_str()));
    EXPECT_FALSE(probeCreatable(file.c_str()));
    CloseHandle(h);
}

/* The candidates in their order. "@" is a folder name of this test, "$"
 * the test program's folder, "%" the current directory. Every case starts
 * with the remembered location given. */
TEST_F(EngineTest, LocateFileCandidateOrder)
{
    // The table below spells out E:, so the test stops here if the fake disc sits on another
    // drive.
    ASSERT_EQ("E:\\", fakeDiscRoot());
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, sizeof exe);
    *strrchr(exe, '\\') = 0;
    std::string current = work + "\\cwd";
    CreateDirectoryA(current.c_str(), NULL);
    char savedCwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof savedCwd, savedCwd);
    // The current directory belongs to the whole process; it is put back at the end so that later
    // tests do not run in this folder.
    ASSERT_TRUE(SetCurrentDirectoryA(current.c_str()));
    // Some files go to the roots of real drives, outside the work folder. The process id keeps
    // them apart from those of another test program running at the same time.
    std::string u = "loc" + std::to_string(GetCurrentProcessId());

    // In the remembered root case, E:\@\sub\@z.bin does not exist, so the remembered root alone is
    // tried next and E:\@z.bin wins over the copy on C:. The current directory case spells out
    // this test's name in its folder and must change with it.
    static const struct {
        const char *what;
        const char *lastRoot, *lastDir;
        std::vector<std::string> files;
        const char *path;
        const char *found; /* "" when not found */
        // The remembered location expected afterwards. Both are empty for the program's folder,
        // whose drive differs between machines, and are then not compared; a failed lookup must
        // leave the old location standing.
        const char *newRoot, *newDir;
    } cases[] = {
        {"the path itself", "", "", {"C:\\@\\x.bin", "E:\\@\\x.bin"}, "C:\\@\\x.bin", "C:\\@\\x.bin", "C:\\", "@\\"},
        {"on another drive with the folder", "", "", {"E:\\@\\x.bin"}, "D:\\@\\x.bin", "E:\\@\\x.bin", "E:\\", "@\\"},
        {"the remembered folder before the drives", "E:\\", "@\\", {"C:\\@\\y.bin", "E:\\@\\y.bin"}, "D:\\@\\y.bin",
         "E:\\@\\y.bin", "E:\\", "@\\"},
        {"the remembered root", "E:\\", "@\\sub\\", {"C:\\@z.bin", "E:\\@z.bin"}, "D:\\@\\@z.bin", "E:\\@z.bin", "E:\\", ""},
        {"the current directory", "", "", {"%\\@\\w.bin", "E:\\@\\w.bin"}, "D:\\@\\w.bin", "%\\@\\w.bin", "C:\\",
         "engine\\LocateFileCandidateOrder\\cwd\\@\\"},
        {"the program's folder", "", "", {"$\\@p.bin"}, "D:\\nowhere\\@p.bin", "$\\@p.bin", "", ""},
        {"a drive's root", "", "", {"F:\\@r.bin"}, "D:\\deep\\er\\@r.bin", "F:\\@r.bin", "F:\\", ""},
        {"a path without a drive", "", "", {"F:\\@\\n.bin"}, "@\\n.bin", "F:\\@\\n.bin", "F:\\", "@\\"},
        {"a path from the root", "", "", {"F:\\@\\m.bin"}, "\\@\\m.bin", "F:\\@\\m.bin", "F:\\", "@\\"},
        {"nowhere", "E:\\", "@\\", {}, "D:\\@\\none.bin", "", "E:\\", "@\\"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The "@" is replaced first, so one that occurs in the program's own path is left alone.
        auto fill = [&](const std::string &s) { return replaceAll(replaceAll(replaceAll(s, "@", u), "$", exe), "%", current); };
        for (const std::string &f : c.files) {
            std::string path = fill(f);
            // The result is not checked: for a file in a drive's root the cut leaves only "F:",
            // with no folder to create.
            createDirectoryPath(path.substr(0, path.rfind('\\')).c_str());
            writePlainFile(path, "data");
        }
        strcpy(lastFoundRoot, fill(c.lastRoot).c_str());
        strcpy(lastFoundDir, fill(c.lastDir).c_str());
        // Filled beforehand to show that a failed lookup empties the result instead of leaving it
        // untouched.
        char found[GH_PATH_SIZE] = "junk";
        EXPECT_EQ(c.found[0] != 0, locateFile(fill(c.path).c_str(), found));
        EXPECT_EQ(fill(c.found), found);
        if (c.newRoot[0] || !c.found[0]) {
            EXPECT_EQ(fill(c.newRoot), lastFoundRoot);
            EXPECT_EQ(fill(c.newDir), lastFoundDir);
        }
        // A leftover file could answer for a later case: C:\@\x.bin of the first one would compete
        // with the copy on E: that the second one expects.
        for (const std::string &f : c.files)
            DeleteFileA(fill(f).c_str());
    }
    SetCurrentDirectoryA(savedCwd);
}

TEST_F(EngineTest, LocateFileRefusesOverlongPaths)
{
    char found[GH_PATH_SIZE] = "junk";
    // 303 characters in all. The refusal has its own error code, so a caller can tell it from a
    // file that was not found.
    std::string path = "D:\\" + std::string(300, 'x');
    EXPECT_FALSE(locateFile(path.c_str(), found));
    EXPECT_EQ((DWORD)ERROR_FILENAME_EXCED_RANGE, GetLastError());
    EXPECT_FALSE(locateFile(NULL, found));
    EXPECT_EQ(87u, KErrGetCode());
}

/* What findDiscFile says of a file, whom it asks, and whether a running
 * install is cancelled by it. */
TEST_F(EngineTest, FindDiscFile)
{
    std::string u = "find" + std::to_string(GetCurrentProcessId());
    // This file is asked for under D: or from the root, so it only turns up when the lookup goes
    // on to other drives.
    std::string here = work + "\\here.bin", onDisc = "E:\\" + u + "\\d.bin";
    writePlainFile(here, "x");
    createDirectoryPath(("E:\\" + u).c_str());
    writePlainFile(onDisc, "x");
    // A missing file cancels a running install, whether it has no label or its prompt is
    // cancelled; without a run nothing is cancelled. The path "Invalid" just fails, without prompt
    // or cancel. A path from the root needs no label, as it counts as the install disc's.
    static const struct {
        const char *what;
        std::string path;
        const char *label;
        // With checking set, a labelled file whose disc is not in the drive is taken as present:
        // Play_1 passes while the install disc is in. Install_1 is then really missing and is
        // asked for.
        int checking, installIn, running, cancelled;
        std::vector<int> answers;
        int result;
        std::vector<std::string> prompts;
        int cancelledAfter;
    } cases[] = {
        {"a path that is there", here, "", 0, 0, 1, 0, {}, 1, {}, 0},
        {"a labelled file found on the disc", "D:\\" + u + "\\d.bin", "Play_1", 0, 0, 1, 0, {}, 1, {}, 0},
        {"an unlabelled file elsewhere is not looked for", "D:\\" + u + "\\d.bin", "", 0, 0, 1, 0, {}, 0, {}, 1},
        {"a path from the root is on the install disc", "\\" + u + "\\d.bin", "", 0, 0, 0, 0, {}, 1, {}, 0},
        {"a failed substitution", "Invalid", "Install_1", 0, 0, 1, 0, {}, 0, {}, 0},
        {"missing without label, no run", work + "\\none", "", 0, 0, 0, 0, {}, 0, {}, 0},
        {"missing with label: asked for, cancelled", work + "\\none", "Play_1", 0, 0, 1, 0, {IDCANCEL}, 0,
         {kPlayPrompt}, 1},
        {"asked for again after OK", work + "\\none", "Play_1", 0, 0, 0, 0, {IDOK, IDCANCEL}, 0,
         {kPlayPrompt, kPlayPrompt}, 0},
        {"from the root: the install disc asked for", "\\" + u + "\\none.bin", "", 0, 0, 0, 0, {IDCANCEL}, 0,
         {kInstallPrompt}, 0},
        {"checking, another disc in the drive", work + "\\none", "Play_1", 1, 1, 1, 0, {}, 1, {}, 0},
        {"checking, its disc in the drive", work + "\\none", "Install_1", 1, 1, 1, 0, {IDCANCEL}, 0,
         {kInstallPrompt}, 1},
        {"checking without label", work + "\\none", "", 1, 0, 1, 0, {}, 0, {}, 1},
        {"cancelled run", work + "\\none", "Play_1", 0, 0, 1, 1, {}, 0, {}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        resetDiscState();
        installDiscIn = c.installIn;
        fakeRunState(c.running, c.cancelled);
        // A case that finds its file on E: leaves that place remembered, which would give the next
        // case one more folder to search.
        lastFoundRoot[0] = lastFoundDir[0] = 0;
        uiScriptAnswers(c.answers);
        EXPECT_EQ(c.result, findDiscFile(c.path.c_str(), c.label, c.checking));
        // Caption and text are compared as one ordered list, so a missing, extra or misplaced
        // prompt fails the case as well as a wrong text.
        std::vector<std::string> prompts;
        for (const UiShown &s : uiShown())
            prompts.push_back(s.caption + ": " + s.text(IDC_DISC_PROMPT));
        std::vector<std::string> expected;
        for (const std::string &p : c.prompts)
            expected.push_back("Inserta el disco: " + p);
        EXPECT_EQ(expected, prompts);
        EXPECT_EQ(c.cancelledAfter, isInstallCancelled());
    }
}

/* A labelled file found on a disc tells which disc is in the drive. */
TEST_F(EngineTest, FoundLabelNotesTheDisc)
{
    std::string u = "note" + std::to_string(GetCurrentProcessId());
    createDirectoryPath(("E:\\" + u).c_str());
    writePlainFile("E:\\" + u + "\\f.bin", "x");
    uiScriptAnswers({});
    // The label is empty here; the path from the root alone marks the file as the install disc's.
    ASSERT_TRUE(findDiscFile(("\\" + u + "\\f.bin").c_str(), "", 0));
    EXPECT_TRUE(installDiscIn);
    // Noting one disc must also clear the note of the other, since the drive holds only one at a
    // time.
    ASSERT_TRUE(findDiscFile(("D:\\" + u + "\\f.bin").c_str(), "Cinematics_1", 0));
    EXPECT_TRUE(cinematicsDiscIn);
    EXPECT_FALSE(installDiscIn);
    EXPECT_EQ("E:\\", std::string(lastFoundRoot));
    EXPECT_TRUE(uiShown().empty());
}

TEST_F(EngineTest, ExistenceAndSizes)
{
    std::string dir = discDir();
    writeArchive(dir + "\\setup.qar", {{"in.txt", "hola"}});
    writePlainFile(dir + "\\ghdata.qar", "data");
    useDisc(dir);
    ensureDiscArchive();
    writePlainFile(work + "\\f.bin", pattern(5000));
    uiScriptAnswers({});
    uint32_t size = 0;
    // The second argument picks the place: 1 looks in the archives, 0 on the disk.
    EXPECT_TRUE(fileExists("in.txt", 1));
    EXPECT_TRUE(archiveFileExists("IN.TXT"));
    EXPECT_FALSE(fileExists("missing.txt", 1));
    EXPECT_TRUE(fileExists((work + "\\f.bin").c_str(), 0));
    EXPECT_FALSE(fileExists((work + "\\missing").c_str(), 0));
    EXPECT_TRUE(archiveFileSize("in.txt", &size));
    EXPECT_EQ(4u, size);
    EXPECT_FALSE(archiveFileSize("missing.txt", &size));
    // Code 2 is ERROR_FILE_NOT_FOUND, the same code a missing file on disk would give.
    EXPECT_EQ(2u, KErrGetCode());
    EXPECT_TRUE(diskFileSize((work + "\\f.bin").c_str(), &size));
    EXPECT_EQ(5000u, size);
    EXPECT_FALSE(diskFileSize((work + "\\missing").c_str(), &size));
    // Asking about a missing file is an ordinary question and must not bring up a prompt.
    EXPECT_TRUE(uiShown().empty());
}

/* Values go little-endian; counted texts are a length and the bytes. */
TEST_F(EngineTest, UninstallPrimitivesRoundTrip)
{
    std::string path = work + "\\u.dat";
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // The longest text that can be read back; a length of 4096 is refused in the test after this
    // one.
    std::string longest(4095, 'q');
    EXPECT_TRUE(writeInt32(h, 0x11223344));
    EXPECT_TRUE(writeCounted(h, "abc", 3));
    EXPECT_TRUE(writeCounted(h, "", 0));
    EXPECT_TRUE(writeCounted(h, longest.data(), 4095));
    CloseHandle(h);
    // The 19 bytes are the value (4), the length and text of "abc" (4 + 3), the zero length of the
    // empty text (4) and the length 4095, 0x0fff, low byte first (4). The explicit size is needed
    // because of the zero bytes inside.
    EXPECT_EQ(std::string("\x44\x33\x22\x11\x03\0\0\0abc\0\0\0\0\xff\x0f\0\0", 19), readPlainFile(path).substr(0, 19));

    h = CreateFileA(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    uint32_t value = 0, length = 7;
    char *text = NULL;
    EXPECT_TRUE(readInt32(h, &value));
    EXPECT_EQ(0x11223344u, value);
    ASSERT_TRUE(readCounted(h, &text, &length));
    EXPECT_EQ(3u, length);
    EXPECT_STREQ("abc", text);
    // Each text comes back in a terminated buffer of its own, which the caller has to free.
    KMemFree(text, "test", __LINE__, 0);
    ASSERT_TRUE(readCounted(h, &text, &length));
    EXPECT_EQ(0u, length);
    // An empty text still gives a buffer, not NULL, so it is freed like the others.
    EXPECT_STREQ("", text);
    KMemFree(text, "test", __LINE__, 0);
    ASSERT_TRUE(readCounted(h, &text, &length));
    EXPECT_EQ(longest, std::string(text, length));
    KMemFree(text, "test", __LINE__, 0);
    // Reading at the end of a file succeeds in Windows with zero bytes and sets no error, so the
    // code expected below has to come from readInt32 itself.
    SetLastError(0);
    EXPECT_FALSE(readInt32(h, &value));
    EXPECT_EQ((DWORD)ERROR_HANDLE_EOF, GetLastError());
    CloseHandle(h);
}

/* Broken uninstall data: short values, texts too long or cut short. */
TEST_F(EngineTest, UninstallPrimitivesRefuseBrokenData)
{
    // The 4096 bytes of the second case are all there, so only the limit can refuse them. The huge
    // length would be negative as a signed number and would wrap to 0 if one were added for the
    // terminator. The last text promises 5 bytes and has 3.
    static const struct {
        const char *what;
        std::string bytes;
        int counted;
    } cases[] = {
        {"two bytes of a value", std::string("\x01\x02", 2), 0},
        {"a length of 4096", std::string("\x00\x10\0\0", 4) + std::string(4096, 'x'), 1},
        {"a huge length", std::string("\xff\xff\xff\xff", 4), 1},
        {"a text cut short", std::string("\x05\0\0\0abc", 7), 1},
    };
    std::string path = work + "\\bad.dat";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writePlainFile(path, c.bytes);
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
        uint32_t value = 0x55, length = 0x55;
        // Points to a literal: a failed read must neither replace nor free what the caller's
        // pointer holds.
        char *text = (char *)"kept";
        uiScriptAnswers({});
        if (c.counted) {
            EXPECT_FALSE(readCounted(h, &text, &length));
            EXPECT_STREQ("kept", text);
        } else {
            EXPECT_FALSE(readInt32(h, &value));
            EXPECT_EQ(0x55u, value);
        }
        // Broken data fails silently, unlike the failed read in the next test.
        EXPECT_TRUE(uiShown().empty());
        CloseHandle(h);
    }
}

/* A read that fails outright (a handle without read access) is shown
 * with its code. */
TEST_F(EngineTest, ReadInt32ShowsAFailedRead)
{
    std::string path = work + "\\w.dat";
    writePlainFile(path, "1234");
    // Opened for writing only, so ReadFile itself fails, which is a different path from the short
    // reads above.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    uint32_t value;
    uiScriptAnswers({IDOK});
    EXPECT_FALSE(readInt32(h, &value));
    // The code must survive the report, which is shown before the routine returns.
    EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, GetLastError());
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_NE(std::string::npos, uiShown()[0].allText().find("(FileUtil:1404)")) << uiShown()[0].allText();
    CloseHandle(h);
}
