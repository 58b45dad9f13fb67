/* Real input for the GUI tests, as a user's mouse and keyboard give it:
 * queued by the system (SendInput) for the window under the pointer or the
 * focus window of the foreground thread, never sent to a window directly.
 * The tests then wait for what the input should change. */
#ifndef TESTS_WINDOW_USERINPUT_H
#define TESTS_WINDOW_USERINPUT_H

#include <windows.h>
#include <stdint.h>

/* The pointer to screen point (x, y). */
inline void inputPointerTo(int x, int y)
{
    /* Absolute positions are in 1/65536 of the screen; aim at the middle
       of the pixel, then correct by the pixels the system rounded off. */
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    int tx = x, ty = y;
    for (int tries = 0; tries < 3; tries++) {
        INPUT in = {};
        in.type = INPUT_MOUSE;
        in.mi.dx = (LONG)(((int64_t)tx * 65536 + 32768) / sw);
        in.mi.dy = (LONG)(((int64_t)ty * 65536 + 32768) / sh);
        in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        SendInput(1, &in, sizeof in);
        POINT p;
        GetCursorPos(&p);
        if (p.x == x && p.y == y)
            return;
        tx += x - p.x, ty += y - p.y;
    }
}

inline void inputButton(bool down)
{
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &in, sizeof in);
}

inline void inputKey(WORD key, bool down)
{
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = key;
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &in, sizeof in);
}

/* Makes w the foreground window and waits (up to ms) until it is. */
inline bool bringToFront(HWND w, DWORD ms = 5000)
{
    DWORD start = GetTickCount();
    do {
        if (GetForegroundWindow() == w)
            return true;
        SetForegroundWindow(w);
        Sleep(10);
    } while (GetTickCount() - start < ms);
    return GetForegroundWindow() == w;
}

#endif
