/* KOs on POSIX, for the native build of the portable modules. Errors are
 * reported as the Windows codes the portable code tests for. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "kettle/KMem.h"
#include "kettle/KOs.h"

// Maps the KOs file, lock, event, thread and folder calls onto POSIX and reports failures as
// Windows error codes. The create, open and start calls return a heap handle from KMemAlloc, which
// never gives null, so those results go unchecked; the matching close, destroy or join call frees
// it. Failed system calls mostly pass through setFromErrno, which fills a per-thread error value
// that callers read with KOsGetLastError. Locks and events wrap pthread objects, and a thread's
// handle also carries its function, argument and exit code between the starting and the new
// thread.
static const char kModule[] = "KOs";

// One value per thread, so a failure in one thread can't overwrite the code another is about to
// read. Success doesn't clear it: it means something only after a call has reported failure.
static thread_local uint32_t lastError;

struct KOSFILE {
    int fd;
};
struct KOSLOCK {
    pthread_mutex_t m;
};
struct KOSEVENT {
    pthread_mutex_t m;
    pthread_cond_t c;
    int manual;
    int signalled;
};
// Shared with the running thread: threadEntry reads fn and arg and writes code, so the block must
// outlive the thread. KOsThreadJoin frees it.
struct KOSTHREAD {
    pthread_t t;
    KOsThreadFn fn;
    void *arg;
    uint32_t code;
};

uint32_t KOsGetLastError(void)
{
    return lastError;
}

void KOsSetLastError(uint32_t code)
{
    lastError = code;
}

/* The Windows code for errno. */
static void setFromErrno(void)
{
    // An errno value without a case becomes 31, so a failure still leaves a nonzero code.
    uint32_t code;
    switch (errno) {
    case ENOENT: code = 2; break;      /* ERROR_FILE_NOT_FOUND */
    case ENOTDIR: code = 3; break;     /* ERROR_PATH_NOT_FOUND */
    case EMFILE: code = 4; break;      /* ERROR_TOO_MANY_OPEN_FILES */
    case EACCES: case EPERM: case EROFS: code = 5; break; /* ERROR_ACCESS_DENIED */
    case EBADF: code = 6; break;       /* ERROR_INVALID_HANDLE */
    case ENOMEM: code = 8; break;      /* ERROR_NOT_ENOUGH_MEMORY */
    // KOsCreateDirectory handles EEXIST itself and reports 183 instead.
    case EEXIST: code = 80; break;     /* ERROR_FILE_EXISTS */
    case EINVAL: code = 87; break;     /* ERROR_INVALID_PARAMETER */
    case ENOSPC: code = 112; break;    /* ERROR_DISK_FULL */
    // Opening a folder for writing ends here, and gets the same code 5 that KOsFileOpen sets for a
    // folder opened for reading.
    case EISDIR: code = 5; break;
    case ENAMETOOLONG: code = 206; break; /* ERROR_FILENAME_EXCED_RANGE */
    default: code = 31; break;         /* ERROR_GEN_FAILURE */
    }
    lastError = code;
}

KOSFILE *KOsFileOpen(const char *path, unsigned mode)
{
    if (!path) {
        lastError = 87;
        return NULL;
    }
    // Neither KOS_READ nor KOS_WRITE gives a read-only descriptor. The share bits aren't looked at
    // here, so they have no effect.
    int flags = (mode & KOS_READ) && (mode & KOS_WRITE) ? O_RDWR : (mode & KOS_WRITE) ? O_WRONLY : O_RDONLY;
    if (mode & KOS_CREATE)
        flags |= O_CREAT;
    if (mode & KOS_EXCLUSIVE)
        flags |= O_EXCL;
    if (mode & KOS_TRUNCATE)
        flags |= O_TRUNC;
    // O_CLOEXEC keeps the descriptor out of programs started with exec. 0644 applies only when the
    // file is created, and the umask reduces it further.
    int fd = open(path, flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        setFromErrno();
        return NULL;
    }
    /* A folder opens for reading here, not on Windows. A file this call
       has just created is none. */
    struct stat st;
    // With both flags open succeeds only when it made the file itself, so the folder test and its
    // fstat can be left out.
    int created = (mode & (KOS_CREATE | KOS_EXCLUSIVE)) == (KOS_CREATE | KOS_EXCLUSIVE);
    if (!created && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        lastError = 5;
        return NULL;
    }
    KOSFILE *f = (KOSFILE *)KMemAlloc(sizeof *f, kModule, __LINE__, 0);
    f->fd = fd;
    return f;
}

