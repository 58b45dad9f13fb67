#include "install/engine/Progress.h"

/* Bars of 64 steps. */
#define PROGRESS_STEPS 64u

static int installRunning;
static int installCancelled;
static int progressShowing;
static HWND progressDialog;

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
    return size / PROGRESS_STEPS + 1;
}

void progressAdvance(uint32_t bytes)
{
}
