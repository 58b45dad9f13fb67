/* KFile: the archive reader (contract in KFile.h).
 *
 * Locking: one lock guards the lists, the records and the queue. The
 * reader thread reads without it; that is safe because every read of a
 * queued archive goes through the thread, so its sector cache, file
 * position and the files' offset tables are used by the thread alone
 * while it reads, and a queued request holds a reference on its file (and
 * so on the archive). The explode work area of callers is shared under the
 * lock; the thread has its own, since it explodes without the lock while a
 * caller may read a direct archive.
 *
 * Damaged archives: the header search, the tables, the name lookup and
 * the sectors are QarLoad's, which checks header, tables and offset tables
 * against the file before anything is allocated or read for them; a read
 * that cannot be satisfied returns the bytes up to the first sector that
 * did not arrive whole or did not unpack.
 *
 * Handles: a file handle is checked against a set of the open file
 * records before anything is read through it, so that a stale or foreign
 * value is refused (87) without being followed, at a cost that does not
 * grow with the number of open files; the open-file list is doubly linked
 * for the same reason. Archives are few and stay in their list. */
#include "kettle/KPortable.h"

#include "archive/KFile.h"

#include "archive/QarFormat.h"
#include "archive/QarIndex.h"
#include "archive/QarLoad.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KOs.h"
#include "kettle/KStr.h"

static const char kModule[] = "KFile";

#define KFILE_PATH_SIZE        260u
#define KFILE_LOOKAHEAD_SIZE   4096u
#define KFILE_REQUEST_SIZE     0x20000u   /* a queued read is cut into these */
#define KFILE_IDLE_WAIT_MS     250u       /* reader thread's look at an empty queue */
#define KFILE_SHUTDOWN_POLL_MS 10u
#define KFILE_THREAD_END_MS    1000u
#define KFILE_OPEN_FLAGS       (KFILE_OPEN_DISK_FIRST | KFILE_OPEN_RAW_HANDLE)

#define ERR_FILE_NOT_FOUND       2u
#define ERR_HANDLE_EOF           38u
#define ERR_INSUFFICIENT_BUFFER  122u
#define ERR_FILENAME_EXCED_RANGE 206u
#define ERR_FILE_INVALID         1006u

#define NO_POSITION UINT64_MAX

enum { READ_DIRECT, READ_QUEUED };

struct FILEREC;

struct ARCHIVEREC {
    ARCHIVEREC *next;              /* search list, descending priority */
    char path[KFILE_PATH_SIZE];
    KOSFILE *os;
    int readMode;
    int32_t priority;
    /* The one-sector cache: owner file, sector number, valid bytes. */
    FILEREC *cacheOwner;
    uint32_t cacheSector;
    uint32_t cacheValid;
    uint32_t sectorSize;
    uint8_t *sector;
    uint64_t start;                /* archive start in the file */
    uint64_t fileLength;
    uint8_t header[QAR_HEADER_SIZE];
    QarHeader h;
    QarHashEntry *hashTable;
    QarBlockEntry *blockTable;     /* positions absolute in the file */
    QarSource source;              /* the file as QarLoad reads it */
    uint64_t osPosition;           /* after the last read; NO_POSITION unknown */
    int readFailed;                /* the last read failed (the code is set) */
    int32_t refs;
};

struct FILEREC {
    FILEREC *next;                 /* open-file list, newest first */
    FILEREC *prev;
    char name[KFILE_PATH_SIZE];
    KOSFILE *os;                   /* a disk file; null inside an archive */
    ARCHIVEREC *archive;
    QarStoredFile stored;          /* block entry, key, sectors, offset table */
    uint32_t position;
    int unpackFailed;              /* a sector of the last read did not unpack */
    uint8_t *lookAhead;
    uint32_t lookAheadUsed;        /* handed out */
    uint32_t lookAheadValid;
    int32_t refs;
};

/* The pieces of one queued read: the bytes read in order, and whether a
 * piece came back short (the later pieces are then not read: their bytes
 * would not join the ones before). */
struct READBATCH {
    uint32_t total;
    int stopped;
};

struct REQUEST {
    REQUEST *next;
    FILEREC *file;                 /* holds a reference while queued */
    uint32_t position;
    uint8_t *destination;
    uint32_t size;
    uint32_t got;
    KOSEVENT *done;                /* null: the thread frees the request */
    int freesItself;
    READBATCH *batch;
};

