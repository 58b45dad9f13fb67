/* The disc state: recognising the discs by their marker archives, the
 * insert-disc prompt and the disc labels, against real archives on a drive
 * reported as a CD-ROM and with the real dialogs answered. */
#include "tests/disc/FakeDisc.h"
#include "resources/resource.h"

#include <process.h>

// The texts are single-byte, so the accented letter is written as \xe1. The escape ends at the "t"
// because that is no hex digit; before a letter such as "a" the literal would have to be split in
// two.
static const std::string kInstallPrompt = "Inserta el CD \"Instalar\".";
static const std::string kCinematicsPrompt = "Inserta el CD \"Cinem\xe1ticas\".";

/* Which files a fake disc holds: marker archives get a file named after
 * the marker, other names are plain files. */
static void makeDisc(const std::string &dir, const std::vector<std::string> &names)
{
    for (const std::string &n : names) {
        // Only the two markers must open as archives. The file inside, "in-setup.qar" for
        // setup.qar, lets archiveHolds tell which marker is open. The companions, such as
        // ghdata.qar, count by being there, so plain data will do.
        if (n == "setup.qar" || n == "PlayGH.qar")
            writeArchive(dir + "\\" + n, {{"in-" + n, "marker " + n}});
        else
            writePlainFile(dir + "\\" + n, "data");
    }
}

// Lower-cases a copy, so that paths can be compared without regard to case, as Windows treats
// them.
static std::string lower(std::string s)
{
    CharLowerA(&s[0]);
    return s;
}

TEST_F(DiscTest, RecognisesTheDiscKinds)
{
    static const struct {
        const char *what;
        std::vector<std::string> files;
        // Written to discKind before the search. 0 leaves all kinds open, while 3 in one row
        // limits the search to the cinematics disc although the folder also holds a complete
        // install disc.
        int kindBefore;
        int kind;            /* 0: nothing recognised */
        const char *marker;  /* the archive kept open */
    } cases[] = {
        {"install", {"setup.qar", "ghdata.qar"}, 0, 1, "setup.qar"},
        {"play", {"PlayGH.qar", "ghmusic.qar"}, 0, 2, "PlayGH.qar"},
        {"cinematics", {"PlayGH.qar", "ghvideo.qar"}, 0, 3, "PlayGH.qar"},
        {"install before play", {"setup.qar", "ghdata.qar", "PlayGH.qar", "ghmusic.qar"}, 0, 1, "setup.qar"},
        {"play before cinematics", {"PlayGH.qar", "ghmusic.qar", "ghvideo.qar"}, 0, 2, "PlayGH.qar"},
        {"setup.qar without ghdata.qar", {"setup.qar", "PlayGH.qar", "ghmusic.qar"}, 0, 2, "PlayGH.qar"},
        {"a known kind is the only one tried", {"setup.qar", "ghdata.qar", "PlayGH.qar", "ghvideo.qar"}, 3, 3,
         "PlayGH.qar"},
        {"markers that are folders", {"ghdata.qar", "ghmusic.qar"}, 0, 0, NULL},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The kind and the flags outlive a search, so a kind left by the previous row would narrow
        // this one. The reset has to come before kindBefore is stored.
        resetDiscState();
        std::string dir = discDir(std::to_string(n++));
        makeDisc(dir, c.files);
        // The companions ghdata.qar and ghmusic.qar are present in this row, so only the markers
        // being folders keeps the kind at 0. That must lead to the prompt, not to the fatal error
        // an invalid archive file gives.
        if (!c.marker) {
            CreateDirectoryA((dir + "\\setup.qar").c_str(), NULL);
            CreateDirectoryA((dir + "\\PlayGH.qar").c_str(), NULL);
        }
        useDisc(dir);
        discKind = c.kindBefore;
        // Ends the prompt in the row without a disc. In the other rows the answer stays unused, as
        // the empty uiShown() shows.
        uiScriptAnswers({IDCANCEL});
        ensureDiscArchive();

        EXPECT_EQ(c.kind, currentDiscKind());
        // The comparison yields a bool that is promoted to int, so each flag must be exactly 0 or
        // 1 after a search. The values 2 and 3 that noteDiscInDrive stores would not pass here.
        EXPECT_EQ(c.kind == 1, installDiscIn);
        EXPECT_EQ(c.kind == 2, playDiscIn);
        EXPECT_EQ(c.kind == 3, cinematicsDiscIn);
        if (c.marker) {
            ASSERT_TRUE(isDiscArchiveOpen());
            EXPECT_EQ(lower(dir + "\\" + c.marker), lower(archiveName(discArchive)));
            EXPECT_TRUE(uiShown().empty()) << "no prompt for a disc that is in";
        } else {
            EXPECT_FALSE(isDiscArchiveOpen());
            EXPECT_EQ(1u, uiShown().size());
        }
        /* A marker that did not make its disc was closed again. */
        for (const char *m : {"setup.qar", "PlayGH.qar"}) {
            // With no disc recognised both markers must be closed, otherwise the one that was not
            // kept. In the row without ghdata.qar, setup.qar is passed over for PlayGH.qar, so
            // "in-setup.qar" must not be found.
            if (!c.marker || strcmp(m, c.marker)) {
                EXPECT_FALSE(archiveHolds(("in-" + std::string(m)).c_str())) << m;
            }
        }
        closeDiscArchive();
    }
}

