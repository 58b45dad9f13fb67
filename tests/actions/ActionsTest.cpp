/*
 * Supplies the fixture and helpers for tests that run actions against fakes. The fakes append
 * their calls to one shared string, so a test can check both what was called and in which order,
 * and they return results preset in the shared answers. A separate child program is handled
 * through two named events, environment variables and a record file: arm first, start the child,
 * read its record, then release it. SetUp puts all this state back to its defaults and TearDown
 * restores the seams.
 */
#include "tests/actions/ActionsTest.h"

std::string seen;
FakeAnswers answers;
const void *soundData;
int childTimerTicks;

// Created on the first probeArm and kept for the whole run. They are named so that another process
// can open them.
static HANDLE recordedEvent, releaseEvent;

// Entries are parted by single spaces, with none in front: a push of "x" followed by a build gives
// "push(x) build".
static void note(const std::string &what)
{
    if (!seen.empty())
        seen += " ";
    seen += what;
}

static void fakePush(const char *name) { note(std::string("push(") + name + ")"); }
static void fakePop(void) { note("pop"); }
static void fakeLoadTop(void) { note("loadTop"); }
static int fakeBuild(void)
{
    note("build");
    return answers.build;
}
static void fakeRealize(const RECT *rect) { note(rect ? "realize(part)" : "realize(all)"); }

static int fakeInstallScript(const char *name, int perform)
{
    note(std::string("install(") + name + "," + std::to_string(perform) + ")");
    return answers.installScript;
}

static int fakePlaySound(const void *data, int interruptible, int owned)
{
    note("sound(" + std::to_string(interruptible) + "," + std::to_string(owned) + ")");
    // Only the pointer is kept, so a test that reads through it needs the data to be still alive.
    soundData = data;
    // The error code is set only on a refusal, so a success leaves any earlier code as it was.
    if (!answers.playSound)
        KErrSetCode(ERROR_INVALID_DATA);
    return answers.playSound;
}

static void fakeStopSound(void) { note("stopSound"); }

static int fakeDirectX(void)
{
    note("directx");
    return answers.directX;
}

/* The main window's timer handler: timer 1 polls the waited-for child. */
static LRESULT CALLBACK testWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_TIMER && wp == CHILD_TIMER_ID) {
        childTimerTicks++;
        pollChild();
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

HWND testMainWindow()
{
    // One window serves every test in the process, so the class is registered once. It is created
    // without WS_VISIBLE and stays hidden.
    static HWND window;
    if (!window) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = testWindowProc;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "GhActionsTestMain";
        RegisterClassA(&wc);
        window = CreateWindowA("GhActionsTestMain", "Gloamhold", WS_OVERLAPPED | WS_CAPTION, 192, 144, 640, 480,
                               NULL, NULL, GetModuleHandleA(NULL), NULL);
    }
    return window;
}

// Timer ticks arrive only while messages are dispatched, so tests wait here instead of sleeping.
// With a null done it pumps for the full ms and returns false.
bool pumpUntil(bool (*done)(), DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        if (done && done())
            return true;
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        // The condition gets one last check at the deadline.
        if (GetTickCount() - start >= ms)
            return done && done();
        // Wakes on new messages or after 10 ms, so a condition that changes without a message is
        // still noticed.
        MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
    }
}

std::string probeExe()
{
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    std::string p = path;
    return p.substr(0, p.rfind('\\') + 1) + "actions_child.exe";
}

std::string recordFile()
{
    CreateDirectoryA("C:\\actions", NULL);
    return "C:\\actions\\record.txt";
}

// Must run before the child starts: a child inherits the environment as it is at its creation, and
// an old record or a still signalled event would pass for a new result.
void probeArm()
{
    if (!recordedEvent)
        recordedEvent = CreateEventA(NULL, TRUE, FALSE, "GH_CHILD_RECORDED");
    if (!releaseEvent)
        releaseEvent = CreateEventA(NULL, TRUE, FALSE, "GH_CHILD_RELEASE");
    ResetEvent(recordedEvent);
    ResetEvent(releaseEvent);
    DeleteFileA(recordFile().c_str());
    SetEnvironmentVariableA("GH_CHILD_RECORD", recordFile().c_str());
}

std::map<std::string, std::string> probeRecord(DWORD ms)
{
    std::map<std::string, std::string> lines;
    // A timeout gives an empty map. The event is manual-reset, so the record can be read again
    // until the next probeArm.
    if (WaitForSingleObject(recordedEvent, ms) != WAIT_OBJECT_0)
        return lines;
    std::string text = readPlainFile(recordFile());
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        // Splits at the first equals sign, so "a=b=c" gives key "a" and value "b=c". Lines without
        // one are skipped, and a repeated key keeps its last value.
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            lines[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 2;
    }
    return lines;
}

void probeRelease()
{
    if (releaseEvent)
        SetEvent(releaseEvent);
}

// Builds a double-null-terminated list: "ab" and "c" become six bytes, ab, null, c, null, null. An
// empty word would read as the end of the list.
std::string wordList(std::initializer_list<const char *> words)
{
    std::string list;
    for (const char *w : words) {
        list += w;
        list += '\0';
    }
    list += '\0';
    return list;
}

static bool childEnded()
{
    return !pollChild();
}

void ActionsTest::SetUp()
{
    DiscTest::SetUp();
    // Saved before the first fake goes in, since TearDown puts this copy back.
    savedSeams = seams;
    seams.runInstallScript = fakeInstallScript;
    seams.playSound = fakePlaySound;
    seams.stopSound = fakeStopSound;
    seams.runDirectX = fakeDirectX;
    // These three are not fakes, so an action under test runs on through them and reaches the
    // fakes behind.
    seams.rebuildScreen = rebuildTopScreen;
    seams.runAction = runAction;
    seams.loadText = mediaCacheLoad;
    actionScreens = {fakePush, fakePop, fakeLoadTop, fakeBuild, fakeRealize};
    seen.clear();
    answers = FakeAnswers();
    soundData = NULL;
    childTimerTicks = 0;
    mainWindow = testMainWindow();
    lastFoundRoot[0] = lastFoundDir[0] = 0;
    procReset();
    // Clears what an earlier test may have set, so that its child options do not pass to this
    // test's child.
    SetEnvironmentVariableA("GH_CHILD_HOLD", NULL);
    SetEnvironmentVariableA("GH_CHILD_SLEEP", NULL);
    probeArm();
}

void ActionsTest::TearDown()
{
    /* A child left waited for by a failed test must not block the next. */
    if (isChildRunning()) {
        probeRelease();
        // childEnded polls the child itself, so this wait does not depend on the window's timer.
        // It gives up after ten seconds.
        pumpUntil(childEnded, 10000);
    }
    procReset();
    mediaCacheFreeAll();
    seams = savedSeams;
    actionScreens = ActionScreens();
    DiscTest::TearDown();
}

size_t ActionsTest::shownWithCaption(const std::string &caption)
{
    size_t n = 0;
    for (const UiShown &s : uiShown())
        n += s.caption == caption;
    return n;
}
