#include "install/engine/Progress.h"

/* Bars of 64 steps. */
#define PROGRESS_STEPS 64u

static int installRunning;
static int installCancelled;
static int progressShowing;
static HWND progressDialog;
static const ProgressSink *progressSink;

int isInstallCancelled(void)
{
    return installCancelled;
}

void cancelInstall(void)
{
    if (installRunning)
        installCancelled = 1;
}

int isInstallRunning(void)
{
    return installRunning;
}

int isProgressShowing(void)
{
    return progressShowing;
}

HWND progressWindow(void)
{
    return progressShowing ? progressDialog : NULL;
}

uint32_t progressTask(const char *name, uint32_t size)
{
    if (progressSink && progressSink->task)
        progressSink->task(name, size);
    return size / PROGRESS_STEPS + 1;
}

void progressAdvance(uint32_t bytes)
{
    if (progressSink && progressSink->advance)
        progressSink->advance(bytes);
}

void progressSetRun(int running, int cancelled)
{
    installRunning = running;
    installCancelled = cancelled;
}

void progressSetDialog(int showing, HWND dialog, const ProgressSink *sink)
{
    progressShowing = showing;
    progressDialog = showing ? dialog : NULL;
    progressSink = showing ? sink : NULL;
}
