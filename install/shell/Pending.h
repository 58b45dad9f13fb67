/* Entry points of the subsystems that start-up and shut-down call and that
 * this build does not contain yet (predefined symbols, visual script,
 * screens, main window, sound). Each stands in its place in the start-up
 * and shut-down order; a subsystem that arrives replaces its entry here
 * with the real one. */
#ifndef SHELL_PENDING_H
#define SHELL_PENDING_H

/* The predefined symbols of the symbol table. */
void definePredefinedSymbols(void);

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
