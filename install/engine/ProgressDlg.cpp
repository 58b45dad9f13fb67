#include "install/engine/ProgressDlg.h"
#include "install/engine/Progress.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "install/shell/LOGFILE.h"
#include "install/shell/ShellText.h"
#include "install/undo/CtrlUndo.h"
#include "install/undo/DiskUndo.h"
#include "kettle/KErr.h"
#include "kettle/KStr.h"
#include "resources/resource.h"

#include <windows.h>
#include <commctrl.h>
#include <atomic>
#include <string.h>

/* Steps of each bar. */
#define BAR_STEPS 64u
/* Characters of a task name shown before it is cut. */
#define TASK_NAME_SHOWN 50

/* The run: the main thread sets it up before the dialog starts the
 * worker; while the dialog shows, the worker alone changes the counters
 * (through the copy routines' progress calls). */
struct Bar {
    std::atomic<HWND> window;
    std::atomic<uint32_t> step;   /* bytes per bar step */
    std::atomic<uint32_t> carry;  /* bytes reported and not yet shown */
    int id;
    /* Under barLock: the whole steps the dialog has yet to show (while
       there are any, MSG_BAR_STEPS is on its way for them), and the bar's
       reset count, which that message carries (steps of a bar since reset
       are not the older message's to show). */
    uint32_t steps;
    LPARAM resets;
};

static std::atomic<CUndo *> runningList;
static std::atomic<uint32_t> overallTotal;
static Bar overall, task;

static Bar *barById(WPARAM id)
{
    return id == IDC_PROGRESS_OVERALL ? &overall : id == IDC_PROGRESS_TASK ? &task : NULL;
}
static std::atomic<HWND> dialogWindow;
static HANDLE worker;

/* The latest task name, written by the worker and read by the dialog when
 * MSG_TASK_NAME arrives; a name overtaken by the next one is not shown. */
static CRITICAL_SECTION taskNameLock;
static CRITICAL_SECTION barLock;
static char taskName[TASK_NAME_SHOWN + 4];

static uint32_t stepFor(uint32_t bytes)
{
    return bytes / BAR_STEPS + 1;
}

void progressTaskText(const char *name, char *out, size_t size)
{
    char whole[GH_TEXT_SIZE];
    if (!name) {
        loadString(IDS_ADDING_SHORTCUTS, whole, sizeof whole);
        name = whole;
    }
    char shown[TASK_NAME_SHOWN + 4];
    size_t n = strlen(name);
    if (n > TASK_NAME_SHOWN) {
        memcpy(shown, name, TASK_NAME_SHOWN);
        memcpy(shown + TASK_NAME_SHOWN, "...", 4);
    } else {
        memcpy(shown, name, n + 1);
    }
    KStrCopy(out, size, shown);
}

/* The bar moves on by the whole steps that bytes complete with what it
 * carried; the rest is carried on. The steps go to the dialog's thread,
 * which moves the bar by all the steps it finds waiting with one
 * progress-bar delta message: a bar repaints on every move, and a repaint
 * can take longer than a copy takes to complete a step, so a message per
 * step would keep the dialog's thread busy long after the worker's end,
 * the bars lagging behind the copies all the while. One MSG_BAR_STEPS per
 * bar is on its way at a time. */
static void barAdvance(Bar *bar, uint32_t bytes)
{
    uint32_t step = bar->step.load();
    uint64_t carry = (uint64_t)bar->carry.load() + bytes;
    if (carry >= step) {
        EnterCriticalSection(&barLock);
        int post = bar->steps == 0;
        bar->steps += (uint32_t)(carry / step);
        LPARAM resets = bar->resets;
        LeaveCriticalSection(&barLock);
        if (post)
            PostMessageA(dialogWindow.load(), MSG_BAR_STEPS, (WPARAM)bar->id, resets);
        carry %= step;
    }
    bar->carry.store((uint32_t)carry);
}

/* The bar goes back to 0 (its messages are posted, and so reach it after
 * whatever was posted before); steps not yet shown are dropped with it. */
static void barReset(Bar *bar)
{
    EnterCriticalSection(&barLock);
    bar->steps = 0;
    bar->resets++;
    LeaveCriticalSection(&barLock);
    HWND window = bar->window.load();
    PostMessageA(window, PBM_SETRANGE, 0, MAKELPARAM(0, BAR_STEPS));
    PostMessageA(window, PBM_SETPOS, 0, 0);
}

/* On the dialog's thread, for MSG_BAR_STEPS: shows the steps waiting for
 * the bar, unless the bar was reset after the message was posted. */
static void barShowSteps(Bar *bar, LPARAM resets)
{
    EnterCriticalSection(&barLock);
    uint32_t steps = 0;
    if (resets == bar->resets) {
        steps = bar->steps;
        bar->steps = 0;
    }
    LeaveCriticalSection(&barLock);
    if (steps)
        SendMessageA(bar->window.load(), PBM_DELTAPOS, (WPARAM)steps, 0);
}

/* The sink of Progress.h while the dialog shows; called by the worker. */
static void sinkTask(const char *name, uint32_t size)
{
    EnterCriticalSection(&taskNameLock);
    progressTaskText(name, taskName, sizeof taskName);
    LeaveCriticalSection(&taskNameLock);
    PostMessageA(dialogWindow.load(), MSG_TASK_NAME, 0, 0);

    barReset(&task);
    task.step.store(stepFor(size));
    task.carry.store(0);
}

