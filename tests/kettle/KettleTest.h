/* Helpers of the support library's tests: the allocator's block format as
 * the tests read it, registry set-up, and running this program again as a
 * child process (for the allocator's modes, which a process reads once). */
#ifndef TESTS_KETTLE_KETTLETEST_H
#define TESTS_KETTLE_KETTLETEST_H

#include <windows.h>
#include <stdint.h>
#include <string>

#include "tests/support/ChildProcess.h"

/* The 8-byte header in front of every block. */
struct BlockHeader {
    uint16_t size;
    uint8_t fill;
    uint8_t flags;
    uint32_t tag;
};

#define TAG_SIGNATURE   0x6F6Du
#define GUARD_WORD      0x12B1u
#define FLAG_GUARD      0x01
#define FLAG_FREE       0x02
#define FLAG_LARGE      0x04
#define FLAG_REGION     0x08
#define FLAG_PREV_FREE  0x10
#define LARGEST_SMALL   65159u

#define SETTINGS_ROOT   "Software\\Harrowby Entertainment\\"
#define INTERNAL_KEY    SETTINGS_ROOT "Internal"

static inline BlockHeader headerOf(const void *p)
{
    BlockHeader h;
    memcpy(&h, (const void *)((uintptr_t)p - sizeof h), sizeof h);
    return h;
}

/* Registry values of the tests; each returns the registry's error. */
LONG regSetDword(HKEY root, const char *key, const char *name, DWORD v);
LONG regSetString(HKEY root, const char *key, const char *name, const char *s);
LONG regSetRaw(HKEY root, const char *key, const char *name, DWORD type, const void *data, DWORD size);
void regDeleteValue(HKEY root, const char *key, const char *name);
void regDeleteKey(HKEY root, const char *key);

/* A registry value that exists while the object lives. */
struct ScopedDword {
    HKEY root;
    std::string key, name;
    ScopedDword(HKEY r, const char *k, const char *n, DWORD v);
    ~ScopedDword();
};


/* Runs this program again with the given arguments and waits for it. */
ChildOutput runSelf(const std::string &args);

/* Runs the DISABLED_<suite> tests of this program in a child process. */
ChildOutput runChildSuite(const char *suite, const char *extraArgs = "");

/* A literal text as a pattern of gtest's simple regular expressions (the
 * only kind on Windows): punctuation escaped. */
std::string regexQuote(const std::string &text);

/* True when the value is set to non-zero in HKCU's "Internal" key: a child
 * suite skips itself when started without its mode. */
bool modeIsOn(const char *name);

#endif