/* The reader thread and what belongs to it alone. A thread that does not
 * end at shut-down keeps its record, so it never runs on freed state. */
struct READERTHREAD {
    KOSTHREAD *thread;
    KOSEVENT *wake;
    KOSEVENT *ended;
    volatile int stop;
    uint8_t *explodeWork;          /* the thread's own: callers use g_explodeWork */
};

static ARCHIVEREC *g_archives;
static FILEREC *g_files;
static QarMap g_openFiles;         /* address of every record in g_files */
static REQUEST *g_queueHead;
static REQUEST *g_queueTail;
static REQUEST *g_current;
static READERTHREAD *g_reader;
static int g_closing;
static uint8_t *g_explodeWork;
static uint32_t g_readErrorMode = KFILE_READ_ERRORS_FATAL;
static uint32_t g_unpackErrorMode = KFILE_UNPACK_ERRORS_FATAL;

static KOSLOCK *kfileLock(void)
{
    static KOSLOCK *lock = KOsLockCreate();
    return lock;
}

static int fail(uint32_t code)
{
    KErrSetCode(code);
    return 0;
}

static int failUnlocked(uint32_t code)
{
    KOsLockLeave(kfileLock());
    return fail(code);
}

static uint64_t handleKey(const void *handle)
{
    return (uint64_t)(uintptr_t)handle;
}

static int isOpenFile(const FILEREC *f)
{
    return qarMapGet(&g_openFiles, handleKey(f), NULL);
}

static int isOpenArchive(const ARCHIVEREC *a)
{
    for (ARCHIVEREC *p = g_archives; p; p = p->next)
        if (p == a)
            return 1;
    return 0;
}

/* ---- Operating-system reads --------------------------------------------- */

/* A failed read under the read error mode: the fatal box, or the system's
 * code for the caller. */
static void readFailed(const char *where)
{
    uint32_t code = KOsGetLastError();
    if (g_readErrorMode == KFILE_READ_ERRORS_FATAL)
        KErrFatalBox(code, where, KERR_LOC_FILENAME, NULL, 0, 1);
    KErrSetCode(code);
}

static uint32_t osRead(KOSFILE *os, void *buf, uint32_t n, const char *where, int *failed)
{
    uint32_t got = 0;
    while (got < n) {
        uint32_t part = 0;
        int ok = KOsFileRead(os, (uint8_t *)buf + got, n - got, &part);
        got += part;
        if (!ok) {
            readFailed(where);
            if (failed)
                *failed = 1;
            break;
        }
        if (!part)
            break;
    }
    return got;
}

/* Reads at a position of the archive's file, seeking only when the file is
 * not already there. */
static uint32_t archiveReadAt(ARCHIVEREC *a, uint64_t position, void *buf, uint32_t n)
{
    a->readFailed = 0;
    if (!n)
        return 0;
    if (a->osPosition != position) {
        if (!KOsFileSeek(a->os, (int64_t)position, KOS_SEEK_SET, NULL)) {
            a->osPosition = NO_POSITION;
            a->readFailed = 1;
            readFailed(a->path);
            return 0;
        }
        a->osPosition = position;
    }
    int failed = 0;
    uint32_t got = osRead(a->os, buf, n, a->path, &failed);
    a->readFailed = failed;
    a->osPosition = got == n ? position + got : NO_POSITION;
    return got;
}

/* ---- Records ------------------------------------------------------------- */

static void freeArchive(ARCHIVEREC *a)
{
    if (a->os)
        KOsFileClose(a->os);
    if (a->sector)
        KMemFree(a->sector, kModule, __LINE__, 0);
    if (a->hashTable)
        KMemFree(a->hashTable, kModule, __LINE__, 0);
    if (a->blockTable)
        KMemFree(a->blockTable, kModule, __LINE__, 0);
    KMemFree(a, kModule, __LINE__, 0);
}

static void unlinkArchive(ARCHIVEREC *a)
{
    for (ARCHIVEREC **p = &g_archives; *p; p = &(*p)->next)
        if (*p == a) {
            *p = a->next;
            a->next = NULL;
            return;
        }
}

static void releaseArchive(ARCHIVEREC *a)
{
    if (--a->refs > 0)
        return;
    unlinkArchive(a);
    freeArchive(a);
}

