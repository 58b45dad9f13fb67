#include "install/engine/FileUtil.h"
#include "archive/installer/SafeKF.h"
#include "install/engine/MiscSupp.h"
#include "install/engine/Progress.h"
#include "install/engine/SysCalls.h"
#include "install/shell/DiscState.h"
#include "install/shell/ErrReport.h"
#include "install/shell/ShellText.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "resources/resource.h"

#include <string.h>

static const char kModule[] = "FileUtil";

/* Copies go in pieces of this size: each is reported to the progress
 * dialog, and the cancel flag is looked at before each. The bytes move in
 * runs of COPY_RUN bytes, one read of the source and one write of the
 * destination per run: an archive on a CD-ROM drive serves every read
 * through its reader thread, whose hand-over costs as much as unpacking
 * the bytes, and a file written in small pieces takes the file system
 * twice as long to write and to flush as one written in large ones. A
 * cancel is therefore noticed within a run: the bytes of the run already
 * written stay unreported, and the destination goes as after any
 * cancelled copy. */
#define COPY_PIECE 4096u
#define COPY_RUN (32u * COPY_PIECE)
/* The label of the install disc, for paths relative to a disc root. */
static const char kInstallLabel[] = "Install_1";

char lastFoundRoot[GH_PATH_SIZE];
char lastFoundDir[GH_PATH_SIZE];

