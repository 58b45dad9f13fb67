/* The last error, error texts and the fatal error box. Boxes are answered
 * by tests/support/UiDriver; boxes that end the process run in gtest death
 * tests (a child process) and are judged by exit code and the recorded
 * box text on stderr. */
#include <windows.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <string>

#include "kettle/KErr.h"
#include "KettleTest.h"
#include "support/UiDriver.h"

#define MSGBOX_TEXT_ID 0xFFFF   /* the message text's static control */

// Stored before a call so that a call which leaves the error code alone can be told from one that
// sets it.
static const uint32_t kSentinel = 0x5EED0003u;

// FormatMessage ends its texts with a line break, which the library's texts lack, so trailing
// breaks and spaces are stripped here. When the system has no text, n is 0 and the result is
// empty.
static std::string systemText(DWORD code)
{
    char buf[1024];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buf, sizeof buf, NULL);
    std::string s(buf, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

static std::string programPath()
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    return path;
}

static bool hasControl(const UiShown &shown, int id)
{
    for (const auto &c : shown.controls)
        if (c.first == id)
            return true;
    return false;
}

TEST(KErrCode, SetCodeAlsoSetsTheSystemLastError)
{
    for (uint32_t code : {0u, 2u, 87u, KERR_MEM_BAD_POINTER, 0xFFFFFFFFu}) {
        // Without the sentinel a code such as 0 could match merely because the system's last error
        // already held it.
        SetLastError(kSentinel);
        KErrSetCode(code);
        EXPECT_EQ(code, KErrGetCode());
        EXPECT_EQ(code, GetLastError());
        SetLastError(kSentinel);
        EXPECT_EQ(code, KErrGetCode()) << "the stored code, not the system's";
    }
}

TEST(KErrGetText, SystemCodesGiveTheSystemTextWithoutLineBreak)
{
    for (uint32_t code : {2u, 8u, 87u, 1006u}) {
        SCOPED_TRACE(testing::Message() << "code " << code);
        char buf[512];
        memset(buf, 0x55, sizeof buf);
        ASSERT_NE(0, KErrGetText(code, buf, sizeof buf));
        EXPECT_EQ(systemText(code), buf);
        EXPECT_NE('\n', buf[strlen(buf) - 1]);
    }
}

TEST(KErrGetText, Failures)
{
    static const struct { const char *name; uint32_t code; bool nullBuffer; uint32_t size; uint32_t error; } cases[] = {
        {"null buffer", 2, true, 100, KERR_INVALID_PARAMETER},
        {"size 0", 2, false, 0, KERR_INVALID_PARAMETER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char buf[16];
        // The fill pattern makes a stray write visible: after a parameter error the first byte
        // must still be 0x55.
        memset(buf, 0x55, sizeof buf);
        KErrSetCode(kSentinel);
        EXPECT_EQ(0, KErrGetText(c.code, c.nullBuffer ? NULL : buf, c.size));
        EXPECT_EQ(c.error, KErrGetCode());
        EXPECT_EQ(0x55, (uint8_t)buf[0]) << "buffer untouched";
    }
    /* The library's own facilities have no texts in this program. */
    for (uint32_t code : {KERR_NOT_INITIALIZED, KERR_ASSERTION, 0x87600005u, 0x87800005u}) {
        SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << code);
        char buf[64];
        memset(buf, 0x55, sizeof buf);
        // Unlike the parameter errors above, a code without a text does write to the buffer: it
        // leaves an empty string there.
        EXPECT_EQ(0, KErrGetText(code, buf, sizeof buf));
        EXPECT_STREQ("", buf);
    }
    /* A text longer than the buffer fails and writes nothing beyond it. */
    char small[32];
    memset(small, 0x55, sizeof small);
    // Only the first 4 bytes belong to the call, so bytes 4 to 31 must keep the pattern. What the
    // failed call leaves in those first 4 is not checked.
    EXPECT_EQ(0, KErrGetText(2, small, 4));
    for (size_t i = 4; i < sizeof small; i++)
        ASSERT_EQ(0x55, (uint8_t)small[i]) << "byte " << i;
}

