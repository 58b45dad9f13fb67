/* What the native build's support library offers beyond the library's
 * own interface, for the sanitizer and fuzzer runs. Native build only. */
#ifndef KETTLE_KHOSTNATIVE_H
#define KETTLE_KHOSTNATIVE_H

#include <stddef.h>

/* With tracking on, KMem keeps a list of the blocks it handed out and that
 * are not freed yet. A fuzzer whose fatal path unwinds (where the program
 * would end) frees what was in flight with KMemNativeFreeLiveBlocks, which
 * is no leak; a block that is lost otherwise is still reported. */
void KMemNativeTrack(int on);
size_t KMemNativeLiveBlocks(void);
void KMemNativeFreeLiveBlocks(void);

#endif
