/* A whole installation stopped by what goes wrong on real machines, at
 * every record in turn: a source that is not there (an archive member, a
 * disc file, a file of the second disc), a full disk, a read-only file or
 * a file in the way of a folder, and Cancel pressed in the progress dialog
 * while a file is being copied. After each run the install folder holds
 * exactly what it held before (paths, attributes, bytes), with no side
 * file or folder left over, and the log names what happened.
 *
 * The full disk is a real one: F: mapped to a small tmpfs (see
 * small-drive.sh, which runs this program in a mount namespace of its
 * own). Without that drive the full-disk case is skipped. */
#include "tests/iscript/IScriptTest.h"
#include "tests/support/FileTree.h"
#include "archive/KFile.h"
#include "install/engine/ProgressDlg.h"
#include "install/undo/UndoFile.h"
#include "resources/resource.h"

/* "Instalación cancelada." in the ANSI code page. */
#define TEXT_CANCELLED "Instalaci\xf3n cancelada."

#include <atomic>
#include <map>
#include <thread>

/* Bytes of a kind a game ships, from a seed: repeating text, then noise. */
static std::string gameBytes(size_t size, unsigned seed)
{
    std::string s(size, 0);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = i < size / 2 ? "Gloamhold "[i % 10] : (char)(x >> 24);
    }
    return s;
}

static const std::string kA = gameBytes(5000, 1), kBig = gameBytes(40000, 2), kSong = gameBytes(30000, 3);
static const std::string kPlain = gameBytes(9000, 4), kM = gameBytes(12000, 5);

/* Where a run stopped, as the test names it. */
struct Outcome {
    int result;
    std::string log;
};

class RealFaults : public IScriptTest {
protected:
    std::string disc, play, root, app, datFile;
    HKARCHIVE music = NULL;

    void SetUp() override
    {
        IScriptTest::SetUp();
        disc = discDir();
        play = discDir("-play");
        writeDiscs();
        useDisc(disc);
        ensureDiscArchive();
        setRoot(work);
    }
    void TearDown() override
    {
        closeMusic();
        removeTree(root);
        IScriptTest::TearDown();
    }
    void closeMusic()
    {
        if (music)
            KFileCloseArchive(music);
        music = NULL;
    }
    /* The install disc with the setup archive and the second archive (the
       music, opened beside the setup archive as the game's data is), a
       plain file, and the play disc with a file of its own. */
    void writeDiscs()
    {
        writeArchive(disc + "\\setup.qar", {{"data\\a.bin", kA}, {"data\\b.txt", "hola"},
                                            {"data\\keep.txt", "guardado\r\n"}, {"data\\big.bin", kBig}});
        closeMusic();
        writeArchive(disc + "\\ghdata.qar", {{"music\\song.wav", kSong}});
        ASSERT_TRUE(KFileOpenArchive((disc + "\\ghdata.qar").c_str(), 0, 0, &music));
        CreateDirectoryA((disc + "\\plain").c_str(), NULL);
        writePlainFile(disc + "\\plain\\p.bin", kPlain);
        writeArchive(play + "\\PlayGH.qar", {{"marker", "x"}});
        writePlainFile(play + "\\ghmusic.qar", "music");
        writePlainFile(play + "\\m.bin", kM);
    }
    /* The install goes below root (a folder on C: or the small drive),
       where an earlier installation left a folder with a file to be
       deleted, an empty folder the script fills, and its uninstall data. */
    void setRoot(const std::string &r)
    {
        if (!root.empty() && root != r)
            removeTree(root);
        root = r;
        app = root + "\\app";
        datFile = root + "\\gh.dat";
        resetRoot();
    }
    void resetRoot()
    {
        removeTree(root);
        CreateDirectoryA(root.c_str(), NULL);
        CreateDirectoryA(app.c_str(), NULL);
        CreateDirectoryA((app + "\\music").c_str(), NULL);
        writePlainFile(app + "\\old.txt", "de la versi\xf3n anterior");
        /* A file of the earlier version that the run replaces. */
        writePlainFile(app + "\\a.bin", "a.bin de la versi\xf3n anterior");
        CUndo earlier;
        earlier.addToDo(new DirUndo("C:\\earlier"), UNDO_AT_END);
        earlier.performNext();
        saveUninstallFile(&earlier, datFile.c_str());
        earlier.undoAll();
    }
    /* Files from both archives, the install disc and the play disc, an
       archive built on the disk, a move, a deletion, new folders, and
       records after the deletion. */
    std::string script()
    {
        std::string onPlay = "D:" + play.substr(2);
        return "uninstallfile \"" + datFile + "\" ;\n"
               "string dest = \"" + app + "\" ;\n"
               "fileblock data = $(dest) archived { a.bin b.txt (save.dat created) (keep.txt persistent) }\n"
               "fileblock music = $(dest)\\music archived { song.wav }\n"
               "fileblock \"" + disc + "\\plain\" = $(dest)\\sub { p.bin }\n"
               "fileblock data = $(dest)\\pack.qar createqar archived { a.bin (b.txt qarraw) (keep.txt encryptfile Clave) }\n"
               "fileblock \"" + onPlay + "\" = $(dest)\\vol { (m.bin volume Play_1) }\n"
               "movefile $(dest)\\b.txt $(dest)\\moved\\b2.txt ;\n"
               "deletefile $(dest)\\old.txt ;\n"
               "fileblock data = $(dest)\\data\\big archived { big.bin }\n";
    }
    /* The files the run writes, in the order it writes them. */
    std::vector<std::string> written()
    {
        return {app + "\\a.bin",         app + "\\b.txt",  app + "\\keep.txt",   app + "\\music\\song.wav",
                app + "\\sub\\p.bin",    app + "\\pack.qar", app + "\\vol\\m.bin", app + "\\data\\big\\big.bin"};
    }
    Outcome install(const std::vector<int> &answers)
    {
        scriptTexts["t.is"] = script();
        stopOnError = 1;
        logReset();
        uiScriptAnswers(answers);
        Outcome o;
        o.result = runInstallScript("t.is", 1);
        o.log = logText();
        EXPECT_FALSE(isInstallRunning());
        return o;
    }
    /* The run completes; the tree it leaves. */
    FileTree installed()
    {
        resetRoot();
        Outcome o = install({});
        EXPECT_EQ(1, o.result) << o.log;
        EXPECT_TRUE(readPlainFile(app + "\\data\\big\\big.bin") == kBig);
        EXPECT_TRUE(readPlainFile(app + "\\vol\\m.bin") == kM);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((app + "\\old.txt").c_str())) << "deleted";
        FileTree t = treeOf(root, true);
        for (const auto &e : t)
            EXPECT_EQ(std::string::npos, e.first.find("~gh")) << "a side file left: " << e.first;
        resetRoot();
        return t;
    }
    std::string shownText()
    {
        std::string s;
        for (const UiShown &u : uiShown())
            s += u.caption + ": " + u.allText() + "\n";
        return s;
    }
};

