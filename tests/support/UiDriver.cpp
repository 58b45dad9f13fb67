/*
 * Answers dialogs from a script and works the windows of other processes. Within the process,
 * dialogs reach answer() by two ways, a message hook on the scripting thread and a polling thread
 * for the others; it records the texts and posts the next button. Both ways share the script, its
 * position and the record under g_lock, which uiScriptAnswers or uiAnswerOtherThreads sets up
 * before either can run. The cross-process functions at the end use none of this state.
 */
#include "support/UiDriver.h"

#include <stdio.h>

#include <set>

static HHOOK g_hook;
static DWORD g_hookThread;
/* The scripted answers are taken by the hook and by the watcher of other
 * threads' dialogs alike. */
static CRITICAL_SECTION g_lock;
static bool g_lockReady;
// Dialogs already handled since the last script; the watcher meets the same window again on each
// pass.
static std::set<HWND> g_answered;
static volatile LONG g_watchOthers;
static std::vector<int> g_answers;
static size_t g_next;
static std::vector<UiShown> g_shown;
static std::vector<std::string> g_letRun;

void uiLetRun(const std::string &text)
{
    g_letRun.push_back(text);
}

void uiLetRunClear()
{
    g_letRun.clear();
}

static bool letsRun(const UiShown &shown)
{
    std::string all = shown.allText();
    for (const std::string &t : g_letRun)
        if (all.find(t) != std::string::npos)
            return true;
    return false;
}

std::string UiShown::text(int id) const
{
    for (const auto &c : controls)
        if (c.first == id)
            return c.second;
    return "";
}

std::string UiShown::allText() const
{
    std::string all = caption;
    for (const auto &c : controls)
        all += "|" + c.second;
    return all;
}

static std::string windowText(HWND hwnd)
{
    char buf[4096];
    int n = GetWindowTextA(hwnd, buf, sizeof buf);
    return std::string(buf, n > 0 ? n : 0);
}

static BOOL CALLBACK collectChild(HWND child, LPARAM param)
{
    UiShown *shown = (UiShown *)param;
    shown->controls.emplace_back(GetDlgCtrlID(child), windowText(child));
    return TRUE;
}

static void lockReady()
{
    if (!g_lockReady) {
        InitializeCriticalSection(&g_lock);
        g_lockReady = true;
    }
}

/* Records the dialog and presses its next scripted button, once. */
static void answer(HWND dialog)
{
    EnterCriticalSection(&g_lock);
    // A dialog let run is entered here too, so its text is examined once and it uses up no
    // scripted button.
    if (g_answered.insert(dialog).second) {
        UiShown shown;
        shown.caption = windowText(dialog);
        EnumChildWindows(dialog, collectChild, (LPARAM)&shown);
        fprintf(stderr, "UI shown: %s\n", shown.allText().c_str());
        fflush(stderr);
        if (!letsRun(shown)) {
            g_shown.push_back(shown);
            // With the script {IDYES, IDNO} the third dialog gets IDCANCEL.
            int button = g_next < g_answers.size() ? g_answers[g_next++] : IDCANCEL;
            // Posted, not sent: the hook is still inside the dialog's WM_INITDIALOG, and the press
            // must wait for its message loop.
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), (LPARAM)GetDlgItem(dialog, button));
        }
    }
    LeaveCriticalSection(&g_lock);
}

static LRESULT CALLBACK afterWndProc(int code, WPARAM wp, LPARAM lp)
{
    const CWPRETSTRUCT *m = (const CWPRETSTRUCT *)lp;
    // This hook type runs after the window procedure has returned, so texts set during
    // WM_INITDIALOG are already in place.
    if (code == HC_ACTION && m->message == WM_INITDIALOG)
        answer(m->hwnd);
    return CallNextHookEx(g_hook, code, wp, lp);
}

/* The dialogs of this process's other threads (an install run's worker),
 * which the hook does not see: found by looking, once they are visible. */
