/* ErrReport: how the installer tells the user about problems.
 *
 *  - fatal messages end the program with exit code 1;
 *  - error dialogs show a text and let the user go on or stop;
 *  - error texts combine a string-table message, the text of an error code
 *    and the place in the program that reported it;
 *  - install errors either stop the installation (stopOnError set) or are
 *    only logged;
 *  - the warning with details shows the collected log.
 * Everything reported is also written to the log.
 *
 * This header includes no Windows header: the portable script core reports
 * through it. Owner windows are passed as void pointers (HWND on Windows),
 * as the support library's KErrSetMainWindow takes its window. */
#ifndef SHELL_ERRREPORT_H
#define SHELL_ERRREPORT_H

#include <stddef.h>
#include <stdint.h>

/* Set: install errors show their dialog and stop the operation. Clear:
 * they are only logged. Switched by the install script's control records. */
extern int stopOnError;

/* "Error 0x%08X:  <text>" for code, the support library's text first, then
 * the system's; buf holds 4096 bytes. Returns buf. */
char *errorText(uint32_t code, char *buf);
/* errorText of the system's last error. */
char *lastErrorText(char *buf);

/* Shows the text (at most 255 characters) in a task-modal box "ERROR" and
 * ends the process with exit code 1. No format: ends at once. */
[[noreturn]] void fatal(const char *format, ...);
[[noreturn]] void fatalString(unsigned int id);

/* Shows error dialog id with text in control 2005, owned by and centred
 * over the main window. Button 1 gives 1, button 2 gives 0. A dialog that
 * cannot be shown is fatal. */
int errorDialog(int id, const char *text);
/* errorDialog with the text, a line feed and, with withCode, the code's
 * text and the last path component of location with line. */
int errorDialogWithCode(int id, const char *text, int withCode, uint32_t code,
                        const char *location, int line);

/* Formats string id with the arguments into out (4096 bytes); a code other
 * than 0 adds "\n<errorText>\n(<location>:<line>)". Keeps the system's last
 * error. No location or out: code 87 and 0. */
int buildErrorText(const char *location, int line, uint32_t code, char *out, unsigned int id, ...);

/* Appends text and two line feeds to the log; info texts leave a clean log
 * clean. Keeps the system's last error. Returns 1. */
int logProblem(const char *text, int info);

/* An error of an installation: only logged while stopOnError is clear
 * (returns 1: go on); otherwise logged and shown in dialog id with
 * "Instalación cancelada." appended (returns 0: stop). */
int reportInstallError(int id, const char *text);

/* A plain message box with an OK button. */
void messageBox(const char *caption, void *owner, const char *format, ...);

/* Dialog 1324 with the title string titleId and the text. */
void messageDialog(unsigned int titleId, const char *text, void *owner);
void messageDialogString(unsigned int titleId, unsigned int textId, void *owner);

/* Dialog 113: the warning with the text in its details box. */
void warningWithDetails(void *owner, const char *text);

/* "<n> kilobytes", or megabytes above 4095 KB, singular for 1; null when
 * the text does not fit the buffer. */
char *sizeText(uint32_t kilobytes, char *out, size_t size);
/* Dialog 1305: 1 for "Aceptar", 0 for "Continuar de todos modos"/Cancel. */
int notEnoughSpace(char drive, uint32_t requiredKb, uint32_t freeKb);
/* Dialog 1317: 1 for "Cancelar", 0 for "Continuar de todos modos"/Cancel. */
int freeSpaceUnknown(char drive, uint32_t requiredKb);

#endif
