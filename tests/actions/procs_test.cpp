/* Starting programs: the command line and folder of a launch, failed
 * starts, and the waited-for child with its timer, through launchProgram
 * and the "exec" actions. actions_child.exe records what it was given. */
#include "tests/actions/ActionsTest.h"
#include "install/shell/ErrReport.h"
#include "resources/resource.h"

namespace {

bool childEnded()
{
    return !isChildRunning();
}

bool timerTicked()
{
    return childTimerTicks > 0;
}

class Procs : public ActionsTest {
protected:
    std::string disc; /* E:\<test> */
    void SetUp() override
    {
        ActionsTest::SetUp();
        disc = discDir();
        CreateDirectoryA((disc + "\\setup").c_str(), NULL);
        ASSERT_TRUE(CopyFileA(probeExe().c_str(), (disc + "\\setup\\child.exe").c_str(), FALSE));
        CreateDirectoryA("C:\\actions\\work", NULL);
    }
    /* The same folder named on a drive without it. */
    std::string elsewhere(const std::string &path) const { return "D:" + path.substr(2); }
};

/* The program is found on whichever drive holds it and started in its
 * folder; the command line is the quoted path, the format's space, and a
 * space before every argument word. A program word with a drive is
 * started by that path, in the directory word's folder. */
TEST_F(Procs, CommandLineAndFolder)
{
    const std::string setup = disc + "\\setup";
    const struct {
        const char *name;
        std::string dir, program, args;
        bool noArgs;
        std::string cmdline, cwd, module;
    } cases[] = {
        {"found elsewhere, two words", elsewhere(setup), "child.exe", wordList({"a", "b"}), false,
         "\"" + setup + "\\child.exe\"  a b", setup, setup + "\\child.exe"},
        {"no arguments", elsewhere(setup), "child.exe", "", true, "\"" + setup + "\\child.exe\" ", setup,
         setup + "\\child.exe"},
        {"empty list", setup, "child.exe", wordList({}), false, "\"" + setup + "\\child.exe\" ", setup,
         setup + "\\child.exe"},
        {"absolute program", "C:\\actions\\work", setup + "\\child.exe", wordList({"/x"}), false,
         "\"" + setup + "\\child.exe\"  /x", "C:\\actions\\work", setup + "\\child.exe"},
    };
    uiScriptAnswers({});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        probeArm();
        lastFoundRoot[0] = lastFoundDir[0] = 0;
        ASSERT_EQ(1, launchProgram(c.dir.c_str(), c.program.c_str(), c.noArgs ? NULL : c.args.c_str(), 0));
        auto rec = probeRecord();
        ASSERT_FALSE(rec.empty());
        EXPECT_EQ(c.cmdline, rec["cmdline"]);
        EXPECT_EQ(c.cwd, rec["cwd"]);
        EXPECT_TRUE(KStrEqualNoCase(c.module.c_str(), rec["module"].c_str())) << rec["module"];
        EXPECT_EQ("-", rec["show"]) << "default start-up information";
        EXPECT_FALSE(isChildRunning());
    }
    EXPECT_TRUE(uiShown().empty());
}

/* A program in a drive's root runs in that root, not in the drive's
 * current folder; the installer's own current folder is as before. */
TEST_F(Procs, ProgramInDriveRoot)
{
    ASSERT_TRUE(CopyFileA(probeExe().c_str(), "E:\\ghchild.exe", FALSE));
    /* E:'s own current folder (as a command shell would leave it) is not
       its root. */
    SetEnvironmentVariableA("=E:", disc.c_str());
    char before[MAX_PATH], after[MAX_PATH];
    GetCurrentDirectoryA(sizeof before, before);
    uiScriptAnswers({});
    ASSERT_EQ(1, launchProgram("D:", "ghchild.exe", NULL, 0));
    auto rec = probeRecord();
    EXPECT_EQ("\"E:\\ghchild.exe\" ", rec["cmdline"]);
    EXPECT_EQ("E:\\", rec["cwd"]);
    GetCurrentDirectoryA(sizeof after, after);
    EXPECT_STREQ(before, after);
    SetEnvironmentVariableA("=E:", NULL);
    DeleteFileA("E:\\ghchild.exe");
}

