#include "install/visual/VScript.h"
#include "kettle/KErr.h"

/* The visual-script reader is not in this build yet: no script can be
 * run, so start-up ends through its failure path. */
int runVisualScript(const char *name)
{
    KErrSetCode(KERR_NOT_SUPPORTED);
    return 0;
}
