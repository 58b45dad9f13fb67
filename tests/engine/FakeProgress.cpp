/*
 * Stands in for the progress dialog: tasks and pieces reported through the engine's real run state
 * are recorded in fakeRun, and fakeRunReset clears both sides between tests.
 */
#include "tests/engine/FakeProgress.h"
#include "install/engine/Progress.h"

FakeRun fakeRun;

static void recordTask(const char *name, uint32_t size)
{
    fakeRun.tasks.push_back({name ? name : "<none>", size});
}

static void recordPiece(uint32_t bytes)
{
    fakeRun.pieces.push_back(bytes);
    // Counted after the push, so 1 cancels inside the first piece's report.
    if (fakeRun.cancelAfterPieces && (int)fakeRun.pieces.size() == fakeRun.cancelAfterPieces)
        cancelInstall();
}

static const ProgressSink recorder = {recordTask, recordPiece};

void fakeRunReset()
{
    fakeRun = FakeRun();
    progressSetRun(0, 0);
    progressSetDialog(0, NULL, NULL);
}

void fakeRunState(int running, int cancelled)
{
    progressSetRun(running, cancelled);
}

void fakeRunShowing(int showing)
{
    progressSetDialog(showing, NULL, showing ? &recorder : NULL);
}
