#include "install/shell/MainWnd.h"
#include "kettle/KErr.h"

/* The main window is not in this build yet: it cannot be created, so
 * start-up ends through its failure path. */
int createMainWindow(int showCommand)
{
    KErrSetCode(KERR_NOT_SUPPORTED);
    return 0;
}

int runMessageLoop(void)
{
    return 0;
}

void releaseWindowLayer(void)
{
}
