#include "install/uninstall/UninstDlg.h"
#include "install/uninstall/UninstRes.h"
#include "install/uninstall/Uninstall.h"
#include "install/uninstall/SelfCopy.h"
#include "install/engine/ProgressDlg.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "install/shell/LOGFILE.h"
#include "install/shell/ShellText.h"
#include "install/undo/UndoStore.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

#include <windows.h>
#include <commctrl.h>
#include <string.h>

static const char kModule[] = "UninstDlg";

/* How long the temporary copy waits for its starter to end: it ends as
 * soon as the copy is started. */
#define ORIGINAL_WAIT_MS 30000u

/* Steps of the bar, as in the installer's progress dialog. */
#define BAR_STEPS 64u

#define MSG_REMOVAL_DONE (WM_USER + 1)  /* the worker has finished: end the dialog */
#define MSG_RECORD_NAME  (WM_USER + 4)  /* the worker came to a record: show its name */

/* The dialog's run. The worker writes the name under the lock and posts
 * MSG_RECORD_NAME; a name overtaken by the next is not shown. */
struct RemovalDialog {
    UninstallRun *run;
    HWND dialog;
    HWND bar;
    HANDLE worker;
    CRITICAL_SECTION lock;
    char name[GH_TEXT_SIZE];
};

static void title(char *buf, size_t size)
{
    if (!loadString(IDS_UNINST_TITLE, buf, (int)size))
        KStrCopy(buf, size, "Gloamhold");
}

/* The sink of the removal: on the worker's thread. */
static void nameRecord(void *context, const char *name, unsigned index, unsigned total)
{
    RemovalDialog *d = (RemovalDialog *)context;
    char text[GH_TEXT_SIZE];
    if (!formatString(text, sizeof text, IDS_UNINST_REMOVING, name))
        KStrCopy(text, sizeof text, name);
    EnterCriticalSection(&d->lock);
    progressTaskText(text, d->name, sizeof d->name);
    LeaveCriticalSection(&d->lock);
    PostMessageA(d->dialog, MSG_RECORD_NAME, 0, 0);
    PostMessageA(d->bar, PBM_SETPOS, (WPARAM)((uint64_t)(index + 1) * BAR_STEPS / total), 0);
}

static DWORD WINAPI removeRecords(LPVOID context)
{
    RemovalDialog *d = (RemovalDialog *)context;
    UninstallSink sink = {nameRecord, d};
    uninstallRemove(d->run, &sink);
    PostMessageA(d->dialog, MSG_REMOVAL_DONE, 0, 0);
    return 0;
}

static INT_PTR CALLBACK progressProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp)
{
    RemovalDialog *d = (RemovalDialog *)GetWindowLongA(dialog, DWL_USER);
    if (answerAutoPlay(dialog, msg))
        return TRUE;
    switch (msg) {
    case WM_INITDIALOG: {
        d = (RemovalDialog *)lp;
        SetWindowLongA(dialog, DWL_USER, (LONG)lp);
        centreOverOwner(dialog);
        d->dialog = dialog;
        d->bar = GetDlgItem(dialog, IDC_PROGRESS_OVERALL);
        SendMessageA(d->bar, PBM_SETRANGE, 0, MAKELPARAM(0, BAR_STEPS));
        SendMessageA(d->bar, PBM_SETPOS, 0, 0);
        DWORD id;
        d->worker = CreateThread(NULL, 0, removeRecords, d, 0, &id);
        if (!d->worker) {
            /* Without a thread the removal runs here, the dialog frozen
               until it is done. */
            UninstallSink none = {NULL, NULL};
            uninstallRemove(d->run, &none);
            EndDialog(dialog, 1);
        }
        return TRUE;
    }
    case WM_COMMAND:
        /* Escape and closing: a removal cannot be stopped half way. */
        return TRUE;
    case MSG_RECORD_NAME: {
        char name[sizeof d->name];
        EnterCriticalSection(&d->lock);
        KStrCopy(name, sizeof name, d->name);
        LeaveCriticalSection(&d->lock);
        SetDlgItemTextA(dialog, IDC_TASK_TEXT, name);
        return TRUE;
    }
    case MSG_REMOVAL_DONE:
        SendMessageA(d->bar, PBM_SETPOS, BAR_STEPS, 0);
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

/* The removal under the progress dialog; when the dialog cannot be shown,
 * without it. */
static void removeUnderDialog(UninstallRun *run)
{
    RemovalDialog d;
    memset(&d, 0, sizeof d);
    d.run = run;
    InitializeCriticalSection(&d.lock);
    loadCommonControls();
    INT_PTR shown = showDialog(IDD_UNINST_PROGRESS, NULL, progressProc, (LPARAM)&d);
    if (d.worker) {
        /* Its last act posted the end of the dialog. */
        WaitForSingleObject(d.worker, INFINITE);
        CloseHandle(d.worker);
    }
    DeleteCriticalSection(&d.lock);
    if (shown == -1) {
        char why[GH_TEXT_SIZE];
        logPrintf("ERROR: unable to show the progress dialog\n%s\n\n", lastErrorText(why));
        uninstallRemove(run, NULL);
    }
}

static INT_PTR CALLBACK leftProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp)
{
    if (answerAutoPlay(dialog, msg))
        return TRUE;
    switch (msg) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dialog, IDC_DETAILS_EDIT, (const char *)lp);
        SetFocus(GetDlgItem(dialog, IDOK));
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)
            EndDialog(dialog, IDOK);
        return TRUE;
    }
    return FALSE;
}

