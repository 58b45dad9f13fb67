/* KErr: the last-error convention, error texts and the fatal error box.
 *
 * The fatal box is the one message box of the support library. Its texts
 * are looked up first in the program's string table (KERR_TEXT_BASE + index)
 * and otherwise taken from the built-in table below; a string resource whose
 * conversions differ from the built-in text's is ignored, since it would
 * read the wrong arguments. Every part is bounded: the box text never
 * outgrows KERR_BOX_TEXT, and the closing question is always kept. */
#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "kettle/KErr.h"
#include "kettle/KReg.h"

#define KERR_TEXT_BASE   0x5100   /* string resources replacing built-in texts */
#define KERR_BOX_TEXT    4096
#define KERR_PART_TEXT   1024     /* error text, location, one built-in text */
#define KERR_LEAK_TEXT   256
#define KERR_WIN9X_BIT   0x80000000u

enum {
    TXT_ERROR_NUMBER,
    TXT_INTRO,
    TXT_PROGRAM,
    TXT_FILE_LINE,
    TXT_FUNCTION,
    TXT_OBJECT,
    TXT_HANDLE,
    TXT_EXPR,
    TXT_EXTRA,
    TXT_PRESS_OK,
    TXT_ASK_TERMINATE,
    TXT_FILE,
    TXT_COUNT
};

static const char *const kBuiltinText[TXT_COUNT] = {
    "ERROR #%u (0x%08x)",
    "This application has encountered a critical error:\n\n%s\n",
    "Program:\t%s\n",
    "File:\t%s\nLine:\t%d\n",
    "Function:\t%s\n",
    "Object:\t%s\n",
    "Handle:\t%s\n",
    "Expr:\t%s\n\n",
    "\n%s\n\n",
    "Press OK to terminate the application.",
    "Do you wish to terminate the application?",
    "File:\t%s\n",
};

static volatile uint32_t g_code;
static volatile LONG g_boxOpen;
static volatile LONG g_terminating;
static void *volatile g_mainWindow;

static volatile LONG g_lockState;   /* 0 none, 1 being created, 2 ready */
static CRITICAL_SECTION g_lock;

static volatile LONG g_leakRead;
static volatile int g_leakReport;

typedef BOOL(WINAPI *IsDebuggerPresentFn)(void);

void KErrSetCode(uint32_t code)
{
    g_code = code;
    SetLastError(code);
}

uint32_t KErrGetCode(void)
{
    return g_code;
}

void KErrSetMainWindow(void *hwnd)
{
    g_mainWindow = hwnd;
}

void *KErrGetMainWindow(void)
{
    return g_mainWindow;
}

/* The error lock is made by whichever thread needs it first. */
static void lockErrors(void)
{
    if (g_lockState != 2) {
        if (InterlockedCompareExchange(&g_lockState, 1, 0) == 0) {
            InitializeCriticalSection(&g_lock);
            InterlockedExchange(&g_lockState, 2);
        } else {
            while (g_lockState != 2)
                Sleep(0);
        }
    }
    EnterCriticalSection(&g_lock);
}

static void unlockErrors(void)
{
    LeaveCriticalSection(&g_lock);
}

static int ownFacility(uint32_t code)
{
    uint32_t facility = (code >> 16) & 0xFFF;
    return facility == 0x510 || facility == 0x876 || facility == 0x878;
}

int KErrGetText(uint32_t code, char *buf, uint32_t size)
{
    if (!buf || !size) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    DWORD n;
    if (ownFacility(code)) {
        /* The library's codes would come from the program's own message
         * table. */
        lockErrors();
        n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleA(NULL), code, 0, buf, size, NULL);
        unlockErrors();
    } else {
        n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buf, size, NULL);
    }
    if (!n || n >= size) {
        DWORD err = GetLastError();
        buf[0] = 0;
        KErrSetCode(err ? err : ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    /* Message texts end with a line break; the callers add their own. */
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' '))
        n--;
    buf[n] = 0;
    return 1;
}

/* The conversions of a format in order, as their letters ('*' for a width
 * or precision taken from the arguments). */
static void conversions(const char *fmt, char *out, size_t size)
{
    size_t n = 0;
    for (const char *p = fmt; *p; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '%')
            continue;
        while (*p && strchr("-+ #0123456789.*hlLI", *p)) {
            if (*p == '*' && n + 1 < size)
                out[n++] = '*';
            p++;
        }
        if (!*p)
            break;
        if (n + 1 < size)
            out[n++] = *p;
    }
    out[n] = 0;
}

/* Box text `index`: the program's string resource if it has one that takes
 * the same arguments, else the built-in text. */
