#include "install/visual/ScreenObj.h"
#include "kettle/KErr.h"

/* The screen objects are not in this build yet: there are no templates,
 * and the default symbols hold none. */
static void *noObject(void)
{
    KErrSetCode(KERR_NOT_SUPPORTED);
    return 0;
}

void *newDefaultButton(void)
{
    return noObject();
}

void *newDefaultText(void)
{
    return noObject();
}

void *newDefaultItem(void)
{
    return noObject();
}
