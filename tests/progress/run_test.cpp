/* The install run under the real progress dialog, with fake records: the
 * order of checks, performs and undos, the bars' arithmetic, cancel, the
 * Cancel button switched off, the log's closing lines and the warning. */
#include "tests/progress/ProgressTest.h"
#include "install/undo/CtrlUndo.h"
#include "install/shell/Dialogs.h"
#include "install/shell/LOGFILE.h"
#include "kettle/KMem.h"

#include <string.h>

/* The log as it is held and written, CR LF line ends and all. */
static std::string rawLog()
{
    char *copy = logCopy();
    std::string s = copy ? copy : "";
    KMemFree(copy, __FILE__, __LINE__, 0);
    return s;
}

static int contains(const std::string &s, const char *part)
{
    return s.find(part) != std::string::npos;
}

class Run : public ProgressTest {};

/* The dialog as the resources make it, seen by the hook as it is shown and
 * by a record while it runs. */
TEST_F(Run, DialogAndItsControls)
{
    FakeRecord *a = add("a", 10);
    a->afterPieces = [this] {
        HWND d = progressWindow();
        journal.seen["running"] = isInstallRunning();
        journal.seen["showing"] = isProgressShowing();
        journal.seen["caption style"] = (GetWindowLongA(d, GWL_STYLE) & WS_CAPTION) != 0;
        journal.seen["modal frame"] = (GetWindowLongA(d, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME) != 0;
        for (int id : {IDC_PROGRESS_OVERALL, IDC_PROGRESS_TASK}) {
            char cls[64] = "";
            GetClassNameA(GetDlgItem(d, id), cls, sizeof cls);
            std::string key = std::to_string(id);
            journal.text["class " + key] = cls;
            journal.seen["max " + key] = (long)SendMessageA(GetDlgItem(d, id), PBM_GETRANGE, FALSE, 0);
            journal.seen["min " + key] = (long)SendMessageA(GetDlgItem(d, id), PBM_GETRANGE, TRUE, 0);
        }
        RECT units = {0, 0, 228, 124}, client;
        MapDialogRect(d, &units);
        GetClientRect(d, &client);
        journal.seen["width ok"] = client.right == units.right;
        journal.seen["height ok"] = client.bottom == units.bottom;
    };
    EXPECT_EQ(1, run());

    ASSERT_LE(1u, uiShown().size());
    const UiShown &shown = uiShown()[0];
    EXPECT_EQ("", shown.caption);
    EXPECT_EQ("Tarea", shown.text(IDC_TASK_TEXT));
    EXPECT_EQ("&Cancelar", shown.text(IDCANCEL));
    EXPECT_TRUE(contains(shown.allText(), "|Instalando Gloamhold")) << shown.allText();
    EXPECT_EQ(1, journal.seen["running"]);
    EXPECT_EQ(1, journal.seen["showing"]);
    EXPECT_EQ(0, journal.seen["caption style"]);
    EXPECT_EQ(1, journal.seen["modal frame"]);
    EXPECT_EQ(1, journal.seen["width ok"]);
    EXPECT_EQ(1, journal.seen["height ok"]);
    for (int id : {IDC_PROGRESS_OVERALL, IDC_PROGRESS_TASK}) {
        std::string key = std::to_string(id);
        EXPECT_EQ("msctls_progress32", journal.text["class " + key]) << id;
        EXPECT_EQ(0, journal.seen["min " + key]) << id;
        EXPECT_EQ(64, journal.seen["max " + key]) << id;
    }
}

/* A whole run: checked in order with prompting, performed in order, the
 * done list newest first, the completion line logged and the log written. */
TEST_F(Run, CompletesAndLogsCompletion)
{
    missCount = 7;
    add("a", 300);
    add("b", 0);
    add("c", 5000, 4096);
    EXPECT_EQ(1, run());
    EXPECT_EQ(lines({"check a", "check b", "check c", "perform a", "perform b", "perform c"}), journal.lines);
    EXPECT_EQ(1, journal.seen["prompt a"]);
    EXPECT_EQ(0, journal.seen["missCount a"]) << "the run starts the miss count afresh";
    EXPECT_TRUE(list.toDo == NULL);
    ASSERT_TRUE(list.done != NULL);
    EXPECT_EQ("c", ((FakeRecord *)list.done->record)->name);
    EXPECT_EQ(std::vector<std::string>{""}, shownCaptions()) << "only the progress dialog";

    std::string log = logText();
    EXPECT_EQ(0u, log.find("Log created ")) << log;
    EXPECT_TRUE(contains(log, TEXT_COMPLETED "\n")) << log;
    EXPECT_FALSE(contains(log, TEXT_CANCELLED)) << log;
    EXPECT_EQ(rawLog(), readPlainFile(logFile));
}

TEST_F(Run, EmptyListSucceedsAtOnce)
{
    EXPECT_EQ(1, run());
    EXPECT_EQ(1u, uiShown().size()) << "the progress dialog came and went";
    EXPECT_TRUE(contains(logText(), TEXT_COMPLETED)) << logText();
}

/* Both bars count whole steps of size / 64 + 1 bytes and carry the rest,
 * so many pieces smaller than a step still move them: after 1000 bytes
 * of 6400 (step 101) the overall bar is at 9; the task bar of the 1000
 * bytes (step 16) at 62. A new task puts the task bar back to 0 and shows
 * its name, cut to 50 characters. */
TEST_F(Run, BarsFollowTheStepArithmetic)
{
    const std::string longName(60, 'n');
    FakeRecord *a = add("a", 1000, 37);
    FakeRecord *b = add(longName.c_str(), 5400, 100);
    a->beforePieces = [this] {
        journal.seen["a task before"] = settledBar(IDC_PROGRESS_TASK, 0);
        journal.seen["a overall before"] = settledBar(IDC_PROGRESS_OVERALL, 0);
        journal.text["a name"] = settle([] { return dialogText(IDC_TASK_TEXT); }, std::string("a"));
    };
    a->afterPieces = [this] {
        journal.seen["a task after"] = settledBar(IDC_PROGRESS_TASK, 62);
        journal.seen["a overall after"] = settledBar(IDC_PROGRESS_OVERALL, 9);
    };
    std::string cut = std::string(50, 'n') + "...";
    b->beforePieces = [this, cut] {
        journal.seen["b task before"] = settledBar(IDC_PROGRESS_TASK, 0);
        journal.seen["b overall before"] = settledBar(IDC_PROGRESS_OVERALL, 9);
        journal.text["b name"] = settle([] { return dialogText(IDC_TASK_TEXT); }, cut);
    };
    b->afterPieces = [this] {
        /* 5400 / 85 and 6400 / 101: the bars stop one step short of full. */
        journal.seen["b task after"] = settledBar(IDC_PROGRESS_TASK, 63);
        journal.seen["b overall after"] = settledBar(IDC_PROGRESS_OVERALL, 63);
    };
    EXPECT_EQ(1, run());
    EXPECT_EQ(0, journal.seen["a task before"]);
    EXPECT_EQ(0, journal.seen["a overall before"]);
    EXPECT_EQ("a", journal.text["a name"]);
    EXPECT_EQ(62, journal.seen["a task after"]);
    EXPECT_EQ(9, journal.seen["a overall after"]);
    EXPECT_EQ(0, journal.seen["b task before"]);
    EXPECT_EQ(9, journal.seen["b overall before"]);
    EXPECT_EQ(cut, journal.text["b name"]);
    EXPECT_EQ(63, journal.seen["b task after"]);
    EXPECT_EQ(63, journal.seen["b overall after"]);
}

/* Tasks announced in quick turn, each right after the last one's pieces:
 * whatever of the last task the dialog has not shown yet stays off the
 * new task's bar, and every step of the new task reaches it. */
TEST_F(Run, EachTaskBarShowsOnlyItsOwnSteps)
{
    FakeRecord *a = add("a", 6400, 64);
    a->afterPieces = [this] {
        for (int round = 0; round < 50; round++) {
            progressTask("c", 640);
            for (int i = 0; i < 10; i++)
                progressAdvance(11);
        }
        journal.seen["settled"] = settledBar(IDC_PROGRESS_TASK, 10);
        Sleep(100);
        journal.seen["later"] = barPos(IDC_PROGRESS_TASK);
    };
    EXPECT_EQ(1, run());
    EXPECT_EQ(10, journal.seen["settled"]) << "640 bytes: steps of 11";
    EXPECT_EQ(10, journal.seen["later"]);
}

/* A file that grows beyond its announced size runs the task bar to its end
 * and no further; a total of 0 bytes still gives a step (1 byte). */
TEST_F(Run, BarsStopAtTheirEnds)
{
    FakeRecord *a = add("a", 640, 64);
    add("z", 0);
    a->afterPieces = [this] {
        for (int i = 0; i < 3; i++)
            progressAdvance(640);
        journal.seen["task"] = settledBar(IDC_PROGRESS_TASK, 64);
        journal.seen["overall"] = settledBar(IDC_PROGRESS_OVERALL, 64);
    };
    EXPECT_EQ(1, run());
    EXPECT_EQ(64, journal.seen["task"]);
    EXPECT_EQ(64, journal.seen["overall"]);
    EXPECT_EQ(1u, progressTask("outside a run", 0));
    EXPECT_EQ(2u, progressTask("outside a run", 64));
}

TEST(ProgressTaskText, CutAtFiftyCharacters)
{
    static const struct {
        const char *what;
        std::string name, shown;
    } cases[] = {
        {"short", "setup.qar", "setup.qar"},
        {"empty", "", ""},
        {"50 characters", std::string(50, 'x'), std::string(50, 'x')},
        {"51 characters", std::string(51, 'x'), std::string(50, 'x') + "..."},
        {"60 characters", std::string(60, 'x'), std::string(50, 'x') + "..."},
    };
    for (const auto &c : cases) {
        char out[80];
        memset(out, '#', sizeof out);
        progressTaskText(c.name.c_str(), out, sizeof out);
        EXPECT_EQ(c.shown, out) << c.what;
    }
    char out[80];
    progressTaskText(NULL, out, sizeof out);
    EXPECT_STREQ("A\xf1" "adiendo accesos directos al men\xfa Inicio...", out) << "the shortcut task";
}

/* A record that fails (it has reported itself) stops the run: the ones
 * after it are never performed, every performed one is undone newest
 * first, including the failed one, and the run logs "Instalación
 * cancelada." without telling the user anything more. */
TEST_F(Run, FailedRecordRollsBackNewestFirst)
{
    add("a", 100);
    add("b", 100);
    add("c", 100)->performs = 0;
    add("d", 100);
    EXPECT_EQ(0, run());
    EXPECT_EQ(lines({"check a", "check b", "check c", "check d", "perform a", "perform b", "perform c", "undo c",
                     "undo b", "undo a"}),
              journal.lines);
    EXPECT_TRUE(list.done == NULL);
    EXPECT_EQ(4u, toDoCount()) << "every record is back on the to-do list";
    EXPECT_EQ(std::vector<std::string>{""}, shownCaptions());
    std::string log = logText();
    EXPECT_TRUE(contains(log, TEXT_CANCELLED)) << log;
    EXPECT_FALSE(contains(log, TEXT_COMPLETED)) << log;
    EXPECT_EQ(rawLog(), readPlainFile(logFile));
}

/* Cancel pressed while a record runs: the worker sees it once the record
 * returns (whether the record itself gave up or finished) and performs
 * nothing more; everything performed is undone, "Cancelada." is shown
 * under the title "Instalación cancelada." and the log is left as the run
 * began it, not written. */
TEST_F(Run, CancelDuringRecordRollsBack)
{
    for (int recordGivesUp = 0; recordGivesUp < 2; recordGivesUp++) {
        SCOPED_TRACE(recordGivesUp ? "the record gives up" : "the record finishes");
        journal = Journal();
        list.clearAll();
        add("a", 100);
        FakeRecord *b = add("b", 100);
        add("c", 100);
        b->afterPieces = [this] {
            PostMessageA(GetDlgItem(progressWindow(), IDCANCEL), BM_CLICK, 0, 0);
            journal.seen["cancelled"] = settle([] { return isInstallCancelled(); }, 1);
        };
        b->performs = !recordGivesUp;
        EXPECT_EQ(0, run({IDOK}));
        EXPECT_EQ(1, journal.seen["cancelled"]) << "the button sets the flag";
        EXPECT_EQ(lines({"check a", "check b", "check c", "perform a", "perform b", "undo b", "undo a"}),
                  journal.lines);
        EXPECT_EQ(3u, toDoCount());
        ASSERT_EQ(2u, uiShown().size());
        EXPECT_EQ(TEXT_CANCELLED, uiShown()[1].caption);
        EXPECT_EQ("Cancelada.", uiShown()[1].text(IDC_MESSAGE_TEXT));
        EXPECT_TRUE(logIsClean());
        std::string log = logText();
        EXPECT_EQ(0u, log.find("Log created ")) << log;
        EXPECT_EQ(log.size() - 2, log.find("\n\n")) << "the header alone: " << log;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(logFile.c_str()));
    }
}

