/* Text helpers of the installer: string-table texts. Every text of the
 * installer lives in a fixed buffer (paths 260 bytes, messages 4096, the
 * sizes of kettle/KStr.h, whose bounded copies and formatting these use);
 * these never write past the size they are given and always leave a
 * terminated string. */
#ifndef SHELL_SHELLTEXT_H
#define SHELL_SHELLTEXT_H

#include <windows.h>
#include <stdarg.h>

#include "kettle/KStr.h"

/* The instance whose resources every text and dialog comes from: the entry
 * point's instance handle (the module itself until then). */
extern HINSTANCE appInstance;

/* Loads string id into buf; returns its length, or 0 with buf empty when
 * the string does not exist. */
int loadString(UINT id, char *buf, int size);

/* Formats the string-table entry id with the arguments. */
int formatStringV(char *buf, size_t size, UINT id, va_list args);
int formatString(char *buf, size_t size, UINT id, ...);

#endif
