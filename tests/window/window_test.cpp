/* The main window and the screen stack with the real window under Wine:
 * start-up's steps 8 to 11 on the fake disc of WindowTest.h (the visual
 * script read from setup.qar, "main" pushed, the window made, the first
 * screen shown), then messages sent to the window as the system would, and
 * what the window shows read back from its device context. The action and
 * sound seams are the test's own: they record their calls, and the
 * "screen", "back" and "vscript" actions change screens as the dispatcher
 * does. */
#include "tests/window/WindowTest.h"
#include "tests/screens/ScreensTest.h"

#include "install/engine/Procs.h"
#include "install/script/predefs.h"
#include "install/shell/Dialogs.h"
#include "install/shell/MainWnd.h"
#include "install/shell/ShellText.h"
#include "install/shell/Startup.h"
#include "install/visual/Actions.h"
#include "install/visual/FontSlots.h"
#include "install/visual/MediaEx.h"
#include "install/visual/PalWork.h"
#include "install/visual/ScreenStack.h"

#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

/* What each action saw of the items when it ran, for the order tests. */
static std::function<void(int)> onAction;

static int testAction(int code, const char *argument)
{
    if (onAction)
        onAction(code);
    int result = fakeRunAction(code, argument);
    if (code == ACTION_SCREEN) {
        ScreenStack::push(argument);
        ScreenStack::loadTop();
        ScreenStack::build();
        ScreenStack::realize(NULL);
    } else if (code == ACTION_BACK) {
        ScreenStack::pop();
        ScreenStack::build();
        ScreenStack::realize(NULL);
    } else if (code == ACTION_VSCRIPT) {
        result = runVisualScript(argument);
    }
    return result;
}

static int childRunning;
static int childPolls;
static int fakeChildPoll(void)
{
    childPolls++;
    return childRunning;
}

/* The messages of the main window that the pump handled, in order. */
static std::vector<UINT> handled;

static void pump()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            continue;
        if (msg.hwnd == mainWindow)
            handled.push_back(msg.message);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

/* Handles messages until done() holds, for up to ms; whether it held. */
static bool pumpUntil(const std::function<bool()> &done, DWORD ms = 5000)
{
    DWORD start = GetTickCount();
    for (;;) {
        pump();
        if (done())
            return true;
        if (GetTickCount() - start >= ms)
            return false;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
    }
}

/* Whether the main window handled message since handled was cleared. */
static bool wasHandled(UINT message)
{
    return std::find(handled.begin(), handled.end(), message) != handled.end();
}

static LPARAM at(int x, int y)
{
    return MAKELPARAM(x, y);
}

class Window : public ::testing::Test {
protected:
    std::string dir;
    TItem *a = NULL, *b = NULL, *c = NULL;

    void SetUp() override
    {
        appInstance = GetModuleHandleA(NULL);
        wireSeams();
        seams.runAction = testAction;
        seams.playSound = fakePlaySound;
        actionsRun.clear();
        actionResults.clear();
        soundsPlayed.clear();
        onAction = nullptr;
        childRunning = 0;
        childPolls = 0;
        childPoll = NULL;
        handled.clear();
        DeleteFileA(WINDOW_MARKER);
        resetDiscState();
        KFileSetReadErrorMode(KFILE_READ_ERRORS_RETURN);
        const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fakeDiscDir(std::string("win-") + t->name());
        KStrCopy(windowTitle, sizeof windowTitle, "Programa");
        destroySymbols();
        /* A box nobody expects is answered, so that it fails the test
           instead of waiting. */
        uiScriptAnswers({});
    }
    void TearDown() override
    {
        for (const UiShown &u : uiShown())
            ADD_FAILURE() << "shown: " << u.caption << " " << u.allText();
        uiScriptStop();
        if (mainWindow)
            DestroyWindow(mainWindow);
        pump();
        unwindScreens();
        destroySymbols();
        mediaCacheFreeAll();
        releaseWindowLayer();
        resetDiscState();
        DeleteFileA(WINDOW_MARKER);
        childPoll = NULL;
        onAction = nullptr;
    }
    /* Start-up's steps 8 to 11 on a disc of these files. */
    void start(const FileList &files = windowDiscFiles())
    {
        writeWindowDisc(dir, files);
        useDisc(dir);
        definePredefinedSymbols();
        ASSERT_EQ(1, runVisualScript("setupdat\\setup.vis"));
        ASSERT_EQ(1, pushScreen("main"));
        ASSERT_EQ(1, createMainWindow(SW_SHOWNORMAL));
        showFirstScreen();
        SetForegroundWindow(mainWindow);
        SetActiveWindow(mainWindow);
        UpdateWindow(mainWindow);
        pump();
        ASSERT_EQ(mainWindow, GetActiveWindow());
        TScreen *main = ScreenStack::top();
        ASSERT_TRUE(main != NULL);
        a = main->items;
        b = a->next;
        c = b->next;
    }
    LRESULT send(UINT msg, WPARAM wp = 0, LPARAM lp = 0)
    {
        return SendMessageA(mainWindow, msg, wp, lp);
    }
    static uint8_t compositeAt(int x, int y)
    {
        const Surface *s = ScreenStack::topComposite();
        return s->pixels[y * pixelsPitch(s->width) + x];
    }
    static uint8_t windowSurfaceAt(int x, int y)
    {
        return windowSurface.pixels[y * pixelsPitch(windowSurface.width) + x];
    }
    /* The drawn states of a, b and c, and the index at each plate's
     * corner in the window surface, as "a2 b1 c- | 2 4 ..". */
    std::string states()
    {
        std::string s;
        for (TItem *i : {a, b, c})
            s += std::to_string(i->drawState) + " ";
        s += "|";
        for (POINT p : {POINT{4, 4}, POINT{30, 4}, POINT{4, 60}})
            s += " " + std::to_string(windowSurfaceAt(p.x, p.y));
        return s;
    }
    /* Whether the window itself (its device context, after any pending
     * paint) shows palette index i at client (x, y). */
    static bool shows(int x, int y, int index)
    {
        UpdateWindow(mainWindow);
        HDC wdc = GetDC(mainWindow);
        HPALETTE previous = palSelect(wdc);
        PALETTEENTRY e;
        GetPaletteEntries(palHandle(), index, 1, &e);
        bool same = GetNearestColor(wdc, RGB(e.peRed, e.peGreen, e.peBlue)) == GetPixel(wdc, x, y);
        palRestore(wdc, previous);
        ReleaseDC(mainWindow, wdc);
        return same;
    }
    /* The real pointer to client point (x, y) of the main window. */
    static void pointerAt(int x, int y)
    {
        POINT p = {x, y};
        ClientToScreen(mainWindow, &p);
        inputPointerTo(p.x, p.y);
    }
};

