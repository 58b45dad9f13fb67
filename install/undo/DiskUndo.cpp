#include "install/undo/DiskUndo.h"
#include "install/undo/FileCipher.h"
#include "archive/QARAPI.h"
#include "archive/installer/QarUtil.h"
#include "archive/installer/SafeKF.h"
#include "install/engine/FileUtil.h"
#include "install/engine/MiscSupp.h"
#include "install/engine/Progress.h"
#include "install/engine/SysCalls.h"
#include "install/shell/ErrReport.h"
#include "install/shell/ShellText.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "resources/resource.h"

#include <stdio.h>
#include <string.h>

static const char kModule[] = "DiskUndo";

/* What a packed file's archive is made with: the entry stored plain, or
 * compressed and enciphered by the archive writer. */
#define PACK_RAW   QAR_ADD_REPLACE
#define PACK_SAFE  (QAR_ADD_REPLACE | QAR_ADD_COMPRESS | QAR_ADD_ENCRYPT | QAR_ADD_FIXKEY)
#define PACK_HASH_SIZE 4096u
/* What a file record of an archive-building block weighs. */
#define QAR_RECORD_SIZE 0x20000u

int missCount;

static int reportFailure(UINT id, int line, const char *name)
{
    char text[GH_TEXT_SIZE];
    DWORD error = GetLastError();
    buildErrorText(kModule, line, error, text, id, name ? name : "");
    int go = reportInstallError(IDD_ERROR, text);
    SetLastError(error);
    return go;
}

int pathClimbs(const char *path)
{
    if (!path)
        return 0;
    for (const char *p = path; *p;) {
        const char *end = p;
        while (*end && *end != '\\' && *end != '/')
            end++;
        if (end - p == 2 && p[0] == '.' && p[1] == '.')
            return 1;
        p = *end ? end + 1 : end;
    }
    return 0;
}

/* File records. */

FileUndo::FileUndo(const char *source, const char *destination, const char *archive, uint32_t flags,
                   const char *extra)
    : UndoRecord(UNDO_FILE), source(copyStringOrNone(source)), destination(copyStringOrNone(destination)),
      archive(copyStringOrNone(archive)), flags(flags), extra(copyStringOrNone(extra)), saved(NULL),
      savedLength(0), notWritten(0), earlier(NULL)
{
}

FileUndo::~FileUndo()
{
    undoFreeText(source);
    undoFreeText(destination);
    undoFreeText(archive);
    undoFreeText(extra);
    undoFreeText(saved);
    undoFreeText(earlier);
}

void FileUndo::finish()
{
    undoDropAside(&earlier);
}

/* A file already at the destination is moved aside before the copy, so
 * that a rollback can put it back; the refusals are the copy's own (a
 * read-only, hidden or system file is not replaced). 0 when it is there
 * and cannot be moved. */
static int keepEarlier(const char *destination, char **earlier)
{
    DWORD attributes = pathAttributes(destination);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return 1;
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
        KErrSetCode(ERROR_ACCESS_DENIED);
        return 0;
    }
    char side[GH_PATH_SIZE];
    if (!moveAside(destination, side))
        return 0;
    *earlier = copyStringOrNone(side);
    return 1;
}

/* A file that went into an archive goes with the archive's own record; a
 * system file is shared and stays. */
int FileUndo::undo()
{
    if (saved) {
        /* The archive as it was before this installation's entries. */
        DWORD error = GetLastError();
        writeWholeFile(destination, saved, savedLength, COPY_IGNORE_CANCEL);
        SetLastError(error);
        undoFreeText(saved);
        saved = NULL;
        return 1;
    }
    if (!(flags & (FILE_IN_QAR | FILE_SYSTEM)) && !notWritten && !pathClimbs(destination))
        undoDeleteFile(destination);
    if (earlier)
        undoPutBack(&earlier, destination);
    return 1;
}

/* The whole of an existing file, for putting it back; 0 when it cannot
 * be read whole. */
