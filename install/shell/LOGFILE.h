/* LOGFILE: the installation log.
 *
 * One process-wide in-memory text collects every error and warning of an
 * install run. Lines are stored ending in CR LF. The log is "clean" while it
 * holds nothing worth reporting; a clean log is never written. At the end of
 * a run it goes to "Gloamhold_Inst.log" in the first of these directories
 * that works: the string symbol "instlogpath", %TEMP%, C:\, the Windows
 * directory. */
#ifndef SHELL_LOGFILE_H
#define SHELL_LOGFILE_H

#include <windows.h>
#include <stddef.h>

void logReset(void);
/* Appends text with every LF written as CR LF and CRs dropped; clears the
 * clean flag. No text: code 87 and 0. */
int logAppend(const char *text);
/* Formats at most 1023 characters and appends them. */
int logPrintf(const char *format, ...);
void logMarkClean(void);
int logIsClean(void);
/* A new NUL-terminated copy of the log (free it with KMemFree). */
char *logCopy(void);
/* The number of bytes held (no terminator). */
size_t logLength(void);

/* Writes the log to path, replacing the file; a clean log succeeds without
 * writing. A partly written file is deleted. */
int logWriteTo(const char *path);
/* Writes the log to the first place that works; 0 only when all fail. */
int logWrite(void);

/* The header line "Log created <date> at <time>.\n\n" for a local time;
 * an empty text when it does not fit. */
void logHeaderFor(const SYSTEMTIME *when, char *buf, size_t size);

/* The log's part of an install run: logBeginRun before the first record is
 * performed; logEndRun after the run (failed: the run failed; cancelled: the
 * user cancelled it, in which case nothing is written). A run with problems
 * shows the warning with details, owned by owner. */
void logBeginRun(void);
void logEndRun(HWND owner, int failed, int cancelled);

#endif