TEST_F(Window, PlacedSizedAndTitled)
{
    start();
    char cls[64];
    GetClassNameA(mainWindow, cls, sizeof cls);
    EXPECT_STREQ("GloamholdSetup", cls);
    LONG style = GetWindowLongA(mainWindow, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MAXIMIZEBOX));
    EXPECT_EQ(0, GetWindowLongA(mainWindow, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE);
    EXPECT_TRUE(IsWindowVisible(mainWindow));

    RECT client;
    GetClientRect(mainWindow, &client);
    EXPECT_EQ(WINDOW_BG_WIDTH, client.right);
    EXPECT_EQ(WINDOW_BG_HEIGHT, client.bottom);
    POINT origin = {0, 0};
    ClientToScreen(mainWindow, &origin);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN) / 2 - WINDOW_BG_WIDTH / 2, origin.x);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN) / 2 - WINDOW_BG_HEIGHT / 2, origin.y);

    /* Every size the system may ask for is the window's own. */
    RECT w;
    GetWindowRect(mainWindow, &w);
    MINMAXINFO info;
    memset(&info, 0x5A, sizeof info);
    send(WM_GETMINMAXINFO, 0, (LPARAM)&info);
    POINT size = {w.right - w.left, w.bottom - w.top};
    for (POINT p : {info.ptMaxSize, info.ptMinTrackSize, info.ptMaxTrackSize}) {
        EXPECT_EQ(size.x, p.x);
        EXPECT_EQ(size.y, p.y);
    }

    char title[64];
    GetWindowTextA(mainWindow, title, sizeof title);
    EXPECT_STREQ("Principal", title) << "the top screen's title";
    HDC wdc = GetDC(mainWindow);
    EXPECT_EQ(1, send(WM_ERASEBKGND, (WPARAM)wdc)) << "nothing is erased";
    ReleaseDC(mainWindow, wdc);
}

/* What the window shows, read back from its device context, is the
 * composite: the background with the visible items in their normal state
 * (item c is hidden), through the palette of the first background. */
TEST_F(Window, PaintsTheComposite)
{
    start();
    const Surface *comp = ScreenStack::topComposite();
    ASSERT_TRUE(comp && comp->pixels);
    EXPECT_EQ(1, compositeAt(4, 4)) << "a normal";
    EXPECT_EQ(4, compositeAt(30, 4)) << "b normal";
    EXPECT_EQ(backgroundIndex(4, 60), compositeAt(4, 60)) << "c hidden";
    EXPECT_EQ(19, compositeAt(4, 30)) << "the text's dot in the colour \"button\"";
    EXPECT_EQ(backgroundIndex(5, 30), compositeAt(5, 30));
    EXPECT_EQ(0, memcmp(comp->pixels, windowSurface.pixels, (size_t)pixelsPitch(comp->width) * comp->height))
        << "the window surface holds the composite";

    /* The program palette: the background's colours, the static ones of
       a palette display in their places. */
    PALETTEENTRY entries[256];
    ASSERT_EQ(256u, GetPaletteEntries(palHandle(), 0, 256, entries));
    for (int i = 10; i < 246; i++)
        EXPECT_EQ(paletteColour(i), RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue)) << i;

    InvalidateRect(mainWindow, NULL, FALSE);
    UpdateWindow(mainWindow);
    HDC wdc = GetDC(mainWindow);
    /* On a palette display the colours the device gives for the palette's
       entries (GetNearestColor with the palette realised); on a true-colour
       one, the entries themselves. */
    HPALETTE previous = palSelect(wdc);
    int mismatches = 0;
    std::string first;
    for (int y = 0; y < WINDOW_BG_HEIGHT; y++)
        for (int x = 0; x < WINDOW_BG_WIDTH; x++) {
            const PALETTEENTRY &e = entries[compositeAt(x, y)];
            COLORREF want = GetNearestColor(wdc, RGB(e.peRed, e.peGreen, e.peBlue));
            COLORREF got = GetPixel(wdc, x, y);
            if (got != want && !mismatches++)
                first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got) + " not " +
                        std::to_string(want);
        }
    palRestore(wdc, previous);
    ReleaseDC(mainWindow, wdc);
    EXPECT_EQ(0, mismatches) << first;
}

