#include "install/visual/Video.h"
#include "kettle/KErr.h"

/* The video players are not in this build yet: nothing can be played. */
int playSmackerList(const char *files)
{
    KErrSetCode(KERR_NOT_SUPPORTED);
    return 0;
}

int playBinkList(const char *files)
{
    KErrSetCode(KERR_NOT_SUPPORTED);
    return 0;
}
