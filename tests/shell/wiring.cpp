/* The shell's tests run with the seams wired as install.exe wires them at
 * start-up: the log finds its directory through the symbol table. */
#include <gtest/gtest.h>

#include "install/shell/Startup.h"

namespace {
struct ProgramSeams : ::testing::Environment {
    void SetUp() override { wireSeams(); }
};
::testing::Environment *const wired = ::testing::AddGlobalTestEnvironment(new ProgramSeams);
}
