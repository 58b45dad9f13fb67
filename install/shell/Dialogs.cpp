/*
 * Shows message boxes and resource dialogs modally and tracks whether one is up. Both show calls
 * raise dialogDepth before the modal call and lower it afterwards, so isDialogShowing is true for
 * code run from the dialog's message loop. Dialog procedures pass their messages to
 * answerAutoPlay, which compares them with the id that autoPlayMessageId registers and keeps.
 */
#include "install/shell/Dialogs.h"
#include "install/shell/ShellText.h"

HWND mainWindow;

static UINT autoPlayMsg;
static int dialogDepth;

UINT autoPlayMessageId(void)
{
    if (!autoPlayMsg)
        autoPlayMsg = RegisterWindowMessageA("QueryCancelAutoPlay");
    return autoPlayMsg;
}

int isDialogShowing(void)
{
    return dialogDepth > 0;
}

static HWND ownerOrMain(HWND owner)
{
    if (owner)
        return owner;
    return IsWindow(mainWindow) ? mainWindow : NULL;
}

int showMessageBox(HWND owner, const char *text, const char *caption, UINT type)
{
    // A count rather than a flag, since one dialog may open another and closing the inner one must
    // not clear the state.
    dialogDepth++;
    int r = MessageBoxA(ownerOrMain(owner), text, caption, type);
    dialogDepth--;
    return r;
}

INT_PTR showDialog(int id, HWND owner, DLGPROC proc, LPARAM param)
{
    dialogDepth++;
    INT_PTR r = DialogBoxParamA(appInstance, MAKEINTRESOURCEA(id), ownerOrMain(owner), proc, param);
    dialogDepth--;
    return r;
}

BOOL answerAutoPlay(HWND dialog, UINT msg)
{
    if (msg != autoPlayMessageId())
        return FALSE;
    // A dialog procedure's return value only says the message was handled; the sender gets its
    // answer from DWL_MSGRESULT.
    SetWindowLongA(dialog, DWL_MSGRESULT, 1);
    return TRUE;
}

void centreOverOwner(HWND dialog)
{
    RECT d, area, screen;
    GetWindowRect(dialog, &d);
    SetRect(&screen, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (!owner || !GetWindowRect(owner, &area))
        area = screen;
    int w = d.right - d.left, h = d.bottom - d.top;
    int x = area.left + ((area.right - area.left) - w) / 2;
    int y = area.top + ((area.bottom - area.top) - h) / 2;
    // With a 1024 wide screen, x = 550 and w = 500 end at 1050, so x becomes 524. Left and top are
    // checked last, so an oversized dialog keeps its top left corner visible.
    if (x + w > screen.right)
        x = screen.right - w;
    if (y + h > screen.bottom)
        y = screen.bottom - h;
    if (x < screen.left)
        x = screen.left;
    if (y < screen.top)
        y = screen.top;
    SetWindowPos(dialog, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void loadCommonControls(void)
{
    static HMODULE library;
    if (library)
        return;
    library = LoadLibraryA("comctl32.dll");
    if (library) {
        typedef void(WINAPI * InitProc)(void);
        InitProc init = (InitProc)(void *)GetProcAddress(library, "InitCommonControls");
        if (init)
            init();
    }
}
