#include "install/engine/IScript.h"
#include "kettle/KErr.h"

/* The install-script reader is not in this build yet: no script can be
 * read, and the "iscript" condition is false. */
int runInstallScript(const char *name, int perform)
{
    KErrSetCode(KERR_NOT_SUPPORTED);
    return 0;
}