// One box and its expected text. The code, location, kind and extra fields are passed to
// KErrFatalBox; the last three are pieces from which the test assembles the whole message.
struct BoxCase {
    const char *name;
    uint32_t code;
    const char *location;
    // Either a line number, 0 included, or one of the KERR_LOC_ constants, which choose another
    // label for the location. It has no effect on the text when the location is null or empty.
    int kind;
    const char *extra;
    const char *errorText;   /* null: the system's text */
    const char *locationLine;
    // Everything between the location line and the closing question, line breaks included:
    // "\n\n\n" without an extra text, "\nextra\n\n" with "extra".
    const char *extraPart;
};

// For the object and handle kinds a location of the form ".?AU" name "@@" is shown as the bare
// name followed by the raw descriptor in brackets. The name loses trailing underscores and ends at
// a question mark, so ".?AUARCHIVE_REC__@@" gives "ARCHIVE_REC (.?AUARCHIVE_REC__@@)". Descriptors
// starting with ".?AV", those without the end mark and those given as a function appear unchanged.
TEST(KErrFatalBox, TextOfTheBox)
{
    static const BoxCase cases[] = {
        {"source line", 2, "KFile", 120, "reading setup.qar", NULL,
         "File:\tKFile\nLine:\t120\n", "\nreading setup.qar\n\n"},
        {"line 0", 2, "KFile", 0, NULL, NULL, "File:\tKFile\nLine:\t0\n", "\n\n\n"},
        {"function", 8, "openArchive", KERR_LOC_FUNCTION, NULL, NULL, "Function:\topenArchive\n", "\n\n\n"},
        /* The test program's string table replaces this line's text. */
        {"file name", 2, "setup.qar", KERR_LOC_FILENAME, NULL, NULL, "Archivo:\tsetup.qar\n", "\n\n\n"},
        {"object", 87, "FILEREC", KERR_LOC_OBJECT, NULL, NULL, "Object:\tFILEREC\n", "\n\n\n"},
        {"type descriptor", 87, ".?AUFILEREC@@", KERR_LOC_OBJECT, NULL, NULL,
         "Object:\tFILEREC (.?AUFILEREC@@)\n", "\n\n\n"},
        {"type descriptor, underscores", 87, ".?AUARCHIVE_REC__@@", KERR_LOC_HANDLE, NULL, NULL,
         "Handle:\tARCHIVE_REC (.?AUARCHIVE_REC__@@)\n", "\n\n\n"},
        {"type descriptor, question mark", 87, ".?AUTemplate?$X@@", KERR_LOC_HANDLE, NULL, NULL,
         "Handle:\tTemplate (.?AUTemplate?$X@@)\n", "\n\n\n"},
        {"class descriptor stays", 87, ".?AVCUndo@@", KERR_LOC_OBJECT, NULL, NULL,
         "Object:\t.?AVCUndo@@\n", "\n\n\n"},
        {"no end mark", 87, ".?AUFoo", KERR_LOC_OBJECT, NULL, NULL, "Object:\t.?AUFoo\n", "\n\n\n"},
        {"descriptor as function", 87, ".?AUFoo@@", KERR_LOC_FUNCTION, NULL, NULL,
         "Function:\t.?AUFoo@@\n", "\n\n\n"},
        {"no location", 5, NULL, 0, "extra", NULL, "", "\nextra\n\n"},
        {"empty location", 5, "", 3, NULL, NULL, "", "\n\n\n"},
        {"library code", KERR_NOT_INITIALIZED, "KMemAlloc()", KERR_LOC_FUNCTION, NULL,
         "ERROR #125 (0x8510007d)", "Function:\tKMemAlloc()\n", "\n\n\n"},
        /* Its replacement for the "Expr" line takes other arguments and is
         * ignored. */
        {"assertion", KERR_ASSERTION, "KFile", 7, "size > 0", "ERROR #0 (0x85100000)",
         "File:\tKFile\nLine:\t7\n", "Expr:\tsize > 0\n\n"},
        {"facility 0x876", 0x87600001u, NULL, 0, NULL, "ERROR #1 (0x87600001)", "", "\n\n\n"},
        {"facility 0x878", 0x8780ABCDu, NULL, 0, NULL, "ERROR #43981 (0x8780abcd)", "", "\n\n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Codes without a system text show their low 16 bits in decimal and then the whole code in
        // hex: 0x8780ABCD has the low part 0xABCD, hence "ERROR #43981 (0x8780abcd)".
        std::string err = c.errorText ? c.errorText : systemText(c.code);
        std::string expected = "This application has encountered a critical error:\n\n" + err + "\n" +
                               "Program:\t" + programPath() + "\n" + c.locationLine + c.extraPart +
                               "Do you wish to terminate the application?";
        // The answer has to be prepared first, because KErrFatalBox does not return while its box
        // is open. No is the button that lets the caller go on; Yes would end the test program.
        uiScriptAnswers({IDNO});
        KErrSetCode(kSentinel);
        // The fifth argument 1 asks the terminate question with Yes, No and Cancel, where 0 would
        // give OK and Cancel. The last one is the exit code, unused when the answer is No.
        EXPECT_EQ(1, KErrFatalBox(c.code, c.location, c.kind, c.extra, 1, 1));
        EXPECT_EQ(kSentinel, KErrGetCode()) << "the box keeps the caller's code";
        ASSERT_EQ(1u, uiShown().size());
        const UiShown &box = uiShown()[0];
        EXPECT_EQ("kettle_tests", box.caption);
        EXPECT_EQ(expected, box.text(MSGBOX_TEXT_ID));
        EXPECT_TRUE(hasControl(box, IDYES) && hasControl(box, IDNO) && hasControl(box, IDCANCEL));
        EXPECT_FALSE(hasControl(box, IDOK));
    }
    uiScriptStop();
}

// Each oversized part alone would exceed or nearly fill the 4096 characters allowed for the text.
// The opening sentence and the question must both survive, so the cuts have to fall on the parts
// between them. A descriptor is the hardest location, since it is normally shown twice, as a name
// and in raw form.
TEST(KErrFatalBox, LongPartsAreCutAndTheQuestionKept)
{
    std::string longLocation(5000, 'L');
    std::string longExtra(10000, 'x');
    std::string longDescriptor = ".?AU" + std::string(3000, 'T') + "@@";
    static const int kinds[] = {12, KERR_LOC_FUNCTION, KERR_LOC_OBJECT};
    for (int kind : kinds) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        const std::string &loc = kind == KERR_LOC_OBJECT ? longDescriptor : longLocation;
        uiScriptAnswers({IDNO});
        EXPECT_EQ(1, KErrFatalBox(2, loc.c_str(), kind, longExtra.c_str(), 1, 1));
        ASSERT_EQ(1u, uiShown().size());
        std::string text = uiShown()[0].text(MSGBOX_TEXT_ID);
        EXPECT_LT(text.size(), 4096u);
        EXPECT_EQ(0u, text.find("This application has encountered a critical error:\n\n"));
        const std::string question = "Do you wish to terminate the application?";
        // Stops the test before the subtraction below could wrap around on a text shorter than the
        // question.
        ASSERT_GT(text.size(), question.size());
        EXPECT_EQ(question, text.substr(text.size() - question.size()));
    }
    uiScriptStop();
}

