/* RegFuncs: the registry calls the installer shares — root key names,
 * opening keys, existence tests and typed queries.
 *
 * Scripts name a root key by one of five exact, upper-case names:
 *
 *   HKEY_CLASSES_ROOT    0x80000000     HKEY_USERS            0x80000003
 *   HKEY_CURRENT_USER    0x80000001     HKEY_CURRENT_CONFIG   0x80000005
 *   HKEY_LOCAL_MACHINE   0x80000002
 *
 * Keys are opened either for reading or for reading, creating sub-keys and
 * setting values. Each function returns its result with the last error set
 * on failure (the registry's own code; 87 for a null argument). */
#ifndef ENGINE_REGFUNCS_H
#define ENGINE_REGFUNCS_H

#include <windows.h>
#include <stdint.h>

/* The root key of an exact name, or null. */
HKEY rootKeyFromName(const char *name);
/* The name of one of the five roots, or null. */
const char *rootKeyName(HKEY root);

/* The key for reading (readOnly set) or with read, create-sub-key and
 * set-value access; null when it does not open. */
HKEY openKey(HKEY root, const char *path, int readOnly);
int closeKey(HKEY key);

/* The key opens for reading. */
int keyExists(HKEY root, const char *path);
/* The key opens for reading and the value can be queried, whatever its
 * size and type. */
int valueExists(HKEY root, const char *path, const char *name);

/* The value's type and bytes; *size is the buffer's size in and the
 * value's size out. 0 when the value is missing or does not fit. */
int queryValue(HKEY key, const char *name, uint32_t *type, void *buffer, uint32_t *size);
/* A value of any type as a NUL-terminated text in buffer (size bytes, the
 * NUL included), with its type in *type; a stored text need not end with
 * its NUL. A text that does not fit with its NUL fails (234). */
int queryText(HKEY key, const char *name, uint32_t *type, char *buffer, uint32_t size);
/* A REG_SZ value as a NUL-terminated text of at most size - 1 bytes; any
 * other type, or a text that does not fit, fails (1804 for a wrong type). */
int queryString(HKEY key, const char *name, char *buffer, uint32_t size);
/* A REG_DWORD value; any other type fails with 1804. */
int queryDword(HKEY key, const char *name, uint32_t *number);

#endif
