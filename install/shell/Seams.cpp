/*
 * Each call looks up its entry in the shared table when it is made and passes arguments and result
 * through unchanged. With an empty entry, the calls that return something fail through missing(),
 * which sets the last error and gives the 0.
 */
#include "kettle/KPortable.h"

#include "install/shell/Seams.h"
#include "kettle/KErr.h"


// Static storage starts zeroed, so an entry nobody has set is null, which the tests below rely on.
InstallerSeams seams;

static int missing(void)
{
    KErrSetCode(KERR_NOT_SUPPORTED);
    return 0;
}

const char *seamLoadText(const char *name, uint32_t *size)
{
    if (!seams.loadText)
        return missing(), (const char *)NULL;
    return seams.loadText(name, size);
}

void *seamNewDefaultButton(void)
{
    return seams.newDefaultButton ? seams.newDefaultButton() : (missing(), (void *)NULL);
}

void *seamNewDefaultText(void)
{
    return seams.newDefaultText ? seams.newDefaultText() : (missing(), (void *)NULL);
}

void *seamNewDefaultItem(void)
{
    return seams.newDefaultItem ? seams.newDefaultItem() : (missing(), (void *)NULL);
}

int seamRunInstallScript(const char *name, int perform)
{
    return seams.runInstallScript ? seams.runInstallScript(name, perform) : missing();
}

int seamRunAction(int code, const char *argument)
{
    return seams.runAction ? seams.runAction(code, argument) : missing();
}

int seamPlaySound(const void *data, int interruptible, int owned)
{
    return seams.playSound ? seams.playSound(data, interruptible, owned) : missing();
}

// With no entry there is nothing to stop and no failure to report: the last error stays untouched.
void seamStopSound(void)
{
    if (seams.stopSound)
        seams.stopSound();
}

const char *seamStringSymbol(const char *name)
{
    return seams.stringSymbol ? seams.stringSymbol(name) : (missing(), (const char *)NULL);
}

int seamRebuildScreen(void)
{
    return seams.rebuildScreen ? seams.rebuildScreen() : missing();
}

int seamRunDirectX(void)
{
    return seams.runDirectX ? seams.runDirectX() : missing();
}