/* Frees a file record whatever its count, dropping its archive's
 * reference. */
static void freeFile(FILEREC *f)
{
    if (f->prev)
        f->prev->next = f->next;
    else
        g_files = f->next;
    if (f->next)
        f->next->prev = f->prev;
    qarMapRemove(&g_openFiles, handleKey(f));
    if (f->os)
        KOsFileClose(f->os);
    if (f->archive) {
        if (f->archive->cacheOwner == f)
            f->archive->cacheOwner = NULL;
        releaseArchive(f->archive);
    }
    qarStoredFileFree(&f->stored);
    if (f->lookAhead)
        KMemFree(f->lookAhead, kModule, __LINE__, 0);
    KMemFree(f, kModule, __LINE__, 0);
}

static void releaseFile(FILEREC *f)
{
    if (--f->refs <= 0)
        freeFile(f);
}

/* ---- Paths ---------------------------------------------------------------- */

/* The name unchanged when absolute, else in the program's directory. */
static int programRelative(const char *name, char *out)
{
    if (KOsPathIsAbsolute(name))
        return KStrCopy(out, KFILE_PATH_SIZE, name) || fail(ERR_FILENAME_EXCED_RANGE);
    char dir[KFILE_PATH_SIZE];
    if (!KOsProgramDirectory(dir, sizeof dir))
        return fail(KOsGetLastError());
    return KStrFormat(out, KFILE_PATH_SIZE, "%s%s", dir, name) || fail(ERR_FILENAME_EXCED_RANGE);
}

static int resolveArchivePath(const char *path, char *out)
{
    if (KOsPathExists(path) && !KOsPathIsDirectory(path))
        return KStrCopy(out, KFILE_PATH_SIZE, path) || fail(ERR_FILENAME_EXCED_RANGE);
    return programRelative(path, out);
}

/* ---- Opening archives ------------------------------------------------------ */

/* QarLoad's view of the archive's file: reads through archiveReadAt, so
 * that the remembered position and the read error mode apply. */
static int sourceRead(void *context, uint64_t position, void *buf, uint32_t n, uint32_t *got)
{
    ARCHIVEREC *a = (ARCHIVEREC *)context;
    *got = archiveReadAt(a, position, buf, n);
    return !a->readFailed;
}

/* Finds the header and loads the tables. 0 with the error set: the read's
 * when the header search could not read the file, else KERR_BAD_ARCHIVE. */
static int loadArchive(ARCHIVEREC *a)
{
    a->source.read = sourceRead;
    a->source.context = a;
    a->source.length = a->fileLength;
    int status = qarFindHeader(&a->source, &a->start, &a->h);
    if (status == QAR_LOAD_READ_FAILED)
        return 0;
    if (status != QAR_LOAD_OK)
        return fail(KERR_BAD_ARCHIVE);
    qarWriteHeader(&a->h, a->header);
    if (qarLoadTables(&a->source, a->start, &a->h, a->h.blockCount, &a->hashTable, &a->blockTable) != QAR_LOAD_OK)
        return fail(KERR_BAD_ARCHIVE);
    a->sectorSize = qarArchiveSectorSize(&a->h);
    if (a->start)
        for (uint32_t i = 0; i < a->h.blockCount; i++)
            if (a->blockTable[i].position)
                a->blockTable[i].position += (uint32_t)a->start;
    return 1;
}

static uint32_t readerMain(void *arg);

/* Starts the reader thread if it is not running; without it queued
 * archives are read directly. */
static void startReader(void)
{
    if (g_reader)
        return;
    READERTHREAD *r = (READERTHREAD *)KMemAlloc(sizeof *r, kModule, __LINE__, KMEM_ZEROFILL);
    r->wake = KOsEventCreate(0, 0);
    r->ended = KOsEventCreate(1, 0);
    if (r->wake && r->ended)
        r->thread = KOsThreadStart(readerMain, r);
    if (!r->thread) {
        KOsEventDestroy(r->wake);
        KOsEventDestroy(r->ended);
        KMemFree(r, kModule, __LINE__, 0);
        return;
    }
    KOsThreadRaisePriority(r->thread);
    g_reader = r;
}

