/* The install run as the file routines see it, under the tests' control:
 * FakeProgress.cpp stands in for the run state and progress counters of
 * the engine (it defines every function of Progress.h, so the engine's
 * own module is not linked) and records what was reported. */
#ifndef TESTS_ENGINE_FAKEPROGRESS_H
#define TESTS_ENGINE_FAKEPROGRESS_H

#include <stdint.h>
#include <string>
#include <vector>

struct FakeTask {
    std::string name; /* "<none>" for the shortcut task */
    uint32_t size;
};

struct FakeRun {
    int running = 0, cancelled = 0, showing = 0;
    /* Cancel once this many pieces were reported (0: never). */
    int cancelAfterPieces = 0;
    std::vector<FakeTask> tasks;
    std::vector<uint32_t> pieces;
};

extern FakeRun fakeRun;
/* No run, no dialog, nothing recorded. */
void fakeRunReset();

#endif
