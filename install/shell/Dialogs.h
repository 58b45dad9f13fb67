/* Dialogs: the one place where the installer shows message boxes and
 * dialogs from its resources. Everything the user is asked or told goes
 * through here, so the owner rules and the autoplay answer live in one
 * spot. */
#ifndef SHELL_DIALOGS_H
#define SHELL_DIALOGS_H

#include <windows.h>

/* The installer's main window (null until it exists). */
extern HWND mainWindow;

/* The registered message "QueryCancelAutoPlay" (registered on first use). */
UINT autoPlayMessageId(void);

/* True while a dialog of this module is up: the main window then answers
 * "QueryCancelAutoPlay" too. */
int isDialogShowing(void);

/* MessageBoxA owned by owner, or by the main window when owner is null. */
int showMessageBox(HWND owner, const char *text, const char *caption, UINT type);

/* Shows dialog resource id modally with proc; owner null means the main
 * window. Returns the EndDialog result, or -1 when the dialog could not be
 * created. */
INT_PTR showDialog(int id, HWND owner, DLGPROC proc, LPARAM param);

/* For dialog procedures: answers "QueryCancelAutoPlay" with 1 so the shell
 * does not autoplay a disc inserted while the dialog is up. Returns TRUE
 * when msg was that message. */
BOOL answerAutoPlay(HWND dialog, UINT msg);

/* Loads the common controls library (tree views, progress bars) once, for
 * the dialogs that use its window classes. */
void loadCommonControls(void);

/* Centres a dialog over its owner (the screen when there is none), moved
 * as far as needed to stay on the screen. */
void centreOverOwner(HWND dialog);

#endif