int KFileOpenArchive(const char *path, int32_t priority, uint32_t flags, HKARCHIVE *out)
{
    if (!out || !path || !path[0] || strlen(path) >= KFILE_PATH_SIZE || flags)
        return fail(KERR_INVALID_PARAMETER);
    KOsLockEnter(kfileLock());
    char resolved[KFILE_PATH_SIZE];
    if (!resolveArchivePath(path, resolved)) {
        KOsLockLeave(kfileLock());
        return 0;
    }
    ARCHIVEREC *a = (ARCHIVEREC *)KMemAlloc(sizeof *a, kModule, __LINE__, KMEM_ZEROFILL);
    KStrCopy(a->path, sizeof a->path, resolved);
    a->readMode = KOsIsCdrom(resolved) ? READ_QUEUED : READ_DIRECT;
    a->priority = priority;
    a->osPosition = NO_POSITION;
    a->os = KOsFileOpen(resolved, KOS_READ | KOS_SHARE_READ);
    if (!a->os) {
        uint32_t code = KOsGetLastError();
        KMemFree(a, kModule, __LINE__, 0);
        return failUnlocked(code);
    }
    int ok = KOsFileSize(a->os, &a->fileLength) || fail(KOsGetLastError());
    ok = ok && loadArchive(a);
    if (!ok) {
        uint32_t code = KErrGetCode();
        freeArchive(a);
        return failUnlocked(code);
    }
    a->sector = (uint8_t *)KMemAlloc(a->sectorSize, kModule, __LINE__, 0);
    a->refs = 1;

    ARCHIVEREC **p = &g_archives;
    while (*p && (*p)->priority > priority)
        p = &(*p)->next;
    a->next = *p;
    *p = a;
    if (a->readMode == READ_QUEUED)
        startReader();
    *out = a;
    KOsLockLeave(kfileLock());
    return 1;
}

int KFileCloseArchive(HKARCHIVE archive)
{
    KOsLockEnter(kfileLock());
    if (!archive || !isOpenArchive(archive))
        return failUnlocked(KERR_INVALID_PARAMETER);
    unlinkArchive(archive);
    releaseArchive(archive);
    KOsLockLeave(kfileLock());
    return 1;
}

/* ---- Opening files ----------------------------------------------------------- */

enum { LOOKUP_NONE, LOOKUP_FOUND, LOOKUP_INVALID };

/* The block of name's neutral entry (the only one this reader takes). */
static int lookup(const ARCHIVEREC *a, const char *name, uint32_t *block)
{
    uint32_t slot = qarFindSlot(a->hashTable, a->h.hashCount, name);
    if (slot == QAR_NOT_FOUND)
        return LOOKUP_NONE;
    *block = a->hashTable[slot].block;
    /* An index past the block table is a damaged entry, not a reason to
       look further. */
    return *block < a->h.blockCount ? LOOKUP_FOUND : LOOKUP_INVALID;
}

static FILEREC *newFile(const char *name)
{
    FILEREC *f = (FILEREC *)KMemAlloc(sizeof *f, kModule, __LINE__, KMEM_ZEROFILL);
    KStrCopy(f->name, sizeof f->name, name);
    f->refs = 1;
    f->next = g_files;
    if (g_files)
        g_files->prev = f;
    g_files = f;
    qarMapPut(&g_openFiles, handleKey(f), 1);
    return f;
}

/* Opens the disk file; -1 when it is not there or does not open (the
 * archives are then searched). */
static int openFromDisk(const char *name, uint32_t flags, HKFILE *out)
{
    char path[KFILE_PATH_SIZE];
    if (!programRelative(name, path))
        return -1;
    if (!KOsPathExists(path) || KOsPathIsDirectory(path))
        return -1;
    KOSFILE *os = KOsFileOpen(path, KOS_READ | KOS_SHARE_READ);
    if (!os)
        return -1;
    if (flags & KFILE_OPEN_RAW_HANDLE) {
        *out = (HKFILE)os;
        return 1;
    }
    FILEREC *f = newFile(name);
    f->os = os;
    *out = f;
    return 1;
}

static int openRaw(ARCHIVEREC *a, const QarBlockEntry *b, HKFILE *out)
{
    if (b->flags & (QAR_FILE_PACKED | QAR_FILE_ENCRYPTED))
        return fail(ERR_FILE_INVALID);
    KOSFILE *os = KOsFileOpen(a->path, KOS_READ | KOS_SHARE_READ);
    if (!os)
        return fail(ERR_FILE_NOT_FOUND);
    if (!KOsFileSeek(os, b->position, KOS_SEEK_SET, NULL)) {
        uint32_t code = KOsGetLastError();
        KOsFileClose(os);
        return fail(code);
    }
    *out = (HKFILE)os;
    return 1;
}