/* A source missing from the start: the check asks for it three times
 * (Retry), the run starts, and the copy that needs it fails with the
 * file not found and rolls everything back. A file of the play disc is
 * only looked for when it is copied; the disc prompt is refused. */
TEST_F(RealFaults, MissingSource)
{
    const FileTree before = treeOf(root, true);
    installed();
    static const struct {
        const char *name;
        int where; /* 0 setup archive, 1 second archive, 2 disc file, 3 play disc file */
        const char *member;
    } cases[] = {
        {"first file of the setup archive", 0, "data\\a.bin"},
        {"last file of the setup archive", 0, "data\\big.bin"},
        {"member of the second archive", 1, "music\\song.wav"},
        /* An unlabelled disc file that is missing cancels the run in the
           check: nothing is performed, nothing asked. */
        {"file on the install disc", 2, "plain\\p.bin"},
        {"file on the play disc", 3, "m.bin"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetRoot();
        ASSERT_TRUE(before == treeOf(root, true));
        if (c.where == 0) {
            closeDiscArchive();
            FileList files = {{"data\\a.bin", kA}, {"data\\b.txt", "hola"}, {"data\\keep.txt", "guardado\r\n"},
                              {"data\\big.bin", kBig}};
            for (auto it = files.begin(); it != files.end(); ++it)
                if (it->first == c.member) {
                    files.erase(it);
                    break;
                }
            writeArchive(disc + "\\setup.qar", files);
            ensureDiscArchive();
            ASSERT_FALSE(archiveFileExists(c.member)) << "the fixture removed it";
        } else if (c.where == 1) {
            closeMusic();
            writeArchive(disc + "\\ghdata.qar", {{"other.wav", "x"}});
            ASSERT_TRUE(KFileOpenArchive((disc + "\\ghdata.qar").c_str(), 0, 0, &music));
            ASSERT_FALSE(archiveFileExists(c.member));
        } else {
            std::string path = (c.where == 2 ? disc : play) + "\\" + c.member;
            ASSERT_TRUE(DeleteFileA(path.c_str())) << path;
        }
        Outcome o = install({IDOK, IDOK, IDOK, IDOK, IDOK});
        EXPECT_EQ(0, o.result);
        EXPECT_EQ("", fileTreeDiff(before, treeOf(root, true))) << shownText();
        if (c.where == 3) {
            EXPECT_NE(std::string::npos, shownText().find("Inserta el disco")) << shownText();
        } else if (c.where == 2) {
            EXPECT_TRUE(uiShown().empty()) << shownText();
        } else {
            EXPECT_NE(std::string::npos, o.log.find("no ha podido copiar el archivo")) << o.log;
            EXPECT_NE(std::string::npos, o.log.find(c.member)) << o.log;
            EXPECT_NE(std::string::npos, o.log.find(TEXT_CANCELLED)) << o.log;
        }
        closeDiscArchive();
        writeDiscs();
        ensureDiscArchive();
    }
}

/* A read-only file where the run writes a file, and a file where it makes
 * a folder: the record fails with the system's refusal, the file in the
 * way stays as it was, and everything before is rolled back. */
TEST_F(RealFaults, ReadOnlyAndInTheWay)
{
    installed();
    std::vector<std::string> targets = written();
    targets.push_back(app + "\\sub");         /* a folder to make */
    targets.push_back(app + "\\moved");       /* the move's folder */
    targets.push_back(app + "\\moved\\b2.txt"); /* the move's target */
    int index = 0;
    for (const std::string &t : targets) {
        for (int readOnly = 1; readOnly >= 0; readOnly--) {
            SCOPED_TRACE(t + (readOnly ? " read-only" : " hidden"));
            resetRoot();
            std::string folder = t.substr(0, t.rfind('\\'));
            createDirectoryPath(folder.c_str());
            writePlainFile(t, "en medio " + std::to_string(index++));
            ASSERT_TRUE(SetFileAttributesA(t.c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_HIDDEN));
            const FileTree before = treeOf(root, true);
            Outcome o = install({IDOK, IDOK, IDOK});
            if (o.result) {
                /* Only a file the run need not replace lets it complete. */
                ADD_FAILURE() << "completed";
                continue;
            }
            EXPECT_EQ("", fileTreeDiff(before, treeOf(root, true))) << shownText();
            EXPECT_NE(std::string::npos, o.log.find("no ha podido")) << o.log;
            EXPECT_NE(std::string::npos, o.log.find(TEXT_CANCELLED)) << o.log;
        }
    }
}

/* The small drive: F: on a tmpfs of a few hundred kilobytes. The free
 * space left is stepped through the run's writes, so that the disk fills
 * at each file in turn; the space check beforehand is the test's (it
 * passes), as when something else fills the disk during the run. */
TEST_F(RealFaults, DiskFull)
{
    ULARGE_INTEGER freeBytes, total;
    if (GetDriveTypeA("F:\\") != DRIVE_FIXED || !GetDiskFreeSpaceExA("F:\\", &freeBytes, &total, NULL) ||
        total.QuadPart > (64u << 20))
        GTEST_SKIP() << "no small drive F: (see small-drive.sh)";
    setRoot("F:\\gh");
    const FileTree before = treeOf(root, true);
    const FileTree after = installed();
    auto freeNow = [] {
        ULARGE_INTEGER f;
        GetDiskFreeSpaceExA("F:\\", &f, NULL, NULL);
        return f.QuadPart;
    };
    /* What the run needs: the free space before minus after it. */
    uint64_t start = freeNow();
    resetRoot();
    install({});
    uint64_t need = start - freeNow();
    resetRoot();
    ASSERT_GT(need, 100000u);
    int failed = 0, completed = 0;
    std::map<std::string, int> failedAt;
    for (uint64_t room = 0; room <= need + 8192; room += 4096) {
        SCOPED_TRACE("room " + std::to_string(room) + " of " + std::to_string(need));
        resetRoot();
        uint64_t free = freeNow();
        ASSERT_GE(free, room);
        std::string ballast = "F:\\ballast";
        writePlainFile(ballast, std::string((size_t)(free - room), 'b'));
        ASSERT_LE(freeNow(), room + 4096);
        Outcome o = install({IDOK, IDOK, IDOK});
        DeleteFileA(ballast.c_str());
        if (o.result) {
            completed++;
            EXPECT_EQ("", fileTreeDiff(after, treeOf(root, true)));
            continue;
        }
        failed++;
        EXPECT_EQ("", fileTreeDiff(before, treeOf(root, true))) << shownText();
        EXPECT_NE(std::string::npos, o.log.find(TEXT_CANCELLED)) << o.log;
        size_t at = o.log.find("no ha podido");
        EXPECT_NE(std::string::npos, at) << o.log;
        /* The copies give the system's ERROR_DISK_FULL; the archive
           writer its own write failure. */
        EXPECT_TRUE(o.log.find("Error 0x00000070") != std::string::npos ||
                    o.log.find("Error 0x852000") != std::string::npos)
            << o.log;
        if (at != std::string::npos)
            failedAt[o.log.substr(at, o.log.find('\n', o.log.find('\n', at) + 1) - at)]++;
    }
    for (const auto &f : failedAt)
        printf("%3d x %s\n", f.second, f.first.c_str());
    printf("%d runs on a full disk rolled back, %d completed\n", failed, completed);
    EXPECT_GE(failedAt.size(), 6u) << "the disk filled at many records";
}

/* Cancel pressed in the progress dialog, as a user presses it (the mouse
 * on the button), while each file in turn is being written. The worker is
 * held at the file's first write until the press has been taken, so that
 * the press lands inside that copy; the driver waits for the dialog to
 * name the file before it presses. */
static std::string holdPath;             /* the file (or its side file's folder) to hold at */
static std::atomic<HANDLE> holdHandle;
static std::atomic<int> held, writesAfterCancel;

static HANDLE WINAPI holdingCreate(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                                   DWORD flags, HANDLE tmpl)
{
    HANDLE h = CreateFileA(path, access, share, sa, disposition, flags, tmpl);
    if (h != INVALID_HANDLE_VALUE && (access & GENERIC_WRITE) && !holdHandle && _stricmp(path, holdPath.c_str()) == 0)
        holdHandle = h;
    return h;
}

static BOOL WINAPI holdingWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD put, LPOVERLAPPED overlapped)
{
    if (file == holdHandle && held == 2)
        writesAfterCancel++;
    if (file == holdHandle && !held) {
        held = 1;
        /* The driver presses Cancel now; the copy goes on once the
           dialog has taken it (ten seconds at most). */
        for (int i = 0; i < 1000 && !isInstallCancelled(); i++)
            Sleep(10);
        held = 2;
    }
    return WriteFile(file, data, size, put, overlapped);
}

