/* Test support: drives the program's message boxes and dialogs as a user would.
 *
 * In-process: uiScriptAnswers() arms a hook on the calling thread; every
 * message box or dialog that thread then shows is recorded (caption and the
 * text of each control) once its WM_INITDIALOG has run, printed to stderr
 * (so death tests can match it), and answered by pressing the next scripted
 * button. Nothing in the product knows about it: the real dialog runs.
 *
 * Cross-process: find a top-level window of another process, read its
 * controls and press its buttons. */
#ifndef TESTS_SUPPORT_UIDRIVER_H
#define TESTS_SUPPORT_UIDRIVER_H

#include <windows.h>
#include <string>
#include <vector>

struct UiShown {
    std::string caption;
    std::vector<std::pair<int, std::string>> controls;  /* control id, text */
    /* Text of control id; "" when there is none. */
    std::string text(int id) const;
    /* All control texts joined with '|', for matching in messages. */
    std::string allText() const;
};

/* Answers the next boxes and dialogs of this thread with these button ids,
 * in order (a box beyond the script is answered with IDCANCEL). Clears the
 * record of what was shown. */
void uiScriptAnswers(const std::vector<int> &buttons);
/* Dialogs whose text (caption and controls, as allText joins them) holds
 * text are neither recorded nor answered: they end by themselves (the
 * progress dialog of an install run). Stays until uiLetRunClear. */
void uiLetRun(const std::string &text);
void uiLetRunClear();
/* On: the dialogs of this process's other threads (an install run's
 * worker) are answered from the same script, found by a watching thread
 * once visible. */
void uiAnswerOtherThreads(bool on);
/* What was shown since the last uiScriptAnswers. */
const std::vector<UiShown> &uiShown();
/* Removes the hook. */
void uiScriptStop();

/* Waits up to timeoutMs for a visible top-level window with this caption
 * (and class, when not null) owned by any process; null on timeout. */
HWND uiWaitForWindow(const char *className, const char *caption, DWORD timeoutMs);
std::string uiControlText(HWND dialog, int id);
/* Clicks a button of another process's dialog (BM_CLICK). */
void uiPressButton(HWND dialog, int id);

#endif