int KFileOpenEx(HKARCHIVE archive, const char *name, uint32_t flags, HKFILE *out)
{
    if (!out || !name || !name[0] || strlen(name) >= KFILE_PATH_SIZE || (flags & ~KFILE_OPEN_FLAGS))
        return fail(KERR_INVALID_PARAMETER);
    KOsLockEnter(kfileLock());
    if (archive && !isOpenArchive(archive))
        return failUnlocked(KERR_INVALID_PARAMETER);
    if ((flags & KFILE_OPEN_DISK_FIRST) && openFromDisk(name, flags, out) > 0) {
        KOsLockLeave(kfileLock());
        return 1;
    }
    ARCHIVEREC *a = archive ? archive : g_archives;
    uint32_t index = 0;
    int found = LOOKUP_NONE;
    for (; a; a = archive ? NULL : a->next)
        if ((found = lookup(a, name, &index)) != LOOKUP_NONE)
            break;
    if (found == LOOKUP_NONE)
        return failUnlocked(ERR_FILE_NOT_FOUND);
    if (found == LOOKUP_INVALID)
        return failUnlocked(ERR_FILE_INVALID);
    const QarBlockEntry *b = &a->blockTable[index];
    if (!(b->flags & QAR_FILE_EXISTS))
        return failUnlocked(ERR_FILE_INVALID);
    if (flags & KFILE_OPEN_RAW_HANDLE) {
        int ok = openRaw(a, b, out);
        KOsLockLeave(kfileLock());
        return ok;
    }
    FILEREC *f = newFile(name);
    f->archive = a;
    /* QarLoad takes positions from the archive start. */
    QarBlockEntry relative = *b;
    if (relative.position)
        relative.position -= (uint32_t)a->start;
    qarStoredFileInit(&f->stored, name, &relative, a->start, a->sectorSize);
    f->lookAhead = (uint8_t *)KMemAlloc(KFILE_LOOKAHEAD_SIZE, kModule, __LINE__, 0);
    a->refs++;
    *out = f;
    KOsLockLeave(kfileLock());
    return 1;
}

int KFileOpen(const char *name, HKFILE *out)
{
    KOsLockEnter(kfileLock());
    int ok = KFileOpenEx(NULL, name, g_archives ? 0 : KFILE_OPEN_DISK_FIRST, out);
    KOsLockLeave(kfileLock());
    return ok;
}

int KFileClose(HKFILE file)
{
    KOsLockEnter(kfileLock());
    if (!file || !isOpenFile(file))
        return failUnlocked(KERR_INVALID_PARAMETER);
    releaseFile(file);
    KOsLockLeave(kfileLock());
    return 1;
}

/* ---- Reading sectors ----------------------------------------------------------- */

/* count whole sectors from first straight into dst (room for all of them);
 * the bytes delivered, which end at the first sector that did not arrive
 * or unpack. A compressed sector that KCompUnpack rejects is fatal, as
 * every archive the system writes unpacks, unless the unpack error mode
 * says to fail the read instead. */
static uint32_t readSectors(FILEREC *f, uint32_t first, uint32_t count, uint8_t *dst, uint8_t **work)
{
    int status;
    uint32_t got = qarReadSectors(&f->archive->source, &f->stored, first, count, dst, work, &status);
    if (status == QAR_LOAD_UNPACK_FAILED) {
        if (g_unpackErrorMode == KFILE_UNPACK_ERRORS_FATAL)
            KErrFatalBox(KERR_DECOMPRESS_FAILED, f->archive->path, KERR_LOC_FILENAME, NULL, 0, 1);
        f->unpackFailed = 1;
    }
    return got;
}

/* Sector i in the archive's sector cache; its valid bytes. Only a sector
 * read in full is kept, so that a failed one is read again next time. */
static uint32_t cacheSector(FILEREC *f, uint32_t i, uint8_t **work)
{
    ARCHIVEREC *a = f->archive;
    if (a->cacheOwner == f && a->cacheSector == i)
        return a->cacheValid;
    a->cacheOwner = NULL;
    uint32_t got = readSectors(f, i, 1, a->sector, work);
    if (got == qarSectorLength(&f->stored, i)) {
        a->cacheOwner = f;
        a->cacheSector = i;
        a->cacheValid = got;
    }
    return got;
}