int KOsFileClose(KOSFILE *f)
{
    if (!f) {
        lastError = 87;
        return 0;
    }
    int r = close(f->fd);
    // The handle is freed even when close reports an error, so the caller must not use it again
    // after either result.
    KMemFree(f, kModule, __LINE__, 0);
    if (r != 0) {
        setFromErrno();
        return 0;
    }
    return 1;
}

// Repeats read until n bytes are in or the file ends, so a short count with result 1 means the end
// was reached. With 10 bytes left and n = 16, the first read gives 10, the next 0, and *got is 10;
// a further call gives 0.
int KOsFileRead(KOSFILE *f, void *buf, uint32_t n, uint32_t *got)
{
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = read(f->fd, (char *)buf + done, n - done);
        if (r < 0) {
            // A signal interrupted the call before any data moved; the same request is simply made
            // again.
            if (errno == EINTR)
                continue;
            setFromErrno();
            if (got)
                *got = done;
            return 0;
        }
        if (r == 0)
            break;
        done += (uint32_t)r;
    }
    if (got)
        *got = done;
    return 1;
}

// Continues after partial writes, so result 1 means all n bytes were accepted. On failure *put
// tells how many went out before the error, and the file position has moved by that much.
int KOsFileWrite(KOSFILE *f, const void *buf, uint32_t n, uint32_t *put)
{
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = write(f->fd, (const char *)buf + done, n - done);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            setFromErrno();
            if (put)
                *put = done;
            return 0;
        }
        done += (uint32_t)r;
    }
    if (put)
        *put = done;
    return 1;
}

int KOsFileSeek(KOSFILE *f, int64_t offset, int whence, uint64_t *position)
{
    // Indexed by KOS_SEEK_SET, KOS_SEEK_CUR and KOS_SEEK_END (0 to 2), so the table order must
    // follow those values; the range check below guards the index.
    static const int whences[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2) {
        lastError = 87;
        return 0;
    }
    off_t r = lseek(f->fd, (off_t)offset, whences[whence]);
    if (r < 0) {
        /* A position before the start is ERROR_NEGATIVE_SEEK on Windows. */
        lastError = errno == EINVAL ? 131 : 31;
        return 0;
    }
    if (position)
        *position = (uint64_t)r;
    return 1;
}

// Asks the descriptor, so the file position stays where it is.
int KOsFileSize(KOSFILE *f, uint64_t *size)
{
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
        setFromErrno();
        return 0;
    }
    *size = (uint64_t)st.st_size;
    return 1;
}

int KOsFileTruncate(KOSFILE *f)
{
    // A seek by 0 from the current position only reads it. If it lies past the end, ftruncate
    // extends the file with zero bytes up to it.
    off_t here = lseek(f->fd, 0, SEEK_CUR);
    if (here < 0 || ftruncate(f->fd, here) != 0) {
        setFromErrno();
        return 0;
    }
    return 1;
}

int KOsFileFlush(KOSFILE *f)
{
    if (fsync(f->fd) != 0) {
        setFromErrno();
        return 0;
    }
    return 1;
}

int KOsPathExists(const char *path)
{
    struct stat st;
    // stat follows links, so a link whose target is missing counts as not existing.
    return path && stat(path, &st) == 0;
}

int KOsPathIsDirectory(const char *path)
{
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int KOsDeleteFile(const char *path)
{
    if (unlink(path) != 0) {
        setFromErrno();
        return 0;
    }
    return 1;
}

int KOsRenameFile(const char *from, const char *to)
{
    /* MoveFile refuses to replace an existing file; so does this. */
    if (KOsPathExists(to)) {
        lastError = 183; /* ERROR_ALREADY_EXISTS */
        return 0;
    }
    if (rename(from, to) != 0) {
        setFromErrno();
        return 0;
    }
    return 1;
}

int KOsCreateDirectory(const char *path)
{
    if (mkdir(path, 0755) != 0) {
        if (errno == EEXIST)
            lastError = 183;
        else
            setFromErrno();
        return 0;
    }
    return 1;
}

int KOsIsCdrom(const char *)
{
    return 0;
}

int KOsPathIsAbsolute(const char *path)
{
    return path && path[0] == '/';
}

int KOsProgramDirectory(char *buf, size_t size)
{
    char path[4096];
    // readlink adds no terminating zero, hence the byte held back for path[n].
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        setFromErrno();
        return 0;
    }
    path[n] = 0;
    char *slash = strrchr(path, '/');
    // Keeps the slash: for "/opt/app/tool" the last slash is at index 8, len is 9 and buf needs 10
    // bytes. buf is untouched when that doesn't fit.
    size_t len = slash ? (size_t)(slash - path) + 1 : 0;
    if (len + 1 > size) {
        lastError = 122; /* ERROR_INSUFFICIENT_BUFFER */
        return 0;
    }
    memcpy(buf, path, len);
    buf[len] = 0;
    return 1;
}

