/* VScriptRun: the visual script's ties to the rest of the program, kept
 * apart from the portable parser (VScript.cpp): running a script, and the
 * disc archive after each top-level event. */
#include "install/visual/VScript.h"
#include "install/shell/DiscState.h"
#include "kettle/KErr.h"

/* The start-up script is not read by this build yet: start-up ends
 * through its failure path. */
int runVisualScript(const char *name)
{
    KErrSetCode(KERR_NOT_SUPPORTED);
    return 0;
}

void visualEventDone(void)
{
    closeDiscArchiveAfterEvent();
}
