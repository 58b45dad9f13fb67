/* ProgressDlg: the install run — the to-do list of an install script
 * checked, then performed under the progress dialog (dialog 1316) by a
 * worker thread, rolled back on a failure or a cancel, and the log written.
 *
 * The dialog has two bars of 64 steps: the upper one for the whole list
 * (toDoSize bytes), the lower one for the current task with its name above
 * it. The copy routines announce each task and report the bytes they write
 * through Progress.h; this module turns those into bar steps of
 * size / 64 + 1 bytes, carrying the bytes that do not yet make a whole
 * step, so that each bar gets at most 64 updates.
 *
 * Threads: runInstall, the dialog and its Cancel button run on the main
 * thread; the worker performs the records in order and, after a failure
 * or a cancel, undoes every performed record newest first. The worker
 * reaches the dialog only by posting messages to it and to its bars; the
 * main thread touches the list only before the dialog starts and after the
 * worker has ended. */
#ifndef ENGINE_PROGRESSDLG_H
#define ENGINE_PROGRESSDLG_H

#include <windows.h>

#include "install/undo/UndoRecord.h"

/* Messages of the progress dialog, besides MSG_DISABLE_CANCEL (CtrlUndo.h,
 * WM_USER + 3), which disables its Cancel button. */
#define MSG_RUN_DONE    (WM_USER + 1)  /* the worker performed everything: end with 1 */
#define MSG_RUN_FAILED  (WM_USER + 2)  /* the worker rolled back: end with 0 */
#define MSG_TASK_NAME   (WM_USER + 4)  /* the worker announced a task: show its name */
#define MSG_BAR_STEPS   (WM_USER + 5)  /* steps are waiting for a bar (wParam: its id) */

/* Performs the to-do list: starts the log, checks every record and the
 * disk space (a record may ask for a disc), shows the progress dialog
 * owned by the main window while the worker performs the records, and
 * writes the log. Returns 1 when every record was performed; 0 when the
 * check failed, a record failed (the record has reported itself) or the
 * user cancelled: then every performed record has been undone and is back
 * on the to-do list. A failed run logs "Instalación cancelada."; a
 * cancelled one shows "Cancelada." and leaves the log as it was; a
 * completed one logs "Instalación completada.", or shows the warning with
 * the log when the records logged problems. No list: code 87; a run
 * already going on: code 170 (busy). The run's flags are clear afterwards. */
int runInstall(CUndo *list);

/* Disables the progress dialog's Cancel button (posted; any thread). No
 * dialog: nothing happens. */
void disableCancel(void);

/* The text shown above the task bar for a task name (null: the shortcut
 * task): the name cut to 50 characters, with "..." after a longer one. */
void progressTaskText(const char *name, char *out, size_t size);

#endif
