/* Entry points of the subsystems that start-up and shut-down call and that
 * this build does not contain yet (visual script, screen objects,
 * screens, main window, sound, install script). Each stands in its place in the start-up
 * and shut-down order; a subsystem that arrives replaces its entry here
 * with the real one. */
#ifndef SHELL_PENDING_H
#define SHELL_PENDING_H

#include <stdint.h>

/* Visual script: loads and runs the script; 0 when it cannot be loaded. */
int runVisualScript(const char *name);

/* Screen objects: the default templates of the visual script, each a new
 * object with default settings (null until the screen objects exist). */
void *newDefaultButton(void);
void *newDefaultText(void);
void *newDefaultItem(void);

/* Install script: reads (and with perform set, carries out) the named
 * script; the visual script's "iscript" condition reads one without
 * performing it. 0 until the install script exists. */
int runInstallScript(const char *name, int perform);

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