static void boxText(int index, char *out, size_t size)
{
    char res[KERR_PART_TEXT];
    const char *builtin = kBuiltinText[index];
    int n = LoadStringA(GetModuleHandleA(NULL), KERR_TEXT_BASE + index, res, sizeof res);
    if (n > 0) {
        char a[16], b[16];
        conversions(res, a, sizeof a);
        conversions(builtin, b, sizeof b);
        if (strcmp(a, b) == 0) {
            lstrcpynA(out, res, (int)size);
            return;
        }
    }
    lstrcpynA(out, builtin, (int)size);
}

struct TEXTBUF {
    char *buf;
    size_t cap;
    size_t len;
};

/* Appends formatted text, silently cut at the buffer's end. */
static void appendv(TEXTBUF *t, const char *fmt, va_list ap)
{
    if (t->len + 1 >= t->cap)
        return;
    vsnprintf(t->buf + t->len, t->cap - t->len, fmt, ap);
    t->buf[t->cap - 1] = 0;
    t->len += strlen(t->buf + t->len);
}

static void appendf(TEXTBUF *t, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    appendv(t, fmt, ap);
    va_end(ap);
}

/* Appends box text number index formatted with the arguments. */
static void appendText(TEXTBUF *t, int index, ...)
{
    char fmt[KERR_PART_TEXT];
    boxText(index, fmt, sizeof fmt);
    va_list ap;
    va_start(ap, index);
    appendv(t, fmt, ap);
    va_end(ap);
}

/* A compiler type descriptor such as ".?AUFoo@@" names a structure; it is
 * shown as the bare name followed by the descriptor. */
static void locationText(const char *loc, int kind, char *out, size_t size)
{
    lstrcpynA(out, loc, (int)size);
    if (kind != KERR_LOC_OBJECT && kind != KERR_LOC_HANDLE)
        return;
    if (loc[0] != '.' || strlen(loc) < 4 || loc[3] != 'U')
        return;
    const char *end = strpbrk(loc + 4, "?@");
    if (!end)
        return;
    size_t n = (size_t)(end - (loc + 4));
    while (n > 0 && loc[4 + n - 1] == '_')
        n--;
    TEXTBUF t = {out, size, 0};
    appendf(&t, "%.*s (%s)", (int)n, loc + 4, loc);
}

/* The caption: the program file's long name without its extension. */
static void programName(char *path, size_t pathSize, char *name, size_t nameSize)
{
    DWORD n = GetModuleFileNameA(NULL, path, (DWORD)pathSize);
    if (n >= pathSize)
        n = (DWORD)pathSize - 1;
    path[n] = 0;
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(path, &fd);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        lstrcpynA(name, fd.cFileName, (int)nameSize);
    } else {
        const char *base = path;
        for (const char *p = path; *p; p++)
            if (*p == '\\' || *p == '/' || *p == ':')
                base = p + 1;
        lstrcpynA(name, base, (int)nameSize);
    }
    char *dot = strrchr(name, '.');
    if (dot)
        *dot = 0;
}

static int locationLine(int kind)
{
    switch (kind) {
    case KERR_LOC_FUNCTION: return TXT_FUNCTION;
    case KERR_LOC_OBJECT: return TXT_OBJECT;
    case KERR_LOC_HANDLE: return TXT_HANDLE;
    case KERR_LOC_FILENAME: return TXT_FILE;
    default: return kind >= 0 ? TXT_FILE_LINE : -1;
    }
}

static int g_console;
static const char *g_consolePrefix = "";

void KErrSetConsoleMode(int on, const char *prefix)
{
    g_console = on;
    g_consolePrefix = prefix ? prefix : "";
}

/* The box's text on one line of the standard error output: line breaks
 * and runs of blanks become one space. */
static void textToStderr(const char *text)
{
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == INVALID_HANDLE_VALUE || !err)
        return;
    char line[KERR_BOX_TEXT + 256];
    size_t n = 0;
    for (const char *p = g_consolePrefix; *p && n < sizeof line - 3; p++)
        line[n++] = *p;
    int blank = 1;
    for (const char *p = text; *p && n < sizeof line - 3; p++) {
        int isBlank = *p == '\n' || *p == '\r' || *p == '\t' || *p == ' ';
        if (!isBlank || !blank)
            line[n++] = isBlank ? ' ' : *p;
        blank = isBlank;
    }
    while (n && line[n - 1] == ' ')
        n--;
    line[n++] = '\r';
    line[n++] = '\n';
    DWORD put;
    WriteFile(err, line, (DWORD)n, &put, NULL);
}