/* A start that fails is reported in dialog 1309 with the name, the
 * system's error and the place, and sets stopOnError for good. */
TEST_F(Procs, FailedStartIsReported)
{
    char codeText[GH_TEXT_SIZE];
    static const struct {
        const char *name, *dir, *program, *shownName;
        int line;
        DWORD code;
    } cases[] = {
        {"no such program", "C:\\actions\\work", "nada.exe", "nada.exe", 139, ERROR_FILE_NOT_FOUND},
        {"no such folder", "C:\\actions\\nada", "nada.exe", "nada.exe", 105, ERROR_FILE_NOT_FOUND},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stopOnError = 0;
        uiScriptAnswers({IDOK});
        EXPECT_EQ(0, launchProgram(c.dir, c.program, NULL, 1));
        EXPECT_EQ(1, stopOnError);
        EXPECT_FALSE(isChildRunning());
        ASSERT_EQ(1u, uiShown().size());
        EXPECT_EQ("Error", uiShown()[0].caption);
        std::string expected = std::string("El programa de instalaci\xf3n no ha podido ejecutar el siguiente "
                                           "programa:\n    ") +
                               c.shownName + "\n" + errorText(c.code, codeText) + "\n(Procs:" +
                               std::to_string(c.line) + ")\n\nInstalaci\xf3n cancelada.";
        EXPECT_EQ(expected, uiShown()[0].text(IDC_ERROR_TEXT));
    }
}

/* What a start asked the system for. */
std::string startedApplication, startedCommandLine;
int starts;

BOOL WINAPI recordStart(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                        DWORD, LPVOID, LPCSTR, LPSTARTUPINFOA, LPPROCESS_INFORMATION)
{
    starts++;
    startedApplication = application ? application : "(none)";
    startedCommandLine = commandLine ? commandLine : "(none)";
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}

/* A program that the lookup does not find is started only by the path the
 * script gave: the application is that file, named outright, so that no
 * command interpreter or search ever reads the words, and shell syntax in
 * them stays part of the name. */
TEST_F(Procs, ProgramNotFoundIsStartedOnlyAsGiven)
{
    const struct {
        const char *name, *dir, *program;
        std::string args, application, cmdline;
    } cases[] = {
        {"plain name", "C:\\actions\\work", "nada.exe", wordList({"a"}), "C:\\actions\\work\\nada.exe",
         "\"C:\\actions\\work\\nada.exe\"  a"},
        {"shell syntax", "C:\\actions\\work", "nada.exe & child.exe", wordList({"|", "dir"}),
         "C:\\actions\\work\\nada.exe & child.exe", "\"C:\\actions\\work\\nada.exe & child.exe\"  | dir"},
        {"absolute path", "C:\\actions\\work", "Z:\\no\\cmd.exe", wordList({"/c", "x"}), "Z:\\no\\cmd.exe",
         "\"Z:\\no\\cmd.exe\"  /c x"},
    };
    procCalls.CreateProcessA = recordStart;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        starts = 0;
        uiScriptAnswers({IDOK});
        EXPECT_EQ(0, launchProgram(c.dir, c.program, c.args.c_str(), 0));
        EXPECT_EQ(1, starts);
        EXPECT_EQ(c.application, startedApplication);
        EXPECT_EQ(c.cmdline, startedCommandLine);
    }
    procReset();

    /* For real: the name with shell syntax starts nothing (a command
       interpreter would have started, and then the child it names). */
    probeArm();
    uiScriptAnswers({IDOK});
    EXPECT_EQ(0, launchProgram((disc + "\\setup").c_str(), "nada.exe & child.exe", NULL, 0));
    EXPECT_TRUE(probeRecord(0).empty()) << "child.exe was started";
    EXPECT_EQ(1u, uiShown().size());
}

/* The waited-for child: input is dropped (pollChild answers 1) while it
 * runs, the main window's timer 1 polls it, and the first poll after its
 * end rebuilds the screen once and stops the timer. A second launch
 * meanwhile fails silently. */
