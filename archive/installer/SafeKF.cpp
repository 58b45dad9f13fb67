/*
 * Wraps the archive reader's open, size, seek and read in retry loops. Each checks its arguments,
 * gets the disc archive's path for the prompt, then repeats the reader call until it succeeds, the
 * error is one that is not retried, or the user cancels. The read builds on the seek, noting its
 * start and returning there before another try. Closing passes straight through.
 */
#include "archive/installer/SafeKF.h"
#include "install/shell/DiscState.h"
#include "install/shell/ErrReport.h"
#include "install/shell/ShellText.h"
#include "kettle/KErr.h"
#include "resources/resource.h"

#include <windows.h>

static const char kModule[] = "SafeKF";

int readErrorPrompt(const char *path)
{
    DWORD kept = GetLastError();
    if (errorDialogWithCode(IDD_DATA_FILE_ERROR, path, 1, kept, kModule, 67)) {
        SetLastError(kept);
        return 1;
    }
    char text[GH_TEXT_SIZE];
    if (buildErrorText(kModule, 71, kept, text, IDS_CANT_READ_DATA_FILE, path ? path : ""))
        logProblem(text, 0);
    SetLastError(kept);
    return 0;
}

/* Opens the disc archive if need be and names it for the prompt; 0 when
 * it is not there (the user cancelled the disc prompt). */
static int discArchivePath(char *path)
{
    // The call's outcome shows only in whether the archive is open afterwards, hence the separate
    // test.
    ensureDiscArchive();
    if (!isDiscArchiveOpen()) {
        KErrSetCode(ERROR_NOT_READY);
        return 0;
    }
    // The path serves only the prompt and the log, so a failed lookup leaves it empty and the
    // operation goes on.
    if (!KFileName(discArchive, path, GH_PATH_SIZE))
        path[0] = 0;
    return 1;
}

/* After a failed try: whether to try again. A bad argument or handle is
 * no reading problem and is not retried. */
static int retryAfter(const char *path)
{
    if (KErrGetCode() == KERR_INVALID_PARAMETER)
        return 0;
    return readErrorPrompt(path);
}

int safeOpen(const char *name, HKFILE *out)
{
    char path[GH_PATH_SIZE];
    if (!name || !out) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (!discArchivePath(path))
        return 0;
    for (;;) {
        if (KFileOpen(name, out))
            return 1;
        if (KErrGetCode() == ERROR_FILE_NOT_FOUND || !retryAfter(path))
            return 0;
    }
}

int safeClose(HKFILE file)
{
    return KFileClose(file);
}

uint32_t safeSize(HKFILE file, uint32_t *high)
{
    char path[GH_PATH_SIZE];
    if (!file) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (!discArchivePath(path))
        return 0;
    for (;;) {
        uint32_t size = KFileSize(file, high);
        if (size != KFILE_INVALID_SIZE)
            return size;
        if (!retryAfter(path))
            return 0;
    }
}

int safeSeek(HKFILE file, int32_t distance, int32_t *high, uint32_t method, uint32_t *position)
{
    char path[GH_PATH_SIZE];
    if (!file) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (!discArchivePath(path))
        return 0;
    for (;;) {
        uint32_t at = KFileSeek(file, distance, high, method);
        // Stored before the result is tested, so after a cancelled prompt the caller's variable
        // holds KFILE_INVALID_SIZE, not its old value.
        if (position)
            *position = at;
        if (at != KFILE_INVALID_SIZE)
            return 1;
        if (!retryAfter(path))
            return 0;
    }
}

int safeRead(HKFILE file, void *buffer, uint32_t count)
{
    char path[GH_PATH_SIZE];
    uint32_t start;
    if (!file || !buffer) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    // Moving by 0 from the current position changes nothing and yields the offset a retry returns
    // to.
    if (!safeSeek(file, 0, NULL, KFILE_SEEK_CUR, &start) || !discArchivePath(path))
        return 0;
    for (;;) {
        uint32_t got = 0;
        // A short read counts as a failure even when the reader reports success. With start 500,
        // count 100 and got 60, a retry seeks to 500 and reads all 100 bytes again.
        if (KFileRead(file, buffer, count, &got) && got == count)
            return 1;
        if (!retryAfter(path))
            return 0;
        /* The failed try may have moved the position part of the way. */
        if (!safeSeek(file, (int32_t)start, NULL, KFILE_SEEK_SET, NULL))
            return 0;
    }
}
