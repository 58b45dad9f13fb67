/* The action tests' fixture: the fake discs of the disc tests (E:, a
 * CD-ROM drive), a stand-in main window whose timer polls the waited-for
 * child as the real one does, the screen stack and the seams replaced by
 * recorders, and actions_child.exe (the probe beside the tests) with its
 * record. */
#ifndef TESTS_ACTIONS_ACTIONSTEST_H
#define TESTS_ACTIONS_ACTIONSTEST_H

#include "tests/disc/FakeDisc.h"
#include "install/engine/FileUtil.h"
#include "install/engine/Procs.h"
#include "install/shell/Dialogs.h"
#include "install/shell/Seams.h"
#include "install/visual/Actions.h"
#include "install/visual/MediaEx.h"
#include "kettle/KErr.h"

#include <map>
#include <string>

/* What the recorders saw, in order: "push(name)", "loadTop", "build",
 * "realize(all)", "pop", "install(name,perform)", "sound(interruptible,
 * owned)", "stopSound", "directx". */
extern std::string seen;
/* What the fakes answer. */
struct FakeAnswers {
    int build = 0;          /* an item's visibility changed */
    int installScript = 1;  /* runInstallScript's result */
    int playSound = 1;
    int directX = 1;
};
extern FakeAnswers answers;
/* The data the last fake playSound got. */
extern const void *soundData;
/* Timer ticks of CHILD_TIMER_ID that reached the stand-in main window. */
extern int childTimerTicks;

/* The stand-in main window (made once, hidden, 640 x 480 at 192,144). */
HWND testMainWindow();
/* Handles the messages waiting for up to ms milliseconds, or until done()
 * holds; returns done(). */
bool pumpUntil(bool (*done)(), DWORD ms);

/* actions_child.exe beside the test program; the record file it writes. */
std::string probeExe();
std::string recordFile();
/* Forgets the last record and arms the recorded and release events. */
void probeArm();
/* Waits for the probe's record; its lines as key and value. */
std::map<std::string, std::string> probeRecord(DWORD ms = 10000);
/* Lets a holding probe end. */
void probeRelease();

/* A word list of the words, each with its NUL, and the final NUL. */
std::string wordList(std::initializer_list<const char *> words);

class ActionsTest : public DiscTest {
protected:
    InstallerSeams savedSeams;
    void SetUp() override;
    void TearDown() override;
    /* Boxes and dialogs shown with this caption. */
    static size_t shownWithCaption(const std::string &caption);
    static std::string testName()
    {
        return ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
};

#endif