static int keepBytes(const char *path, char **bytes, uint32_t *length)
{
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    DWORD high = 0, size = GetFileSize(h, &high), got = 0;
    int ok = size != INVALID_FILE_SIZE && !high;
    char *data = ok ? (char *)KMemAlloc(size + 1, kModule, __LINE__, 0) : NULL;
    if (ok)
        ok = ReadFile(h, data, size, &got, NULL) && got == size;
    DWORD error = GetLastError();
    CloseHandle(h);
    if (!ok) {
        if (data)
            KMemFree(data, kModule, __LINE__, 0);
        SetLastError(error ? error : ERROR_READ_FAULT);
        return 0;
    }
    *bytes = data;
    *length = size;
    return 1;
}

/* The size of an enciphered entry: the data with the NUL of its read,
 * rounded up to the cipher's 64-byte pieces, and 8 bytes more. */
static uint32_t encipheredLength(uint32_t length)
{
    return cipherLength(length + 1);
}

int FileUndo::pack()
{
    uint32_t length = 0;
    char *data = (flags & FILE_ARCHIVED) ? readArchiveFile(source, &length) : readDiskFile(source, &length);
    if (!data)
        /* The readers have reported the source: with stopOnError clear
           the installation goes on without the file. */
        return !stopOnError && !isInstallCancelled();
    if (flags & FILE_ENCRYPT) {
        uint32_t size = encipheredLength(length);
        if (!size || !extra || !*extra) {
            KMemFree(data, kModule, __LINE__, 0);
            KErrSetCode(KERR_INVALID_PARAMETER);
            return reportFailure(IDS_CANT_COPY_FILE, 246, source);
        }
        data = (char *)KMemReAlloc(data, size, kModule, __LINE__, 0);
        fileEncipher((uint8_t *)data, length + 1, size, extra);
        length = size;
    }
    int ok = qarAddFile(archive, destination, data, length, PACK_HASH_SIZE,
                        (flags & FILE_QAR_RAW) ? PACK_RAW : PACK_SAFE);
    DWORD error = GetLastError();
    KMemFree(data, kModule, __LINE__, 0);
    SetLastError(error);
    return ok;
}

int FileUndo::perform()
{
    /* A failed or cancelled copy leaves the destination as it was (the
       copy routines delete what they wrote), so what is there then is
       not this record's to delete. */
    notWritten = 1;
    if (isInstallCancelled()) {
        KErrSetCode(ERROR_CANCELLED);
        return 0;
    }
    if (pathClimbs(source) || pathClimbs(destination) || pathClimbs(archive)) {
        KErrSetCode(ERROR_BAD_PATHNAME);
        return reportFailure(IDS_CANT_COPY_FILE, 246, source);
    }
    if ((flags & FILE_CREATE_QAR) && !saved && undoIsFile(destination) &&
        !keepBytes(destination, &saved, &savedLength)) {
        /* Without its bytes the archive could not be put back: it is not
           touched, whatever the error mode. */
        reportFailure(IDS_CANT_COPY_FILE, 246, destination);
        return 0;
    }
    if (flags & (FILE_CREATED | FILE_CREATE_QAR)) {
        notWritten = 0;
        return 1;
    }
    if (!source || !destination || ((flags & FILE_IN_QAR) && !archive)) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & FILE_IN_QAR)
        return pack();
    int ok, line;
    if (flags & FILE_SYSTEM) {
        /* No system-file replacement in this build. */
        KErrSetCode(KERR_NOT_SUPPORTED);
        ok = 0;
        line = 226;
    } else {
        uint32_t copyFlags = (flags & FILE_LINK_TASK) ? COPY_SHOW_LINK_TASK : 0;
        if (!earlier && !keepEarlier(destination, &earlier))
            ok = 0;
        else if (flags & FILE_VOLUME)
            ok = copyDiscFile(source, destination, extra ? extra : "", copyFlags);
        else if (flags & FILE_ARCHIVED)
            ok = copyArchiveFile(source, destination, copyFlags);
        else
            ok = copyDiscFile(source, destination, "", copyFlags);
        if (ok && (flags & FILE_KILL_REBOOT)) {
            /* No deletion at restart in this build: the copy is taken
               back. */
            undoDeleteFile(destination);
            KErrSetCode(KERR_NOT_SUPPORTED);
            ok = 0;
        }
        line = 246;
        if (!ok && earlier)
            undoPutBack(&earlier, destination);
    }
    if (ok) {
        notWritten = 0;
        return 1;
    }
    if (isInstallCancelled())
        return 0;
    return reportFailure(IDS_CANT_COPY_FILE, line, source);
}