/* A control record "canceloff" switches the Cancel button off for the rest
 * of the run: neither the button nor Escape (IDCANCEL from the dialog
 * manager) cancels any more, and a failure still rolls everything back. */
TEST_F(Run, CancelOffKeepsTheRunGoing)
{
    list.addToDo(new CtrlUndo(CTRL_CANCEL_OFF), UNDO_AT_END);
    FakeRecord *a = add("a", 100);
    add("b", 100)->performs = 0;
    a->afterPieces = [this] {
        HWND button = GetDlgItem(progressWindow(), IDCANCEL);
        journal.seen["enabled"] = settle([button] { return IsWindowEnabled(button) != 0; }, false);
        PostMessageA(button, BM_CLICK, 0, 0);
        PostMessageA(progressWindow(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), (LPARAM)button);
        PostMessageA(progressWindow(), WM_CLOSE, 0, 0);
        Sleep(300);
        journal.seen["cancelled"] = isInstallCancelled();
    };
    EXPECT_EQ(0, run());
    EXPECT_EQ(0, journal.seen["enabled"]);
    EXPECT_EQ(0, journal.seen["cancelled"]);
    EXPECT_EQ(lines({"check a", "check b", "perform a", "perform b", "undo b", "undo a"}), journal.lines);
    EXPECT_EQ(std::vector<std::string>{""}, shownCaptions()) << "a failure, not a cancel";
    EXPECT_TRUE(contains(logText(), TEXT_CANCELLED));
}

