/* Test support: registry values stored byte for byte.
 *
 * RegSetValueExA does not always store string data as given: Wine adds a
 * NUL to a REG_SZ value (on Windows 9x versions it always stores strlen + 1,
 * on NT versions it counts one more byte when the byte after the data is a
 * NUL), so a test that means a string stored without its terminator never
 * gets one that way. These helpers write through ntdll's NtSetValueKey,
 * which stores the data exactly; string types are held by the registry as
 * UTF-16, so their ANSI bytes are converted one character each, NULs that
 * are part of the data included.
 *
 * Both return the size RegQueryValueExA reads back, so that a test can
 * assert that the value holds what it names; (DWORD)-1 when the value
 * could not be written or read back. */
#ifndef TESTS_SUPPORT_REGEXACT_H
#define TESTS_SUPPORT_REGEXACT_H

#include <windows.h>

#define REG_EXACT_FAILED ((DWORD)-1)

/* The value name of the open key ("" the default value). */
DWORD regStoreExact(HKEY key, const char *name, DWORD type, const void *data, DWORD size);
/* The same below root\path, the key created when missing. */
DWORD regStoreExactAt(HKEY root, const char *path, const char *name, DWORD type, const void *data, DWORD size);

#endif