// Filled by catchDebugString while the handler is installed; each case clears it before its box.
static std::string g_debugOutput;

// OutputDebugStringA raises this exception with the string's address as its second parameter. The
// handler only copies the text and lets the search continue, so the system's own handling of the
// debug string still takes place.
static LONG CALLBACK catchDebugString(EXCEPTION_POINTERS *ep)
{
    const EXCEPTION_RECORD *er = ep->ExceptionRecord;
    if (er->ExceptionCode == DBG_PRINTEXCEPTION_C && er->NumberParameters >= 2)
        g_debugOutput += (const char *)er->ExceptionInformation[1];
    return EXCEPTION_CONTINUE_SEARCH;
}

typedef PVOID(WINAPI *AddVehFn)(ULONG, PVECTORED_EXCEPTION_HANDLER);
typedef ULONG(WINAPI *RemoveVehFn)(PVOID);

TEST(KErrFatalBox, DebugOutputLine)
{
    HMODULE k32 = GetModuleHandleA("kernel32.dll");
    // Looked up at run time, so a system without these functions skips the test instead of failing
    // to load the program.
    AddVehFn add = (AddVehFn)(void (*)(void))GetProcAddress(k32, "AddVectoredExceptionHandler");
    RemoveVehFn remove = (RemoveVehFn)(void (*)(void))GetProcAddress(k32, "RemoveVectoredExceptionHandler");
    if (!add || !remove)
        GTEST_SKIP() << "no vectored exception handlers";
    static const struct { uint32_t code; const char *location; int kind; const char *prefix; const char *text; } cases[] = {
        {2, "KFile", 120, "KFile(120) : error 2: ", NULL},
        {2, "KFile", 0, "KFile : error 2: ", NULL},
        {8, "openArchive", KERR_LOC_FUNCTION, "openArchive : error 8: ", NULL},
        {KERR_NOT_INITIALIZED, NULL, 0, " : error 125: ", "ERROR #125 (0x8510007d)"},
        {KERR_MEM_BAD_POINTER, "x", 3, "x(3) : error 124: ", "ERROR #124 (0x8510007c)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prefix);
        std::string expected = std::string(c.prefix) + (c.text ? c.text : systemText(c.code)) + "\n";
        g_debugOutput.clear();
        // Room set aside in advance keeps the appends inside the exception handler from allocating
        // as long as the output fits.
        g_debugOutput.reserve(8192);
        // The 1 puts the handler at the front of the chain. It is installed just around the box
        // call so that little else can reach the collected text.
        PVOID handler = add(1, catchDebugString);
        uiScriptAnswers({IDNO});
        KErrFatalBox(c.code, c.location, c.kind, NULL, 1, 1);
        remove(handler);
        EXPECT_EQ(expected, g_debugOutput);
    }
    uiScriptStop();
}

// What the helper thread found, handed back to the test. The test reads it only after the thread
// has ended, so no lock is needed.
struct Watch {
    int secondResult;
    HWND box;
    HWND owner;
};

static DWORD WINAPI watchBox(void *param)
{
    Watch *w = (Watch *)param;
    // If no box turns up, box stays null and secondResult stays -1, which the test reports after
    // the thread has ended.
    w->box = uiWaitForWindow("#32770", "kettle_tests", 20000);
    if (!w->box)
        return 0;
    w->owner = GetWindow(w->box, GW_OWNER);
    /* A second fatal error from another thread while the box is open. */
    w->secondResult = KErrFatalBox(2, "second", 1, NULL, 1, 1);
    // Pressed last: once No is answered the first call returns, and the second error would no
    // longer meet an open box.
    uiPressButton(w->box, IDNO);
    return 0;
}

TEST(KErrFatalBox, SecondErrorWhileOpenReturnsAtOnceAndOwnerIsTheVisibleMainWindow)
{
    static const struct { const char *name; bool window; bool visible; } cases[] = {
        {"no main window", false, false},
        {"hidden main window", true, false},
        {"visible main window", true, true},
    };
    // The helper thread presses the button in this test, so scripted answers must not close the
    // box before it has been examined.
    uiScriptStop();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HWND main = NULL;
        // The predefined STATIC class spares the test from registering a window class of its own.
        if (c.window)
            main = CreateWindowA("STATIC", "Gloamhold main", WS_OVERLAPPEDWINDOW | (c.visible ? WS_VISIBLE : 0),
                                 10, 10, 200, 100, NULL, NULL, NULL, NULL);
        KErrSetMainWindow(main);
        EXPECT_EQ((void *)main, KErrGetMainWindow());
        Watch w = {-1, NULL, NULL};
        HANDLE thread = CreateThread(NULL, 0, watchBox, &w, 0, NULL);
        // Blocks this thread until watchBox presses No. This first call returns 1 for the answered
        // box, while the second one, made meanwhile, must return 0 without waiting.
        EXPECT_EQ(1, KErrFatalBox(2, "first", 1, NULL, 1, 1));
        // w lives on this stack frame and is written by the thread, so the thread must be finished
        // before w is read or goes out of scope.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        ASSERT_TRUE(w.box != NULL) << "the box did not appear";
        EXPECT_EQ(0, w.secondResult);
        // A hidden main window is passed over, and the box then has no owner, just as when none
        // was set.
        EXPECT_EQ(c.visible ? main : NULL, w.owner);
        // Cleared before the window is destroyed, so that the library is not left with the handle
        // of a dead window.
        KErrSetMainWindow(NULL);
        if (main)
            DestroyWindow(main);
    }
}

