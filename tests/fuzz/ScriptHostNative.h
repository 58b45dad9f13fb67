/* The native stand-in of the program around the script core (see
 * ScriptHostNative.cpp). Test code only. */
#ifndef TESTS_FUZZ_SCRIPTHOSTNATIVE_H
#define TESTS_FUZZ_SCRIPTHOSTNATIVE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "install/script/Conditions.h"

/* Thrown by fatal where the program would end: the product uses no
 * exceptions, so only a test that catches this one can go on. */
struct ScriptFatal {
    char message[256];
};

/* The fake machine the conditions ask (see ScriptHostNative.cpp). */
extern const ConditionQueries scriptHostMachine;

/* reportInstallError calls since the last reset. */
extern unsigned scriptHostInstallErrors;

/* KMem blocks still allocated. Their list does not keep them reachable, so
 * LeakSanitizer still reports a block that is never freed. */
size_t scriptHostLiveBlocks(void);
/* Frees every live block. Only after a fatal: there the program would have
 * ended, and what was in flight is no leak. */
void scriptHostFreeLiveBlocks(void);

/* The texts a fuzz input stands for: the input cut at its NUL bytes into
 * count texts named names[0 .. count) (the last takes the rest, NULs and
 * all), which scriptHostLoadText serves by name in any case until
 * scriptHostClearTexts. Past 64 loads an input gets no more texts: one
 * that includes itself would otherwise take the reader's whole bound of
 * 4096 loads, each read whole. With lastUnsized the last text is handed
 * out without setting *size, as a loader that leaves the length to the
 * text's NUL. */
void scriptHostSetTexts(const uint8_t *data, size_t size, const char *const *names, size_t count,
                        bool lastUnsized = false);
const char *scriptHostLoadText(const char *name, uint32_t *size);
void scriptHostClearTexts(void);

/* A copy of text in a KMem block, as the symbols' values are. */
char *scriptHostOwned(const std::string &text);

/* The end of a fuzz run, after the symbol table went: after a fatal, what
 * was in flight is freed; otherwise a block still live traps (a leak that
 * LeakSanitizer may still see as reachable). */
void scriptHostEndRun(bool fatal);

#endif
