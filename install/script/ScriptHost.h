/* ScriptHost: what the script core (Script, STable) takes from the program
 * around it, declared without any Windows header so that the core also
 * builds natively for the sanitizer and fuzzer runs.
 *
 * The declarations are the same functions that ErrReport.h, ShellText.h
 * and MediaEx.h declare; the installer links the shell's definitions and
 * ScriptReg.cpp, the native tests a stand-in of their own. ScriptReg.cpp
 * includes both sets of headers, so a declaration that drifts from the
 * shell's no longer compiles. */
#ifndef SCRIPT_SCRIPTHOST_H
#define SCRIPT_SCRIPTHOST_H

#include "install/visual/MediaEx.h"

#include <stddef.h>
#include <stdint.h>

#define GH_PATH_SIZE 260
#define GH_TEXT_SIZE 4096

/* ErrReport.h */
[[noreturn]] void fatal(const char *format, ...);
int buildErrorText(const char *location, int line, uint32_t code, char *out, unsigned int id, ...);
int reportInstallError(int id, const char *text);

/* ShellText.h */
int formatText(char *buf, size_t size, const char *format, ...);
int copyText(char *buf, size_t size, const char *src);

/* The registry value types the reader substitutes (the Windows values). */
#define SCRIPT_REG_SZ     1u
#define SCRIPT_REG_BINARY 3u
#define SCRIPT_REG_DWORD  4u

/* Reads value of key under the root key named root ("HKEY_LOCAL_MACHINE"
 * and the other four predefined names, exactly as written) into data,
 * which holds *size bytes. 1 with *type and the byte count in *size; 0
 * when the root is unknown, the key cannot be opened, the value is not
 * there or does not fit. */
int scriptRegQuery(const char *root, const char *key, const char *value, uint32_t *type,
                   void *data, uint32_t *size);

#endif
