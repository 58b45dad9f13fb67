/*
 * Creates the installer's main window and runs its message loop, finding the handler of each
 * message in a table keyed by window and message. createMainWindow takes the size and first
 * picture from the background of the top screen, so the screen stack must be filled before it is
 * called. Mouse and key handlers pass accepted input on to ScreenStack, and painting copies
 * windowSurface to the window. Destroying the window frees the surface and palette and posts the
 * quit message that ends runMessageLoop.
 */
#include "install/shell/MainWnd.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "install/shell/ShellText.h"
#include "install/shell/Startup.h"
#include "install/visual/MediaEx.h"
#include "install/visual/PalWork.h"
#include "install/visual/ScreenObj.h"
#include "install/visual/ScreenStack.h"
#include "kettle/KErr.h"
#include "resources/resource.h"

// 0 until createMainWindow has registered the message.
UINT refreshMessage;
// Null while no child is waited for; a result other than 0 makes acceptInput drop the input.
int (*childPoll)(void);

/* The timer the process module polls the waited-for child with. */
#define CHILD_POLL_TIMER 1

/* The handler table: few windows and messages, so a plain array. */
#define HANDLER_SLOTS 64

// A null window marks a free slot.
struct HandlerSlot {
    HWND window;
    UINT message;
    MessageHandler handler;
};

static HandlerSlot handlers[HANDLER_SLOTS];

/* The client size the window was made for: the first background's. */
static int clientWidth, clientHeight;

// A window and message pair has at most one slot: registering it again replaces the handler. A
// full table gives 0.
int registerHandler(HWND window, UINT message, MessageHandler handler)
{
    if (!window || !handler) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    HandlerSlot *free = NULL;
    for (HandlerSlot &s : handlers) {
        if (s.window == window && s.message == message) {
            s.handler = handler;
            return 1;
        }
        // Only remembered here, since the same pair may still follow behind a slot that was
        // emptied earlier.
        if (!s.window && !free)
            free = &s;
    }
    if (!free) {
        KErrSetCode(KERR_OUT_OF_MEMORY);
        return 0;
    }
    free->window = window;
    free->message = message;
    free->handler = handler;
    return 1;
}

static void dropHandlers(HWND window)
{
    for (HandlerSlot &s : handlers)
        if (s.window == window)
            s = HandlerSlot();
}

// Windows still open afterwards get default handling for all messages sent through the table.
void releaseWindowLayer(void)
{
    for (HandlerSlot &s : handlers)
        s = HandlerSlot();
}

// While CreateWindowExA runs, the new window has no entries yet, so its creation messages take the
// default path.
LRESULT CALLBACK tableWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MessageHandler handler = NULL;
    for (const HandlerSlot &s : handlers)
        if (s.window == window && s.message == message) {
            handler = s.handler;
            break;
        }
    // WM_NCDESTROY is the last message of a window, and its handle value may be reused, so its
    // entries must go. The handler was copied out above and still runs for this message.
    if (message == WM_NCDESTROY)
        dropHandlers(window);
    if (handler) {
        WindowMessage m = {window, message, wParam, lParam, message == WM_COMMAND ? (int)HIWORD(wParam) : 0, 0, 0};
        handler(&m);
        // A handler that leaves handled at 0 has only looked on, and the default procedure runs as
        // well.
        if (m.handled)
            return m.result;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

/* The window rectangle whose client area is width x height at left, top. */
static RECT windowRect(int left, int top, int width, int height)
{
    RECT r = {left, top, left + width, top + height};
    // Moves the edges outward by the frame and title bar, so the result can start left of and
    // above the point asked for.
    AdjustWindowRectEx(&r, MAIN_WINDOW_STYLE, FALSE, 0);
    return r;
}

// Equal minimum and maximum track sizes fix the window at the size of its first background;
// maximising does not enlarge it either.
static void onMinMaxInfo(WindowMessage *m)
{
    RECT r = windowRect(0, 0, clientWidth, clientHeight);
    POINT size = {r.right - r.left, r.bottom - r.top};
    MINMAXINFO *info = (MINMAXINFO *)m->lParam;
    info->ptMaxSize = size;
    info->ptMinTrackSize = size;
    info->ptMaxTrackSize = size;
    m->handled = 1;
    m->result = 0;
}

// The 0 posted here becomes the result of runMessageLoop. Clearing mainWindow makes acceptInput
// and onTimer ignore whatever still arrives.
static void onDestroy(WindowMessage *m)
{
    PostQuitMessage(0);
    freeSurface(&windowSurface);
    palDelete();
    mainWindow = NULL;
    m->handled = 1;
    m->result = 0;
}

static void onTimer(WindowMessage *m)
{
    if (m->window == mainWindow && m->wParam == CHILD_POLL_TIMER && childPoll)
        childPoll();
}

static void onEraseBackground(WindowMessage *m)
{
    // Claims the background is erased without drawing, as painting covers the area from
    // windowSurface; erasing first would flicker.
    m->handled = 1;
    m->result = 1;
}

static void onPaletteChanged(WindowMessage *m)
{
    // Skips changes this window caused itself: realizing again in answer could set off the same
    // message over and over.
    if ((HWND)m->wParam == m->window)
        return;
    palRealizeWindow(m->window);
    InvalidateRect(m->window, NULL, FALSE);
}

static void onQueryNewPalette(WindowMessage *m)
{
    palRealizeWindow(m->window);
    InvalidateRect(m->window, NULL, FALSE);
    // The result 1 tells the system that this window realized its palette.
    m->handled = 1;
    m->result = 1;
}

void paintMainWindow(WindowMessage *m)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m->window, &ps);
    /* Begun and ended even with nothing to show, so that the window is
       validated and no further paint message comes. */
    if (dc && windowSurface.bitmap && windowSurface.dc) {
        // The palette has to be selected before the copy, and the previous one put back before
        // EndPaint gives up the device context.
        HPALETTE previous = palSelect(dc);
        // Source and target use the same coordinates, since the surface matches the client area,
        // and only the part needing paint is copied.
        BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, windowSurface.dc, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
        palRestore(dc, previous);
    }
    EndPaint(m->window, &ps);
    m->handled = 1;
    m->result = 0;
}

