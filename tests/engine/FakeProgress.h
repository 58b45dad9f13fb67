/* The install run as the file routines see it, under the tests' control:
 * the engine's real run state (Progress.h) with a recording sink in place
 * of the progress dialog. */
#ifndef TESTS_ENGINE_FAKEPROGRESS_H
#define TESTS_ENGINE_FAKEPROGRESS_H

#include "install/engine/Progress.h"

#include <stdint.h>
#include <string>
#include <vector>

struct FakeTask {
    std::string name; /* "<none>" for the shortcut task */
    uint32_t size;
};

struct FakeRun {
    /* Cancel once this many pieces were reported (0: never). */
    int cancelAfterPieces = 0;
    std::vector<FakeTask> tasks;
    std::vector<uint32_t> pieces;
};

extern FakeRun fakeRun;
/* No run, no dialog, nothing recorded. */
void fakeRunReset();
/* Sets the run's flags. */
void fakeRunState(int running, int cancelled);
/* The dialog shows (without a window), its counters recorded in fakeRun;
 * or goes away. */
void fakeRunShowing(int showing);

#endif
