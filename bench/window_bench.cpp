/* Touch to repaint: how long the installer's window takes from the pointer
 * coming onto an item to the window showing the item touched.
 *
 * The benchmark starts the installer's menu as start-up does (the visual
 * script read from the disc's setup.qar, "main" pushed, the window made and
 * the first screen shown) on the disc in drive E:, then moves the pointer
 * between a point on the item and a point on the bare background. Only the
 * moves onto the item are timed, each up to the end of the paint that
 * follows it:
 *   BM_TouchToRepaint/input     the move queued by the system (SendInput),
 *                               picked up by the loop, dispatched to the
 *                               handlers, the item drawn, the window painted
 *   BM_TouchToRepaint/handlers  the move handed to the window procedure
 *                               (SendMessage), then the paint (UpdateWindow)
 *
 *   window_bench.exe [google-benchmark flags]
 * Environment: GH_BENCH_ITEM "x,y" and GH_BENCH_OFF "x,y", client points on
 * the item and off every item (default: the demo disc's "Instalar" plate at
 * 408,154 and the point 20,460).
 *
 * Run by tools/bench-window.sh, which maps the demo disc and prints the
 * medians and the spread. */
#include <windows.h>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include "install/script/predefs.h"
#include "install/shell/Dialogs.h"
#include "install/shell/DiscState.h"
#include "install/shell/MainWnd.h"
#include "install/shell/Startup.h"
#include "install/visual/ScreenStack.h"
#include "install/visual/VScript.h"
#include "archive/KFile.h"
#include "kettle/KStr.h"

namespace {

POINT itemPoint = {408 + 60, 154 + 18}, offPoint = {20, 460};
bool ready;

POINT pointFrom(const char *name, POINT fallback)
{
    const char *v = getenv(name);
    POINT p;
    if (v && sscanf(v, "%ld,%ld", &p.x, &p.y) == 2)
        return p;
    return fallback;
}

/* The start-up steps that show the menu; false when the disc is missing. */
bool startMenu()
{
    appInstance = GetModuleHandleA(NULL);
    wireSeams();
    KFileSetReadErrorMode(KFILE_READ_ERRORS_RETURN);
    KStrCopy(windowTitle, sizeof windowTitle, "Gloamhold");
    if (!setSourceDir("E:\\Install.exe"))
        return false;
    SetCurrentDirectoryA("E:\\");
    discStartup();
    definePredefinedSymbols();
    if (!runVisualScript("setupdat\\setup.vis") || !pushScreen("main") || !createMainWindow(SW_SHOWNORMAL))
        return false;
    showFirstScreen();
    closeDiscArchive();
    closeAfterEvent = 1;
    SetForegroundWindow(mainWindow);
    UpdateWindow(mainWindow);
    return true;
}

/* Handles every waiting message; sets moved when a pointer move of the
 * main window was among them. */
void pumpAll(bool *moved)
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        if (msg.hwnd == mainWindow && msg.message == WM_MOUSEMOVE && moved)
            *moved = true;
        /* As the program's loop does: the main window's paint straight to
           its routine. */
        if (msg.message == WM_PAINT && msg.hwnd == mainWindow) {
            WindowMessage m = {msg.hwnd, msg.message, msg.wParam, msg.lParam, 0, 0, 0};
            paintMainWindow(&m);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void pointerTo(POINT client)
{
    POINT p = client;
    ClientToScreen(mainWindow, &p);
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = (LONG)(((long long)p.x * 65536 + 32768) / sw);
    in.mi.dy = (LONG)(((long long)p.y * 65536 + 32768) / sh);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
}

/* Moves by real input to the point and waits until the move has reached
 * the window, the touched item is as wanted and nothing is left to paint
 * (drawing an item invalidates its rectangle while the move is handled). */
bool inputMove(POINT client, bool onItem)
{
    pointerTo(client);
    DWORD start = GetTickCount();
    bool moved = false;
    while (GetTickCount() - start < 5000) {
        pumpAll(&moved);
        if (moved && (ScreenStack::touched() != NULL) == onItem && !GetUpdateRect(mainWindow, NULL, FALSE))
            return true;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 1, QS_ALLINPUT);
    }
    return false;
}

void handlerMove(POINT client)
{
    SendMessageA(mainWindow, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
    UpdateWindow(mainWindow);
}

double seconds(LARGE_INTEGER a, LARGE_INTEGER b)
{
    static LARGE_INTEGER f;
    if (!f.QuadPart)
        QueryPerformanceFrequency(&f);
    return (double)(b.QuadPart - a.QuadPart) / (double)f.QuadPart;
}

void BM_TouchToRepaint(benchmark::State &state)
{
    bool input = state.range(0) == 0;
    state.SetLabel(input ? "input" : "handlers");
    if (!ready) {
        state.SkipWithError("no menu: is the demo disc in E:?");
        return;
    }
    for (auto _ : state) {
        LARGE_INTEGER t0, t1;
        if (input) {
            if (!inputMove(offPoint, false)) {
                state.SkipWithError("the pointer did not leave the item");
                return;
            }
            QueryPerformanceCounter(&t0);
            bool ok = inputMove(itemPoint, true);
            QueryPerformanceCounter(&t1);
            if (!ok) {
                state.SkipWithError("the item was not touched");
                return;
            }
        } else {
            handlerMove(offPoint);
            QueryPerformanceCounter(&t0);
            handlerMove(itemPoint);
            QueryPerformanceCounter(&t1);
            if (!ScreenStack::touched()) {
                state.SkipWithError("the item was not touched");
                return;
            }
        }
        state.SetIterationTime(seconds(t0, t1));
    }
}
BENCHMARK(BM_TouchToRepaint)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    itemPoint = pointFrom("GH_BENCH_ITEM", itemPoint);
    offPoint = pointFrom("GH_BENCH_OFF", offPoint);
    ready = startMenu();
    if (ready) {
        pumpAll(NULL);
        /* The first touch loads nothing more but warms the caches. */
        handlerMove(itemPoint);
        handlerMove(offPoint);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return ready ? 0 : 1;
}