/* disableCancel reaches the dialog from the worker as well. */
TEST_F(Run, DisableCancelFromTheWorker)
{
    add("a", 1)->afterPieces = [this] {
        disableCancel();
        HWND button = GetDlgItem(progressWindow(), IDCANCEL);
        journal.seen["enabled"] = settle([button] { return IsWindowEnabled(button) != 0; }, false);
    };
    EXPECT_EQ(1, run());
    EXPECT_EQ(0, journal.seen["enabled"]);
    disableCancel();  /* no dialog: nothing to do */
}

/* Problems logged by records that only log (stopOnError clear) leave the
 * run a success, shown in the warning with the log in its details. */
TEST_F(Run, ProblemsShowTheWarningWithDetails)
{
    add("a", 10)->afterPieces = [] { logProblem("Problema de prueba.", 0); };
    EXPECT_EQ(1, run({IDCANCEL}));
    ASSERT_EQ(2u, uiShown().size());
    EXPECT_EQ("Advertencia", uiShown()[1].caption);
    std::string details = uiShown()[1].text(IDC_DETAILS_EDIT);
    EXPECT_TRUE(contains(details, "Problema de prueba.")) << details;
    EXPECT_TRUE(contains(details, "Log created ")) << details;
    std::string log = logText();
    EXPECT_FALSE(contains(log, TEXT_COMPLETED)) << log;
    EXPECT_EQ(rawLog(), readPlainFile(logFile));
}