TEST(KErrReportLeak, NothingWithoutDebugMemory)
{
    // No box is expected; the answer is there so that an unexpected one is closed and counted
    // instead of holding up the run.
    uiScriptAnswers({IDNO});
    KErrSetCode(kSentinel);
    EXPECT_EQ(0, KErrReportLeak("archive", "setup.qar"));
    EXPECT_EQ(0u, uiShown().size());
    EXPECT_EQ(kSentinel, KErrGetCode());
    uiScriptStop();
}

/* Answers the fatal box from another thread after printing its text and
 * buttons, so that a death test can judge them whatever the order of the
 * box's controls. */
static DWORD WINAPI reportAndAnswer(void *param)
{
    HWND box = uiWaitForWindow("#32770", "kettle_tests", 20000);
    if (!box)
        return 0;
    fprintf(stderr, "box: %s\nbuttons:%s%s%s%s\n", uiControlText(box, MSGBOX_TEXT_ID).c_str(),
            GetDlgItem(box, IDOK) ? " OK" : "", GetDlgItem(box, IDYES) ? " Yes" : "",
            GetDlgItem(box, IDNO) ? " No" : "", GetDlgItem(box, IDCANCEL) ? " Cancel" : "");
    // Flushed before the button is pressed, because the press can end the process at once and the
    // parent judges this text.
    fflush(stderr);
    uiPressButton(box, (int)(INT_PTR)param);
    return 0;
}

