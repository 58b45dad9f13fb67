#include "support/UiDriver.h"

#include <stdio.h>

static HHOOK g_hook;
static std::vector<int> g_answers;
static size_t g_next;
static std::vector<UiShown> g_shown;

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

static LRESULT CALLBACK afterWndProc(int code, WPARAM wp, LPARAM lp)
{
    const CWPRETSTRUCT *m = (const CWPRETSTRUCT *)lp;
    if (code == HC_ACTION && m->message == WM_INITDIALOG) {
        UiShown shown;
        shown.caption = windowText(m->hwnd);
        EnumChildWindows(m->hwnd, collectChild, (LPARAM)&shown);
        fprintf(stderr, "UI shown: %s\n", shown.allText().c_str());
        fflush(stderr);
        g_shown.push_back(shown);
        int button = g_next < g_answers.size() ? g_answers[g_next++] : IDCANCEL;
        PostMessageA(m->hwnd, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     (LPARAM)GetDlgItem(m->hwnd, button));
    }
    return CallNextHookEx(g_hook, code, wp, lp);
}

void uiScriptAnswers(const std::vector<int> &buttons)
{
    g_answers = buttons;
    g_next = 0;
    g_shown.clear();
    if (!g_hook)
        g_hook = SetWindowsHookExA(WH_CALLWNDPROCRET, afterWndProc, NULL, GetCurrentThreadId());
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
    if (a->caption && windowText(hwnd) != a->caption)
        return TRUE;
    if (a->className) {
        char cls[256];
        GetClassNameA(hwnd, cls, sizeof cls);
        if (strcmp(cls, a->className) != 0)
            return TRUE;
    }
    a->found = hwnd;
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