static void logString(UINT id, ...)
{
    char text[GH_TEXT_SIZE];
    va_list args;
    va_start(args, id);
    int ok = formatStringV(text, sizeof text, id, args);
    va_end(args);
    if (ok) {
        logAppend(text);
        logAppend("\n");
    }
}

/* The message for a data file that did not load, by the reader's code. */
static void refusalText(const char *path, uint32_t code, char *out, size_t size)
{
    char why[GH_TEXT_SIZE];
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        formatString(out, size, IDS_UNINST_NO_FILE, path);
    else if (code == UNDO_ERR_DAMAGED || code == UNDO_ERR_END)
        formatString(out, size, IDS_UNINST_DAMAGED, path);
    else
        formatString(out, size, IDS_UNINST_CANT_READ, path, errorText(code, why));
}

const char *uninstallArgs(const char *commandLine)
{
    const char *p = commandLine ? commandLine : "";
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p == '"') {
        const char *end = strchr(p + 1, '"');
        p = end ? end + 1 : p + strlen(p);
    } else {
        while (*p && *p != ' ' && *p != '\t')
            p++;
    }
    return p;
}

int runUninstall(const char *args, const char *self)
{
    char caption[GH_PATH_SIZE], text[GH_TEXT_SIZE], dataFile[GH_PATH_SIZE];
    int quiet = 0;
    unsigned long original = 0;
    title(caption, sizeof caption);
    logBeginRun();

    if (!uninstallParseCommandLine(args ? args : "", self, dataFile, sizeof dataFile, &quiet, &original)) {
        /* Nothing read, nothing written; the box unless quiet came
           before the fault. */
        loadString(IDS_UNINST_BAD_OPTION, text, sizeof text);
        if (!quiet)
            showMessageBox(NULL, text, caption, MB_OK | MB_ICONERROR);
        return UNINST_BAD_FILE;
    }

    /* The temporary copy: the program that started it must have ended
       before its file can go. */
    if (original && !selfCopyAwaitOriginal(original, ORIGINAL_WAIT_MS))
        logString(IDS_UNINST_LOG_NO_WAIT);

    UninstallRun *run = new UninstallRun;
    if (!uninstallOpen(run, dataFile, self)) {
        uint32_t code = GetLastError();
        refusalText(run->dataFile[0] ? run->dataFile : dataFile, code, text, sizeof text);
        uninstallClose(run);
        delete run;
        /* Shown, the refusal writes nothing at all; quiet, the log is
           all there is to say why. */
        if (!quiet) {
            showMessageBox(NULL, text, caption, MB_OK | MB_ICONERROR);
        } else {
            logProblem(text, 0);
            logString(IDS_UNINST_LOG_REFUSED);
            logWrite();
        }
        return UNINST_BAD_FILE;
    }

    /* The copy's starter asked the question. */
    if (!quiet && !original) {
        loadString(IDS_UNINST_CONFIRM, text, sizeof text);
        if (showMessageBox(NULL, text, caption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            uninstallClose(run);
            delete run;
            /* Nothing was done: nothing worth a log file. */
            return UNINST_DECLINED;
        }
    }

    /* The program's own file is among the records: the removal goes on in
       a copy. When the copy cannot be had, it goes on here and the program
       stays. */
    char copy[GH_PATH_SIZE];
    if (!original && uninstallCountOf(run, ITEM_SELF) && selfCopyPath(self, copy, sizeof copy) &&
        lstrcmpiA(copy, self)) {
        if (selfCopyStart(self, copy, run->dataFile, quiet)) {
            uninstallClose(run);
            delete run;
            return UNINST_RELOCATED;
        }
        char why[GH_TEXT_SIZE];
        lastErrorText(why);
        logString(IDS_UNINST_LOG_NO_COPY, copy, why);
    }

    if (quiet)
        uninstallRemove(run, NULL);
    else
        removeUnderDialog(run);

    unsigned left = uninstallLeftCount(run);
    char *list = uninstallLeftText(run);
    for (char *line = list; *line;) {
        char *end = strstr(line, "\r\n");
        if (end)
            *end = 0;
        formatString(text, sizeof text, IDS_UNINST_LEFT_LOG, line);
        logAppend(text);
        logAppend("\n");
        if (end)
            *end = '\r';
        line = end ? end + 2 : line + strlen(line);
    }
    if (left)
        logString(IDS_UNINST_LOG_LEFT, left);
    else
        logString(IDS_UNINST_LOG_DONE);
    if (original)
        logString(selfCopyDeleteAtRestart(self) ? IDS_UNINST_LOG_RESTART : IDS_UNINST_LOG_STAYS, self);
    logWrite();

    if (!quiet) {
        if (left) {
            showDialog(IDD_UNINST_LEFT, NULL, leftProc, (LPARAM)list);
        } else {
            loadString(IDS_UNINST_DONE, text, sizeof text);
            showMessageBox(NULL, text, caption, MB_OK | MB_ICONINFORMATION);
        }
    }
    KMemFree(list, kModule, __LINE__, 0);
    uninstallClose(run);
    delete run;
    return left ? UNINST_LEFT : UNINST_DONE;
}
