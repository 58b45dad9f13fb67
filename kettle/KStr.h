/* KStr: the support library's text helpers, shared by the archives, the
 * script core, the qar tool and the installer.
 *
 *  - ASCII case folding: only 'A'..'Z' and 'a'..'z' change. Archive names
 *    hash and compare this way, and symbol names are stored this way, so
 *    the result never depends on the user's locale.
 *  - Bounded copies and formatting into fixed buffers: they never write
 *    past the size given, always terminate, and say whether the whole text
 *    fitted. A cut never splits a double-byte character of the system's
 *    ANSI code page.
 *
 * Portable: no operating-system header. */
#ifndef KETTLE_KSTR_H
#define KETTLE_KSTR_H

#include <stdarg.h>
#include <stddef.h>

/* Paths and words are held in buffers of 260 bytes (259 characters),
 * messages in buffers of 4096 bytes. */
#define GH_PATH_SIZE 260
#define GH_TEXT_SIZE 4096

static inline char KStrUpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

static inline char KStrLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

/* Lowers s in place, ASCII letters only. */
void KStrLower(char *s);

/* 1 when a and b are equal but for ASCII case; null equals only null. */
int KStrEqualNoCase(const char *a, const char *b);
/* The same for the first n bytes (which may hold NULs: stops at the first
 * pair that is equal and NUL). */
int KStrEqualNoCaseN(const char *a, const char *b, size_t n);

/* Copies src (null counts as empty) into buf of size bytes; 1 when it
 * fitted, 0 when cut. A null buffer or size 0 gives 0 and writes nothing. */
int KStrCopy(char *buf, size_t size, const char *src);

/* vsnprintf that always terminates; 1 when the whole text fitted, 0 when
 * it was cut at size - 1 characters. A null format gives an empty text. */
int KStrFormatV(char *buf, size_t size, const char *format, va_list args);
int KStrFormat(char *buf, size_t size, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(__printf__, 3, 4)))
#endif
    ;

#endif
