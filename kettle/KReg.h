/* KReg: the support library's numeric settings, read from the registry
 * below "Software\Harrowby Entertainment\", first for the current user and
 * then for the machine. Read only. */
#ifndef KETTLE_KREG_H
#define KETTLE_KREG_H

#include <stddef.h>
#include <stdint.h>

/* Copies the root path into buf (bounded by size). A buffer too small for
 * it gets the cut, terminated text and a return of 0 with code 122
 * (ERROR_INSUFFICIENT_BUFFER); null or size 0 gives 87. */
int KRegRootPath(char *buf, size_t size);

/* Reads value `value` of key `key` below the root into *out. String values
 * are converted as unsigned numbers with the base of their prefix; DWORDs
 * are taken as they are; other types leave *out unchanged and succeed.
 * Null or empty names, a null out, or a key path over 260 characters give
 * 87 through KErrSetCode.
 * A missing setting leaves *out unchanged and returns 0 with the registry's
 * error as the system last error. */
int KRegLoadValue(const char *key, const char *value, uint32_t *out);

#endif
