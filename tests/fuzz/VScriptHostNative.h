/* The native stand-ins of the visual script's neighbours (see
 * VScriptHostNative.cpp) that go into the table of seams. Test code only. */
#ifndef TESTS_FUZZ_VSCRIPTHOSTNATIVE_H
#define TESTS_FUZZ_VSCRIPTHOSTNATIVE_H

int vscriptHostRunAction(int code, const char *argument);
int vscriptHostPlaySound(const void *data, int interruptible, int owned);

#endif