/* Start-up forgets any disc kind before its first detection. */
TEST_F(DiscTest, StartupDetectsAfresh)
{
    std::string dir = discDir();
    makeDisc(dir, {"setup.qar", "ghdata.qar"});
    useDisc(dir);
    // If this kind survived, only a cinematics disc would be accepted and the install disc in the
    // drive would be refused.
    discKind = 3;
    discStartup();
    EXPECT_EQ(1, currentDiscKind());
    EXPECT_TRUE(isDiscArchiveOpen());
}

/* Aceptar searches again, Cancelar gives up with no archive open; the
 * marker of a half disc is never left open. */
TEST_F(DiscTest, PromptRepeatsUntilCancelled)
{
    std::string dir = discDir();
    makeDisc(dir, {"setup.qar"});
    useDisc(dir);
    // Nothing changes in the folder between the answers, so both IDOK searches fail again and lead
    // to a new prompt. Three answers therefore make three prompts.
    uiScriptAnswers({IDOK, IDOK, IDCANCEL});
    ensureDiscArchive();
    EXPECT_FALSE(isDiscArchiveOpen());
    EXPECT_FALSE(archiveHolds("in-setup.qar"));
    EXPECT_EQ(0, currentDiscKind());
    ASSERT_EQ(3u, uiShown().size());
    for (const UiShown &s : uiShown()) {
        EXPECT_EQ("Inserta el disco", s.caption);
        EXPECT_EQ(kInstallPrompt, s.text(IDC_DISC_PROMPT));
        EXPECT_EQ("&Aceptar", s.text(IDOK));
        EXPECT_EQ("&Cancelar", s.text(IDCANCEL));
    }
}

// Shared by the test and its helper thread without a lock: the test fills in dir before the thread
// starts and reads the rest only after waiting for it. An autoPlay of -1 means the question was
// never answered.
struct PromptWatch {
    std::string dir;
    std::string text;
    LRESULT autoPlay = -1;
    bool seen = false;
};

/* Another thread, as the user: waits for the prompt, asks it the shell's
 * autoplay question, inserts the rest of the disc and presses Aceptar. */
static unsigned __stdcall insertDiscWhenAsked(void *param)
{
    PromptWatch *w = (PromptWatch *)param;
    HWND dialog = uiWaitForWindow(NULL, "Inserta el disco", 20000);
    if (!dialog)
        return 0;
    w->seen = true;
    w->text = uiControlText(dialog, IDC_DISC_PROMPT);
    // SendMessageA returns only when the dialog's own thread has handled the message, so the
    // answer is complete before the button is pressed. An answer of 1 cancels autoplay.
    w->autoPlay = SendMessageA(dialog, RegisterWindowMessageA("QueryCancelAutoPlay"), 0, 0);
    // The file must exist before the button is pressed, because Aceptar starts the next search at
    // once.
    writePlainFile(w->dir + "\\ghdata.qar", "data");
    uiPressButton(dialog, IDOK);
    return 0;
}

