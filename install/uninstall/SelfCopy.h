/* SelfCopy: uninstall.exe's removal from a temporary copy of itself.
 *
 * A running program's file cannot be deleted, nor the folder that holds
 * it. When the data file records the program itself (the install copied
 * uninstall.exe into the game's folder), the program started by the
 * player only asks its question; then it copies itself into the temporary
 * folder as COPY_PREFIX and its name (one such copy at most: the next run
 * replaces it), starts the copy and ends. The copy's command line is
 *
 *     /T:<handle> [/S] "<data file's full path>"
 *
 * where the handle is the starting program's process, inherited by the
 * copy, which waits for it to end before it removes anything, the
 * program's file with the rest. The copy runs in the temporary folder, so
 * that no current directory holds the game's folder.
 *
 * The copy cannot delete itself either: on the NT family it asks for its
 * deletion at the next restart (the delayed move with no target); on
 * Windows 9x, and when that request fails, it stays in the temporary
 * folder, and the log says so. */
#ifndef UNINSTALL_SELFCOPY_H
#define UNINSTALL_SELFCOPY_H

#include <windows.h>
#include <stddef.h>

#define SELF_COPY_PREFIX "ghu_"

/* The copy's path for the program file self: the temporary folder,
 * SELF_COPY_PREFIX and self's last component. 0 with 206 when it does not
 * fit, with the system's code when there is no temporary folder. */
int selfCopyPath(const char *self, char *out, size_t size);

/* Copies self to copy (replacing an earlier copy) and starts it with the
 * command line above, quiet with /S; the started process is not waited
 * for. 0 with the failing call's code: nothing was started (a copy made
 * may stay, to be replaced by the next run). */
int selfCopyStart(const char *self, const char *copy, const char *dataFile, int quiet);

/* The copy's first act: waits (at most timeoutMs) for the process of the
 * handle its command line gave to end, then closes the handle. 0 when it
 * did not end in time or the handle is not one. */
int selfCopyAwaitOriginal(unsigned long handle, DWORD timeoutMs);

/* Asks for the deletion of the copy's file at the next restart. 0 when it
 * cannot be asked for: 120 on Windows 9x, else the system's code. */
int selfCopyDeleteAtRestart(const char *copy);

#endif