/* The pointer onto a, straight onto b, and off: each item drawn touched
 * on arrival, with its sound and touch events, and only then the one it
 * left drawn normal. With the button held an item is drawn pressed. */
TEST_F(Window, PointerTouchesAndLeaves)
{
    start();
    EXPECT_EQ("1 1 0 | 1 4 " + std::to_string(backgroundIndex(4, 60)), states());
    std::vector<std::string> seen;
    onAction = [&](int) { seen.push_back(std::to_string(a->drawState) + std::to_string(b->drawState)); };

    send(WM_MOUSEMOVE, 0, at(5, 5));
    EXPECT_EQ(a, ScreenStack::touched());
    EXPECT_EQ("2 1 0 | 2 4 ", states().substr(0, 12));
    EXPECT_EQ((std::vector<std::string>{"RIFF-toque/1/0"}), soundsPlayed);
    EXPECT_EQ((std::vector<std::string>{"0:-"}), actionsRun);

    send(WM_MOUSEMOVE, 0, at(12, 10));  /* the plate's far corner: still a */
    EXPECT_EQ(1u, actionsRun.size());

    send(WM_MOUSEMOVE, 0, at(31, 5));
    EXPECT_EQ(b, ScreenStack::touched());
    EXPECT_EQ("1 2 0 | 1 5 ", states().substr(0, 12));
    ASSERT_EQ(2u, actionsRun.size());
    EXPECT_EQ("4:-", actionsRun[1]);
    EXPECT_EQ("22", seen[1]) << "b's touch events ran before a was drawn normal";

    send(WM_MOUSEMOVE, 0, at(100, 100));
    EXPECT_TRUE(ScreenStack::touched() == NULL);
    EXPECT_EQ("1 1 0 | 1 4 ", states().substr(0, 12));

    send(WM_MOUSEMOVE, MK_LBUTTON, at(5, 5));
    EXPECT_EQ("3 1 0 | 3 4 ", states().substr(0, 12)) << "held: drawn pressed";

    /* Hidden items are not touched. */
    send(WM_MOUSEMOVE, 0, at(5, 61));
    EXPECT_TRUE(ScreenStack::touched() == NULL);
    EXPECT_EQ(0, c->drawState);

    /* Only the items' rectangles were copied to the window surface. */
    EXPECT_EQ(backgroundIndex(20, 20), windowSurfaceAt(20, 20));
}

/* Pressing on a, moving onto b with the button held and releasing there
 * presses b, not a. A release on a pressed item presses it once. */