int KErrFatalBox(uint32_t code, const char *location, int kind,
                 const char *extra, int continueAllowed, uint32_t exitCode)
{
    if (g_terminating || InterlockedExchange(&g_boxOpen, 1))
        return 0;
    uint32_t savedCode = g_code;
    DWORD savedLastError = GetLastError();
    lockErrors();

    char path[MAX_PATH], caption[MAX_PATH];
    programName(path, sizeof path, caption, sizeof caption);

    char errText[KERR_PART_TEXT];
    if (!KErrGetText(code, errText, sizeof errText)) {
        TEXTBUF t = {errText, sizeof errText, 0};
        appendText(&t, TXT_ERROR_NUMBER, code & 0xFFFF, code);
    }

    char loc[KERR_PART_TEXT];
    int hasLocation = location && location[0];
    if (hasLocation)
        locationText(location, kind, loc, sizeof loc);

    char debugLine[KERR_BOX_TEXT];
    TEXTBUF d = {debugLine, sizeof debugLine - 1, 0};
    if (hasLocation)
        appendf(&d, "%s", location);
    if (kind > 0)
        appendf(&d, "(%u)", (unsigned)kind);
    appendf(&d, " : error %u: %s", code & 0xFFFF, errText);
    strcpy(debugLine + d.len, "\n");
    OutputDebugStringA(debugLine);

    /* The closing line is set aside first so that long parts cut the middle
     * of the text, never the question the buttons answer. */
    char closing[KERR_PART_TEXT];
    boxText(continueAllowed ? TXT_ASK_TERMINATE : TXT_PRESS_OK, closing, sizeof closing);
    char text[KERR_BOX_TEXT];
    TEXTBUF t = {text, sizeof text - strlen(closing), 0};
    appendText(&t, TXT_INTRO, errText);
    appendText(&t, TXT_PROGRAM, path);
    if (hasLocation) {
        int line = locationLine(kind);
        if (line == TXT_FILE_LINE)
            appendText(&t, line, loc, kind);
        else if (line >= 0)
            appendText(&t, line, loc);
    }
    appendText(&t, code == KERR_ASSERTION ? TXT_EXPR : TXT_EXTRA, extra ? extra : "");
    strcpy(text + t.len, closing);

    HWND owner = (HWND)g_mainWindow;
    if (owner && !(IsWindow(owner) && IsWindowVisible(owner)))
        owner = NULL;
    UINT style = MB_ICONHAND | MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST |
                 (continueAllowed ? MB_YESNOCANCEL : MB_OKCANCEL);
    int answer;
    if (g_console) {
        textToStderr(text);
        answer = IDOK;
    } else
        answer = MessageBoxA(owner, text, caption, style);
    unlockErrors();

    if (continueAllowed && answer == IDNO) {
        InterlockedExchange(&g_boxOpen, 0);
        g_code = savedCode;
        SetLastError(savedLastError);
        return 1;
    }
    if (answer == IDCANCEL) {
        /* Cancel hands the fault to a debugger when one is attached; without
         * one it terminates as OK does. */
        IsDebuggerPresentFn present = (IsDebuggerPresentFn)GetProcAddress(
            GetModuleHandleA("kernel32.dll"), "IsDebuggerPresent");
        if (present && present())
            DebugBreak();
    }
    InterlockedExchange(&g_terminating, 1);
    if (GetVersion() & KERR_WIN9X_BIT) {
        /* Windows 9x must not terminate a process that is already on its
         * way out. */
        DWORD status;
        if (GetExitCodeProcess(GetCurrentProcess(), &status) && status != STILL_ACTIVE)
            return 0;
    }
    TerminateProcess(GetCurrentProcess(), exitCode);
    return 0;
}

void KErrAbort(uint32_t code, const char *location, int kind)
{
    KErrFatalBox(code, location, kind, NULL, 0, 1);
    ExitProcess(1);
}

int KErrReportLeak(const char *name, const char *detail)
{
    if (!g_leakRead) {
        DWORD lastError = GetLastError();
        uint32_t v = 0;
        KRegLoadValue("Internal", "Debug Memory", &v);
        g_leakReport = v != 0;
        g_leakRead = 1;
        SetLastError(lastError);
    }
    if (!g_leakReport)
        return 0;
    if (!name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    char text[KERR_LEAK_TEXT];
    TEXTBUF t = {text, sizeof text, 0};
    if (detail && detail[0])
        appendf(&t, "%s (%s)", name, detail);
    else
        appendf(&t, "%s", name);
    return KErrFatalBox(KERR_HANDLE_NOT_RELEASED, text, KERR_LOC_HANDLE, NULL, 1, 1);
}