static void sinkAdvance(uint32_t bytes)
{
    barAdvance(&overall, bytes);
    barAdvance(&task, bytes);
}

static const ProgressSink dialogSink = {sinkTask, sinkAdvance};

/* The worker: performs the records in order while no cancel is asked; a
 * failed record or a cancel undoes everything performed, newest first. */
static DWORD WINAPI performRecords(LPVOID)
{
    CUndo *list = runningList.load();
    barReset(&overall);

    int last = 0;
    while (!isInstallCancelled()) {
        last = list->performNext();
        if (last != 2)
            break;
    }
    if (isInstallCancelled() || last == 1) {
        while (list->undoNewest())
            ;
        PostMessageA(dialogWindow.load(), MSG_RUN_FAILED, 0, 0);
    } else {
        PostMessageA(dialogWindow.load(), MSG_RUN_DONE, 0, 0);
    }
    return 0;
}

static void endRunDialog(HWND dialog, INT_PTR result)
{
    progressSetDialog(0, NULL, NULL);
    EndDialog(dialog, result);
}

static INT_PTR CALLBACK progressProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp)
{
    if (answerAutoPlay(dialog, msg))
        return TRUE;
    switch (msg) {
    case WM_INITDIALOG: {
        centreOverOwner(dialog);
        dialogWindow.store(dialog);
        overall.window.store(GetDlgItem(dialog, IDC_PROGRESS_OVERALL));
        task.window.store(GetDlgItem(dialog, IDC_PROGRESS_TASK));
        /* Both bars have their range from the start; the worker sets the
           overall one again as it begins. */
        SendMessageA(overall.window.load(), PBM_SETRANGE, 0, MAKELPARAM(0, BAR_STEPS));
        SendMessageA(task.window.load(), PBM_SETRANGE, 0, MAKELPARAM(0, BAR_STEPS));
        progressSetRun(1, 0);
        progressSetDialog(1, dialog, &dialogSink);
        DWORD id;
        worker = CreateThread(NULL, 0, performRecords, NULL, 0, &id);
        if (!worker) {
            char why[GH_TEXT_SIZE];
            logPrintf("ERROR: unable to start the installation\n%s\n\n", lastErrorText(why));
            endRunDialog(dialog, 0);
        }
        return TRUE;
    }
    case WM_COMMAND:
        /* Escape and closing come here as IDCANCEL too; once the button
           is disabled they are not a cancel either. */
        if (LOWORD(wp) == IDCANCEL && IsWindowEnabled(GetDlgItem(dialog, IDCANCEL)))
            cancelInstall();
        return TRUE;
    case MSG_RUN_DONE:
        endRunDialog(dialog, 1);
        return TRUE;
    case MSG_RUN_FAILED:
        if (isInstallCancelled())
            messageDialogString(IDS_INSTALL_CANCELLED, IDS_CANCELLED, dialog);
        endRunDialog(dialog, 0);
        return TRUE;
    case MSG_DISABLE_CANCEL:
        EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
        return TRUE;
    case MSG_BAR_STEPS:
        if (Bar *bar = barById(wp))
            barShowSteps(bar, lp);
        return TRUE;
    case MSG_TASK_NAME: {
        char name[sizeof taskName];
        EnterCriticalSection(&taskNameLock);
        KStrCopy(name, sizeof name, taskName);
        LeaveCriticalSection(&taskNameLock);
        SetDlgItemTextA(dialog, IDC_TASK_TEXT, name);
        return TRUE;
    }
    }
    return FALSE;
}

void disableCancel(void)
{
    HWND dialog = progressWindow();
    if (dialog)
        PostMessageA(dialog, MSG_DISABLE_CANCEL, 0, 0);
}

int runInstall(CUndo *list)
{
    static int lockMade;
    if (!list) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (isInstallRunning()) {
        KErrSetCode(ERROR_BUSY);
        return 0;
    }
    if (!lockMade) {
        InitializeCriticalSection(&taskNameLock);
        InitializeCriticalSection(&barLock);
        lockMade = 1;
    }
    progressSetRun(1, 0);
    missCount = 0;
    logBeginRun();

    int result = 0;
    if (list->checkAll(1)) {
        runningList.store(list);
        overallTotal.store(list->toDoSize());
        overall.step.store(stepFor(overallTotal.load()));
        overall.carry.store(0);
        task.step.store(stepFor(0));
        task.carry.store(0);
        overall.id = IDC_PROGRESS_OVERALL;
        task.id = IDC_PROGRESS_TASK;
        overall.steps = task.steps = 0;
        loadCommonControls();
        result = showDialog(IDD_PROGRESS, NULL, progressProc, 0) == 1;
        /* The worker's last act is posting the outcome that ended the
           dialog; it is waited for so that nothing of it outlives the run. */
        if (worker) {
            WaitForSingleObject(worker, INFINITE);
            CloseHandle(worker);
            worker = NULL;
        }
        progressSetDialog(0, NULL, NULL);
        runningList.store(NULL);
        dialogWindow.store(NULL);
        overall.window.store(NULL);
        task.window.store(NULL);
    }

    /* A cancel that came after the worker had finished everything does
       not undo a completed run. */
    logEndRun(mainWindow, !result, !result && isInstallCancelled());
    progressSetRun(0, 0);
    return result;
}