static BOOL CALLBACK answerOther(HWND hwnd, LPARAM)
{
    DWORD pid = 0;
    DWORD thread = GetWindowThreadProcessId(hwnd, &pid);
    char cls[32];
    // "#32770" is the system's window class for dialogs and message boxes. The hook's own thread
    // is left out because the hook answers there.
    if (pid == GetCurrentProcessId() && thread != g_hookThread && IsWindowVisible(hwnd) &&
        GetClassNameA(hwnd, cls, sizeof cls) && !strcmp(cls, "#32770"))
        answer(hwnd);
    return TRUE;
}

static DWORD WINAPI watchOthers(void *)
{
    for (;;) {
        if (g_watchOthers)
            EnumWindows(answerOther, 0);
        Sleep(20);
    }
}

void uiAnswerOtherThreads(bool on)
{
    // The thread is started once and kept; switching off just clears the flag, and it goes on
    // sleeping in 20 ms steps.
    static HANDLE watcher;
    lockReady();
    InterlockedExchange(&g_watchOthers, on ? 1 : 0);
    if (on && !watcher)
        watcher = CreateThread(NULL, 0, watchOthers, NULL, 0, NULL);
}

void uiScriptAnswers(const std::vector<int> &buttons)
{
    lockReady();
    EnterCriticalSection(&g_lock);
    g_answers = buttons;
    g_next = 0;
    g_shown.clear();
    g_answered.clear();
    LeaveCriticalSection(&g_lock);
    // An armed hook stays on the thread that first set it. A later call from another thread
    // changes the script but not the hooked thread, unless uiScriptStop came between.
    if (!g_hook) {
        g_hook = SetWindowsHookExA(WH_CALLWNDPROCRET, afterWndProc, NULL, GetCurrentThreadId());
        g_hookThread = GetCurrentThreadId();
    }
}

const std::vector<UiShown> &uiShown()
{
    return g_shown;
}

void uiScriptStop()
{
    if (g_hook)
        UnhookWindowsHookEx(g_hook);
    g_hook = NULL;
    // No window's thread is 0, so a watcher still switched on now takes this thread's dialogs as
    // well.
    g_hookThread = 0;
}

struct FindArgs {
    const char *className;
    const char *caption;
    HWND found;
};

static BOOL CALLBACK findTop(HWND hwnd, LPARAM param)
{
    FindArgs *a = (FindArgs *)param;
    if (!IsWindowVisible(hwnd))
        return TRUE;
    // A null caption or class matches anything; a given one must match exactly.
    if (a->caption && windowText(hwnd) != a->caption)
        return TRUE;
    if (a->className) {
        char cls[256];
        GetClassNameA(hwnd, cls, sizeof cls);
        if (strcmp(cls, a->className) != 0)
            return TRUE;
    }
    a->found = hwnd;
    // FALSE ends the enumeration, so the first match is kept.
    return FALSE;
}

HWND uiWaitForWindow(const char *className, const char *caption, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        FindArgs a = {className, caption, NULL};
        EnumWindows(findTop, (LPARAM)&a);
        if (a.found)
            return a.found;
        // Checked after the search, so a timeout of 0 still looks once. The unsigned difference
        // survives the tick count's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (GetTickCount() - start >= timeoutMs)
            return NULL;
        Sleep(50);
    }
}

std::string uiControlText(HWND dialog, int id)
{
    HWND ctl = GetDlgItem(dialog, id);
    if (!ctl)
        return "";
    /* WM_GETTEXT crosses processes; GetWindowText would not read another
       process's edit control. */
    char buf[8192];
    LRESULT n = SendMessageA(ctl, WM_GETTEXT, sizeof buf, (LPARAM)buf);
    return std::string(buf, n > 0 ? (size_t)n : 0);
}

void uiPressButton(HWND dialog, int id)
{
    HWND ctl = GetDlgItem(dialog, id);
    if (ctl)
        PostMessageA(ctl, BM_CLICK, 0, 0);
    else
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}
