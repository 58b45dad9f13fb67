#include "install/visual/Sound.h"
#include "install/visual/MediaEx.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

#include <windows.h>
#include <mmsystem.h>

static const char kModule[] = "Sound";

/* The sound the player owns (the "playsound" action's), released when the
 * next one starts or the sound stops; and whether the playing sound may
 * not be interrupted. */
static const char *ownedSound;
static int noStop;

static void releaseOwned(void)
{
    if (ownedSound && !mediaCacheDrop(&ownedSound))
        KMemFree((void *)ownedSound, kModule, __LINE__, 0);
    ownedSound = NULL;
}

int playSound(const void *data, int interruptible, int owned)
{
    if (!data) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    DWORD flags = SND_MEMORY | SND_ASYNC | SND_NODEFAULT | (noStop ? SND_NOSTOP : 0);
    if (!PlaySoundA((LPCSTR)data, NULL, flags)) {
        KErrSetCode(GetLastError() ? GetLastError() : ERROR_GEN_FAILURE);
        return 0;
    }
    if (data != ownedSound)
        releaseOwned();
    ownedSound = owned ? (const char *)data : NULL;
    noStop = !interruptible;
    return 1;
}

void stopSound(void)
{
    PlaySoundA(NULL, NULL, 0);
    releaseOwned();
    noStop = 0;
}
