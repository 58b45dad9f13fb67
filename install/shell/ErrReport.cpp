/*
 * Builds error texts, shows them in boxes and dialogs, and hands the user's answer back as a
 * number. Texts are put together in stack buffers of GH_TEXT_SIZE, with errorText supplying the
 * line for an error code; errorDialogProc then shows the finished text and ends with 1 or 0.
 * Functions that report in the middle of a failure save the system's last error first and restore
 * it at the end. Install errors and disk-space messages are logged before any dialog opens. A
 * dialog that cannot be shown ends the process through fatal, except the details warning, whose
 * failure is only logged.
 */
#include "install/shell/ErrReport.h"
#include "install/shell/Dialogs.h"
#include "install/shell/LOGFILE.h"
#include "install/shell/ShellText.h"
#include "kettle/KErr.h"
#include "resources/resource.h"

#include <stdio.h>
#include <string.h>

/* A fatal message box holds at most this many characters. */
#define FATAL_TEXT_MAX 255

// Starts set, so until something clears it an install error stops the operation.
int stopOnError = 1;

/* Removes trailing carriage returns and line feeds. */
static void trimLineEnds(char *s)
{
    // Testing n first keeps s[n - 1] inside the string when it is empty or holds nothing but line
    // ends.
    size_t n = strlen(s);
    while (n && (s[n - 1] == '\r' || s[n - 1] == '\n'))
        s[--n] = 0;
}

// The support library is asked first and the system only when it does not know the code; if
// neither does, the number is still shown. Code 5 gives "Error 0x00000005:  " and the text found.
char *errorText(uint32_t code, char *buf)
{
    char text[GH_TEXT_SIZE];
    // Read before the lookups, which can change the last error the caller still needs.
    DWORD saved = GetLastError();
    int known = KErrGetText(code, text, sizeof text);
    // FORMAT_MESSAGE_IGNORE_INSERTS is needed because no arguments are passed: a system text with
    // a %1 in it could not be formatted otherwise.
    if (!known)
        known = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code,
                               MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, NULL) > 0;
    if (known) {
        // System messages normally end in CR LF, which would put a blank line before the location
        // that callers append.
        trimLineEnds(text);
        KStrFormat(buf, GH_TEXT_SIZE, "Error 0x%08X:  %s", code, text);
    } else {
        KStrFormat(buf, GH_TEXT_SIZE, "Error 0x%08X:  Unknown or unrecognized error", code);
    }
    trimLineEnds(buf);
    SetLastError(saved);
    return buf;
}

// Call it before anything else that may set the last error.
char *lastErrorText(char *buf)
{
    return errorText(GetLastError(), buf);
}

