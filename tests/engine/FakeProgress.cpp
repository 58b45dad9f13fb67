#include "tests/engine/FakeProgress.h"
#include "install/engine/Progress.h"

FakeRun fakeRun;

void fakeRunReset()
{
    fakeRun = FakeRun();
}

int isInstallCancelled(void)
{
    return fakeRun.cancelled;
}

void cancelInstall(void)
{
    if (fakeRun.running)
        fakeRun.cancelled = 1;
}

int isInstallRunning(void)
{
    return fakeRun.running;
}

int isProgressShowing(void)
{
    return fakeRun.showing;
}

HWND progressWindow(void)
{
    return NULL;
}

uint32_t progressTask(const char *name, uint32_t size)
{
    fakeRun.tasks.push_back({name ? name : "<none>", size});
    return size / 64 + 1;
}

void progressAdvance(uint32_t bytes)
{
    fakeRun.pieces.push_back(bytes);
    if (fakeRun.cancelAfterPieces && (int)fakeRun.pieces.size() == fakeRun.cancelAfterPieces)
        cancelInstall();
}
