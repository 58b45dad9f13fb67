#include "install/undo/UndoFile.h"
#include "install/engine/SysCalls.h"
#include "install/shell/ErrReport.h"
#include "kettle/KErr.h"
#include "resources/resource.h"

/* The place a failing read is reported from: the file primitives'. */
static const char kReadLocation[] = "FileUtil";
static const int kReadLine = 1404;

/* The reader's stream over an open file. */
static int readFromFile(void *context, void *buffer, uint32_t count, uint32_t *got)
{
    DWORD n = 0;
    if (!ReadFile((HANDLE)context, buffer, count, &n, NULL)) {
        DWORD error = GetLastError();
        errorDialogWithCode(IDD_ERROR, NULL, 1, error, kReadLocation, kReadLine);
        KErrSetCode(error);
        return 0;
    }
    *got = n;
    return 1;
}

int readRecord(HANDLE file, UndoRecord **record)
{
    if (!file || file == INVALID_HANDLE_VALUE || !record) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    *record = NULL;
    UndoInput in = {readFromFile, file};
    UndoFields stored;
    if (!undoReadFields(&in, &stored))
        return 0;
    if (!stored.type)
        return 1;
    UndoRecord *r = newUndoRecord(stored.type);
    if (!r || !r->read(&stored)) {
        uint32_t code = KErrGetCode();
        delete r;
        undoFreeFields(&stored);
        KErrSetCode(code);
        return 0;
    }
    undoFreeFields(&stored);
    *record = r;
    return 1;
}

static HANDLE openForReading(const char *path)
{
    return CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

/* Reads the header of an open file: 1 when it is there whole. */
static int readHeader(HANDLE file)
{
    unsigned char bytes[UNDO_HEADER_SIZE];
    DWORD got = 0;
    if (!ReadFile(file, bytes, sizeof bytes, &got, NULL))
        return 0;
    if (!undoIsHeader(bytes, got)) {
        KErrSetCode(ERROR_FILE_INVALID);
        return 0;
    }
    return 1;
}

int isUninstallFile(const char *path)
{
    if (!path) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    int ok = readHeader(file);
    DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return ok;
}

int loadUninstallFile(CUndo *list, const char *path)
{
    if (!list || !path) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE) {
        KErrSetCode(GetLastError());
        return 0;
    }
    if (!readHeader(file)) {
        DWORD error = GetLastError();
        CloseHandle(file);
        KErrSetCode(error);
        return 0;
    }
    list->clearAll();
    for (;;) {
        UndoRecord *record;
        if (!readRecord(file, &record)) {
            DWORD error = GetLastError();
            list->clearAll();
            CloseHandle(file);
            KErrSetCode(error);
            return 0;
        }
        if (!record)
            break;
        list->addDone(record);
    }
    CloseHandle(file);
    return 1;
}

/* Puts an appended file back to its length before the save. The handle is
 * open when file is not INVALID_HANDLE_VALUE (and is closed here);
 * otherwise the file is opened again, as after a failed close. */
static void cutBack(HANDLE file, const char *path, DWORD length)
{
    DWORD error = GetLastError();
    if (file == INVALID_HANDLE_VALUE)
        file = sysCreateFileA(path, GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        if (SetFilePointer(file, (LONG)length, NULL, FILE_BEGIN) == length)
            sysSetEndOfFile(file);
        sysCloseHandle(file);
    }
    SetLastError(error);
}

int saveUninstallFile(CUndo *list, const char *path)
{
    if (!list || !path || !path[0]) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    HANDLE file;
    DWORD oldLength = 0;
    int appending = undoIsFile(path) && isUninstallFile(path);
    if (appending) {
        file = sysCreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              NULL);
        if (file == INVALID_HANDLE_VALUE)
            return 0;
        SetLastError(NO_ERROR);
        oldLength = GetFileSize(file, NULL);
        if ((oldLength == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) ||
            SetFilePointer(file, 0, NULL, FILE_END) != oldLength) {
            DWORD error = GetLastError();
            CloseHandle(file);
            SetLastError(error);
            return 0;
        }
    } else {
        file = sysCreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, NULL);
        if (file == INVALID_HANDLE_VALUE)
            return 0;
    }
    int ok = 1;
    if (!appending) {
        DWORD put = 0;
        ok = sysWriteFile(file, undoHeader, UNDO_HEADER_SIZE, &put, NULL) && put == UNDO_HEADER_SIZE;
        if (!ok && GetLastError() == NO_ERROR)
            KErrSetCode(ERROR_WRITE_FAULT);
    }
    ok = ok && list->writeAll(file);
    if (!ok) {
        /* The file as it was: cut back to its old length, or gone. */
        if (appending)
            cutBack(file, path, oldLength);
        else {
            DWORD error = GetLastError();
            sysCloseHandle(file);
            sysDeleteFileA(path);
            SetLastError(error);
        }
        return 0;
    }
    if (!sysCloseHandle(file)) {
        /* What was written may not all be there: undo the save whole. */
        if (appending)
            cutBack(INVALID_HANDLE_VALUE, path, oldLength);
        else {
            DWORD error = GetLastError();
            sysDeleteFileA(path);
            SetLastError(error);
        }
        return 0;
    }
    return 1;
}
