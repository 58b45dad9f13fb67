/*
 * Checks and performs a to-do list as one unit that either completes or is undone, logging the
 * run.
 */
#include "install/engine/InstallRun.h"
#include "install/engine/Progress.h"
#include "install/shell/Dialogs.h"
#include "install/shell/ErrReport.h"
#include "install/shell/LOGFILE.h"
#include "install/undo/DiskUndo.h"
#include "resources/resource.h"

int runInstall(CUndo *list)
{
    if (!list) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    progressSetRun(1, 0);
    missCount = 0;
    logBeginRun();
    int ok = list->checkAll(1);
    if (ok) {
        int last = 0;
        // performNext gives 2 while the run should go on and 1 on failure; another value ends it
        // as complete.
        while (!isInstallCancelled() && (last = list->performNext()) == 2)
            ;
        // A cancel noticed after the last record still undoes everything.
        if (isInstallCancelled() || last == 1) {
            list->undoAll();
            ok = 0;
        }
    }
    int cancelled = isInstallCancelled();
    if (cancelled)
        messageDialogString(IDS_INSTALL_CANCELLED, IDS_CANCELLED, NULL);
    logEndRun(mainWindow, !ok, cancelled);
    progressSetRun(0, 0);
    return ok;
}