TEST_F(DiscTest, DiscInsertedWhilePromptIsUp)
{
    PromptWatch watch;
    watch.dir = discDir();
    makeDisc(watch.dir, {"setup.qar"});
    useDisc(watch.dir);
    // Must start before ensureDiscArchive, which does not return while the prompt is up. The
    // handle from _beginthreadex belongs to the caller, hence the CloseHandle below.
    HANDLE user = (HANDLE)_beginthreadex(NULL, 0, insertDiscWhenAsked, &watch, 0, NULL);
    ensureDiscArchive();
    // The thread writes into watch on this stack, so it has to finish before the results are read.
    // The limit exceeds the 20 seconds the thread may spend looking for the prompt.
    WaitForSingleObject(user, 30000);
    CloseHandle(user);

    ASSERT_TRUE(watch.seen);
    EXPECT_EQ(kInstallPrompt, watch.text);
    EXPECT_EQ(1, watch.autoPlay) << "the autoplay of the new disc is refused";
    EXPECT_TRUE(isDiscArchiveOpen()) << "Aceptar searched again";
    EXPECT_EQ(1, currentDiscKind());
}

/* Once a cinematics disc was recognised only a cinematics disc will do. */
TEST_F(DiscTest, CinematicsDiscAskedForAfterwards)
{
    std::string cinematics = discDir("cin"), install = discDir("inst");
    makeDisc(cinematics, {"PlayGH.qar", "ghvideo.qar"});
    // Complete both as an install and as a play disc, but without ghvideo.qar, so only the
    // remembered kind 3 can make the search refuse it.
    makeDisc(install, {"setup.qar", "ghdata.qar", "PlayGH.qar", "ghmusic.qar"});
    useDisc(cinematics);
    ensureDiscArchive();
    ASSERT_EQ(3, currentDiscKind());
    // Closing keeps kind 3 but leaves no archive open, so the next ensureDiscArchive has to search
    // the drive again.
    closeDiscArchive();

    useDisc(install);
    uiScriptAnswers({IDCANCEL});
    ensureDiscArchive();
    EXPECT_FALSE(isDiscArchiveOpen());
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_EQ(kCinematicsPrompt, uiShown()[0].text(IDC_DISC_PROMPT));
    EXPECT_EQ(3, currentDiscKind());
}

/* A setup.qar that is no archive: the program is damaged, fatal 202. */
TEST_F(DiscTest, InvalidMarkerArchiveIsFatal)
{
    std::string dir = discDir();
    writePlainFile(dir + "\\setup.qar", std::string(2048, 'x'));
    writePlainFile(dir + "\\ghdata.qar", "data");
    useDisc(dir);
    // The statement runs in a child process, so its exit does not end the test run. The pattern is
    // matched against the child's error output, and its single dots stand for the accented
    // letters.
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            ensureDiscArchive();
        },
        ::testing::ExitedWithCode(1), "UI shown: ERROR\\|.*Este programa est. da.ado o incompleto");
}