/* A record that fails its check ends the run before any dialog: nothing
 * performed, the failure logged. */
TEST_F(Run, FailedCheckShowsNoDialog)
{
    add("a", 10);
    add("b", 10)->checks = 0;
    add("c", 10);
    EXPECT_EQ(0, run());
    EXPECT_EQ(lines({"check a", "check b"}), journal.lines);
    EXPECT_TRUE(uiShown().empty());
    EXPECT_TRUE(contains(logText(), TEXT_CANCELLED));
}

/* While the dialog is up it tells the shell not to autoplay a disc. */
TEST_F(Run, AnswersQueryCancelAutoPlay)
{
    add("a", 1)->afterPieces = [this] {
        UINT msg = RegisterWindowMessageA("QueryCancelAutoPlay");
        journal.seen["answer"] = (long)SendMessageA(progressWindow(), msg, 0, 0);
    };
    EXPECT_EQ(1, run());
    EXPECT_EQ(1, journal.seen["answer"]);
}

TEST_F(Run, RefusesNoListAndASecondRun)
{
    SetLastError(0);
    EXPECT_EQ(0, runInstall(NULL));
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError());

    add("a", 1);
    progressSetRun(1, 0);
    SetLastError(0);
    EXPECT_EQ(0, runInstall(&list));
    EXPECT_EQ((DWORD)ERROR_BUSY, GetLastError());
    EXPECT_TRUE(journal.lines.empty());
    progressSetRun(0, 0);

    cancelInstall();
    EXPECT_FALSE(isInstallCancelled()) << "no run, no cancel";
}

/* The dialog belongs to the main window and sits in its middle. */
TEST_F(Run, OwnedByAndCentredOnTheMainWindow)
{
    HWND main = CreateWindowExA(0, "STATIC", "main", WS_POPUP | WS_VISIBLE, 100, 80, 600, 400, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(main != NULL);
    mainWindow = main;
    add("a", 1)->afterPieces = [this] {
        HWND d = progressWindow();
        RECT r;
        GetWindowRect(d, &r);
        journal.seen["owned"] = GetWindow(d, GW_OWNER) == mainWindow;
        journal.seen["centre x"] = (r.left + r.right) / 2;
        journal.seen["centre y"] = (r.top + r.bottom) / 2;
    };
    EXPECT_EQ(1, run());
    mainWindow = NULL;
    DestroyWindow(main);
    EXPECT_EQ(1, journal.seen["owned"]);
    EXPECT_NEAR(400, journal.seen["centre x"], 1);
    EXPECT_NEAR(280, journal.seen["centre y"], 1);
}