char KOsPathSeparator(void)
{
    return '/';
}

int KOsIsLeadByte(unsigned char c)
{
    return 0;
}

KOSLOCK *KOsLockCreate(void)
{
    KOSLOCK *lock = (KOSLOCK *)KMemAlloc(sizeof *lock, kModule, __LINE__, 0);
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    // Default pthread mutexes don't promise that their owner may lock them again, which the
    // recursive KOSLOCK needs. Each enter must be paired with a leave before another thread gets
    // in.
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&lock->m, &a);
    pthread_mutexattr_destroy(&a);
    return lock;
}

void KOsLockDestroy(KOSLOCK *lock)
{
    if (!lock)
        return;
    pthread_mutex_destroy(&lock->m);
    KMemFree(lock, kModule, __LINE__, 0);
}

void KOsLockEnter(KOSLOCK *lock)
{
    pthread_mutex_lock(&lock->m);
}

void KOsLockLeave(KOSLOCK *lock)
{
    pthread_mutex_unlock(&lock->m);
}

KOSEVENT *KOsEventCreate(int manualReset, int signalled)
{
    KOSEVENT *e = (KOSEVENT *)KMemAlloc(sizeof *e, kModule, __LINE__, 0);
    pthread_mutex_init(&e->m, NULL);
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    // Must be the clock KOsEventWait computes its deadline from. A monotonic clock also keeps
    // timeouts right when the system time is changed.
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    pthread_cond_init(&e->c, &a);
    pthread_condattr_destroy(&a);
    e->manual = manualReset;
    e->signalled = signalled;
    return e;
}

// No thread may still be waiting on the event.
void KOsEventDestroy(KOSEVENT *e)
{
    if (!e)
        return;
    pthread_cond_destroy(&e->c);
    pthread_mutex_destroy(&e->m);
    KMemFree(e, kModule, __LINE__, 0);
}

void KOsEventSet(KOSEVENT *e)
{
    pthread_mutex_lock(&e->m);
    // The flag persists without a waiter, so a later wait returns at once. Several sets of an
    // auto-reset event before a wait count as one.
    e->signalled = 1;
    if (e->manual)
        pthread_cond_broadcast(&e->c);
    else
        pthread_cond_signal(&e->c);
    pthread_mutex_unlock(&e->m);
}

void KOsEventReset(KOSEVENT *e)
{
    pthread_mutex_lock(&e->m);
    e->signalled = 0;
    pthread_mutex_unlock(&e->m);
}

int KOsEventWait(KOSEVENT *e, uint32_t timeoutMs)
{
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += timeoutMs / 1000;
    // Builds an absolute deadline, so waking early and waiting again doesn't lengthen the timeout.
    // From 10.7 s with 2500 ms: 12 s and 1,200,000,000 ns, carried to 13 s and 200,000,000 ns.
    // KOS_WAIT_FOREVER leaves the deadline unused.
    until.tv_nsec += (long)(timeoutMs % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&e->m);
    // The loop is needed because a condition wait may wake without a set, or after another waiter
    // has taken an auto-reset signal.
    while (!e->signalled) {
        int r = timeoutMs == KOS_WAIT_FOREVER ? pthread_cond_wait(&e->c, &e->m)
                                              : pthread_cond_timedwait(&e->c, &e->m, &until);
        if (r == ETIMEDOUT)
            break;
    }
    // Reads the flag even after a timeout, so a set that arrived just then still counts. Clearing
    // it under the mutex lets only one waiter take an auto-reset signal.
    int got = e->signalled;
    if (got && !e->manual)
        e->signalled = 0;
    pthread_mutex_unlock(&e->m);
    return got;
}

static void *threadEntry(void *param)
{
    KOSTHREAD *t = (KOSTHREAD *)param;
    t->code = t->fn(t->arg);
    return NULL;
}

