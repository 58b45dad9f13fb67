/* Progress: the state of an install run that the copy, pack and link
 * routines and the records consult — the cancel flag, whether a run is
 * going on and whether the progress dialog is showing — and the progress
 * counters they feed.
 *
 * The install run sets the flags as it starts and ends; the progress
 * dialog, a module above this one, says when it shows and receives the
 * counters through its sink. Outside a run the flags stay clear, every
 * counter call only returns, and a cancel request has no effect. */
#ifndef ENGINE_PROGRESS_H
#define ENGINE_PROGRESS_H

#include <windows.h>
#include <stdint.h>

/* Set by a cancel request during a run; read by the records and the copy
 * routines. */
int isInstallCancelled(void);
/* Marks the running install as cancelled; outside a run nothing happens. */
void cancelInstall(void);
int isInstallRunning(void);
/* True while the progress dialog exists. */
int isProgressShowing(void);
/* The progress dialog while it exists, else null: the owner of the prompts
 * shown during a run. */
HWND progressWindow(void);

/* Announces a task (a file) of size bytes with its name (null: the
 * shortcut task). Returns the task bar's bytes per step, size / 64 + 1;
 * the bar itself changes only while the dialog is showing. */
uint32_t progressTask(const char *name, uint32_t size);
/* Adds bytes done to both bars while the dialog is showing. */
void progressAdvance(uint32_t bytes);

/* The run state: set as an install run starts (running, not cancelled)
 * and cleared as it ends. */
void progressSetRun(int running, int cancelled);

/* Where the counters go: the progress dialog's bars. */
struct ProgressSink {
    void (*task)(const char *name, uint32_t size);
    void (*advance)(uint32_t bytes);
};
/* The dialog appears (showing set, its window and its sink) or goes away
 * (showing clear, no window, no sink). */
void progressSetDialog(int showing, HWND dialog, const ProgressSink *sink);

#endif
