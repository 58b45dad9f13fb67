/* InstallRun: carrying out an install script's to-do list.
 *
 * The run clears the cancel state and the missing-source count, starts the
 * log for the run, checks every record and the space each drive needs
 * (which may ask for discs), then performs the records in order; when one
 * fails (it has reported itself) or the run is cancelled, every performed
 * record is undone, newest first. At the end the log is closed and
 * written. This build performs the records on the calling thread, without
 * a progress dialog. */
#ifndef ENGINE_INSTALLRUN_H
#define ENGINE_INSTALLRUN_H

#include "install/undo/UndoRecord.h"

/* 1 when every record was performed; 0 when the check failed, a record
 * failed or the run was cancelled (the list's done records are then all
 * undone and back on the to-do list). */
int runInstall(CUndo *list);

#endif