TEST_F(Procs, WaitedForChildAndTimer)
{
    SetEnvironmentVariableA("GH_CHILD_HOLD", "1");
    answers.build = 1;
    uiScriptAnswers({});
    std::string args = wordList({"esperar"});
    ASSERT_EQ(1, launchProgram((disc + "\\setup").c_str(), "child.exe", args.c_str(), 1));
    EXPECT_TRUE(isChildRunning());
    EXPECT_EQ(1, pollChild());
    ASSERT_FALSE(probeRecord().empty());

    KErrSetCode(0);
    EXPECT_EQ(0, launchProgram((disc + "\\setup").c_str(), "child.exe", NULL, 1));
    EXPECT_EQ((DWORD)ERROR_BUSY, KErrGetCode());
    EXPECT_EQ(0, launchProgram((disc + "\\setup").c_str(), "child.exe", NULL, 0));

    ASSERT_TRUE(pumpUntil(timerTicked, 5000)) << "timer 1 did not reach the main window";
    EXPECT_TRUE(isChildRunning());
    EXPECT_EQ("", seen) << "no rebuild while the child runs";

    probeRelease();
    ASSERT_TRUE(pumpUntil(childEnded, 10000));
    EXPECT_EQ("build realize(all)", seen);
    EXPECT_FALSE(KillTimer(mainWindow, CHILD_TIMER_ID)) << "the timer was stopped";
    EXPECT_EQ(0, pollChild());
    EXPECT_EQ("build realize(all)", seen);
    EXPECT_TRUE(uiShown().empty());
}

/* A child that is not ready for input in time is no waited-for child and
 * no reported failure. */
DWORD askedReadyMs;

DWORD WINAPI neverReady(HANDLE, DWORD ms)
{
    askedReadyMs = ms;
    return WAIT_TIMEOUT;
}

TEST_F(Procs, ChildNotReadyInTimeFailsSilently)
{
    procCalls.WaitForInputIdle = neverReady;
    SetEnvironmentVariableA("GH_CHILD_HOLD", "1");
    uiScriptAnswers({});
    EXPECT_EQ(0, launchProgram((disc + "\\setup").c_str(), "child.exe", NULL, 1));
    EXPECT_EQ((DWORD)CHILD_READY_MS, askedReadyMs);
    EXPECT_FALSE(isChildRunning());
    EXPECT_FALSE(KillTimer(mainWindow, CHILD_TIMER_ID));
    EXPECT_TRUE(uiShown().empty());
    /* The child runs on: let it record and end before the next test. */
    EXPECT_FALSE(probeRecord().empty());
    probeRelease();
}

/* "exec" forgets its program; "execwait" waits for it through the timer;
 * "execmodal" returns only once it has ended, the screen rebuilt. */
TEST_F(Procs, ExecActions)
{
    std::string list = wordList({elsewhere(disc + "\\setup").c_str(), "child.exe", "uno"});
    uiScriptAnswers({});
    EXPECT_EQ(1, runAction(ACTION_EXEC, list.c_str()));
    EXPECT_EQ("\"" + disc + "\\setup\\child.exe\"  uno", probeRecord()["cmdline"]);
    EXPECT_FALSE(isChildRunning());

    probeArm();
    SetEnvironmentVariableA("GH_CHILD_HOLD", "1");
    EXPECT_EQ(1, runAction(ACTION_EXECWAIT, list.c_str()));
    EXPECT_TRUE(isChildRunning());
    probeRelease();
    ASSERT_TRUE(pumpUntil(childEnded, 10000));
    EXPECT_EQ("build", seen);

    seen.clear();
    probeArm();
    SetEnvironmentVariableA("GH_CHILD_HOLD", NULL);
    SetEnvironmentVariableA("GH_CHILD_SLEEP", "300");
    EXPECT_EQ(1, runAction(ACTION_EXECMODAL, list.c_str()));
    EXPECT_FALSE(isChildRunning());
    EXPECT_EQ("build", seen);
    EXPECT_FALSE(probeRecord(0).empty()) << "the child ran before the action returned";

    std::string missing = wordList({"C:\\actions\\work", "nada.exe"});
    uiScriptAnswers({IDOK});
    EXPECT_EQ(0, runAction(ACTION_EXECMODAL, missing.c_str()));
    EXPECT_EQ(1u, uiShown().size());
}

}  // namespace
