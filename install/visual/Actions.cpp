#include "install/visual/Actions.h"
#include "kettle/KErr.h"

/* The dispatcher is not in this build yet: every action fails. */
int runAction(int code, const char *argument)
{
    KErrSetCode(KERR_NOT_SUPPORTED);
    return 0;
}