/* Reads count bytes at position of an archive file: an unaligned head and a
 * short tail through the sector cache, whole sectors straight to dst. */
static uint32_t readRange(FILEREC *f, uint32_t position, uint8_t *dst, uint32_t count, uint8_t **work)
{
    uint32_t size = f->stored.block.fileSize, ss = f->archive->sectorSize;
    if (position >= size)
        return 0;
    if (count > size - position)
        count = size - position;
    uint32_t got = 0;
    uint32_t head = position % ss;
    if (head) {
        uint32_t i = position / ss;
        uint32_t valid = cacheSector(f, i, work);
        uint32_t n = valid > head ? valid - head : 0;
        if (n > count)
            n = count;
        memcpy(dst, f->archive->sector + head, n);
        got = n;
        if (valid < qarSectorLength(&f->stored, i) || got == count)
            return got;
    }
    uint32_t whole = (count - got) / ss;
    if (whole) {
        uint32_t n = readSectors(f, (position + got) / ss, whole, dst + got, work);
        got += n;
        if (n < whole * ss)
            return got;
    }
    if (got < count) {
        uint32_t valid = cacheSector(f, (position + got) / ss, work);
        uint32_t n = count - got < valid ? count - got : valid;
        memcpy(dst + got, f->archive->sector, n);
        got += n;
    }
    return got;
}

/* ---- Reader thread --------------------------------------------------------------- */

/* The oldest request whose predecessor in the queue is not a piece of the
 * same read, unlinked. */
static REQUEST *takeRequest(void)
{
    REQUEST *prev = NULL;
    for (REQUEST *q = g_queueHead; q; prev = q, q = q->next)
        if (!prev || prev->batch != q->batch) {
            if (prev)
                prev->next = q->next;
            else
                g_queueHead = q->next;
            if (g_queueTail == q)
                g_queueTail = prev;
            q->next = NULL;
            return q;
        }
    return NULL;
}

static uint32_t serveRequest(READERTHREAD *r, REQUEST *q)
{
    FILEREC *f = q->file;
    if (f->archive)
        return readRange(f, q->position, q->destination, q->size, &r->explodeWork);
    if (!KOsFileSeek(f->os, q->position, KOS_SEEK_SET, NULL)) {
        readFailed(f->name);
        return 0;
    }
    return osRead(f->os, q->destination, q->size, f->name, NULL);
}

static uint32_t readerMain(void *arg)
{
    READERTHREAD *r = (READERTHREAD *)arg;
    KOSLOCK *lock = kfileLock();
    for (;;) {
        KOsLockEnter(lock);
        if (r->stop) {
            KOsLockLeave(lock);
            break;
        }
        REQUEST *q = takeRequest();
        if (!q) {
            KOsLockLeave(lock);
            KOsEventWait(r->wake, KFILE_IDLE_WAIT_MS);
            continue;
        }
        g_current = q;
        KOsLockLeave(lock);

        uint32_t got = q->batch->stopped ? 0 : serveRequest(r, q);

        KOsLockEnter(lock);
        q->got = got;
        q->batch->total += got;
        if (got < q->size)
            q->batch->stopped = 1;
        KOSEVENT *done = q->done;
        if (q->freesItself) {
            releaseFile(q->file);
            KMemFree(q, kModule, __LINE__, 0);
        }
        g_current = NULL;
        KOsLockLeave(lock);
        if (done)
            KOsEventSet(done);
    }
    KOsEventSet(r->ended);
    return 0;
}

/* A read of an archive on a CD-ROM: cut into requests for the reader
 * thread, waited for without the lock. */