/* Input counts only for the main window, while no waited-for child runs
 * and the main window is the active one. */
static int acceptInput(const WindowMessage *m)
{
    // The second test covers a message without a window while mainWindow is null: the two would
    // compare equal.
    if (m->window != mainWindow || !mainWindow)
        return 0;
    if (childPoll && childPoll())
        return 0;
    return GetActiveWindow() == mainWindow;
}

/* Pointer coordinates: the low and high 16 bits of lParam. */
static int pointerX(LPARAM lParam)
{
    // The cast to short keeps the sign: 0xFFFB is -5, left of the client area, and not 65531.
    return (short)LOWORD(lParam);
}

static int pointerY(LPARAM lParam)
{
    return (short)HIWORD(lParam);
}

static void onMouseMove(WindowMessage *m)
{
    // wParam holds flags for the mouse buttons and for Shift and Ctrl, so the last argument is 1
    // while any of these is down.
    if (acceptInput(m))
        ScreenStack::pointerMove(pointerX(m->lParam), pointerY(m->lParam), m->wParam != 0);
}

static void onButtonDown(WindowMessage *m)
{
    if (acceptInput(m))
        ScreenStack::press(pointerX(m->lParam), pointerY(m->lParam));
}

static void onButtonUp(WindowMessage *m)
{
    if (acceptInput(m))
        ScreenStack::release(pointerX(m->lParam), pointerY(m->lParam));
}

static void onKeyDown(WindowMessage *m)
{
    // A held key repeats this message, so several keyDown calls can come before one keyUp.
    if (acceptInput(m))
        ScreenStack::keyDown((int)m->wParam);
}

static void onKeyUp(WindowMessage *m)
{
    if (acceptInput(m))
        ScreenStack::keyUp((int)m->wParam);
}

static void onRefresh(WindowMessage *m)
{
    // The screen is realized only when building it succeeded; the message counts as handled either
    // way.
    if (ScreenStack::build())
        ScreenStack::realize(NULL);
    m->handled = 1;
    m->result = 0;
}

/* "QueryCancelAutoPlay" sent to the main window while one of the
 * installer's dialogs is up: a disc inserted for the dialog is not
 * autoplayed. */
static void onAutoPlay(WindowMessage *m)
{
    // Without a dialog the message goes to the default procedure, which does not cancel autoplay.
    if (!isDialogShowing())
        return;
    m->handled = 1;
    m->result = 1;
}

