/* UninstDlg: uninstall.exe's run — the command line, the question, the
 * removal under a progress dialog, and what stays, in a dialog and in the
 * log.
 *
 *   1. The data file is read (Uninstall.h). A file that is missing,
 *      unreadable or damaged is refused with a message and nothing is
 *      touched (exit code UNINST_BAD_FILE).
 *   2. "¿Quieres desinstalar Gloamhold y todos sus componentes?": No ends
 *      the program, nothing touched (UNINST_DECLINED).
 *   3. When the records name the program itself (the install put it
 *      into the game's folder), it hands the rest to a copy of itself in
 *      the temporary folder and ends (UNINST_RELOCATED; SelfCopy.h). The
 *      copy waits for the program to end, reads the data file again and
 *      goes on at step 4 (it does not ask again). When no copy can be
 *      made or started, the run goes on here and the program's file
 *      stays, listed.
 *   4. The records are undone on a worker thread while the progress
 *      dialog shows their names; it has no Cancel button.
 *   5. Everything gone: "Gloamhold se ha desinstalado correctamente."
 *      (UNINST_DONE). Something stays: the list of what stays
 *      (UNINST_LEFT), which also goes to the log "Gloamhold_Uninst.log"
 *      (the log's usual places: %TEMP% first). The copy's log also says
 *      what becomes of the copy.
 *
 * Quiet ("/S"): no question and no dialog; the outcome is the exit code
 * and the log, for a program that handed over its copy's. */
#ifndef UNINSTALL_UNINSTDLG_H
#define UNINSTALL_UNINSTDLG_H

#include <windows.h>

/* The whole run for the command line after the program's name; self is
 * the program's own file. Returns the exit code. */
int runUninstall(const char *args, const char *self);

/* The command line after the program's name (GetCommandLineA without its
 * first, possibly quoted, word). */
const char *uninstallArgs(const char *commandLine);

#endif
