/* Entry points of the subsystems that start-up and shut-down call and that
 * this build does not contain yet (archive reader, disc state, symbol
 * table, visual script, screens, main window, sound, media cache). Each
 * stands in its place in the start-up and shut-down order; a subsystem
 * that arrives replaces its entry here with the real one. */
#ifndef SHELL_PENDING_H
#define SHELL_PENDING_H

/* Archive reader: read-error mode and shut-down with the leak report. */
void KFileSetReadErrorMode(int mode, void *callback);
void KFileShutdown(void);

/* Disc state: the prompt strings and the first disc detection. */
void discStartup(void);
void closeDiscArchive(void);

/* Symbol table with the predefined symbols. */
void definePredefinedSymbols(void);
void destroySymbols(void);
/* The value of a defined string symbol, or null. Until the symbol table
 * exists, a small table of names and values. */
const char *findStringSymbolValue(const char *name);
void defineStringSymbol(const char *name, const char *value);

/* Visual script: loads and runs the script; 0 when it cannot be loaded. */
int runVisualScript(const char *name);

/* Screens, window and loop. */
int pushScreen(const char *name);
int createMainWindow(int showCommand);
void showFirstScreen(void);
int runMessageLoop(void);
void unwindScreens(void);

/* Sound, media cache, the support library's window layer. */
void stopSound(void);
void freeMediaCache(void);
void releaseWindowLayer(void);

#endif