TEST_F(Window, PressAndReleaseAcrossItems)
{
    start();
    send(WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
    EXPECT_EQ("3 1 0 | 3 4 ", states().substr(0, 12));
    send(WM_MOUSEMOVE, MK_LBUTTON, at(31, 5));
    EXPECT_EQ("1 3 0 | 1 6 ", states().substr(0, 12));
    actionsRun.clear();
    soundsPlayed.clear();
    /* b's press event "back" is only recorded: the stack stays. */
    seams.runAction = fakeRunAction;
    send(WM_LBUTTONUP, 0, at(31, 5));
    EXPECT_EQ((std::vector<std::string>{"2:-"}), actionsRun) << "b's press event";
    EXPECT_TRUE(soundsPlayed.empty()) << "b has no press sound";
    EXPECT_EQ("1 1 0 | 1 4 ", states().substr(0, 12));

    /* A release on an item drawn normal (no press before) does nothing. */
    actionsRun.clear();
    send(WM_LBUTTONUP, 0, at(31, 5));
    EXPECT_TRUE(actionsRun.empty());
}

/* Hotkeys: the key's low byte lowered (A to Z only); the first visible
 * item with it is drawn pressed on key down and pressed on key up. A
 * hidden item never reacts. */
TEST_F(Window, Hotkeys)
{
    start();
    seams.runAction = fakeRunAction;
    send(WM_KEYDOWN, 'A');
    EXPECT_EQ("3 1 0 | 3 4 ", states().substr(0, 12));
    EXPECT_TRUE(actionsRun.empty()) << "nothing runs before the key is let go";
    send(WM_KEYUP, 'A');
    EXPECT_EQ("1 1 0 | 1 4 ", states().substr(0, 12));
    EXPECT_EQ((std::vector<std::string>{"1:otra"}), actionsRun);
    EXPECT_EQ((std::vector<std::string>{"RIFF-pulsa/0/0"}), soundsPlayed);

    actionsRun.clear();
    static const WPARAM nothing[] = {'Z', 'C', 0x100 + 'Z', VK_RETURN};
    for (WPARAM key : nothing) {
        send(WM_KEYDOWN, key);
        send(WM_KEYUP, key);
        EXPECT_TRUE(actionsRun.empty()) << key;
        EXPECT_EQ(0, c->drawState) << key;
    }
    send(WM_KEYDOWN, 0x100 + 'B');
    send(WM_KEYUP, 0x100 + 'B');
    EXPECT_EQ((std::vector<std::string>{"2:-"}), actionsRun) << "only the low byte counts";
}

/* "HARROWBY_INSTALLER_REFRESH" builds the screen again: c appears once its
 * file exists, and the item under a resting pointer is touched again. */
TEST_F(Window, RefreshRebuilds)
{
    start();
    ASSERT_NE(0u, refreshMessage);
    EXPECT_EQ(refreshMessage, RegisterWindowMessageA("HARROWBY_INSTALLER_REFRESH"));
    send(WM_MOUSEMOVE, 0, at(5, 5));
    ASSERT_EQ(1u, actionsRun.size());

    writePlainFile(WINDOW_MARKER, "marca");
    PostMessageA(mainWindow, refreshMessage, 0, 0);
    pump();
    EXPECT_EQ(1, c->visible);
    EXPECT_EQ("1 1 1 | 1 4 7", states());
    UpdateWindow(mainWindow);
    HDC wdc = GetDC(mainWindow);
    HPALETTE previous = palSelect(wdc);
    PALETTEENTRY e;
    GetPaletteEntries(palHandle(), 7, 1, &e);
    EXPECT_EQ(GetNearestColor(wdc, RGB(e.peRed, e.peGreen, e.peBlue)), GetPixel(wdc, 4, 60)) << "shown in the window";
    palRestore(wdc, previous);
    ReleaseDC(mainWindow, wdc);

    send(WM_MOUSEMOVE, 0, at(5, 5));
    EXPECT_EQ(2u, actionsRun.size()) << "after a build the resting pointer touches a again";
    EXPECT_EQ(2, a->drawState);

    seams.runAction = fakeRunAction;
    send(WM_KEYDOWN, 'C');
    send(WM_KEYUP, 'C');
    EXPECT_EQ("0:-", actionsRun.back()) << "c's hotkey now works";

    DeleteFileA(WINDOW_MARKER);
    send(refreshMessage);
    EXPECT_EQ(0, c->visible);
    EXPECT_EQ(backgroundIndex(4, 60), windowSurfaceAt(4, 60));
}

/* Input is dropped while a waited-for child runs and while the window is
 * not the active one; timer 1 polls the child. */
TEST_F(Window, InputConditions)
{
    start();
    childPoll = fakeChildPoll;
    childRunning = 1;
    send(WM_MOUSEMOVE, 0, at(5, 5));
    send(WM_KEYDOWN, 'A');
    send(WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
    EXPECT_EQ("1 1 0 | 1 4 ", states().substr(0, 12));
    EXPECT_EQ(3, childPolls);
    send(WM_TIMER, 1);
    EXPECT_EQ(4, childPolls);
    send(WM_TIMER, 2);
    EXPECT_EQ(4, childPolls) << "another timer";

    childRunning = 0;
    HWND other = CreateWindowA("STATIC", "otra", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100, NULL, NULL, NULL, NULL);
    SetActiveWindow(other);
    pump();
    if (GetActiveWindow() == other) {
        send(WM_MOUSEMOVE, 0, at(5, 5));
        EXPECT_EQ(1, a->drawState) << "not the active window";
    }
    DestroyWindow(other);
    SetActiveWindow(mainWindow);
    send(WM_MOUSEMOVE, 0, at(5, 5));
    EXPECT_EQ(2, a->drawState);
}

/* The loop: "QueryCancelAutoPlay" through the queue ends it with 1 and the
 * dialog result 1; a close request ends it with 0 after the window and
 * its surface are gone. Other messages are handled on the way. */
TEST_F(Window, MessageLoopEnds)
{
    start();
    autoPlayMessage = autoPlayMessageId();
    PostMessageA(mainWindow, refreshMessage, 0, 0);
    PostMessageA(mainWindow, autoPlayMessage, 0, 0);
    EXPECT_EQ(1, runMessageLoop());
    EXPECT_EQ(1, GetWindowLongPtrA(mainWindow, DWLP_MSGRESULT));
    EXPECT_EQ(0, send(autoPlayMessage)) << "sent without a dialog up: not answered";

    writePlainFile(WINDOW_MARKER, "marca");
    PostMessageA(mainWindow, refreshMessage, 0, 0);
    PostMessageA(mainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(0, runMessageLoop());
    EXPECT_EQ(1, c->visible) << "the refresh before the close was handled";
    EXPECT_TRUE(mainWindow == NULL);
    EXPECT_TRUE(windowSurface.bitmap == NULL && windowSurface.dc == NULL);
    EXPECT_TRUE(palHandle() == NULL);
    autoPlayMessage = 0;
}

static LRESULT answeredDuring;
static void CALLBACK askWhileBoxIsUp(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(mainWindow, id);
    answeredDuring = SendMessageA(mainWindow, autoPlayMessageId(), 0, 0);
    PostMessageA(GetActiveWindow(), WM_COMMAND, IDOK, 0);
}

/* "QueryCancelAutoPlay" sent to the main window is answered with 1 while a
 * dialog of the installer is up, and left alone otherwise. */
TEST_F(Window, AutoPlayAnsweredUnderDialogs)
{
    start();
    uiScriptStop();
    EXPECT_EQ(0, SendMessageA(mainWindow, autoPlayMessageId(), 0, 0));
    answeredDuring = -1;
    SetTimer(mainWindow, 7, 10, askWhileBoxIsUp);
    showMessageBox(NULL, "texto", "caja", MB_OK);
    EXPECT_EQ(1, answeredDuring);
}

/* Pushing "main", then "otra", then popping shows "main" again with the
 * surfaces it had: its entry stays loaded. */
TEST_F(Window, PushPopKeepsEntries)
{
    start();
    const Surface *mainComposite = ScreenStack::topComposite();
    HBITMAP mainBitmap = mainComposite->bitmap;
    send(WM_KEYDOWN, 'A');
    send(WM_KEYUP, 'A');  /* screen otra */
    EXPECT_EQ(2, ScreenStack::depth());
    EXPECT_EQ(2, ScreenStack::entryCount());
    EXPECT_EQ(190, windowSurfaceAt(20, 20));
    EXPECT_EQ(40, windowSurfaceAt(50, 50));
    char title[64];
    GetWindowTextA(mainWindow, title, sizeof title);
    EXPECT_STREQ("", title) << "a screen without a title";

    send(WM_KEYDOWN, 'D');
    send(WM_KEYUP, 'D');  /* back */
    EXPECT_EQ(1, ScreenStack::depth());
    EXPECT_EQ(mainComposite, ScreenStack::topComposite());
    EXPECT_EQ(mainBitmap, ScreenStack::topComposite()->bitmap) << "not loaded again";
    EXPECT_EQ(backgroundIndex(20, 20), windowSurfaceAt(20, 20));
    EXPECT_EQ(1, windowSurfaceAt(4, 4));

    send(WM_KEYDOWN, 'A');
    send(WM_KEYUP, 'A');
    EXPECT_EQ(2, ScreenStack::entryCount()) << "the entry of otra is found again";
}

/* A screen defined again by a later visual script while its entry exists
 * (here while another screen is on top): the entry shows the new
 * definition, its own background and items, once it is on top again, and
 * the touched item of the old definition is forgotten, never used. */
TEST_F(Window, RedefinedScreenShowsTheNewDefinition)
{
    std::string again = "screen main { background = otra.bmp; item { hotkey = d; "
                        "button { normal = dn.bmp; touched = dt.bmp; pressed = dp.bmp; location = 60, 6; } "
                        "pressevent = nop; } }\r\n";
    start(windowDiscFiles({{"otra.vis", again}}));
    TScreen *before = ScreenStack::top();
    send(WM_MOUSEMOVE, 0, at(5, 5));
    ASSERT_EQ(a, ScreenStack::touched());

    /* Redefined under the pointer: the next move finds no item there. */
    ASSERT_EQ(1, runVisualScript("otra.vis"));
    send(WM_MOUSEMOVE, 0, at(5, 5));
    EXPECT_TRUE(ScreenStack::touched() == NULL) << "the touched item was the old definition's";
    TScreen *now = ScreenStack::top();
    ASSERT_TRUE(now != NULL);
    EXPECT_NE(before, now);
    EXPECT_STREQ("otra.bmp", now->background);

    /* Redefined while another screen is on top: "back" shows it. */
    ScreenStack::loadTop();
    ScreenStack::build();
    ScreenStack::realize(NULL);
    testAction(ACTION_SCREEN, "otra");
    ASSERT_EQ(1, runVisualScript("otra.vis"));
    TScreen *third = (TScreen *)symValue(symFind("main"));
    send(WM_KEYDOWN, 'D');
    send(WM_KEYUP, 'D');  /* back */
    EXPECT_EQ(1, ScreenStack::depth());
    EXPECT_EQ(third, ScreenStack::top());
    EXPECT_EQ(190, windowSurfaceAt(4, 4)) << "the old plate is gone";
    EXPECT_EQ(40, windowSurfaceAt(60, 6));
    EXPECT_EQ(190, windowSurfaceAt(20, 20)) << "the new background";

    seams.runAction = fakeRunAction;
    actionsRun.clear();
    send(WM_MOUSEMOVE, 0, at(61, 7));
    EXPECT_EQ(third->items, ScreenStack::touched());
    send(WM_KEYDOWN, 'D');
    send(WM_KEYUP, 'D');
    EXPECT_EQ("0:-", actionsRun.back());
    EXPECT_EQ(2, ScreenStack::entryCount()) << "main's entry is reused";
}

/* The fatal texts of the stack, each in a child process. */
TEST_F(Window, FatalTexts)
{
    start();
    symDeclare("cadena", SYM_STRING, NULL);
    static const struct {
        const char *name;
        std::function<void()> run;
        const char *message;
    } cases[] = {
        {"unknown name", [] { ScreenStack::push("nada"); }, "ScreenStack :: push():  findSymbol() failed"},
        {"not a screen", [] { ScreenStack::push("cadena"); }, "ScreenStack :: push():  cadena is not a screen."},
        {"pop empty",
         [] {
             ScreenStack::pop();
             ScreenStack::pop();
         },
         "ScreenStack :: pop():  ScreenArray empty."},
        {"seventeenth name",
         [] {
             /* Main and fifteen more fill the entries; the stack holds
                one screen. */
             for (int i = 1; i <= 16; i++) {
                 std::string n = "s" + std::to_string(i);
                 symDeclare(n.c_str(), SYM_SCREEN, newScreen());
                 ScreenStack::push(n.c_str());
                 ScreenStack::pop();
             }
         },
         "ScreenStack :: push():  ScreenArray full."},
        {"seventeenth on the stack",
         [] {
             for (int i = 0; i < 17; i++)
                 ScreenStack::push("main");
         },
         "ScreenStack :: push():  ScreenArray full."},
    };
    for (const auto &c : cases)
        EXPECT_EXIT(
            {
                uiScriptAnswers({IDOK});
                c.run();
            },
            ::testing::ExitedWithCode(1), fatalShown(c.message))
            << c.name;
}

/* The stack's limits are reached but not passed: sixteen names, sixteen
 * places. */
TEST_F(Window, SixteenFit)
{
    start();
    for (int i = 1; i <= 15; i++) {
        std::string n = "s" + std::to_string(i);
        symDeclare(n.c_str(), SYM_SCREEN, newScreen());
        ScreenStack::push(n.c_str());
    }
    EXPECT_EQ(16, ScreenStack::depth());
    EXPECT_EQ(16, ScreenStack::entryCount());
    for (int i = 0; i < 15; i++)
        ScreenStack::pop();
    ScreenStack::push("s15");
    EXPECT_EQ(16, ScreenStack::entryCount());
    EXPECT_EQ(2, ScreenStack::depth());
}

/* A first background that cannot be read: no window, and the message
 * "Imposible cargar los archivos necesarios para la instalación." */
TEST_F(Window, FirstBackgroundMissing)
{
    FileList files = windowDiscFiles();
    for (auto &f : files)
        if (f.first == "fondo.bmp")
            f.first = "otro-fondo.bmp";
    writeWindowDisc(dir, files);
    useDisc(dir);
    definePredefinedSymbols();
    ASSERT_EQ(1, runVisualScript("setupdat\\setup.vis"));
    ASSERT_EQ(1, pushScreen("main"));
    uiScriptAnswers({IDOK});
    EXPECT_EQ(0, createMainWindow(SW_SHOWNORMAL));
    EXPECT_TRUE(mainWindow == NULL);
    EXPECT_TRUE(palHandle() == NULL);
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_EQ("Error", uiShown()[0].caption);
    EXPECT_NE(std::string::npos,
              uiShown()[0].allText().find("Imposible cargar los archivos necesarios para la instalaci"));
    uiScriptAnswers({});
}

/* A later screen whose background cannot be read asks the window to
 * close; composing and copying it do nothing meanwhile, and the loop then
 * ends with 0. */
TEST_F(Window, LaterBackgroundMissingCloses)
{
    FileList files = windowDiscFiles();
    for (auto &f : files)
        if (f.first == "otra.bmp")
            f.first = "otra-no.bmp";
    start(files);
    testAction(ACTION_SCREEN, "otra");
    EXPECT_EQ(backgroundIndex(20, 20), windowSurfaceAt(20, 20)) << "nothing copied";
    send(WM_MOUSEMOVE, 0, at(51, 51));
    EXPECT_EQ(0, runMessageLoop());
    EXPECT_TRUE(mainWindow == NULL);
}

/* A 640 x 480 first background on a 1024 x 768 desktop: the client area
 * stands at (192, 144), and the window shows the background there. */
TEST_F(Window, CentredOnTheDesktop)
{
    ASSERT_EQ(1024, GetSystemMetrics(SM_CXSCREEN)) << "the test display is 1024 x 768";
    ASSERT_EQ(768, GetSystemMetrics(SM_CYSCREEN));
    start(windowDiscFiles({{"fondo.bmp", bmp8(640, 480, backgroundIndex)}}));
    RECT client;
    GetClientRect(mainWindow, &client);
    EXPECT_EQ(640, client.right);
    EXPECT_EQ(480, client.bottom);
    POINT origin = {0, 0};
    ClientToScreen(mainWindow, &origin);
    EXPECT_EQ(192, origin.x);
    EXPECT_EQ(144, origin.y);
    EXPECT_TRUE(shows(639, 479, backgroundIndex(639, 479)));
    EXPECT_TRUE(shows(100, 200, backgroundIndex(100, 200)));
    EXPECT_EQ(mainWindow, WindowFromPoint(POINT{192, 144}));
    EXPECT_EQ(mainWindow, WindowFromPoint(POINT{192 + 639, 144 + 479}));
}

/* The frame offers no sizing edge, a drag of its corner with the real
 * pointer leaves the size, and a larger size asked for is held to the
 * window's own. */
TEST_F(Window, SizeCannotBeDragged)
{
    start();
    RECT before;
    GetWindowRect(mainWindow, &before);
    const POINT edges[] = {{before.left, before.top},          {before.right - 1, before.top},
                           {before.left, before.bottom - 1},   {before.right - 1, before.bottom - 1},
                           {(before.left + before.right) / 2, before.bottom - 1},
                           {before.right - 1, (before.top + before.bottom) / 2},
                           {before.left, (before.top + before.bottom) / 2}};
    for (POINT p : edges) {
        LRESULT hit = send(WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
        EXPECT_FALSE(hit >= HTLEFT && hit <= HTBOTTOMRIGHT) << p.x << "," << p.y << " hit " << hit;
    }

    inputPointerTo(before.right - 1, before.bottom - 1);
    inputButton(true);
    inputPointerTo(before.right + 80, before.bottom + 60);
    inputButton(false);
    POINT end = {before.right + 80, before.bottom + 60};
    EXPECT_TRUE(pumpUntil([&] {
        POINT p;
        GetCursorPos(&p);
        return p.x == end.x && p.y == end.y && !(GetQueueStatus(QS_INPUT) & 0xFFFF0000u);
    }));
    RECT after;
    GetWindowRect(mainWindow, &after);
    EXPECT_EQ(before.right - before.left, after.right - after.left);
    EXPECT_EQ(before.bottom - before.top, after.bottom - after.top);

    MoveWindow(mainWindow, before.left, before.top, before.right - before.left + 100,
               before.bottom - before.top + 100, TRUE);
    GetWindowRect(mainWindow, &after);
    EXPECT_EQ(before.right - before.left, after.right - after.left);
    EXPECT_EQ(before.bottom - before.top, after.bottom - after.top);
    GetClientRect(mainWindow, &after);
    EXPECT_EQ(WINDOW_BG_WIDTH, after.right);
    EXPECT_EQ(WINDOW_BG_HEIGHT, after.bottom);
}

/* The real pointer and keys, with what the window shows read from it:
 * onto a, straight onto b (b drawn touched and its touch event run while
 * a is still touched, then a normal), pressed on a and released on b
 * (b pressed, not a), a hidden item's hotkey ignored, a's hotkey pressing
 * a ("screen otra"). */
TEST_F(Window, UserPointerAndKeys)
{
    start();
    inputPointerTo(0, 0);
    std::vector<std::string> seen;
    onAction = [&](int) { seen.push_back(std::to_string(a->drawState) + std::to_string(b->drawState)); };

    pointerAt(5, 5);
    ASSERT_TRUE(pumpUntil([] { return shows(4, 4, 2); })) << "a touched";
    EXPECT_EQ(a, ScreenStack::touched());
    EXPECT_EQ((std::vector<std::string>{"RIFF-toque/1/0"}), soundsPlayed);
    EXPECT_EQ((std::vector<std::string>{"0:-"}), actionsRun);

    pointerAt(31, 5);
    ASSERT_TRUE(pumpUntil([] { return shows(30, 4, 5) && shows(4, 4, 1); })) << "b touched, a normal";
    ASSERT_EQ(2u, actionsRun.size());
    EXPECT_EQ("4:-", actionsRun[1]);
    EXPECT_EQ("22", seen[1]) << "b's touch event ran before a was drawn normal";

    pointerAt(5, 5);
    ASSERT_TRUE(pumpUntil([] { return shows(4, 4, 2) && shows(30, 4, 4); }));
    inputButton(true);
    ASSERT_TRUE(pumpUntil([] { return shows(4, 4, 3); })) << "a pressed";
    pointerAt(31, 5);
    ASSERT_TRUE(pumpUntil([] { return shows(30, 4, 6) && shows(4, 4, 1); })) << "b pressed, a normal";
    /* b's press event "back" is only recorded: the stack stays. */
    seams.runAction = fakeRunAction;
    actionsRun.clear();
    inputButton(false);
    ASSERT_TRUE(pumpUntil([] { return !actionsRun.empty(); }));
    EXPECT_EQ((std::vector<std::string>{"2:-"}), actionsRun) << "b pressed, not a";
    EXPECT_TRUE(pumpUntil([] { return shows(30, 4, 4); }));

    pointerAt(100, 100);
    ASSERT_TRUE(pumpUntil([] { return ScreenStack::touched() == NULL; }));
    actionsRun.clear();
    handled.clear();
    inputKey('C', true);
    inputKey('C', false);
    ASSERT_TRUE(pumpUntil([] { return wasHandled(WM_KEYUP); }));
    EXPECT_TRUE(actionsRun.empty()) << "c is hidden";
    EXPECT_EQ(0, c->drawState);
    EXPECT_TRUE(shows(4, 60, backgroundIndex(4, 60)));

    seams.runAction = testAction;
    inputKey('A', true);
    ASSERT_TRUE(pumpUntil([] { return shows(4, 4, 3); })) << "a pressed by its key";
    EXPECT_TRUE(actionsRun.empty()) << "nothing runs before the key is let go";
    inputKey('A', false);
    ASSERT_TRUE(pumpUntil([] { return shows(20, 20, 190); })) << "screen otra";
    EXPECT_EQ((std::vector<std::string>{"1:otra"}), actionsRun);
}

/* The process of the action tests' probe, for waiting on its end. */
static HANDLE openProbeProcess()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 e = {};
    e.dwSize = sizeof e;
    HANDLE found = NULL;
    for (BOOL more = Process32First(snap, &e); more && !found; more = Process32Next(snap, &e))
        if (!lstrcmpiA(e.szExeFile, "actions_child.exe"))
            found = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, e.th32ProcessID);
    CloseHandle(snap);
    return found;
}

/* "execwait": while the child runs, the real pointer and keys do nothing
 * and the screen is not rebuilt (the child has made c's file); the first
 * tick of timer 1 after the child's end rebuilds it, so c shows, and
 * input counts again. */
TEST_F(Window, ExecwaitHoldsInputUntilTheChildEnds)
{
    start();
    childPoll = pollChild;
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    *strrchr(self, '\\') = 0;
    std::string probeDir = std::string(self) + "\\..\\actions";
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((probeDir + "\\actions_child.exe").c_str()));
    HANDLE recorded = CreateEventA(NULL, TRUE, FALSE, "GH_CHILD_RECORDED");
    HANDLE release = CreateEventA(NULL, TRUE, FALSE, "GH_CHILD_RELEASE");
    SetEnvironmentVariableA("GH_CHILD_RECORD", WINDOW_MARKER);
    SetEnvironmentVariableA("GH_CHILD_HOLD", "1");
    std::string list = probeDir + std::string("\0actions_child.exe\0\0", 20);
    ASSERT_EQ(1, runAction(ACTION_EXECWAIT, list.c_str()));
    SetEnvironmentVariableA("GH_CHILD_RECORD", NULL);
    SetEnvironmentVariableA("GH_CHILD_HOLD", NULL);
    HANDLE child = openProbeProcess();
    ASSERT_TRUE(child != NULL);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(recorded, 10000));
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(WINDOW_MARKER)) << "the child made c's file";

    bringToFront(mainWindow);
    handled.clear();
    int ticks = 0;
    pointerAt(5, 5);
    inputButton(true);
    inputButton(false);
    inputKey('A', true);
    inputKey('A', false);
    ASSERT_TRUE(pumpUntil([&] {
        return wasHandled(WM_LBUTTONUP) && wasHandled(WM_KEYUP) &&
               std::count(handled.begin(), handled.end(), (UINT)WM_TIMER) >= 2;
    })) << "the input and two ticks reached the window";
    EXPECT_EQ(1, a->drawState);
    EXPECT_TRUE(shows(4, 4, 1)) << "a not touched";
    EXPECT_TRUE(actionsRun.empty());
    EXPECT_TRUE(soundsPlayed.empty());
    EXPECT_EQ(0, c->visible) << "no rebuild while the child runs";
    EXPECT_TRUE(isChildRunning());

    SetEvent(release);
    int ticksAfterEnd = 0, missed = 0;
    DWORD start = GetTickCount();
    while (!c->visible && GetTickCount() - start < 10000) {
        MSG msg;
        if (!PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(1, &child, FALSE, 100, QS_ALLINPUT);
            continue;
        }
        bool tick = msg.hwnd == mainWindow && msg.message == WM_TIMER && msg.wParam == CHILD_TIMER_ID;
        bool ended = WaitForSingleObject(child, 0) == WAIT_OBJECT_0;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (tick)
            ticks++;
        if (tick && ended) {
            ticksAfterEnd++;
            missed += !c->visible;
        }
    }
    EXPECT_EQ(1, c->visible) << "rebuilt after the child's end";
    EXPECT_EQ(0, missed) << "a tick after the end passed without the rebuild";
    EXPECT_LE(ticksAfterEnd, 1);
    EXPECT_GE(ticks, 1);
    EXPECT_TRUE(shows(4, 60, 7)) << "c shown in the window";
    EXPECT_FALSE(isChildRunning());
    EXPECT_FALSE(KillTimer(mainWindow, CHILD_TIMER_ID)) << "the timer was stopped";

    pointerAt(6, 6);
    EXPECT_TRUE(pumpUntil([] { return shows(4, 4, 2); })) << "input counts again";
    CloseHandle(child);
    CloseHandle(recorded);
    CloseHandle(release);
}
