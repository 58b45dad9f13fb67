#include "install/engine/Progress.h"

#include <atomic>

/* Bars of 64 steps. */
#define PROGRESS_STEPS 64u

/* The main thread sets these as a run and its dialog start and end; the
 * install worker and the copy routines read them while the dialog shows,
 * and the Cancel button sets the cancel flag from the main thread while
 * the worker polls it. */
static std::atomic<int> installRunning;
static std::atomic<int> installCancelled;
static std::atomic<int> progressShowing;
static std::atomic<HWND> progressDialog;
static std::atomic<const ProgressSink *> progressSink;

int isInstallCancelled(void)
{
    return installCancelled.load();
}

void cancelInstall(void)
{
    if (installRunning.load())
        installCancelled.store(1);
}

int isInstallRunning(void)
{
    return installRunning.load();
}

int isProgressShowing(void)
{
    return progressShowing.load();
}

HWND progressWindow(void)
{
    return progressShowing.load() ? progressDialog.load() : NULL;
}

uint32_t progressTask(const char *name, uint32_t size)
{
    const ProgressSink *sink = progressSink.load();
    if (sink && sink->task)
        sink->task(name, size);
    return size / PROGRESS_STEPS + 1;
}

void progressAdvance(uint32_t bytes)
{
    const ProgressSink *sink = progressSink.load();
    if (sink && sink->advance)
        sink->advance(bytes);
}

void progressSetRun(int running, int cancelled)
{
    installRunning.store(running);
    installCancelled.store(cancelled);
}

void progressSetDialog(int showing, HWND dialog, const ProgressSink *sink)
{
    /* Appearing, the window and sink go in before the flag; going away,
       the flag goes first: a reader that sees the flag set finds them. */
    if (showing) {
        progressDialog.store(dialog);
        progressSink.store(sink);
        progressShowing.store(1);
    } else {
        progressShowing.store(0);
        progressSink.store(NULL);
        progressDialog.store(NULL);
    }
}
