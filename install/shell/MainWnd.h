/* MainWnd: the installer's main window and the message loop that drives
 * the whole program.
 *
 * One top-level window of fixed size, its client area the size of the
 * first screen's background, centred on the desktop. It owns the window
 * surface (MediaEx): the screen stack composes screens off-screen, copies
 * them into the window surface and invalidates; painting copies from the
 * surface. Messages go through a table of handlers per window and message
 * number; pointer and key input goes on to the screen stack. There is no
 * timed frame: the screen changes only on input, actions and the
 * registered message "HARROWBY_INSTALLER_REFRESH". Main thread only. */
#ifndef SHELL_MAINWND_H
#define SHELL_MAINWND_H

#include <windows.h>

#define MAIN_WINDOW_CLASS  "GloamholdSetup"
#define REFRESH_MESSAGE    "HARROWBY_INSTALLER_REFRESH"
#define MAIN_WINDOW_STYLE  (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX)

/* One message as a handler sees it. A handler that answers the message
 * sets handled and result; otherwise the default window procedure gets
 * it. */
struct WindowMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int notifyCode;   /* high word of wParam for WM_COMMAND, else 0 */
    int handled;
    LRESULT result;
};

typedef void (*MessageHandler)(WindowMessage *message);

/* Adds (or replaces) the handler of message for window; 0 when the table
 * is full or an argument is null (87). A window's handlers are dropped at
 * its WM_NCDESTROY. */
int registerHandler(HWND window, UINT message, MessageHandler handler);
/* The window procedure of every window of the table. */
LRESULT CALLBACK tableWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* "HARROWBY_INSTALLER_REFRESH", once the main window has registered it;
 * posting it makes the top screen be built again. */
extern UINT refreshMessage;

/* The waited-for child process: while this reports one running (1), the
 * main window drops all pointer and key input, and its timer 1 calls it
 * to poll. None: no child is ever waited for. The program sets it to the
 * process module's poll. */
extern int (*childPoll)(void);

/* Creates the main window for the top screen of the stack, its palette
 * and window surface (the background's colours become the palette), and
 * shows it with showCommand. 0 after the message "Imposible cargar los
 * archivos necesarios..." when the background cannot be read. Failures to
 * register the class or create the window are fatal. */
int createMainWindow(int showCommand);
/* The paint handler: copies the paint rectangle from the window surface. */
void paintMainWindow(WindowMessage *message);
/* Runs the message loop; its result is the exit code: the quit message's
 * wParam, or 1 when "QueryCancelAutoPlay" arrives through the queue. */
int runMessageLoop(void);
/* Drops every handler of the table (shut-down). */
void releaseWindowLayer(void);

#endif