// Has to be called before the fatal error, which blocks its own thread. Closing the handle does
// not stop the thread; it only means that nobody waits for it. The button id travels inside the
// pointer parameter.
static void answerLater(int button)
{
    CloseHandle(CreateThread(NULL, 0, reportAndAnswer, (void *)(INT_PTR)button, 0, NULL));
}

TEST(KErrFatalBoxDeath, TerminatesWithTheExitCode)
{
    // The system's text is quoted because its punctuation would otherwise act as pattern
    // characters; ".*" stands for the program path, which differs between machines.
    const std::string text = "box: This application has encountered a critical error:\n\n" +
                             regexQuote(systemText(2)) + "\nProgram:\t.*\nFile:\tKFile\nLine:\t1\n\n\n\n";
    // Each block runs in a child process and fails if it gets past the fatal call. The exit codes
    // differ from case to case, so a match shows that the call's own last argument was used.
    EXPECT_EXIT({
        answerLater(IDOK);
        KErrFatalBox(2, "KFile", 1, NULL, 0, 7);
    }, testing::ExitedWithCode(7), text + "Press OK to terminate the application\\.\nbuttons: OK Cancel\n");
    EXPECT_EXIT({
        answerLater(IDYES);
        KErrFatalBox(2, "KFile", 1, NULL, 1, 9);
    }, testing::ExitedWithCode(9), text + "Do you wish to terminate the application\\?\nbuttons: Yes No Cancel\n");
    /* Cancel without a debugger terminates as OK does. */
    EXPECT_EXIT({
        answerLater(IDCANCEL);
        KErrFatalBox(2, "KFile", 1, NULL, 1, 11);
    }, testing::ExitedWithCode(11), "buttons: Yes No Cancel\n");
    EXPECT_EXIT({
        answerLater(IDCANCEL);
        KErrFatalBox(2, "KFile", 1, NULL, 0, 12);
    }, testing::ExitedWithCode(12), "buttons: OK Cancel\n");
    // KErrAbort takes no exit code or button choice: it shows the OK and Cancel form and ends with
    // code 1.
    EXPECT_EXIT({
        answerLater(IDOK);
        KErrAbort(KERR_NOT_INITIALIZED, "KMemAlloc()", KERR_LOC_FUNCTION);
    }, testing::ExitedWithCode(1),
       "box: This application has encountered a critical error:\n\nERROR #125 \\(0x8510007d\\)\n"
       "Program:\t.*\nFunction:\tKMemAlloc\\(\\)\n\n\n\nPress OK to terminate the application\\.\n");
}

/* A console program's fatal box is one line on standard error, taken as
 * answered with OK: nothing waits for a click. A box shown anyway would be
 * answered "No" by the helper thread, and the process would not end. */
TEST(KErrFatalBoxDeath, ConsoleModeWritesOneLineToStderr)
{
    // Each run of tabs and line breaks becomes a single space, so "Line:\t1\n\n\n\nDo you" turns
    // into "Line: 1 Do you". The anchors require this line to be the whole of standard error, so
    // the "box:" report of the helper thread would also fail the match. The process ends with 7
    // even though the question form was asked for.
    EXPECT_EXIT({
        KErrSetConsoleMode(1, "tool: fatal: ");
        answerLater(IDNO);
        KErrFatalBox(2, "KFile", 1, NULL, 1, 7);
    }, testing::ExitedWithCode(7),
       "^tool: fatal: This application has encountered a critical error: .*File: KFile Line: 1 "
       "Do you wish to terminate the application\\?\r?\n$");
}
