/* KOs: the thin operating-system layer under the support library's
 * portable modules (archives, compression, formats).
 *
 * The Windows build implements it with the Win32 API, the native build for
 * sanitizer, fuzzer and benchmark runs with POSIX. Errors are Windows error
 * codes on both (2 file not found, 5 access denied, 38 end of file, 87
 * invalid parameter, 112 disk full ...), so callers test one set of values.
 * Only the support library uses this layer; everything above it calls the
 * support library.
 *
 * This header includes no operating-system header. */
#ifndef KETTLE_KOS_H
#define KETTLE_KOS_H

#include <stddef.h>
#include <stdint.h>

/* Open modes, or-ed together. */
#define KOS_READ        0x01u
#define KOS_WRITE       0x02u
#define KOS_CREATE      0x04u   /* create the file when missing */
#define KOS_TRUNCATE    0x08u   /* empty an existing file */
#define KOS_EXCLUSIVE   0x10u   /* with KOS_CREATE: fail when it exists */
#define KOS_SHARE_READ  0x20u   /* others may read while it is open */
#define KOS_SHARE_WRITE 0x40u   /* others may write while it is open */

#define KOS_SEEK_SET 0
#define KOS_SEEK_CUR 1
#define KOS_SEEK_END 2

#define KOS_WAIT_FOREVER 0xFFFFFFFFu

typedef struct KOSFILE KOSFILE;
typedef struct KOSLOCK KOSLOCK;
typedef struct KOSTHREAD KOSTHREAD;
typedef struct KOSEVENT KOSEVENT;

/* The calling thread's last error of this layer (the system's last error
 * on Windows). Every function below that fails sets it. */
uint32_t KOsGetLastError(void);
void KOsSetLastError(uint32_t code);

/* Files. Paths are in the system's form (backslashes on Windows). */
KOSFILE *KOsFileOpen(const char *path, unsigned mode);
int KOsFileClose(KOSFILE *f);
/* Reads up to n bytes; *got is the count read (0 at the end of the file). */
int KOsFileRead(KOSFILE *f, void *buf, uint32_t n, uint32_t *got);
int KOsFileWrite(KOSFILE *f, const void *buf, uint32_t n, uint32_t *put);
int KOsFileSeek(KOSFILE *f, int64_t offset, int whence, uint64_t *position);
int KOsFileSize(KOSFILE *f, uint64_t *size);
/* Cuts the file at the current position. */
int KOsFileTruncate(KOSFILE *f);
int KOsFileFlush(KOSFILE *f);
/* 1 when the path names an existing file or folder. */
int KOsPathExists(const char *path);
int KOsPathIsDirectory(const char *path);
int KOsDeleteFile(const char *path);
int KOsRenameFile(const char *from, const char *to);
int KOsCreateDirectory(const char *path);
/* 1 when the path lies on a CD-ROM drive. */
int KOsIsCdrom(const char *path);
/* 1 when the path does not depend on the current directory: on Windows it
 * begins with a backslash or holds ":\" or two backslashes; on POSIX it
 * begins with "/". */
int KOsPathIsAbsolute(const char *path);
/* The directory of the program's own file, with a trailing separator;
 * 0 when it does not fit size bytes. */
int KOsProgramDirectory(char *buf, size_t size);
/* The separator of path components: '\\' on Windows, '/' on POSIX. */
char KOsPathSeparator(void);
/* 1 when c is the lead byte of a double-byte character in the system's
 * ANSI code page (never on POSIX, where texts are bytes). */
int KOsIsLeadByte(unsigned char c);

/* A lock for threads of one process; recursive. */
KOSLOCK *KOsLockCreate(void);
void KOsLockDestroy(KOSLOCK *lock);
void KOsLockEnter(KOSLOCK *lock);
void KOsLockLeave(KOSLOCK *lock);

/* Events: manual reset stays signalled until reset; auto reset releases one
 * waiter. KOsEventWait returns 1 when signalled, 0 on timeout. */
KOSEVENT *KOsEventCreate(int manualReset, int signalled);
void KOsEventDestroy(KOSEVENT *event);
void KOsEventSet(KOSEVENT *event);
void KOsEventReset(KOSEVENT *event);
int KOsEventWait(KOSEVENT *event, uint32_t timeoutMs);

/* Threads: the function's result is the thread's exit code. */
typedef uint32_t (*KOsThreadFn)(void *arg);
KOSTHREAD *KOsThreadStart(KOsThreadFn fn, void *arg);
/* Runs the thread above normal priority (where the system allows it). */
void KOsThreadRaisePriority(KOSTHREAD *thread);
/* Waits for the thread to end and frees it; *code may be null. */
int KOsThreadJoin(KOSTHREAD *thread, uint32_t *code);

/* Milliseconds from an arbitrary start, for timing and timeouts. */
uint32_t KOsTickCount(void);

/* Folder listing: the entries of one folder, one at a time in no
 * particular order, without "." and "..". KOsDirOpen fails with 3
 * (ERROR_PATH_NOT_FOUND) or the system's code when the folder cannot be
 * listed. KOsDirNext gives 1 with the entry's name (no path) and whether
 * it is a folder; 0 at the end with 18 (ERROR_NO_MORE_FILES), or with 122
 * (ERROR_INSUFFICIENT_BUFFER) for a name longer than size - 1, which is
 * skipped, so the listing may go on. */
typedef struct KOSDIR KOSDIR;
KOSDIR *KOsDirOpen(const char *path);
int KOsDirNext(KOSDIR *dir, char *name, size_t size, int *isDirectory);
void KOsDirClose(KOSDIR *dir);

#endif