static int registerMainClass(void)
{
    // The background brush stays null, which fits onEraseBackground drawing nothing.
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = tableWindowProc;
    /* Room for the dialog result the loop sets on "QueryCancelAutoPlay". */
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = appInstance;
    wc.hIcon = LoadIconA(appInstance, MAKEINTRESOURCEA(IDI_APP));
    wc.hIconSm = (HICON)LoadImageA(appInstance, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON, 16, 16, 0);
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.lpszClassName = MAIN_WINDOW_CLASS;
    /* A second main window of the same process (the tests make several)
       finds the class registered. */
    return RegisterClassExA(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

static int cantLoadFiles(void)
{
    messageDialogString(IDS_ERROR_TITLE, IDS_CANT_LOAD_FILES, NULL);
    return 0;
}

// Returns 1 with the window shown, or 0 after a message when the background cannot be read or
// loaded. Failing to register the class or create the window is fatal.
int createMainWindow(int showCommand)
{
    if (!registerMainClass())
        fatal("RegisterClassEx");

    TScreen *first = ScreenStack::top();
    int32_t width, height, depth;
    if (!first || !first->background || !bitmapInfo(first->background, &width, &height, &depth))
        return cantLoadFiles();
    clientWidth = width;
    clientHeight = height;

    // Centres the client area, not the frame: a 640 x 480 background on a 1024 x 768 screen puts
    // it at 192, 144.
    RECT r = windowRect(GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2, GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2,
                        width, height);
    HWND window = CreateWindowExA(0, MAIN_WINDOW_CLASS, windowTitle, MAIN_WINDOW_STYLE, r.left, r.top,
                                  r.right - r.left, r.bottom - r.top, NULL, NULL, appInstance, NULL);
    if (!window)
        fatal("CreateWindow");
    mainWindow = window;

    pal_create();
    if (!loadBitmap(&windowSurface, first->background, 1)) {
        cantLoadFiles();
        // The handlers are not registered yet, so onDestroy does not run for this window and its
        // palette and mainWindow are cleared here by hand.
        DestroyWindow(window);
        palDelete();
        mainWindow = NULL;
        return 0;
    }

    static const struct {
        UINT message;
        MessageHandler handler;
    } table[] = {
        {WM_GETMINMAXINFO, onMinMaxInfo},
        {WM_DESTROY, onDestroy},
        {WM_TIMER, onTimer},
        {WM_ERASEBKGND, onEraseBackground},
        {WM_PALETTECHANGED, onPaletteChanged},
        {WM_QUERYNEWPALETTE, onQueryNewPalette},
        {WM_PAINT, paintMainWindow},
        {WM_MOUSEMOVE, onMouseMove},
        {WM_LBUTTONDOWN, onButtonDown},
        {WM_LBUTTONUP, onButtonUp},
        {WM_KEYDOWN, onKeyDown},
        {WM_KEYUP, onKeyUp},
    };
    // With the two messages below, one window takes at most 14 of the 64 slots.
    for (const auto &t : table)
        registerHandler(window, t.message, t.handler);
    if (UINT autoPlay = autoPlayMessageId())
        registerHandler(window, autoPlay, onAutoPlay);
    refreshMessage = RegisterWindowMessageA(REFRESH_MESSAGE);
    if (refreshMessage)
        registerHandler(window, refreshMessage, onRefresh);

    // Comes last, so the size limits and the paint handler are in place when the window first
    // appears.
    ShowWindow(window, showCommand);
    return 1;
}

int runMessageLoop(void)
{
    for (;;) {
        MSG msg;
        if (!PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            // Sleeps until a new message arrives, so an idle window does not keep the processor
            // busy.
            WaitMessage();
            continue;
        }
        // PeekMessageA reports WM_QUIT like any other message, unlike GetMessage, so the loop has
        // to test for it.
        if (msg.message == WM_QUIT)
            return (int)msg.wParam;
        // Only a posted query gets here and ends the loop with 1; a sent one goes straight to
        // tableWindowProc and onAutoPlay.
        if (autoPlayMessage && msg.message == autoPlayMessage) {
            if (mainWindow)
                SetWindowLongPtrA(mainWindow, DWLP_MSGRESULT, 1);
            return 1;
        }
        /* The main window's paint goes straight to its routine; another
           window's paint is its own. */
        if (msg.message == WM_PAINT && msg.hwnd && msg.hwnd == mainWindow) {
            // Bypasses the handler table, so the window is still painted from this loop after
            // releaseWindowLayer has emptied it.
            WindowMessage m = {msg.hwnd, msg.message, msg.wParam, msg.lParam, 0, 0, 0};
            paintMainWindow(&m);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