static uint32_t queuedRead(FILEREC *f, uint32_t position, uint8_t *dst, uint32_t count)
{
    KOSEVENT *done = g_reader && !g_closing && count ? KOsEventCreate(0, 0) : NULL;
    if (!done)
        return readRange(f, position, dst, count, &g_explodeWork);
    READBATCH batch = {0, 0};
    REQUEST *last = NULL;
    for (uint32_t off = 0; off < count; off += KFILE_REQUEST_SIZE) {
        REQUEST *q = (REQUEST *)KMemAlloc(sizeof *q, kModule, __LINE__, KMEM_ZEROFILL);
        q->file = f;
        f->refs++;
        q->position = position + off;
        q->destination = dst + off;
        q->size = count - off < KFILE_REQUEST_SIZE ? count - off : KFILE_REQUEST_SIZE;
        q->batch = &batch;
        q->freesItself = 1;
        if (g_queueTail)
            g_queueTail->next = q;
        else
            g_queueHead = q;
        g_queueTail = q;
        last = q;
    }
    last->freesItself = 0;
    last->done = done;
    KOsEventSet(g_reader->wake);
    KOsLockLeave(kfileLock());
    KOsEventWait(done, KOS_WAIT_FOREVER);
    KOsLockEnter(kfileLock());
    releaseFile(last->file);
    KMemFree(last, kModule, __LINE__, 0);
    KOsEventDestroy(done);
    return batch.total;
}

/* ---- Reading, seeking, sizes ------------------------------------------------------- */

static uint32_t readStoredBytes(FILEREC *f, uint8_t *dst, uint32_t count)
{
    uint32_t got = 0;
    uint32_t held = f->lookAheadValid - f->lookAheadUsed;
    if (held) {
        uint32_t n = held < count ? held : count;
        memcpy(dst, f->lookAhead + f->lookAheadUsed, n);
        f->lookAheadUsed += n;
        f->position += n;
        got = n;
    }
    uint32_t rest = count - got;
    if (!rest)
        return got;
    uint32_t ss = f->archive->sectorSize;
    uint32_t n = ss - f->position % ss;
    if (n > KFILE_LOOKAHEAD_SIZE)
        n = KFILE_LOOKAHEAD_SIZE;
    int viaBuffer = rest < n;
    uint8_t *target = viaBuffer ? f->lookAhead : dst + got;
    uint32_t want = viaBuffer ? n : rest;
    uint32_t read = f->archive->readMode == READ_QUEUED ? queuedRead(f, f->position, target, want)
                                                        : readRange(f, f->position, target, want, &g_explodeWork);
    if (viaBuffer) {
        uint32_t k = read < rest ? read : rest;
        memcpy(dst + got, f->lookAhead, k);
        f->lookAheadUsed = k;
        f->lookAheadValid = read;
        read = k;
    } else {
        f->lookAheadUsed = f->lookAheadValid = 0;
    }
    f->position += read;
    return got + read;
}

int KFileRead(HKFILE file, void *buffer, uint32_t count, uint32_t *read)
{
    KOsLockEnter(kfileLock());
    if (!file || !buffer || !isOpenFile(file))
        return failUnlocked(KERR_INVALID_PARAMETER);
    if (read)
        *read = 0;
    if (!count) {
        KOsLockLeave(kfileLock());
        return 1;
    }
    file->unpackFailed = 0;
    uint32_t got = file->archive ? readStoredBytes(file, (uint8_t *)buffer, count)
                                 : osRead(file->os, buffer, count, file->name, NULL);
    if (read)
        *read = got;
    if (got < count)
        return failUnlocked(file->unpackFailed ? KERR_DECOMPRESS_FAILED : ERR_HANDLE_EOF);
    KOsLockLeave(kfileLock());
    return 1;
}

uint32_t KFileSeek(HKFILE file, int32_t distance, int32_t *high, uint32_t method)
{
    KOsLockEnter(kfileLock());
    if (!file || !isOpenFile(file) || (high && *high) || method > KFILE_SEEK_END) {
        failUnlocked(KERR_INVALID_PARAMETER);
        return KFILE_INVALID_SIZE;
    }
    if (!file->archive) {
        uint64_t position = 0;
        if (!KOsFileSeek(file->os, distance, (int)method, &position)) {
            failUnlocked(KOsGetLastError());
            return KFILE_INVALID_SIZE;
        }
        KOsLockLeave(kfileLock());
        return (uint32_t)position;
    }
    int64_t size = file->stored.block.fileSize;
    int64_t base = method == KFILE_SEEK_SET ? 0 : method == KFILE_SEEK_CUR ? file->position : size;
    int64_t position = base + distance;
    if (position < 0)
        position = 0;
    if (size && position > size - 1)
        position = size - 1;
    file->position = (uint32_t)position;
    file->lookAheadUsed = file->lookAheadValid = 0;
    KOsLockLeave(kfileLock());
    return (uint32_t)position;
}

