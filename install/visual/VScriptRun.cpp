/* VScriptRun: the visual script's ties to the rest of the program, kept
 * apart from the portable parser (VScript.cpp): running a script, and the
 * disc archive after each top-level event. */
#include "install/visual/VScript.h"
#include "install/shell/DiscState.h"
#include "kettle/KErr.h"

int runVisualScript(const char *name)
{
    VScript script(name);
    return script.run();
}

void visualEventDone(void)
{
    closeDiscArchiveAfterEvent();
}
