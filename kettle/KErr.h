/* KErr: the support library's last-error convention, error texts and the
 * fatal error box.
 *
 * Every library function that fails returns 0 (false, null) after
 * KErrSetCode; an invalid argument gives 87 (ERROR_INVALID_PARAMETER).
 * Windows system codes are used as they are; the library's own codes are
 * 0x8510nnnn (severity bit, facility 0x510).
 *
 * Errors carry a tag: a text and a location kind. A kind of 0 or more is a
 * line number and the text a source file name; negative kinds say what the
 * text names (KERR_LOC_*).
 *
 * This header includes no Windows header so that portable code can use it. */
#ifndef KETTLE_KERR_H
#define KETTLE_KERR_H

#include <stdint.h>

#define KERR_INVALID_PARAMETER    87u          /* ERROR_INVALID_PARAMETER */
#define KERR_OUT_OF_MEMORY        8u           /* ERROR_NOT_ENOUGH_MEMORY */
#define KERR_NOT_SUPPORTED        50u          /* ERROR_NOT_SUPPORTED */

#define KERR_ASSERTION            0x85100000u
#define KERR_BAD_ARCHIVE          0x8510006Cu
#define KERR_MEM_ALREADY_FREE     0x8510007Au
#define KERR_MEM_GUARD_DAMAGED    0x8510007Bu
#define KERR_MEM_BAD_POINTER      0x8510007Cu
#define KERR_NOT_INITIALIZED      0x8510007Du
#define KERR_HANDLE_NOT_RELEASED  0x8510007Fu
#define KERR_MEM_NULL_POINTER     0x85100081u
#define KERR_DECOMPRESS_FAILED    0x85100083u

/* Location kinds of a tag below zero. */
#define KERR_LOC_FUNCTION  (-1)
#define KERR_LOC_OBJECT    (-2)
#define KERR_LOC_HANDLE    (-3)
#define KERR_LOC_FILENAME  (-4)

/* Stores the process-wide last error and passes it to the thread's
 * system last error as well. */
void KErrSetCode(uint32_t code);

/* The stored value (not the system's per-thread last error). */
uint32_t KErrGetCode(void);

/* Writes the message text of code into buf (at most size bytes with the
 * terminator). Codes of facility 0x510, 0x876 and 0x878 are looked up in
 * the program's own message resources, which it does not ship, so they
 * fail; others are the system's texts in the user's default language.
 * Returns nonzero on success; a null buffer or size 0 gives 87 and 0. */
int KErrGetText(uint32_t code, char *buf, uint32_t size);

/* Shows the fatal error box. Terminates the process with exitCode, or
 * returns 1 when continuing is allowed and the user chose to continue;
 * returns 0 at once when a box is already open or the program is already
 * terminating. */
int KErrFatalBox(uint32_t code, const char *location, int kind,
                 const char *extra, int continueAllowed, uint32_t exitCode);

/* For console programs: with on set, the fatal box is not shown; its text
 * goes on one line to the standard error output, prefixed with prefix
 * (e.g. "qar: fatal: "), and the box counts as answered with OK (the
 * process ends with the box's exit code). The native build always writes
 * to standard error. */
void KErrSetConsoleMode(int on, const char *prefix);

/* KErrFatalBox without extra text or the choice to continue, then exit 1. */
[[noreturn]] void KErrAbort(uint32_t code, const char *location, int kind);

/* Reports a handle that was never released, when "Debug Memory" is on;
 * otherwise does nothing and returns 0. */
int KErrReportLeak(const char *name, const char *detail);

/* The application's main window, the owner of the fatal box while it is
 * visible (a HWND; null when there is none). */
void KErrSetMainWindow(void *hwnd);
void *KErrGetMainWindow(void);

#endif
