/* Text helpers of the installer: string-table texts and bounded formatting.
 * Every text of the installer lives in a fixed buffer (paths 260 bytes,
 * messages 4096); these never write past the size they are given and
 * always leave a terminated string. */
#ifndef SHELL_SHELLTEXT_H
#define SHELL_SHELLTEXT_H

#include <windows.h>
#include <stdarg.h>

#define GH_PATH_SIZE 260
#define GH_TEXT_SIZE 4096

/* The instance whose resources every text and dialog comes from: the entry
 * point's instance handle (the module itself until then). */
extern HINSTANCE appInstance;

/* Loads string id into buf; returns its length, or 0 with buf empty when
 * the string does not exist. */
int loadString(UINT id, char *buf, int size);

/* vsnprintf that always terminates; returns 1 when the whole text fitted,
 * 0 when it was cut at size - 1 characters (never inside a multi-byte
 * character pair of the ANSI code page). */
int formatTextV(char *buf, size_t size, const char *format, va_list args);
int formatText(char *buf, size_t size, const char *format, ...);

/* Formats the string-table entry id with the arguments. */
int formatStringV(char *buf, size_t size, UINT id, va_list args);
int formatString(char *buf, size_t size, UINT id, ...);

/* Copies src into buf of size bytes; 1 when it fitted, 0 when cut. */
int copyText(char *buf, size_t size, const char *src);

#endif
