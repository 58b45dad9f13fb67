#include "install/visual/ScreenStack.h"
#include "kettle/KErr.h"

/* No screens exist in this build yet: nothing can be pushed, and there is
 * nothing to show or unwind. */
int pushScreen(const char *name)
{
    KErrSetCode(KERR_NOT_SUPPORTED);
    return 0;
}

void showFirstScreen(void)
{
}

void unwindScreens(void)
{
}
