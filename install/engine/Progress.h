/* Progress: the state of an install run that the copy, pack and link
 * routines and the records consult — the cancel flag, whether a run is
 * going on and whether the progress dialog is showing — and the progress
 * counters they feed.
 *
 * No run exists yet: the flags stay clear, so every counter call only
 * returns, and a cancel request outside a run has no effect. */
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

#endif
