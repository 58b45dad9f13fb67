/* KOs on the Win32 API. Handles are wrapped so that the portable modules
 * never see a Windows type. */
#include <windows.h>
#include <string.h>

#include "kettle/KMem.h"
#include "kettle/KOs.h"

// Wraps Win32 files, folder listings, locks, events and threads in small heap objects, so that
// callers hold only pointers to structs defined here. A create, open or start function allocates
// the object, and the matching destroy, close or join gives back both the system resource and the
// memory, after which the pointer is dead. File, folder and thread functions tell failure by a
// zero or null result and leave the reason in the calling thread's last error, so read it with
// KOsGetLastError before another call can change it.
static const char kModule[] = "KOs";

struct KOSFILE {
    HANDLE h;
};
struct KOSLOCK {
    CRITICAL_SECTION cs;
};
struct KOSEVENT {
    HANDLE h;
};
struct KOSTHREAD {
    HANDLE h;
    KOsThreadFn fn;
    void *arg;
};

uint32_t KOsGetLastError(void)
{
    return GetLastError();
}

void KOsSetLastError(uint32_t code)
{
    SetLastError(code);
}

KOSFILE *KOsFileOpen(const char *path, unsigned mode)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    DWORD access = ((mode & KOS_READ) ? GENERIC_READ : 0) | ((mode & KOS_WRITE) ? GENERIC_WRITE : 0);
    DWORD share = ((mode & KOS_SHARE_READ) ? FILE_SHARE_READ : 0) | ((mode & KOS_SHARE_WRITE) ? FILE_SHARE_WRITE : 0);
    DWORD disposition;
    // With KOS_CREATE, KOS_EXCLUSIVE wins over KOS_TRUNCATE. KOS_CREATE alone gives OPEN_ALWAYS,
    // which keeps the content of an existing file. Without KOS_CREATE the file must already exist
    // and KOS_EXCLUSIVE has no effect.
    if (mode & KOS_CREATE)
        disposition = (mode & KOS_EXCLUSIVE) ? CREATE_NEW : (mode & KOS_TRUNCATE) ? CREATE_ALWAYS : OPEN_ALWAYS;
    else
        disposition = (mode & KOS_TRUNCATE) ? TRUNCATE_EXISTING : OPEN_EXISTING;
    HANDLE h = CreateFileA(path, access, share, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return NULL;
    KOSFILE *f = (KOSFILE *)KMemAlloc(sizeof *f, kModule, __LINE__, 0);
    f->h = h;
    return f;
}

int KOsFileClose(KOSFILE *f)
{
    if (!f) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BOOL ok = CloseHandle(f->h);
    KMemFree(f, kModule, __LINE__, 0);
    return ok != 0;
}

// Reading at the end of a file succeeds with a count of 0, so a caller finds the end through got,
// not through the result.
int KOsFileRead(KOSFILE *f, void *buf, uint32_t n, uint32_t *got)
{
    DWORD done = 0;
    BOOL ok = ReadFile(f->h, buf, n, &done, NULL);
    if (got)
        *got = done;
    return ok != 0;
}

int KOsFileWrite(KOSFILE *f, const void *buf, uint32_t n, uint32_t *put)
{
    DWORD done = 0;
    BOOL ok = WriteFile(f->h, buf, n, &done, NULL);
    if (put)
        *put = done;
    return ok != 0;
}