/* Presses a button with the mouse: down and up inside it. */
static void clickButton(HWND button)
{
    RECT r;
    GetClientRect(button, &r);
    LPARAM at = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
    PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(button, WM_LBUTTONUP, 0, at);
}

TEST_F(RealFaults, CancelDuringEachCopy)
{
    const FileTree before = treeOf(root, true);
    installed();
    for (const std::string &target : written()) {
        /* An entry goes into the archive in one write of the archive
           writer; the cancels at the later files find the archive built. */
        if (target == app + "\\pack.qar")
            continue;
        SCOPED_TRACE("cancel while writing " + target);
        resetRoot();
        holdPath = target;
        holdHandle = NULL;
        held = 0;
        writesAfterCancel = 0;
        /* The task line shows the first 50 characters of the path. */
        std::string shownTask, task = target.size() > 50 ? target.substr(0, 50) + "..." : target;
        std::thread user([&] {
            /* Waits for the worker to be inside the copy, then for the
               dialog to show the file, then presses Cancel. */
            for (int i = 0; i < 2000 && held != 1; i++)
                Sleep(5);
            if (held != 1)
                return;
            HWND dialog = progressWindow();
            for (int i = 0; i < 500 && dialog; i++) {
                shownTask = uiControlText(dialog, 2004);
                if (shownTask == task)
                    break;
                Sleep(5);
            }
            if (dialog)
                clickButton(GetDlgItem(dialog, IDCANCEL));
        });
        sysCalls.CreateFileA = holdingCreate;
        sysCalls.WriteFile = holdingWrite;
        Outcome o = install({IDOK});
        user.join();
        sysReset();
        EXPECT_EQ(2, held.load()) << "the worker was held in the copy";
        EXPECT_EQ(task, shownTask) << "the dialog named the file";
        EXPECT_EQ(0, o.result);
        EXPECT_EQ(0, writesAfterCancel.load()) << "the copy stopped at the press";
        EXPECT_EQ("", fileTreeDiff(before, treeOf(root, true)));
        ASSERT_FALSE(uiShown().empty());
        EXPECT_EQ("Cancelada.", uiShown().back().text(IDC_MESSAGE_TEXT)) << shownText();
        EXPECT_EQ(std::string::npos, o.log.find("no ha podido")) << "a cancel is no failure: " << o.log;
    }
}
