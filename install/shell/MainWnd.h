/* MainWnd: the installer's main window and its message loop. */
#ifndef SHELL_MAINWND_H
#define SHELL_MAINWND_H

/* Creates the fixed-size main window; 0 when it cannot be created. */
int createMainWindow(int showCommand);
/* Runs the message loop; its result is the exit code. */
int runMessageLoop(void);
/* Releases the window records and message handlers (shut-down). */
void releaseWindowLayer(void);

#endif
