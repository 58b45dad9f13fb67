/*
 * Loads a whole file into one heap buffer, either through the archive layer or straight from disk.
 * Both readers return a buffer that the caller must free, or null with the error code kept across
 * the cleanup. Only the disk reader talks to the user, offering a retry when the file will not
 * open and reporting a final failure.
 */
#include "install/engine/MiscSupp.h"
#include "archive/installer/SafeKF.h"
#include "install/shell/ErrReport.h"
#include "install/shell/ShellText.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "resources/resource.h"

#include <windows.h>
#include <string.h>

static const char kModule[] = "MiscSupp";

/* A buffer for size bytes of data, two spare bytes NUL. */
static char *dataBuffer(uint32_t size)
{
    // The readers refuse sizes from 0xFFFFFFFE up because adding 2 would wrap a 32-bit size to 0.
    char *buf = (char *)KMemAlloc((size_t)size + 2, kModule, __LINE__, 0);
    buf[size] = buf[size + 1] = 0;
    return buf;
}

char *readArchiveFile(const char *name, uint32_t *length)
{
    HKFILE file;
    if (!name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    if (!safeOpen(name, &file))
        return NULL;
    uint32_t high = 0;
    // Clears an old code, which would otherwise make an empty file look like a failure.
    KErrSetCode(0);
    uint32_t size = safeSize(file, &high);
    char *data = NULL;
    /* An empty file and a failure both give size 0: the code tells. */
    if ((size || !KErrGetCode()) && !high && size < 0xFFFFFFFEu) {
        data = dataBuffer(size);
        // An empty file skips the read and still gives a buffer, holding just the two NULs.
        if (size && !safeRead(file, data, size)) {
            KMemFree(data, kModule, __LINE__, 0);
            data = NULL;
        }
    } else if (high)
        KErrSetCode(ERROR_FILE_TOO_LARGE);
    // Closing may change the last error, so it is saved and put back.
    DWORD error = GetLastError();
    safeClose(file);
    SetLastError(error);
    if (data && length)
        *length = size;
    return data;
}

/* The install error report of a data file that could not be read. */
static void reportUnreadable(const char *path)
{
    DWORD error = GetLastError();
    char text[GH_TEXT_SIZE];
    if (buildErrorText(kModule, 371, error, text, IDS_CANT_READ_DATA_FILE, path))
        reportInstallError(IDD_ERROR, text);
    SetLastError(error);
}

char *readDiskFile(const char *path, uint32_t *length)
{
    if (!path) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return NULL;
    }
    HANDLE h;
    // Tries again for as long as the prompt answers nonzero.
    for (;;) {
        h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                        NULL);
        if (h != INVALID_HANDLE_VALUE)
            break;
        if (!readErrorPrompt(path)) {
            reportUnreadable(path);
            return NULL;
        }
    }
    DWORD high = 0, got = 0;
    // 0xFFFFFFFF can be a failure or the low half of a real size; only the last error tells them
    // apart, so it must start clear.
    SetLastError(NO_ERROR);
    DWORD size = GetFileSize(h, &high);
    char *data = NULL;
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        /* The size is unknown: nothing to read into. */
    } else if (high || size >= 0xFFFFFFFEu)
        KErrSetCode(ERROR_FILE_TOO_LARGE);
    else {
        data = dataBuffer(size);
        if (!ReadFile(h, data, size, &got, NULL) || got != size) {
            // A short read can succeed without setting an error, so end of file is recorded for
            // the report.
            if (GetLastError() == NO_ERROR)
                KErrSetCode(ERROR_HANDLE_EOF);
            KMemFree(data, kModule, __LINE__, 0);
            data = NULL;
        }
    }
    DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    if (!data) {
        reportUnreadable(path);
        return NULL;
    }
    if (length)
        *length = size;
    return data;
}