int joinPath(char *buf, const char *name, size_t size)
{
    if (!buf || !name || !size) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    /* "." names the current directory: the name alone says the same. */
    int dot = !strcmp(buf, ".") || !strcmp(buf, ".\\");
    size_t pathLen = dot ? 0 : strlen(buf), nameLen = strlen(name);
    int separator = pathLen && buf[pathLen - 1] != '\\' && nameLen && name[0] != '\\';
    /* The separator and the terminator both need room. */
    if (pathLen + separator + nameLen + 1 > size) {
        char text[GH_TEXT_SIZE];
        buildErrorText(kModule, 30, 0, text, IDS_PATH_TOO_LONG);
        logProblem(text, 0);
        KErrSetCode(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    if (separator)
        buf[pathLen++] = '\\';
    memcpy(buf + pathLen, name, nameLen + 1);
    return 1;
}

/* out (GH_PATH_SIZE bytes) = a + b + c; 0 with 206 when it does not fit.
 * The candidates of a lookup are built this way: one that does not fit is
 * no candidate, and is not worth a message. */
static int makePath(char *out, const char *a, const char *b, const char *c)
{
    size_t la = strlen(a), lb = strlen(b), lc = strlen(c);
    if (la + lb + lc + 1 > GH_PATH_SIZE) {
        KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    memcpy(out, a, la);
    memcpy(out + la, b, lb);
    memcpy(out + la + lb, c, lc + 1);
    return 1;
}

/* Paths handed in must fit a path buffer: the lookups build on them. */
static int checkPath(const char *path)
{
    if (!path) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (strlen(path) >= GH_PATH_SIZE) {
        KErrSetCode(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    return 1;
}

static HANDLE openForReading(const char *path)
{
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

static int opensForReading(const char *path)
{
    HANDLE h = openForReading(path);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(h);
    return 1;
}

int dirExists(const char *path)
{
    char saved[MAX_PATH + 1];
    if (!path) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    DWORD error = GetLastError();
    DWORD n = GetCurrentDirectoryA(sizeof saved, saved);
    int exists = SetCurrentDirectoryA(path) != 0;
    if (exists && n && n < sizeof saved)
        SetCurrentDirectoryA(saved);
    SetLastError(error);
    return exists;
}

DWORD pathAttributes(const char *path)
{
    if (!path || !path[0])
        return INVALID_FILE_ATTRIBUTES;
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesA(path);
    SetLastError(error);
    return attributes;
}

int isFolder(const char *path)
{
    DWORD attributes = pathAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int pathExists(const char *path)
{
    return pathAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

int createDirectoryPath(const char *path)
{
    if (!checkPath(path))
        return 0;
    for (int tries = 0;; tries++) {
        if (sysCreateDirectoryA(path, NULL))
            return 1;
        DWORD error = GetLastError();
        if (error == ERROR_PATH_NOT_FOUND && !tries) {
            /* The parent is missing: make it, then try once more. */
            char parent[GH_PATH_SIZE];
            KStrCopy(parent, sizeof parent, path);
            char *cut = strrchr(parent, '\\');
            if (!cut || cut == parent)
                return 0;
            *cut = 0;
            if (!createDirectoryPath(parent))
                return 0;
            continue;
        }
        /* A name that is taken counts only when it is a folder (a read-only
         * file is taken too, and is no folder). */
        DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return 1;
        if (attributes != INVALID_FILE_ATTRIBUTES)
            KErrSetCode(ERROR_ALREADY_EXISTS);
        else
            SetLastError(error);
        return 0;
    }
}

int removeEmptyTree(const char *path, int *removed)
{
    char pattern[GH_PATH_SIZE];
    if (removed)
        *removed = 0;
    if (!checkPath(path) || !makePath(pattern, path, "\\*", ""))
        return 0;
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(pattern, &fd);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int ok = 1;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !strcmp(fd.cFileName, ".") ||
            !strcmp(fd.cFileName, ".."))
            continue;
        char sub[GH_PATH_SIZE];
        if (!makePath(sub, path, "\\", fd.cFileName) || !removeEmptyTree(sub, NULL))
            ok = 0;
    } while (FindNextFileA(find, &fd));
    FindClose(find);
    if (!ok)
        return 0;
    /* A folder that still holds files stays: that is no failure. */
    DWORD error = GetLastError();
    if (sysRemoveDirectoryA(path)) {
        if (removed)
            *removed = 1;
    } else
        SetLastError(error);
    return 1;
}

int isWritableFile(const char *path)
{
    if (!path) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    HANDLE h = sysCreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    /* Nothing was written: the close has nothing to fail. */
    CloseHandle(h);
    return 1;
}

int probeCreatable(const char *path)
{
    if (!path) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    HANDLE h = sysCreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    /* OPEN_ALWAYS tells in the last error whether the file was there. */
    int existed = GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle(h);
    if (!existed)
        sysDeleteFileA(path);
    return 1;
}

int archiveFileExists(const char *name)
{
    if (!name) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    HKFILE file;
    if (!KFileOpen(name, &file))
        return 0;
    KFileClose(file);
    return 1;
}

/* The drive root of a path: up to its colon with a backslash ("E:\"), or
 * C:\ for a path without a drive. */
static void rootOf(const char *path, char *root)
{
    const char *colon = strchr(path, ':');
    if (!colon) {
        strcpy(root, "C:\\");
        return;
    }
    size_t n = colon - path + 1;
    if (n > GH_PATH_SIZE - 2)
        n = GH_PATH_SIZE - 2;
    memcpy(root, path, n);
    root[n] = '\\';
    root[n + 1] = 0;
}

/* The text between the first and the last backslash of path, with a
 * trailing backslash; empty with fewer than two backslashes. */
static void folderOf(const char *path, char *folder)
{
    const char *first = strchr(path, '\\'), *last = strrchr(path, '\\');
    folder[0] = 0;
    if (!first || first == last)
        return;
    size_t n = last - first;
    memcpy(folder, first + 1, n);
    folder[n] = 0;
}

/* The folder of the command line's first item (the program), with a
 * trailing backslash; empty when it names none. */
static void programFolder(char *folder)
{
    const char *line = GetCommandLineA(), *start = line, *end;
    folder[0] = 0;
    if (!line)
        return;
    if (*start == '"') {
        start++;
        end = strchr(start, '"');
    } else
        end = strpbrk(start, " \t");
    if (!end)
        end = start + strlen(start);
    const char *slash = NULL;
    for (const char *p = start; p < end; p++)
        if (*p == '\\')
            slash = p;
    if (!slash || (size_t)(slash - start + 1) >= GH_PATH_SIZE)
        return;
    memcpy(folder, start, slash - start + 1);
    folder[slash - start + 1] = 0;
}

static int tryCandidate(char *found, const char *a, const char *b, const char *c)
{
    return makePath(found, a, b, c) && opensForReading(found);
}

int locateFile(const char *path, char *found)
{
    if (!found || !checkPath(path))
        return 0;
    char root[GH_PATH_SIZE], rest[GH_PATH_SIZE], folder[GH_PATH_SIZE], place[GH_PATH_SIZE];
    const char *colon = strchr(path, ':');
    rootOf(path, root);
    if (colon || path[0] == '\\')
        KStrCopy(rest, sizeof rest, path);
    else if (!makePath(rest, "\\", path, ""))
        return 0;
    folderOf(rest, folder);
    const char *name = strrchr(rest, '\\');
    name = name ? name + 1 : colon ? colon + 1 : rest;

    int hit = tryCandidate(found, root, folder, name);
    if (!hit && lastFoundRoot[0])
        hit = (lastFoundDir[0] && tryCandidate(found, lastFoundRoot, lastFoundDir, name)) ||
              tryCandidate(found, lastFoundRoot, "", name);
    if (!hit) {
        DWORD n = GetCurrentDirectoryA(sizeof place - 1, place);
        if (n && n < sizeof place - 1) {
            if (place[n - 1] != '\\')
                strcpy(place + n, "\\");
            hit = tryCandidate(found, place, folder, name);
        }
    }
    if (!hit) {
        programFolder(place);
        hit = place[0] && tryCandidate(found, place, "", name);
    }
    if (!hit) {
        char drives[512];
        DWORD n = GetLogicalDriveStringsA(sizeof drives, drives);
        if (n >= sizeof drives)
            n = 0;
        for (const char *d = drives; n && *d && !hit; d += strlen(d) + 1) {
            char letter = d[0] & ~0x20;
            if (letter == 'A' || letter == 'B')
                continue;
            hit = tryCandidate(found, d, folder, name) || tryCandidate(found, d, "", name);
        }
    }
    if (!hit) {
        found[0] = 0;
        KErrSetCode(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    rootOf(found, lastFoundRoot);
    folderOf(found, lastFoundDir);
    return 1;
}

/* The disc lookup of a copy or an existence test. Opens the file (shared
 * reading) into *out when out is not null. Returns 1 found, 0 not found,
 * 2 taken as present (checking, the label's disc is not in the drive). */
static int lookUpDiscFile(const char *path, const char *label, int checking, int search, HANDLE *out)
{
    if (!checkPath(path))
        return 0;
    if (!label)
        label = "";
    if (!strcmp(path, "Invalid")) {
        KErrSetCode(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (path[0] == '\\')
        label = kInstallLabel;
    for (;;) {
        char found[GH_PATH_SIZE];
        HANDLE h = INVALID_HANDLE_VALUE;
        if (!search)
            h = openForReading(path);
        if (h == INVALID_HANDLE_VALUE && (search || label[0]) && locateFile(path, found))
            h = openForReading(found);
        if (h != INVALID_HANDLE_VALUE) {
            if (out)
                *out = h;
            else
                CloseHandle(h);
            if (label[0])
                noteDiscInDrive(label);
            return 1;
        }
        DWORD error = GetLastError();
        if (isInstallCancelled()) {
            KErrSetCode(ERROR_CANCELLED);
            return 0;
        }
        /* An unlabelled file belongs to no disc: missing is missing. */
        if (checking && label[0] && !isCurrentDisc(label))
            return 2;
        if (!label[0] || !promptForLabel(label)) {
            cancelInstall();
            KErrSetCode(label[0] ? ERROR_CANCELLED : error);
            return 0;
        }
    }
}

int findDiscFile(const char *path, const char *label, int checking)
{
    return lookUpDiscFile(path, label, checking, 0, NULL) != 0;
}

int fileExists(const char *path, int inArchive)
{
    return inArchive ? archiveFileExists(path) : findDiscFile(path, "", 0);
}

/* Whether a file to compare is there without asking for it: a missing
 * disk file would otherwise bring up the data-file prompt. The archives
 * are asked through their reader, which fails a name no archive holds at
 * once, and may need to ask for the disc to look at all. */
static int quietlyThere(const char *path, int inArchive)
{
    return inArchive || opensForReading(path);
}

static char *readWhole(const char *path, int inArchive, uint32_t *length)
{
    return inArchive ? readArchiveFile(path, length) : readDiskFile(path, length);
}

int filesDiffer(const char *path1, int inArchive1, const char *path2, int inArchive2)
{
    if (!path1 || !path2) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 1;
    }
    if (!quietlyThere(path1, inArchive1) || !quietlyThere(path2, inArchive2))
        return 1;
    uint32_t size1, size2;
    char *data1 = readWhole(path1, inArchive1, &size1);
    char *data2 = data1 ? readWhole(path2, inArchive2, &size2) : NULL;
    int differ = !data1 || !data2 || size1 != size2 || memcmp(data1, data2, size1) != 0;
    if (data1)
        KMemFree(data1, kModule, __LINE__, 0);
    if (data2)
        KMemFree(data2, kModule, __LINE__, 0);
    return differ;
}

/* safeSize tells an empty file from a failure only by the error code. */
static int archiveSize(HKFILE file, uint32_t *size)
{
    uint32_t high = 0;
    KErrSetCode(0);
    *size = safeSize(file, &high);
    if (!*size && KErrGetCode())
        return 0;
    if (high) {
        KErrSetCode(ERROR_FILE_TOO_LARGE);
        return 0;
    }
    return 1;
}

int archiveFileSize(const char *name, uint32_t *size)
{
    HKFILE file;
    if (!name || !size) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (!safeOpen(name, &file))
        return 0;
    int ok = archiveSize(file, size);
    DWORD error = GetLastError();
    safeClose(file);
    SetLastError(error);
    return ok;
}

static int handleSize(HANDLE h, uint32_t *size)
{
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(h, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return 0;
    if (high) {
        KErrSetCode(ERROR_FILE_TOO_LARGE);
        return 0;
    }
    *size = low;
    return 1;
}

int diskFileSize(const char *path, uint32_t *size)
{
    if (!path || !size) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int ok = handleSize(h, size);
    DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return ok;
}

static void announce(const char *dest, uint32_t size, uint32_t flags)
{
    if (isProgressShowing())
        progressTask((flags & COPY_SHOW_LINK_TASK) ? NULL : dest, size);
}

static void reportDone(uint32_t bytes)
{
    if (isProgressShowing())
        progressAdvance(bytes);
}

/* A file being written whole. A new file is written in place and deleted
 * again when the writing fails. A file that is there already stays as it
 * is until the new bytes are complete in a side file in its folder, which
 * then takes its place; so a failed copy or write leaves the destination
 * as it was, and the user's old file is never half overwritten. */
typedef struct Destination {
    HANDLE file;
    const char *path;
    char side[GH_PATH_SIZE]; /* the side file; empty when written in place */
} Destination;

/* Tries for a side name that is not taken. */
#define SIDE_TRIES 64

/* A fresh name for a side file of path (shorter than GH_PATH_SIZE) in
 * its folder: "~ghNNNNN.tmp", or, in a folder too deep for that, the path
 * with the last characters of its name replaced by hex digits. */
static void sideName(const char *path, char *side)
{
    static unsigned serial;
    unsigned tag = (unsigned)(GetCurrentProcessId() * 64 + serial++) & 0xFFFFFu;
    size_t folder = 0, length = strlen(path);
    for (size_t i = 0; i < length; i++)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':')
            folder = i + 1;
    if (KStrFormat(side, GH_PATH_SIZE, "%.*s~gh%05x.tmp", (int)folder, path, tag))
        return;
    char digits[8];
    KStrFormat(digits, sizeof digits, "%05x", tag);
    size_t n = length - folder < 5 ? length - folder : 5;
    memcpy(side, path, length + 1);
    memcpy(side + length - n, digits + 5 - n, n);
}

/* Opens the destination for writing, as Destination says. The refusals
 * of replacing a file are those of CreateFileA's CREATE_ALWAYS, and come
 * before anything is written: a read-only, hidden or system file or a
 * folder (5), a file in use (32). The attributes are tested here because
 * a side file would replace such a file where CreateFileA would not (and
 * Wine running as root opens a read-only file for writing). */
static int openDestination(const char *path, Destination *d)
{
    d->path = path;
    d->side[0] = 0;
    if (!checkPath(path))
        return 0;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        d->file = sysCreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, NULL);
        if (d->file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return d->file != INVALID_HANDLE_VALUE;
        /* Made by someone else meanwhile: it is replaced like any other. */
    } else if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (!isWritableFile(path))
        return 0;
    for (int tries = 0; tries < SIDE_TRIES; tries++) {
        sideName(path, d->side);
        d->file = sysCreateFileA(d->side, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, NULL);
        if (d->file != INVALID_HANDLE_VALUE)
            return 1;
        if (GetLastError() != ERROR_FILE_EXISTS)
            return 0;
    }
    return 0;
}

int moveAside(const char *path, char *aside)
{
    if (!path || !aside) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    for (int tries = 0; tries < SIDE_TRIES; tries++) {
        sideName(path, aside);
        if (sysMoveFileA(path, aside))
            return 1;
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    aside[0] = 0;
    return 0;
}

/* Puts the side file in the place of the file at path. NT replaces it in
 * one step. Windows 95 and 98 have no replacing move: there the old file
 * is moved aside first and moved back when the side file cannot take its
 * place. An old file that cannot be deleted after that stays beside the
 * new one under its side name; the new file is in place all the same. */
static int replaceWith(const char *side, const char *path)
{
    if (!(GetVersion() & 0x80000000u))
        return sysMoveFileExA(side, path, MOVEFILE_REPLACE_EXISTING);
    char old[GH_PATH_SIZE];
    if (!moveAside(path, old))
        return 0;
    if (!sysMoveFileA(side, path)) {
        DWORD error = GetLastError();
        sysMoveFileA(old, path);
        SetLastError(error);
        return 0;
    }
    DWORD error = GetLastError();
    if (!sysDeleteFileA(old))
        SetLastError(error);
    return 1;
}

/* Ends the writing of a destination opened by openDestination. With ok
 * set the file is flushed, closed and (for a side file) put in place;
 * otherwise, or when one of those fails, the file written is closed and
 * deleted. Returns whether the destination holds the new bytes; on
 * failure the last error is that of the first failure. */
static int finishDestination(Destination *d, int ok)
{
    DWORD error = GetLastError();
    if (ok && !sysFlushFileBuffers(d->file)) {
        ok = 0;
        error = GetLastError();
    }
    if (!sysCloseHandle(d->file) && ok) {
        ok = 0;
        error = GetLastError();
    }
    if (ok && d->side[0] && !replaceWith(d->side, d->path)) {
        ok = 0;
        error = GetLastError();
    }
    if (!ok) {
        sysDeleteFileA(d->side[0] ? d->side : d->path);
        SetLastError(error);
    }
    return ok;
}

/* Where a copy's source comes from: an archive file or a disc file. */
typedef struct CopySource {
    HKFILE archiveFile;
    HANDLE diskFile;
    const char *path; /* for the data-file prompt */
} CopySource;

/* Reads exactly count bytes at offset. A failed disc read is offered
 * again through the data-file prompt (the archives' reads prompt on their
 * own). */
static int readPiece(CopySource *src, void *buf, uint32_t count, uint32_t offset)
{
    if (src->archiveFile)
        return safeRead(src->archiveFile, buf, count);
    for (;;) {
        DWORD got = 0;
        if (SetFilePointer(src->diskFile, (LONG)offset, NULL, FILE_BEGIN) == offset &&
            ReadFile(src->diskFile, buf, count, &got, NULL)) {
            if (got == count)
                return 1;
            /* The file is shorter than it was: it cannot be read whole. */
            KErrSetCode(ERROR_HANDLE_EOF);
        }
        if (!readErrorPrompt(src->path))
            return 0;
    }
}

static void closeSource(CopySource *src)
{
    if (src->archiveFile)
        safeClose(src->archiveFile);
    if (src->diskFile != INVALID_HANDLE_VALUE)
        CloseHandle(src->diskFile);
}

/* Writes all count bytes. A write that puts only part of them (a disk
 * that fills during a large write) is followed by one for the rest, whose
 * failure then says why (ERROR_DISK_FULL); a write that puts nothing and
 * gives no reason is a write fault. */
static int writeAll(HANDLE file, const void *data, uint32_t count)
{
    const char *p = (const char *)data;
    while (count) {
        DWORD put = 0;
        if (!sysWriteFile(file, p, count, &put, NULL))
            return 0;
        if (!put || put > count) {
            KErrSetCode(ERROR_WRITE_FAULT);
            return 0;
        }
        p += put;
        count -= put;
    }
    return 1;
}

/* Moves size bytes from the source to the destination in runs, reported
 * in pieces; closes both. */
static int copyPieces(CopySource *src, uint32_t size, Destination *dest, uint32_t flags)
{
    char buffer[COPY_RUN];
    announce(dest->path, size, flags);
    uint32_t done = 0;
    int ok = 1;
    while (done < size && ((flags & COPY_IGNORE_CANCEL) || !isInstallCancelled())) {
        uint32_t run = size - done < COPY_RUN ? size - done : COPY_RUN;
        if (!readPiece(src, buffer, run, done)) {
            ok = 0;
            break;
        }
        if (!writeAll(dest->file, buffer, run)) {
            if (GetLastError() == NO_ERROR)
                KErrSetCode(ERROR_WRITE_FAULT);
            ok = 0;
            break;
        }
        for (uint32_t at = 0; at < run; at += COPY_PIECE) {
            /* A cancel ends the copy before the next piece. */
            if (at && !(flags & COPY_IGNORE_CANCEL) && isInstallCancelled())
                break;
            uint32_t piece = run - at < COPY_PIECE ? run - at : COPY_PIECE;
            done += piece;
            reportDone(piece);
        }
    }
    if (ok && ((isInstallCancelled() && !(flags & COPY_IGNORE_CANCEL)) || done < size)) {
        KErrSetCode(ERROR_CANCELLED);
        ok = 0;
    }
    DWORD error = GetLastError();
    closeSource(src);
    SetLastError(error);
    return finishDestination(dest, ok);
}

int copyArchiveFile(const char *name, const char *dest, uint32_t flags)
{
    if (!name || !dest) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    Destination out;
    if (!openDestination(dest, &out))
        return 0;
    CopySource src = {NULL, INVALID_HANDLE_VALUE, name};
    uint32_t size;
    if (!safeOpen(name, &src.archiveFile) || !archiveSize(src.archiveFile, &size)) {
        DWORD error = GetLastError();
        if (src.archiveFile)
            safeClose(src.archiveFile);
        SetLastError(error);
        return finishDestination(&out, 0);
    }
    return copyPieces(&src, size, &out, flags);
}

int copyDiscFile(const char *path, const char *dest, const char *label, uint32_t flags)
{
    if (!path || !dest) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    CopySource src = {NULL, INVALID_HANDLE_VALUE, path};
    if (lookUpDiscFile(path, label, 0, 1, &src.diskFile) != 1)
        return 0;
    uint32_t size;
    if ((isInstallCancelled() && !(flags & COPY_IGNORE_CANCEL)) || !handleSize(src.diskFile, &size)) {
        if (isInstallCancelled())
            KErrSetCode(ERROR_CANCELLED);
        DWORD error = GetLastError();
        CloseHandle(src.diskFile);
        SetLastError(error);
        return 0;
    }
    Destination out;
    if (!openDestination(dest, &out)) {
        DWORD error = GetLastError();
        CloseHandle(src.diskFile);
        SetLastError(error);
        return 0;
    }
    return copyPieces(&src, size, &out, flags);
}

int writeWholeFile(const char *path, const void *data, uint32_t length, uint32_t flags)
{
    if (!path || (!data && length)) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    Destination out;
    if (!openDestination(path, &out))
        return 0;
    announce(path, length, flags);
    int ok = writeAll(out.file, data, length);
    if (ok)
        reportDone(length);
    else if (GetLastError() == NO_ERROR)
        KErrSetCode(ERROR_WRITE_FAULT);
    return finishDestination(&out, ok);
}

int writeInt32(HANDLE file, uint32_t value)
{
    unsigned char bytes[4] = {(unsigned char)value, (unsigned char)(value >> 8), (unsigned char)(value >> 16),
                              (unsigned char)(value >> 24)};
    DWORD put = 0;
    if (!file || file == INVALID_HANDLE_VALUE) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (!sysWriteFile(file, bytes, 4, &put, NULL))
        return 0;
    if (put != 4) {
        KErrSetCode(ERROR_WRITE_FAULT);
        return 0;
    }
    return 1;
}

int writeCounted(HANDLE file, const void *data, uint32_t length)
{
    if (!data && length) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (!writeInt32(file, length))
        return 0;
    DWORD put = 0;
    if (length && !sysWriteFile(file, data, length, &put, NULL))
        return 0;
    if (put != length) {
        KErrSetCode(ERROR_WRITE_FAULT);
        return 0;
    }
    return 1;
}

int readInt32(HANDLE file, uint32_t *value)
{
    unsigned char bytes[4];
    DWORD got = 0;
    if (!file || file == INVALID_HANDLE_VALUE || !value) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (!ReadFile(file, bytes, 4, &got, NULL)) {
        DWORD error = GetLastError();
        errorDialogWithCode(IDD_ERROR, NULL, 1, error, kModule, 1404);
        SetLastError(error);
        return 0;
    }
    if (got != 4) {
        KErrSetCode(got ? ERROR_FILE_INVALID : ERROR_HANDLE_EOF);
        return 0;
    }
    *value = bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
    return 1;
}

int readCounted(HANDLE file, char **text, uint32_t *length)
{
    uint32_t n;
    if (!text || !length) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (!readInt32(file, &n))
        return 0;
    if (n >= GH_TEXT_SIZE) {
        KErrSetCode(ERROR_FILE_INVALID);
        return 0;
    }
    /* One byte more than the text, so that it can be used as a string. */
    char *buf = (char *)KMemAlloc(n + 1, kModule, __LINE__, 0);
    DWORD got = 0;
    if (n && !ReadFile(file, buf, n, &got, NULL)) {
        DWORD error = GetLastError();
        KMemFree(buf, kModule, __LINE__, 0);
        SetLastError(error);
        return 0;
    }
    if (got != n) {
        KMemFree(buf, kModule, __LINE__, 0);
        KErrSetCode(ERROR_HANDLE_EOF);
        return 0;
    }
    buf[n] = 0;
    *text = buf;
    *length = n;
    return 1;
}

/* Whether a folder holds a file, itself or in its sub-folders down to
 * levels below it. */
int folderHoldsFiles(const char *folder, int levels)
{
    char pattern[GH_PATH_SIZE];
    KStrCopy(pattern, sizeof pattern, folder);
    if (levels < 0 || !joinPath(pattern, "*.*", sizeof pattern))
        return 0;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern, &found);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int files = 0;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            files = 1;
        } else if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, "..")) {
            char sub[GH_PATH_SIZE];
            KStrCopy(sub, sizeof sub, folder);
            files = joinPath(sub, found.cFileName, sizeof sub) && folderHoldsFiles(sub, levels - 1);
        }
    } while (!files && FindNextFileA(h, &found));
    FindClose(h);
    return files;
}