// ExitProcess runs from here, so no code after the call is reached and the callers' own clean-up
// is skipped.
void fatal(const char *format, ...)
{
    if (format) {
        char text[FATAL_TEXT_MAX + 1];
        va_list args;
        va_start(args, format);
        KStrFormatV(text, sizeof text, format, args);
        va_end(args);
        showMessageBox(NULL, text, "ERROR", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    }
    ExitProcess(1);
}

void fatalString(unsigned int id)
{
    char format[GH_TEXT_SIZE];
    loadString(id, format, sizeof format);
    // The loaded text is passed as an argument, not as the format, so a percent sign in it is
    // printed as it stands.
    fatal("%s", format);
}

/* The error dialogs: the message goes into control 2005; button 1 answers
 * 1, button 2 (Cancel, Esc) and button 5 ("Continuar de todos modos")
 * answer 0. */
static INT_PTR CALLBACK errorDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    // The text arrives as lParam of WM_INITDIALOG and is needed only then, when it is copied into
    // the control.
    switch (msg) {
    case WM_INITDIALOG:
        SetDlgItemTextA(dlg, IDC_ERROR_TEXT, (const char *)lp);
        centreOverOwner(dlg);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDOK:
            EndDialog(dlg, 1);
            return TRUE;
        case IDCANCEL:
        case IDC_CONTINUE_ANYWAY:
            EndDialog(dlg, 0);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

int errorDialog(int id, const char *text)
{
    INT_PTR r = showDialog(id, NULL, errorDialogProc, (LPARAM)(text ? text : ""));
    // -1 cannot be mistaken for an answer, since errorDialogProc ends the dialog only with 1 or 0.
    if (r == -1)
        fatal("ErrDlg: %d", id);
    return (int)r;
}

/* The part of a path after its last backslash. */
static const char *lastComponent(const char *path)
{
    // Null gives an empty text, and so does a path ending in a backslash. Only backslashes
    // separate: "C:\src\Copy.cpp" gives "Copy.cpp", while "src/Copy.cpp" stays whole.
    if (!path)
        return "";
    const char *slash = strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

int errorDialogWithCode(int id, const char *text, int withCode, uint32_t code,
                        const char *location, int line)
{
    char message[GH_TEXT_SIZE];
    message[0] = 0;
    if (text)
        KStrFormat(message, sizeof message, "%s\n", text);
    if (withCode) {
        char codeText[GH_TEXT_SIZE];
        // The second part is written over the terminator of the first, with the size reduced by
        // what is already used.
        size_t used = strlen(message);
        KStrFormat(message + used, sizeof message - used, "%s\n(%s:%d)",
                   errorText(code, codeText), lastComponent(location), line);
    }
    return errorDialog(id, message);
}

// Only builds the text; showing or logging it is up to the caller. Unlike errorDialogWithCode it
// writes location whole, not just its last component.
int buildErrorText(const char *location, int line, uint32_t code, char *out, unsigned int id, ...)
{
    if (!location || !out) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    DWORD saved = GetLastError();
    va_list args;
    va_start(args, id);
    formatStringV(out, GH_TEXT_SIZE, id, args);
    va_end(args);
    if (code) {
        char codeText[GH_TEXT_SIZE];
        size_t used = strlen(out);
        KStrFormat(out + used, GH_TEXT_SIZE - used, "\n%s\n(%s:%d)", errorText(code, codeText),
                   location, line);
    }
    SetLastError(saved);
    return 1;
}

int logProblem(const char *text, int info)
{
    DWORD saved = GetLastError();
    // Must be read before the appends, because logAppend clears the clean flag. The flag is put
    // back only when it was set, so an info text logged after a real problem does not hide that
    // problem.
    int wasClean = logIsClean();
    logAppend(text ? text : "");
    logAppend("\n\n");
    if (info && wasClean)
        logMarkClean();
    SetLastError(saved);
    return 1;
}

// The log gets the bare text and only the dialog shows the cancelled suffix. Either button leads
// to the result 0.
int reportInstallError(int id, const char *text)
{
    if (!stopOnError) {
        logProblem(text, 0);
        return 1;
    }
    DWORD saved = GetLastError();
    char message[GH_TEXT_SIZE], suffix[256];
    logProblem(text, 0);
    loadString(IDS_INSTALL_CANCELLED_SUFFIX, suffix, sizeof suffix);
    KStrFormat(message, sizeof message, "%s%s", text ? text : "", suffix);
    errorDialog(id, message);
    SetLastError(saved);
    return 0;
}

// The format is searched for conversions, so a ready-made text that may hold percent signs has to
// be passed through "%s".
void messageBox(const char *caption, void *owner, const char *format, ...)
{
    char text[GH_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    KStrFormatV(text, sizeof text, format, args);
    va_end(args);
    showMessageBox((HWND)owner, text, caption, MB_OK);
}

// Carries two values through the single LPARAM of the dialog. It lives on the stack of
// messageDialog, which waits until the dialog has ended.
struct MessageDialogArgs {
    UINT titleId;
    const char *text;
};

/* Dialog 1324: title from the string table, text in control 2108; any
 * button ends it. */
static INT_PTR CALLBACK messageDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    // Handled ahead of the switch because the autoplay message has an id registered at run time,
    // which cannot be a case label.
    if (answerAutoPlay(dlg, msg))
        return TRUE;
    switch (msg) {
    case WM_INITDIALOG: {
        const MessageDialogArgs *a = (const MessageDialogArgs *)lp;
        char title[256];
        loadString(a->titleId, title, sizeof title);
        SetWindowTextA(dlg, title);
        SetDlgItemTextA(dlg, IDC_MESSAGE_TEXT, a->text);
        return TRUE;
    }
    case WM_COMMAND:
        // Lets only clicks end the dialog, not other notifications of its controls. The result is
        // a 16-bit id, so it never equals the -1 that messageDialog tests for.
        if (HIWORD(wp) == BN_CLICKED) {
            EndDialog(dlg, LOWORD(wp));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

void messageDialog(unsigned int titleId, const char *text, void *owner)
{
    MessageDialogArgs a = {titleId, text ? text : ""};
    if (showDialog(IDD_MESSAGE, (HWND)owner, messageDialogProc, (LPARAM)&a) == -1)
        fatal("ErrDlg: %d", IDD_MESSAGE);
}

void messageDialogString(unsigned int titleId, unsigned int textId, void *owner)
{
    char text[GH_TEXT_SIZE];
    loadString(textId, text, sizeof text);
    messageDialog(titleId, text, owner);
}

/* Dialog 113. The details panel is the part from the top of the "Resumen"
 * group box down; collapsing cuts the dialog's height there. */
struct DetailsState {
    // Heights of the whole window in pixels, title bar included. A dialog from 100 to 500 whose
    // group box starts at 280 has a full height of 400 and a collapsed height of 180.
    int fullHeight;
    int collapsedHeight;
};

static void setDialogHeight(HWND dlg, int height)
{
    RECT r;
    GetWindowRect(dlg, &r);
    // The width is passed back unchanged, and SWP_NOMOVE makes the system ignore the position 0,
    // 0.
    SetWindowPos(dlg, NULL, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Exactly one of the two buttons is visible at a time. Needs the state pointer in DWL_USER, so it
// may be called only after WM_INITDIALOG has stored it.
static void showDetails(HWND dlg, int show)
{
    const DetailsState *s = (const DetailsState *)GetWindowLongA(dlg, DWL_USER);
    ShowWindow(GetDlgItem(dlg, IDC_SHOW_DETAILS), show ? SW_HIDE : SW_SHOW);
    ShowWindow(GetDlgItem(dlg, IDC_HIDE_DETAILS), show ? SW_SHOW : SW_HIDE);
    setDialogHeight(dlg, show ? s->fullHeight : s->collapsedHeight);
}

static INT_PTR CALLBACK warningDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    // Static because the procedure is entered anew for every message. There is one state for all
    // instances, so only one such dialog can be up at a time.
    static DetailsState state;
    switch (msg) {
    case WM_INITDIALOG: {
        RECT whole, group;
        SetDlgItemTextA(dlg, IDC_DETAILS_EDIT, (const char *)lp);
        GetWindowRect(dlg, &whole);
        GetWindowRect(GetDlgItem(dlg, IDC_DETAILS_GROUP), &group);
        state.fullHeight = whole.bottom - whole.top;
        state.collapsedHeight = group.top - whole.top;
        SetWindowLongA(dlg, DWL_USER, (LONG)(LONG_PTR)&state);
        showDetails(dlg, 0);
        SetClassLongA(dlg, GCL_HICON, (LONG)(LONG_PTR)LoadIconA(appInstance, MAKEINTRESOURCEA(IDI_APP)));
        HWND first = GetDlgItem(dlg, IDOK);
        SetFocus(first ? first : GetDlgItem(dlg, IDCANCEL));
        // FALSE tells the dialog manager to leave the focus where SetFocus put it; TRUE would move
        // it to the default control.
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_SHOW_DETAILS:
            showDetails(dlg, 1);
            return TRUE;
        case IDC_HIDE_DETAILS:
            showDetails(dlg, 0);
            return TRUE;
        case IDOK:
        case IDCANCEL:
            EndDialog(dlg, LOWORD(wp));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

void warningWithDetails(void *owner, const char *text)
{
    // Not fatal, because logEndRun calls this just before it writes the log: the failure noted
    // here still reaches the file.
    if (showDialog(IDD_WARNING_DETAILS, (HWND)owner, warningDialogProc, (LPARAM)(text ? text : "")) == -1) {
        char why[GH_TEXT_SIZE];
        logPrintf("ERROR: unable to display dialog %d\n%s\n\n", IDD_WARNING_DETAILS, lastErrorText(why));
    }
}

char *sizeText(uint32_t kilobytes, char *out, size_t size)
{
    char unit[64];
    uint32_t n = kilobytes;
    UINT unitId = IDS_KILOBYTES;
    // 4095 stays in kilobytes and 4096 becomes 4 megabytes. The shift rounds down, so 5000 also
    // shows as 4.
    if (kilobytes > 4095) {
        n = kilobytes >> 10;
        unitId = IDS_MEGABYTES;
    }
    int len = loadString(unitId, unit, sizeof unit);
    // Makes the singular by dropping the last letter of the unit. Only kilobytes can get here, as
    // megabytes start at 4.
    if (n == 1 && len > 0)
        unit[len - 1] = 0;
    if (!out || !KStrFormat(out, size, "%u %s", n, unit))
        return NULL;
    return out;
}

int notEnoughSpace(char drive, uint32_t requiredKb, uint32_t freeKb)
{
    char text[GH_TEXT_SIZE];
    char req[64], fre[64], lack[64];
    /* A shortfall of 0 (rounding between the two measurements) still means
       there is not enough room; it is shown as 1. */
    uint32_t shortfall = requiredKb <= freeKb + 1 ? 1 : requiredKb - freeKb;
    // Each size picks its own unit: 5000 needed with 3000 free reads as 4 megabytes needed, 3000
    // kilobytes free and 2000 kilobytes lacking.
    sizeText(requiredKb, req, sizeof req);
    sizeText(freeKb, fre, sizeof fre);
    sizeText(shortfall, lack, sizeof lack);
    // The log string and the dialog string take their arguments in different orders, and each
    // order has to match the placeholders in the string table.
    formatString(text, sizeof text, IDS_NOT_ENOUGH_SPACE_LOG, drive, req, drive, fre);
    // Logged as info, so lack of space alone does not make a clean log count as one with problems.
    logProblem(text, 1);
    formatString(text, sizeof text, IDS_NOT_ENOUGH_SPACE, req, drive, fre, lack, drive);
    INT_PTR r = showDialog(IDD_NOT_ENOUGH_SPACE, NULL, errorDialogProc, (LPARAM)text);
    if (r == -1)
        fatal("ErrDlg: %d", IDD_NOT_ENOUGH_SPACE);
    return (int)r;
}

int freeSpaceUnknown(char drive, uint32_t requiredKb)
{
    char text[GH_TEXT_SIZE], req[64];
    sizeText(requiredKb, req, sizeof req);
    formatString(text, sizeof text, IDS_FREE_SPACE_UNKNOWN, drive, req);
    // Not logged as info, unlike in notEnoughSpace: the log is no longer clean afterwards, and the
    // run ends with the details warning unless it fails or is cancelled.
    logProblem(text, 0);
    INT_PTR r = showDialog(IDD_FREE_SPACE_UNKNOWN, NULL, errorDialogProc, (LPARAM)text);
    if (r == -1)
        fatal("ErrDlg: %d", IDD_FREE_SPACE_UNKNOWN);
    return (int)r;
}