int KOsFileSeek(KOSFILE *f, int64_t offset, int whence, uint64_t *position)
{
    static const DWORD methods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    if (whence < 0 || whence > 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The offset travels as two halves: -1 becomes high -1 and low 0xFFFFFFFF.
    LONG high = (LONG)(offset >> 32);
    // 0xFFFFFFFF is the failure mark but also a valid low half, as in position 0x1FFFFFFFF. Only
    // the last error tells them apart, so a stale one must be cleared first.
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(f->h, (LONG)(offset & 0xFFFFFFFF), &high, methods[whence]);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return 0;
    // SetFilePointer has replaced high with the upper half of the new position: high 1 and low
    // 0x10 give 0x100000010.
    if (position)
        *position = ((uint64_t)(DWORD)high << 32) | low;
    return 1;
}

int KOsFileSize(KOSFILE *f, uint64_t *size)
{
    DWORD high = 0;
    // The same ambiguity as in KOsFileSeek: a file of exactly 0xFFFFFFFF bytes returns the failure
    // mark as its size.
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(f->h, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return 0;
    *size = ((uint64_t)high << 32) | low;
    return 1;
}

// The file ends at its current position afterwards, so seek there first; a position past the end
// extends the file.
int KOsFileTruncate(KOSFILE *f)
{
    return SetEndOfFile(f->h) != 0;
}

int KOsFileFlush(KOSFILE *f)
{
    return FlushFileBuffers(f->h) != 0;
}

int KOsPathExists(const char *path)
{
    return path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

int KOsPathIsDirectory(const char *path)
{
    DWORD a = path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

int KOsDeleteFile(const char *path)
{
    return DeleteFileA(path) != 0;
}

int KOsRenameFile(const char *from, const char *to)
{
    return MoveFileA(from, to) != 0;
}

int KOsCreateDirectory(const char *path)
{
    return CreateDirectoryA(path, NULL) != 0;
}

int KOsIsCdrom(const char *path)
{
    char root[4];
    // Tested left to right, so an empty path is never read past its terminator. Paths without a
    // drive letter, relative or network ones, count as not on a CD.
    if (!path || !path[0] || path[1] != ':')
        return 0;
    root[0] = path[0];
    root[1] = ':';
    root[2] = '\\';
    root[3] = 0;
    return GetDriveTypeA(root) == DRIVE_CDROM;
}

int KOsPathIsAbsolute(const char *path)
{
    return path && (path[0] == '\\' || strstr(path, ":\\") || strstr(path, "\\\\"));
}

int KOsProgramDirectory(char *buf, size_t size)
{
    char path[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
    if (!n || n >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    char *slash = strrchr(path, '\\');
    // The backslash is kept: "C:\Games\play.exe" has its last one at index 8, so len is 9 and buf
    // needs 10 bytes.
    size_t len = slash ? (size_t)(slash - path) + 1 : 0;
    if (len + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(buf, path, len);
    buf[len] = 0;
    return 1;
}

char KOsPathSeparator(void)
{
    return '\\';
}

int KOsIsLeadByte(unsigned char c)
{
    return IsDBCSLeadByte(c) != 0;
}

KOSLOCK *KOsLockCreate(void)
{
    KOSLOCK *lock = (KOSLOCK *)KMemAlloc(sizeof *lock, kModule, __LINE__, 0);
    InitializeCriticalSection(&lock->cs);
    return lock;
}

void KOsLockDestroy(KOSLOCK *lock)
{
    if (!lock)
        return;
    DeleteCriticalSection(&lock->cs);
    KMemFree(lock, kModule, __LINE__, 0);
}

// The owning thread may enter again without blocking, but must then leave as many times as it
// entered.
void KOsLockEnter(KOSLOCK *lock)
{
    EnterCriticalSection(&lock->cs);
}

void KOsLockLeave(KOSLOCK *lock)
{
    LeaveCriticalSection(&lock->cs);
}

// With manualReset 0, a successful wait resets the event and releases one thread; otherwise it
// stays set until KOsEventReset.
KOSEVENT *KOsEventCreate(int manualReset, int signalled)
{
    HANDLE h = CreateEventA(NULL, manualReset ? TRUE : FALSE, signalled ? TRUE : FALSE, NULL);
    if (!h)
        return NULL;
    KOSEVENT *e = (KOSEVENT *)KMemAlloc(sizeof *e, kModule, __LINE__, 0);
    e->h = h;
    return e;
}

void KOsEventDestroy(KOSEVENT *event)
{
    if (!event)
        return;
    CloseHandle(event->h);
    KMemFree(event, kModule, __LINE__, 0);
}

void KOsEventSet(KOSEVENT *event)
{
    SetEvent(event->h);
}

void KOsEventReset(KOSEVENT *event)
{
    ResetEvent(event->h);
}

// A timeout and a failed wait both give 0. A timeoutMs of 0 tests the event without blocking.
int KOsEventWait(KOSEVENT *event, uint32_t timeoutMs)
{
    return WaitForSingleObject(event->h, timeoutMs == KOS_WAIT_FOREVER ? INFINITE : timeoutMs) == WAIT_OBJECT_0;
}

static DWORD WINAPI threadEntry(void *param)
{
    KOSTHREAD *t = (KOSTHREAD *)param;
    return t->fn(t->arg);
}

// The new thread reads fn and arg from the object, so both are stored before CreateThread, and the
// object must live until KOsThreadJoin frees it.
KOSTHREAD *KOsThreadStart(KOsThreadFn fn, void *arg)
{
    KOSTHREAD *t = (KOSTHREAD *)KMemAlloc(sizeof *t, kModule, __LINE__, 0);
    DWORD id;
    t->fn = fn;
    t->arg = arg;
    t->h = CreateThread(NULL, 0, threadEntry, t, 0, &id);
    if (!t->h) {
        // Saved because freeing the object may change the last error.
        DWORD err = GetLastError();
        KMemFree(t, kModule, __LINE__, 0);
        SetLastError(err);
        return NULL;
    }
    return t;
}

void KOsThreadRaisePriority(KOSTHREAD *thread)
{
    if (thread)
        SetThreadPriority(thread->h, THREAD_PRIORITY_ABOVE_NORMAL);
}

// Blocks without limit until the thread function returns, and hands out its return value as code.
// Join once only: the handle and object are gone afterwards, and a thread joining itself would
// wait forever.
int KOsThreadJoin(KOSTHREAD *thread, uint32_t *code)
{
    if (!thread) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WaitForSingleObject(thread->h, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeThread(thread->h, &exitCode);
    CloseHandle(thread->h);
    KMemFree(thread, kModule, __LINE__, 0);
    if (code)
        *code = exitCode;
    return 1;
}

// Wraps to 0 after about 49.7 days. Take differences in uint32_t: 0x10 - 0xFFFFFFF0 still gives
// 32.
uint32_t KOsTickCount(void)
{
    return GetTickCount();
}

/* ---- folder listing ---- */

struct KOSDIR {
    HANDLE find;
    WIN32_FIND_DATAA data;
    int pending;   /* data holds an entry not yet handed out */
};

KOSDIR *KOsDirOpen(const char *path)
{
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    size_t len = strlen(path);
    // Room for an added backslash, the asterisk and the terminator.
    if (len + 3 > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return NULL;
    }
    char pattern[MAX_PATH];
    memcpy(pattern, path, len);
    if (path[len - 1] != '\\' && path[len - 1] != '/')
        pattern[len++] = '\\';
    pattern[len++] = '*';
    pattern[len] = 0;
    KOSDIR *dir = (KOSDIR *)KMemAlloc(sizeof *dir, kModule, __LINE__, 0);
    dir->find = FindFirstFileA(pattern, &dir->data);
    // Opening the search already fetches the first entry; pending makes KOsDirNext hand it out
    // before asking for another.
    dir->pending = dir->find != INVALID_HANDLE_VALUE;
    if (!dir->pending) {
        // Read at once, since KOsPathIsDirectory below may overwrite it.
        DWORD code = GetLastError();
        /* A folder with no entry at all (a drive's root) lists as empty;
           a missing one fails. */
        if (code != ERROR_FILE_NOT_FOUND || !KOsPathIsDirectory(path)) {
            KMemFree(dir, kModule, __LINE__, 0);
            SetLastError(code == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : code);
            return NULL;
        }
    }
    return dir;
}

int KOsDirNext(KOSDIR *dir, char *name, size_t size, int *isDirectory)
{
    if (!dir || !name || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (;;) {
        if (!dir->pending) {
            // An invalid handle here means KOsDirOpen accepted an empty folder, so the listing
            // ends immediately.
            if (dir->find == INVALID_HANDLE_VALUE || !FindNextFileA(dir->find, &dir->data)) {
                if (dir->find == INVALID_HANDLE_VALUE || GetLastError() == ERROR_NO_MORE_FILES)
                    SetLastError(ERROR_NO_MORE_FILES);
                return 0;
            }
        }
        dir->pending = 0;
        const char *n = dir->data.cFileName;
        if (!strcmp(n, ".") || !strcmp(n, ".."))
            continue;
        size_t len = strlen(n);
        if (len >= size) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        memcpy(name, n, len + 1);
        if (isDirectory)
            *isDirectory = (dir->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return 1;
    }
}

void KOsDirClose(KOSDIR *dir)
{
    if (!dir)
        return;
    if (dir->find != INVALID_HANDLE_VALUE)
        FindClose(dir->find);
    KMemFree(dir, kModule, __LINE__, 0);
}