int FileUndo::read(UndoFields *stored)
{
    destination = stored->field[0].bytes;
    stored->field[0].bytes = NULL;
    return 1;
}

uint32_t FileUndo::measure(int *fromSource)
{
    *fromSource = 0;
    if (flags & FILE_CREATE_QAR)
        return QAR_RECORD_SIZE;
    if (flags & FILE_CREATED)
        return 0;
    if (flags & FILE_VOLUME) {
        char prefix[GH_PATH_SIZE];
        long megabytes = 0;
        if (!extra || sscanf(extra, "%259[^_]_%ld", prefix, &megabytes) != 2 || megabytes < 0)
            megabytes = 0;
        return (uint32_t)megabytes * 1048576u;
    }
    uint32_t bytes = 0;
    DWORD error = GetLastError();
    int known = source && ((flags & FILE_ARCHIVED) ? archiveFileSize(source, &bytes) : diskFileSize(source, &bytes));
    SetLastError(error);
    if (!known)
        return 0;
    if (flags & FILE_ENCRYPT)
        bytes = encipheredLength(bytes);
    *fromSource = 1;
    return bytes;
}

/* The drive that receives the file. */
static const char *receivingPath(const FileUndo *r)
{
    return (r->flags & FILE_IN_QAR) ? r->archive : r->destination;
}

uint32_t FileUndo::size()
{
    int fromSource;
    uint32_t bytes = measure(&fromSource);
    return fromSource ? bytes + undoClusterSize(receivingPath(this)) : bytes;
}

int FileUndo::check(int prompt)
{
    if (flags & FILE_CREATED)
        return 1;
    if (!(flags & FILE_CREATE_QAR)) {
        for (;;) {
            if (isInstallCancelled()) {
                KErrSetCode(ERROR_CANCELLED);
                return 0;
            }
            int there = source && ((flags & FILE_ARCHIVED)
                                       ? archiveFileExists(source)
                                       : findDiscFile(source, (flags & FILE_VOLUME) && extra ? extra : "", 1));
            if (there)
                break;
            if (isInstallCancelled() || !prompt)
                return 0;
            /* After a few misses the copy reports what is still missing. */
            if (++missCount > MISS_PROMPTS)
                break;
            if (!readErrorPrompt(source ? source : ""))
                return 0;
        }
    }
    undoAddSpace(receivingPath(this), size());
    return 1;
}

int FileUndo::storedForm(UndoFields *form)
{
    if (flags & (FILE_PERSISTENT | FILE_IN_QAR))
        return 0;
    undoSetText(&form->field[0], destination);
    return 1;
}

/* Directory records. */

DirUndo::DirUndo(const char *path)
    : UndoRecord(UNDO_DIRECTORY), path(copyStringOrNone(path)), existed(0), madeEarlier(0)
{
}

DirUndo::~DirUndo()
{
    undoFreeText(path);
}

int DirUndo::undo()
{
    if (path && !existed && !pathClimbs(path)) {
        DWORD error = GetLastError();
        sysRemoveDirectoryA(path);
        SetLastError(error);
    }
    return 1;
}

int DirUndo::perform()
{
    if (isInstallCancelled()) {
        KErrSetCode(ERROR_CANCELLED);
        return 0;
    }
    existed = 0;
    if (pathClimbs(path)) {
        KErrSetCode(ERROR_BAD_PATHNAME);
    } else if (isFolder(path)) {
        existed = !madeEarlier;
        return 1;
    } else if (createDirectoryPath(path)) {
        return 1;
    }
    return reportFailure(IDS_CANT_CREATE_DIR, 497, path);
}

int DirUndo::read(UndoFields *stored)
{
    path = stored->field[0].bytes;
    stored->field[0].bytes = NULL;
    return 1;
}

uint32_t DirUndo::size()
{
    return 2 * undoClusterSize(path);
}

int DirUndo::check(int prompt)
{
    undoAddSpace(path, size());
    return 1;
}

int DirUndo::storedForm(UndoFields *form)
{
    undoSetText(&form->field[0], path);
    return 1;
}