uint32_t KFileSize(HKFILE file, uint32_t *high)
{
    KOsLockEnter(kfileLock());
    if (!file || !isOpenFile(file)) {
        failUnlocked(KERR_INVALID_PARAMETER);
        return KFILE_INVALID_SIZE;
    }
    uint64_t size = file->stored.block.fileSize;
    if (!file->archive && !KOsFileSize(file->os, &size)) {
        failUnlocked(KOsGetLastError());
        return KFILE_INVALID_SIZE;
    }
    if (high)
        *high = (uint32_t)(size >> 32);
    KOsLockLeave(kfileLock());
    return (uint32_t)size;
}

int KFileName(const void *handle, char *buffer, uint32_t size)
{
    if (!handle || !buffer || !size)
        return fail(KERR_INVALID_PARAMETER);
    KOsLockEnter(kfileLock());
    const char *name = NULL;
    if (isOpenFile((const FILEREC *)handle))
        name = ((const FILEREC *)handle)->name;
    else if (isOpenArchive((const ARCHIVEREC *)handle))
        name = ((const ARCHIVEREC *)handle)->path;
    if (!name)
        return failUnlocked(KERR_INVALID_PARAMETER);
    if (strlen(name) + 1 > size)
        return failUnlocked(ERR_INSUFFICIENT_BUFFER);
    KStrCopy(buffer, size, name);
    KOsLockLeave(kfileLock());
    return 1;
}

int KFileSetReadErrorMode(uint32_t mode)
{
    if (mode != KFILE_READ_ERRORS_RETURN && mode != KFILE_READ_ERRORS_FATAL)
        return fail(KERR_INVALID_PARAMETER);
    KOsLockEnter(kfileLock());
    g_readErrorMode = mode;
    KOsLockLeave(kfileLock());
    return 1;
}

int KFileSetUnpackErrorMode(uint32_t mode)
{
    if (mode != KFILE_UNPACK_ERRORS_FATAL && mode != KFILE_UNPACK_ERRORS_RETURN)
        return fail(KERR_INVALID_PARAMETER);
    KOsLockEnter(kfileLock());
    g_unpackErrorMode = mode;
    KOsLockLeave(kfileLock());
    return 1;
}

/* ---- Shut-down ----------------------------------------------------------------------- */

static void stopReader(void)
{
    READERTHREAD *r = g_reader;
    if (!r)
        return;
    g_closing = 1;
    KOSEVENT *tick = KOsEventCreate(1, 0);
    while (g_current || g_queueHead) {
        KOsLockLeave(kfileLock());
        if (tick)
            KOsEventWait(tick, KFILE_SHUTDOWN_POLL_MS);
        KOsLockEnter(kfileLock());
    }
    KOsEventDestroy(tick);
    r->stop = 1;
    KOsEventSet(r->wake);
    KOsLockLeave(kfileLock());
    int ended = KOsEventWait(r->ended, KFILE_THREAD_END_MS);
    KOsLockEnter(kfileLock());
    if (ended) {
        KOsThreadJoin(r->thread, NULL);
        KOsEventDestroy(r->wake);
        KOsEventDestroy(r->ended);
        if (r->explodeWork)
            KMemFree(r->explodeWork, kModule, __LINE__, 0);
        KMemFree(r, kModule, __LINE__, 0);
    }
    g_reader = NULL;
}

void KFileShutdown(void)
{
    KOsLockEnter(kfileLock());
    stopReader();
    if (g_current) {
        KMemFree(g_current, kModule, __LINE__, 0);
        g_current = NULL;
    }
    while (g_queueHead) {
        REQUEST *q = g_queueHead;
        g_queueHead = q->next;
        KMemFree(q, kModule, __LINE__, 0);
    }
    g_queueTail = NULL;
    while (g_files) {
        FILEREC *f = g_files;
        KErrReportLeak("HKFILE", f->name);
        freeFile(f);
    }
    qarMapFree(&g_openFiles);
    while (g_archives) {
        ARCHIVEREC *a = g_archives;
        KErrReportLeak("HKARCHIVE", a->path);
        g_archives = a->next;
        freeArchive(a);
    }
    if (g_explodeWork) {
        KMemFree(g_explodeWork, kModule, __LINE__, 0);
        g_explodeWork = NULL;
    }
    g_closing = 0;
    KOsLockLeave(kfileLock());
}
