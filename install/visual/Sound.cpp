#include "install/visual/Sound.h"
#include "kettle/KErr.h"

/* The sound player is not in this build yet: nothing plays, and stopping
 * has nothing to stop. */
int playSound(const void *data, int interruptible, int owned)
{
    KErrSetCode(KERR_NOT_SUPPORTED);
    return 0;
}

void stopSound(void)
{
}
