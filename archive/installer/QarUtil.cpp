/*
 * Opens or creates an archive, adds one block of memory to it and closes it, all within one call.
 * A failing step goes through one reporting helper, whose answer becomes the caller's decision to
 * go on or stop. The last error is saved and put back around the steps that follow a failure.
 */
#include "archive/installer/QarUtil.h"
#include "archive/QARAPI.h"
#include "install/engine/Progress.h"
#include "install/shell/ErrReport.h"
#include "install/shell/ShellText.h"
#include "kettle/KOs.h"
#include "resources/resource.h"

#include <windows.h>

static const char kModule[] = "QarUtil";

/* String 408 for the file and the archive, with the writer's error, as an
 * install error. */
static int reportAddFailure(int line, const char *archivePath, const char *name)
{
    DWORD kept = GetLastError();
    char text[GH_TEXT_SIZE];
    buildErrorText(kModule, line, kept, text, IDS_CANT_ADD_FILE, archivePath ? archivePath : "",
                   name ? name : "");
    int goOn = reportInstallError(IDD_ERROR, text);
    SetLastError(kept);
    return goOn;
}

int qarAddFile(const char *archivePath, const char *name, const void *data, uint32_t size,
               uint32_t hashSize, uint32_t flags)
{
    HQARWRITER archive = NULL;
    if (archivePath) {
        if (KOsPathExists(archivePath))
            archive = QarWriterOpen(archivePath, QAR_OPEN_EXISTING, 16);
        else
            archive = QarWriterOpen(archivePath, 0, hashSize);
    } else {
        // No writer call runs on this path, so the code for the report is set by hand.
        SetLastError(ERROR_INVALID_PARAMETER);
    }
    if (!archive)
        return reportAddFailure(32, archivePath, name);

    if (isProgressShowing())
        progressTask(archivePath, size);
    if (!QarWriterAdd(archive, name, flags, data, size)) {
        int goOn = reportAddFailure(50, archivePath, name);
        DWORD kept = GetLastError();
        // The archive is still open after a failed add, and closing it could replace the error
        // being kept.
        QarWriterClose(archive);
        SetLastError(kept);
        return goOn;
    }
    if (!QarWriterClose(archive))
        return reportAddFailure(60, archivePath, name);
    if (isProgressShowing())
        progressAdvance(size);
    return 1;
}
