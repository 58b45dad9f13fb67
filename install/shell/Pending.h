/* Entry points of the subsystems that start-up and shut-down call and that
 * this build does not contain yet (predefined symbols and conditions,
 * visual script, screens, main window, sound). Each stands in
 * its place in the start-up and shut-down order; a subsystem that arrives
 * replaces its entry here with the real one. */
#ifndef SHELL_PENDING_H
#define SHELL_PENDING_H

#include <stdint.h>

/* Archive reader: start-up sets its read-error mode in the form that takes
 * a callback; the reader has no callback, so this passes the mode on. */
#include "archive/KFile.h"
void KFileSetReadErrorMode(int mode, void *callback);

/* The disc state. */
#include "install/shell/DiscState.h"

/* The predefined symbols (the symbol table itself, with destroySymbols,
 * findStringSymbolValue and defineStringSymbol, is STable's). */
void definePredefinedSymbols(void);
#include "install/script/STable.h"

/* The media cache. */
#include "install/visual/MediaEx.h"

/* Visual script: loads and runs the script; 0 when it cannot be loaded. */
int runVisualScript(const char *name);

/* Screens, window and loop. */
int pushScreen(const char *name);
int createMainWindow(int showCommand);
void showFirstScreen(void);
int runMessageLoop(void);
void unwindScreens(void);

/* Sound, the support library's window layer. */
void stopSound(void);
void releaseWindowLayer(void);

#endif