TEST_F(DiscTest, NotedLabelsAndCurrentDisc)
{
    static const struct {
        const char *noted;
        // The flag values expected after noting the label: 1, 2 and 3 for the kinds found, 0 for
        // the others. "PlayCinematics_3" sets two of them, 2 and 3.
        int install, play, cinematics;
        const char *asked;
        // The number of the matching kind, or 0. What follows the underscore does not matter: with
        // "Install_1" noted, "Install_2" gives 1. With "InstallPlay_1" noted only the install flag
        // is set, so "Play_1" gives 0.
        int current;
    } cases[] = {
        {"Install_1", 1, 0, 0, "Install_2", 1},
        {"Install_1", 1, 0, 0, "Play_2", 0},
        {"Play_2", 0, 2, 0, "Play_1", 2},
        {"Play_2", 0, 2, 0, "Cinematics_1", 0},
        {"Cinematics_1", 0, 0, 3, "Cinematics_1", 3},
        {"Cinematics_1", 0, 0, 3, "Install_1", 0},
        /* Install is tested first, for the flags and for the question. */
        {"InstallPlay_1", 1, 0, 0, "InstallPlay_1", 1},
        {"InstallPlay_1", 1, 0, 0, "Play_1", 0},
        {"PlayCinematics_3", 0, 2, 3, "PlayCinematics_3", 2},
        {"PlayCinematics_3", 0, 2, 3, "Cinematics_3", 3},
        {"xyz", 0, 0, 0, "xyz", 0},
        /* Only the prefix before the first underscore counts. */
        {"x_Install_1", 0, 0, 0, "Install_1", 0},
        {"Install_1", 1, 0, 0, "x_Install", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.noted) + " / " + c.asked);
        // 7 is never an expected value, so noteDiscInDrive must write all three flags, the zeros
        // included.
        installDiscIn = playDiscIn = cinematicsDiscIn = 7;
        noteDiscInDrive(c.noted);
        // Without an underscore find returns npos and substr takes the whole label, so "xyz" stays
        // "xyz".
        std::string prefix = std::string(c.noted).substr(0, std::string(c.noted).find('_'));
        EXPECT_EQ(prefix, discName);
        // The prompt built here carries the prefix untranslated: "Install_1" gives "Install",
        // where promptForLabel shows "Instalar".
        EXPECT_EQ("Inserta el CD \"" + prefix + "\".", discPromptText);
        EXPECT_EQ(c.install, installDiscIn);
        EXPECT_EQ(c.play, playDiscIn);
        EXPECT_EQ(c.cinematics, cinematicsDiscIn);
        EXPECT_EQ(c.current, isCurrentDisc(c.asked));
    }
    // With every flag set, the 0 can come only from the null label.
    installDiscIn = playDiscIn = cinematicsDiscIn = 1;
    EXPECT_EQ(0, isCurrentDisc(NULL));
}

TEST_F(DiscTest, PromptForLabel)
{
    // A label naming two kinds is resolved differently here than when it is noted:
    // "InstallCinematics_1" asks for the cinematics disc, although Install is tested first in
    // noteDiscInDrive.
    static const struct {
        const char *label;
        int answer;
        const char *prompt;
    } cases[] = {
        {"Install_1", IDOK, "Inserta el CD \"Instalar\"."},
        {"Play_2", IDOK, "Inserta el CD \"Jugar\"."},
        {"Cinematics_1", IDCANCEL, "Inserta el CD \"Cinem\xe1ticas\"."},
        {"InstallCinematics_1", IDOK, "Inserta el CD \"Cinem\xe1ticas\"."},
        {"PlayInstall_1", IDCANCEL, "Inserta el CD \"Instalar\"."},
        /* No kind: the name noted last stays. */
        {"xyz", IDOK, "Inserta el CD \"Noted\"."},
    };
    std::string dir = discDir();
    makeDisc(dir, {"setup.qar", "ghdata.qar"});
    useDisc(dir);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Stores "Noted" as the disc name anew for each row, since the earlier labels may have
        // replaced it. The "xyz" row depends on it.
        noteDiscInDrive("Noted_1");
        ensureDiscArchive();
        ASSERT_TRUE(isDiscArchiveOpen());
        uiScriptAnswers({c.answer});
        // A marker value set right before the call, to show that promptForLabel keeps the caller's
        // last error through the dialog and the closing of the archive.
        SetLastError(0xdeadbeef);
        EXPECT_EQ(c.answer == IDOK, promptForLabel(c.label));
        EXPECT_EQ(0xdeadbeefu, GetLastError());
        ASSERT_EQ(1u, uiShown().size());
        EXPECT_EQ(c.prompt, uiShown()[0].text(IDC_DISC_PROMPT));
        EXPECT_FALSE(isDiscArchiveOpen()) << "the drive is freed for the change";
    }
}

TEST_F(DiscTest, ClosingTheDiscArchive)
{
    std::string dir = discDir();
    makeDisc(dir, {"setup.qar", "ghdata.qar"});
    useDisc(dir);
    ensureDiscArchive();
    ASSERT_TRUE(archiveHolds("in-setup.qar"));

    closeDiscArchiveAfterEvent();
    EXPECT_TRUE(isDiscArchiveOpen()) << "kept while start-up is still loading";
    closeAfterEvent = 1;
    closeDiscArchiveAfterEvent();
    EXPECT_FALSE(isDiscArchiveOpen());
    EXPECT_FALSE(archiveHolds("in-setup.qar"));
    // Nothing is open any more, and a repeated close must do no harm. The second closeDiscArchive
    // below checks the same for the direct close.
    closeDiscArchiveAfterEvent();

    ensureDiscArchive();
    ASSERT_TRUE(isDiscArchiveOpen());
    closeDiscArchive();
    EXPECT_FALSE(isDiscArchiveOpen());
    EXPECT_FALSE(archiveHolds("in-setup.qar"));
    closeDiscArchive();
    EXPECT_EQ(1, currentDiscKind()) << "the disc kind stays";
}