KOSTHREAD *KOsThreadStart(KOsThreadFn fn, void *arg)
{
    KOSTHREAD *t = (KOSTHREAD *)KMemAlloc(sizeof *t, kModule, __LINE__, 0);
    t->fn = fn;
    t->arg = arg;
    t->code = 0;
    // fn, arg and code must be filled in first, since the thread may run before this call returns.
    // pthread_create returns its error instead of setting errno, so the code 8 is set directly.
    if (pthread_create(&t->t, NULL, threadEntry, t) != 0) {
        KMemFree(t, kModule, __LINE__, 0);
        lastError = 8;
        return NULL;
    }
    return t;
}

void KOsThreadRaisePriority(KOSTHREAD *)
{
    /* Raising a thread's priority needs privileges on Linux; the native
       build only runs tests and benchmarks, where it does not matter. */
}

int KOsThreadJoin(KOSTHREAD *t, uint32_t *code)
{
    if (!t) {
        lastError = 87;
        return 0;
    }
    // Once this returns, the thread has stored its code and no longer touches the block, so it can
    // be read and freed.
    pthread_join(t->t, NULL);
    if (code)
        *code = t->code;
    KMemFree(t, kModule, __LINE__, 0);
    return 1;
}

uint32_t KOsTickCount(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Wraps to 0 after 2^32 ms, about 49.7 days. Compare times by unsigned subtraction, which
    // stays right across one wrap.
    return (uint32_t)(now.tv_sec * 1000u + now.tv_nsec / 1000000);
}

/* ---- folder listing ---- */

#include <dirent.h>

struct KOSDIR {
    DIR *d;
    char *path;   /* the folder, to look at entries whose type readdir leaves open */
};

KOSDIR *KOsDirOpen(const char *path)
{
    if (!path || !*path) {
        lastError = 87;
        return NULL;
    }
    DIR *d = opendir(path);
    if (!d) {
        setFromErrno();
        if (lastError == 2)
            lastError = 3;   /* a missing folder is ERROR_PATH_NOT_FOUND on Windows */
        return NULL;
    }
    size_t len = strlen(path);
    KOSDIR *dir = (KOSDIR *)KMemAlloc(sizeof *dir, kModule, __LINE__, 0);
    dir->d = d;
    // Keeps its own copy, so the caller's string needn't outlive the call.
    dir->path = (char *)KMemAlloc(len + 1, kModule, __LINE__, 0);
    memcpy(dir->path, path, len + 1);
    return dir;
}

int KOsDirNext(KOSDIR *dir, char *name, size_t size, int *isDirectory)
{
    if (!dir || !name || !size) {
        lastError = 87;
        return 0;
    }
    for (;;) {
        // readdir returns null both at the end and on error; only a changed errno tells them
        // apart, so it is cleared before each call.
        errno = 0;
        struct dirent *e = readdir(dir->d);
        if (!e) {
            if (errno)
                setFromErrno();
            else
                lastError = 18; /* ERROR_NO_MORE_FILES */
            return 0;
        }
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        size_t len = strlen(e->d_name);
        // The terminating zero needs a byte: size 4 takes "abc" but not "abcd". readdir has
        // already moved on, so the next call continues with the following entry.
        if (len >= size) {
            lastError = 122; /* ERROR_INSUFFICIENT_BUFFER */
            return 0;
        }
        int folder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            /* Follows links, as Windows lists the target's kind. */
            size_t plen = strlen(dir->path);
            // The 2 covers the slash and the terminating zero: "/tmp" and "a" need 4 + 1 + 2 = 7
            // bytes. A folder path already ending in a slash gets two, which POSIX treats as one.
            char *full = (char *)KMemAlloc(plen + len + 2, kModule, __LINE__, 0);
            memcpy(full, dir->path, plen);
            full[plen] = '/';
            memcpy(full + plen + 1, e->d_name, len + 1);
            // A link with a missing target gives 0 and is listed as no folder.
            folder = KOsPathIsDirectory(full);
            KMemFree(full, kModule, __LINE__, 0);
        }
        memcpy(name, e->d_name, len + 1);
        if (isDirectory)
            *isDirectory = folder;
        return 1;
    }
}

void KOsDirClose(KOSDIR *dir)
{
    if (!dir)
        return;
    closedir(dir->d);
    KMemFree(dir->path, kModule, __LINE__, 0);
    KMemFree(dir, kModule, __LINE__, 0);
}
