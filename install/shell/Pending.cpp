#include "install/shell/Pending.h"

/* Without the visual-script parser no visual script can be run: start-up
 * ends through its failure path. */
int runVisualScript(const char *) { return 0; }
int pushScreen(const char *) { return 0; }
int createMainWindow(int) { return 0; }
void showFirstScreen(void) {}
int runMessageLoop(void) { return 0; }
void unwindScreens(void) {}
void stopSound(void) {}
void releaseWindowLayer(void) {}
void *newDefaultButton(void) { return 0; }
void *newDefaultText(void) { return 0; }
void *newDefaultItem(void) { return 0; }
int runInstallScript(const char *, int) { return 0; }