/* A disc copied into a folder: the command line names the folder, the
 * source directory is its parent. The folder is taken only when the parent
 * holds no disc and the folder holds one; on the CD-ROM drive and in a
 * plain folder on C: alike. */
TEST_F(DiscTest, DiscCopiedIntoAFolder)
{
    static const struct {
        const char *what;
        std::vector<std::string> parent, folder;
        // Whether the source directory moves from the parent into the folder; kind is then what
        // discStartup finds in the directory chosen. Half a disc in the folder gives false and 0.
        bool useFolder;
        int kind;
    } cases[] = {
        {"disc in the folder only", {}, {"setup.qar", "ghdata.qar"}, true, 1},
        {"play disc in the folder only", {}, {"PlayGH.qar", "ghmusic.qar"}, true, 2},
        {"disc in both", {"setup.qar", "ghdata.qar"}, {"setup.qar", "ghdata.qar"}, false, 1},
        {"disc in the parent only", {"setup.qar", "ghdata.qar"}, {}, false, 1},
        {"half a disc in the folder", {}, {"setup.qar"}, false, 0},
        {"no disc anywhere", {}, {}, false, 0},
    };
    int n = 0;
    for (bool onCdrom : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(onCdrom ? "CD-ROM: " : "folder on C: ") + c.what);
            resetDiscState();
            /* The CD-ROM's folders outlive the run: emptied first. */
            std::string parent, folder;
            if (onCdrom) {
                parent = discDir(std::to_string(n));
                folder = discDir(std::to_string(n) + "\\gh");
            } else {
                // CreateDirectoryA makes one level at a time, so the three folders are created
                // from the top down.
                CreateDirectoryA("C:\\discs", NULL);
                parent = "C:\\discs\\" + std::to_string(n);
                folder = parent + "\\gh";
                CreateDirectoryA(parent.c_str(), NULL);
                CreateDirectoryA(folder.c_str(), NULL);
            }
            // The count runs on across both drives: 0 to 5 on the CD-ROM, 6 to 11 on C:, so no two
            // rows share a folder.
            n++;
            makeDisc(parent, c.parent);
            makeDisc(folder, c.folder);

            ASSERT_TRUE(setSourceDir(folder.c_str()));
            // preferDiscFolder both answers and acts: it returns 1 when it takes the folder, and
            // getSourceDir below must then give the folder, otherwise still the parent.
            EXPECT_EQ(c.useFolder, preferDiscFolder(folder.c_str()) == 1);
            char dir[GH_PATH_SIZE];
            ASSERT_TRUE(getSourceDir(dir, 0));
            EXPECT_EQ(c.useFolder ? folder : parent, dir);
            EXPECT_FALSE(isDiscArchiveOpen()) << "the look leaves no archive open";
            EXPECT_FALSE(archiveHolds("in-setup.qar"));
            EXPECT_FALSE(archiveHolds("in-PlayGH.qar"));
            EXPECT_EQ(0, currentDiscKind()) << "nor a disc kind";

            uiScriptAnswers({IDCANCEL});
            discStartup();
            EXPECT_EQ(c.kind, currentDiscKind());
            EXPECT_EQ(c.kind ? 0u : 1u, uiShown().size()) << "a prompt only without a disc";
            EXPECT_EQ(c.kind != 0, isDiscArchiveOpen());
            // The expectation above does not stop the test when it fails, so the archive is
            // checked again before its name is asked for.
            if (c.kind && isDiscArchiveOpen()) {
                EXPECT_EQ(lower(std::string(dir) + (c.kind == 1 ? "\\setup.qar" : "\\PlayGH.qar")),
                          lower(archiveName(discArchive)));
            }
            closeDiscArchive();
        }
    }
}
