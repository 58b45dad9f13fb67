/* Start to the first painted menu: starts the disc's launcher as autoplay
 * would and measures the time until the installer's window (the copy the
 * launcher starts from the temporary folder) is up with its first screen
 * painted. The menu counts as painted when the window of class
 * "GloamholdSetup" is visible, carries its screen's title, and its device
 * context, read from here, shows the background picture. Then the window
 * is closed and the next run starts.
 *
 *   window_start.exe LAUNCHER [RUNS]
 *
 * Prints each run in milliseconds, then the median, the quartiles and the
 * extremes; the first run (cold caches) is listed but left out of them
 * when there are more than two. Run by tools/bench-window.sh. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

static double now()
{
    static LARGE_INTEGER f;
    LARGE_INTEGER t;
    if (!f.QuadPart)
        QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart * 1000.0 / (double)f.QuadPart;
}

static HWND findMenu()
{
    HWND w = NULL;
    while ((w = FindWindowExA(NULL, w, "GloamholdSetup", NULL)) != NULL) {
        char title[256] = "";
        if (IsWindowVisible(w) && GetWindowTextA(w, title, sizeof title) > 0)
            return w;
    }
    return NULL;
}

/* Whether the window shows a picture: sixteen points along its diagonal,
 * read from its device context, in at least four colours (a window not
 * painted yet reads as one colour). */
static bool showsPicture(HWND w)
{
    RECT r;
    GetClientRect(w, &r);
    HDC dc = GetDC(w);
    COLORREF seen[16];
    int n = 0;
    for (int i = 0; i < 16; i++) {
        COLORREF c = GetPixel(dc, r.right * (2 * i + 1) / 32, r.bottom * (2 * i + 1) / 32);
        int j = 0;
        while (j < n && seen[j] != c)
            j++;
        if (j == n)
            seen[n++] = c;
    }
    ReleaseDC(w, dc);
    return n >= 4;
}

/* How long the last read that found the window blank took before the one
 * that found it painted: the resolution of a run's time. */
static double lastStep;

/* One run: milliseconds to the painted menu, or a negative value. */
static double runOnce(const char *launcher)
{
    std::string line = std::string("\"") + launcher + "\"";
    std::string folder = launcher;
    folder.resize(folder.find_last_of('\\') + 1);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    double t0 = now();
    if (!CreateProcessA(launcher, &line[0], NULL, NULL, FALSE, 0, NULL, folder.c_str(), &si, &pi)) {
        fprintf(stderr, "window_start: cannot start %s (%lu)\n", launcher, GetLastError());
        return -1;
    }
    CloseHandle(pi.hThread);
    HWND menu = NULL;
    while (!(menu = findMenu()) && now() - t0 < 60000)
        Sleep(1);
    double result = -1;
    if (menu) {
        DWORD pid = 0;
        GetWindowThreadProcessId(menu, &pid);
        HANDLE installer = OpenProcess(SYNCHRONIZE, FALSE, pid);
        double before = now();
        while (now() - t0 < 60000) {
            if (showsPicture(menu)) {
                result = now() - t0;
                break;
            }
            before = now();
        }
        lastStep = result >= 0 ? now() - before : 0;
        if (result < 0)
            fprintf(stderr, "window_start: the window stayed blank\n");
        PostMessageA(menu, WM_CLOSE, 0, 0);
        if (installer) {
            WaitForSingleObject(installer, 30000);
            CloseHandle(installer);
        }
    } else {
        fprintf(stderr, "window_start: no menu within 60 s\n");
    }
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hProcess);
    return result;
}

static double at(const std::vector<double> &sorted, double q)
{
    double pos = q * (double)(sorted.size() - 1);
    size_t i = (size_t)pos;
    double frac = pos - (double)i;
    return i + 1 < sorted.size() ? sorted[i] * (1 - frac) + sorted[i + 1] * frac : sorted[i];
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: window_start LAUNCHER [RUNS]\n");
        return 2;
    }
    int runs = argc > 2 ? atoi(argv[2]) : 7;
    std::vector<double> times;
    for (int i = 0; i < runs; i++) {
        double t = runOnce(argv[1]);
        if (t < 0)
            return 1;
        printf("run %d: %.1f ms (read every %.1f ms)\n", i + 1, t, lastStep);
        fflush(stdout);
        times.push_back(t);
    }
    std::vector<double> warm(times.size() > 2 ? times.begin() + 1 : times.begin(), times.end());
    std::sort(warm.begin(), warm.end());
    printf("median %.1f ms  quartiles %.1f..%.1f ms  range %.1f..%.1f ms  (%zu runs%s)\n", at(warm, 0.5),
           at(warm, 0.25), at(warm, 0.75), warm.front(), warm.back(), warm.size(),
           times.size() > 2 ? ", first left out" : "");
    return 0;
}
