/* The native stand-in of the program around the script core (see
 * ScriptHostNative.cpp). Test code only. */
#ifndef TESTS_FUZZ_SCRIPTHOSTNATIVE_H
#define TESTS_FUZZ_SCRIPTHOSTNATIVE_H

#include <stddef.h>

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

#endif
