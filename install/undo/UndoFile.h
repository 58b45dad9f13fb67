/* UndoFile: the uninstall data file (layout in UndoStore.h), the lasting
 * record of what installations changed, for a removal program.
 *
 * A save appends the done list of an operation list, newest first, behind
 * the records of earlier installations in the same file, or starts a new
 * file with the header. A save that fails leaves the file as it was: an
 * appended file keeps exactly its earlier bytes, a new file is removed,
 * so one failed installation never makes the records of the earlier ones
 * unreadable. The file's creation, writes, cuts, deletion and close go
 * through the table of changing calls.
 *
 * The reader rebuilds the records as the done list of an operation list;
 * each record read goes to the head of the list, so the file's last record
 * is the first that undoNewest takes. */
#ifndef UNDO_UNDOFILE_H
#define UNDO_UNDOFILE_H

#include <windows.h>

#include "install/undo/UndoRecord.h"

/* Appends the list's done records to the file at path, or creates it (a
 * file of that name that does not begin with the header is replaced). */
int saveUninstallFile(CUndo *list, const char *path);
/* The file exists, opens for reading and begins with the header. */
int isUninstallFile(const char *path);
/* Replaces both lists' records by the file's records (done list). Any
 * damage (a cut record, an unknown type, a field past the limits) fails
 * the whole read and leaves both lists empty. */
int loadUninstallFile(CUndo *list, const char *path);
/* Reads the next record of an open file into *record: 1 with a record, 1
 * with none at the clean end of the file, 0 on failure. A failing system
 * read is shown in the error dialog with its code. */
int readRecord(HANDLE file, UndoRecord **record);

#endif
