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
 * Damaged archives: header, tables and offset tables are checked against
 * the file before anything is allocated or read for them; a read that
 * cannot be satisfied returns the bytes up to the first sector that did
 * not arrive whole or did not unpack. */
#include "archive/KFile.h"

#include <string.h>

#include "archive/KComp.h"
#include "archive/QarFormat.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "kettle/KOs.h"
#include "platform/pkware/pkware.h"

static const char kModule[] = "KFile";

#define KFILE_PATH_SIZE        260u
#define KFILE_LOOKAHEAD_SIZE   4096u
#define KFILE_SEARCH_PIECE     4096u      /* header search reads the file in these */
#define KFILE_REQUEST_SIZE     0x20000u   /* a queued read is cut into these */
#define KFILE_IDLE_WAIT_MS     250u       /* reader thread's look at an empty queue */
#define KFILE_SHUTDOWN_POLL_MS 10u
#define KFILE_THREAD_END_MS    1000u
#define KFILE_MAX_TABLE_BYTES  0x7FFFFFFFu  /* larger tables cannot be allocated */
#define KFILE_OPEN_FLAGS       (KFILE_OPEN_DISK_FIRST | KFILE_OPEN_RAW_HANDLE)
#define KFILE_PACK_MIN_SIZE    4u         /* smaller files are always stored plain */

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
    uint64_t osPosition;           /* after the last read; NO_POSITION unknown */
    int readFailed;                /* the last read failed (the code is set) */
    int32_t refs;
};

struct FILEREC {
    FILEREC *next;                 /* open-file list */
    char name[KFILE_PATH_SIZE];
    KOSFILE *os;                   /* a disk file; null inside an archive */
    ARCHIVEREC *archive;
    QarBlockEntry block;
    uint32_t key;
    uint32_t position;
    uint32_t sectors;
    int packed;                    /* sectors behind an offset table */
    uint32_t *offsets;             /* sectors + 1 entries, host order */
    int offsetsLoaded;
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
static REQUEST *g_queueHead;
static REQUEST *g_queueTail;
static REQUEST *g_current;
static READERTHREAD *g_reader;
static int g_closing;
static uint8_t *g_explodeWork;
static uint32_t g_readErrorMode = KFILE_READ_ERRORS_FATAL;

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

static int isOpenFile(const FILEREC *f)
{
    for (FILEREC *p = g_files; p; p = p->next)
        if (p == f)
            return 1;
    return 0;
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
    for (FILEREC **p = &g_files; *p; p = &(*p)->next)
        if (*p == f) {
            *p = f->next;
            break;
        }
    if (f->os)
        KOsFileClose(f->os);
    if (f->archive) {
        if (f->archive->cacheOwner == f)
            f->archive->cacheOwner = NULL;
        releaseArchive(f->archive);
    }
    if (f->offsets)
        KMemFree(f->offsets, kModule, __LINE__, 0);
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
    if (KOsPathIsAbsolute(name)) {
        strcpy(out, name);
        return 1;
    }
    char dir[KFILE_PATH_SIZE];
    if (!KOsProgramDirectory(dir, sizeof dir))
        return fail(KOsGetLastError());
    size_t dl = strlen(dir), nl = strlen(name);
    if (dl + nl >= KFILE_PATH_SIZE)
        return fail(ERR_FILENAME_EXCED_RANGE);
    memcpy(out, dir, dl);
    memcpy(out + dl, name, nl + 1);
    return 1;
}

static int resolveArchivePath(const char *path, char *out)
{
    if (KOsPathExists(path) && !KOsPathIsDirectory(path)) {
        strcpy(out, path);
        return 1;
    }
    return programRelative(path, out);
}

/* ---- Opening archives ------------------------------------------------------ */

/* Finds the header at a multiple of 512 bytes whose archive size fits the
 * rest of the file. 0 with the error set when there is none. */
static int findHeader(ARCHIVEREC *a)
{
    uint8_t piece[KFILE_SEARCH_PIECE];
    uint64_t pieceAt = NO_POSITION;
    uint32_t pieceLength = 0;
    for (uint64_t at = 0; at + QAR_HEADER_SIZE <= a->fileLength; at += QAR_SEARCH_STEP) {
        uint64_t base = at - at % KFILE_SEARCH_PIECE;
        if (base != pieceAt) {
            pieceLength = archiveReadAt(a, base, piece, sizeof piece);
            pieceAt = base;
            if (a->readFailed)
                return 0;
        }
        uint32_t in = (uint32_t)(at - base);
        if (pieceLength < in + QAR_HEADER_SIZE)
            break;
        QarHeader h;
        if (qarParseHeader(piece + in, &h) && qarHeaderFitsFile(&h, a->fileLength - at)) {
            memcpy(a->header, piece + in, QAR_HEADER_SIZE);
            a->h = h;
            a->start = at;
            return 1;
        }
    }
    return fail(KERR_BAD_ARCHIVE);
}

/* Reads and decrypts one table of count entries at offset from the
 * archive start; null when it does not lie inside the file. */
static uint8_t *readTable(ARCHIVEREC *a, uint32_t offset, uint32_t count, const char *keyName)
{
    uint64_t bytes = (uint64_t)count * QAR_ENTRY_SIZE;
    uint64_t at = a->start + offset;
    if (bytes > KFILE_MAX_TABLE_BYTES || at > a->fileLength || bytes > a->fileLength - at)
        return NULL;
    uint8_t *raw = (uint8_t *)KMemAlloc(bytes ? (size_t)bytes : 1, kModule, __LINE__, 0);
    if (archiveReadAt(a, at, raw, (uint32_t)bytes) != bytes) {
        KMemFree(raw, kModule, __LINE__, 0);
        return NULL;
    }
    qarDecrypt(raw, (size_t)bytes, qarHashName(keyName, QAR_HASH_FILE_KEY));
    return raw;
}

static int loadTables(ARCHIVEREC *a)
{
    uint32_t hashCount = a->h.hashCount, blockCount = a->h.blockCount;
    /* The probe masks slot numbers with count - 1. */
    if (!hashCount || (hashCount & (hashCount - 1)))
        return fail(KERR_BAD_ARCHIVE);
    uint8_t *raw = readTable(a, a->h.hashOffset, hashCount, QAR_HASH_TABLE_NAME);
    if (!raw)
        return fail(KERR_BAD_ARCHIVE);
    a->hashTable = (QarHashEntry *)KMemAlloc((size_t)hashCount * sizeof(QarHashEntry), kModule, __LINE__, 0);
    qarReadHashTable(raw, a->hashTable, hashCount);
    KMemFree(raw, kModule, __LINE__, 0);

    raw = readTable(a, a->h.blockOffset, blockCount, QAR_BLOCK_TABLE_NAME);
    if (!raw)
        return fail(KERR_BAD_ARCHIVE);
    a->blockTable = (QarBlockEntry *)KMemAlloc(blockCount ? (size_t)blockCount * sizeof(QarBlockEntry) : 1,
                                                kModule, __LINE__, 0);
    qarReadBlockTable(raw, a->blockTable, blockCount);
    KMemFree(raw, kModule, __LINE__, 0);
    if (a->start)
        for (uint32_t i = 0; i < blockCount; i++)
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
    strcpy(a->path, resolved);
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
    ok = ok && findHeader(a);
    if (ok) {
        a->sectorSize = qarSectorSize(a->header[14]);
        ok = a->sectorSize ? loadTables(a) : fail(KERR_BAD_ARCHIVE);
    }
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

/* The block of a neutral entry for name. */
static int lookup(const ARCHIVEREC *a, const char *name, uint32_t *block)
{
    uint32_t count = a->h.hashCount, mask = count - 1;
    uint32_t start = qarHashName(name, QAR_HASH_SLOT) & mask;
    uint32_t nameA = qarHashName(name, QAR_HASH_NAME_A);
    uint32_t nameB = qarHashName(name, QAR_HASH_NAME_B);
    uint32_t i = start;
    do {
        const QarHashEntry *e = &a->hashTable[i];
        if (e->block == QAR_SLOT_FREE)
            return LOOKUP_NONE;
        if (e->block != QAR_SLOT_DELETED && e->nameA == nameA && e->nameB == nameB && !e->locale && !e->platform) {
            *block = e->block;
            /* An index past the block table is a damaged entry, not a
               reason to look further. */
            return e->block < a->h.blockCount ? LOOKUP_FOUND : LOOKUP_INVALID;
        }
        i = (i + 1) & mask;
    } while (i != start);
    return LOOKUP_NONE;
}

static FILEREC *newFile(const char *name)
{
    FILEREC *f = (FILEREC *)KMemAlloc(sizeof *f, kModule, __LINE__, KMEM_ZEROFILL);
    strcpy(f->name, name);
    f->refs = 1;
    f->next = g_files;
    g_files = f;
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
    f->block = *b;
    f->key = qarFileKey(name, b->position - (uint32_t)a->start, b->fileSize, b->flags);
    f->sectors = qarSectorCount(b->fileSize, a->sectorSize);
    f->packed = (b->flags & QAR_FILE_PACKED) && b->fileSize >= KFILE_PACK_MIN_SIZE;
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

/* Uncompressed length of sector i. */
static uint32_t sectorLength(const FILEREC *f, uint32_t i)
{
    uint32_t ss = f->archive->sectorSize, rest = f->block.fileSize % ss;
    return i + 1 == f->sectors && rest ? rest : ss;
}

/* Loads the sector offset table on the first read. It must lie inside the
 * stored data, and its entries must not decrease nor pass the stored size. */
static int loadOffsets(FILEREC *f)
{
    if (f->offsetsLoaded)
        return 1;
    ARCHIVEREC *a = f->archive;
    uint64_t bytes = ((uint64_t)f->sectors + 1) * 4;
    uint64_t at = f->block.position;
    if (bytes > f->block.storedSize || at > a->fileLength || bytes > a->fileLength - at)
        return 0;
    if (!f->offsets)
        f->offsets = (uint32_t *)KMemAlloc((size_t)bytes, kModule, __LINE__, 0);
    if (archiveReadAt(a, at, f->offsets, (uint32_t)bytes) != bytes)
        return 0;
    if (f->block.flags & QAR_FILE_ENCRYPTED)
        qarDecrypt(f->offsets, (size_t)bytes, f->key - 1);
    for (uint32_t i = 0; i <= f->sectors; i++) {
        f->offsets[i] = qarGet32((const uint8_t *)&f->offsets[i]);
        if ((i && f->offsets[i] < f->offsets[i - 1]) || f->offsets[i] > f->block.storedSize)
            return 0;
    }
    f->offsetsLoaded = 1;
    return 1;
}

/* Unpacks one sector into exactly expected bytes. A damaged imploded
 * sector fails the read; a compressed one that KCompUnpack rejects is
 * fatal, as every archive the system writes unpacks. */
static int unpackSector(FILEREC *f, uint8_t *dst, uint32_t expected, const uint8_t *src, uint32_t length,
                        uint8_t **work)
{
    if (!length)
        return 0;
    if (f->block.flags & QAR_FILE_COMPRESSED) {
        uint32_t size = expected;
        if (!KCompUnpack(dst, &size, src, length)) {
            KErrFatalBox(KERR_DECOMPRESS_FAILED, f->archive->path, KERR_LOC_FILENAME, NULL, 0, 1);
            return 0;
        }
        return size == expected;
    }
    if (!*work)
        *work = (uint8_t *)KMemAlloc(EXP_BUFFER_SIZE, kModule, __LINE__, 0);
    unsigned int written;
    unsigned int result = explodeBuffer(src, length, dst, expected, (char *)*work, &written, NULL);
    return result == CMP_NO_ERROR && written == expected;
}

/* count whole sectors from first straight into dst (room for all of them);
 * the bytes delivered, which end at the first sector that did not arrive
 * or unpack. */
static uint32_t readSectors(FILEREC *f, uint32_t first, uint32_t count, uint8_t *dst, uint8_t **work)
{
    ARCHIVEREC *a = f->archive;
    uint32_t ss = a->sectorSize;
    int encrypted = (f->block.flags & QAR_FILE_ENCRYPTED) != 0;
    if (!f->packed) {
        uint64_t offset = (uint64_t)first * ss;
        uint64_t want = 0;
        for (uint32_t i = first; i < first + count; i++)
            want += sectorLength(f, i);
        /* Never past the stored data, into what follows it. */
        uint64_t stored = f->block.storedSize > offset ? f->block.storedSize - offset : 0;
        if (want > stored)
            want = stored;
        uint32_t got = archiveReadAt(a, f->block.position + offset, dst, (uint32_t)want);
        if (encrypted)
            for (uint32_t i = first, at = 0; i < first + count && at < got; i++, at += ss) {
                uint32_t length = sectorLength(f, i);
                if (got - at < length) {
                    /* A sector cut short: only its whole words are decrypted,
                       so only they are handed out. */
                    uint32_t words = (got - at) & ~3u;
                    qarDecrypt(dst + at, words, f->key + i);
                    return at + words;
                }
                qarDecrypt(dst + at, length & ~3u, f->key + i);
            }
        return got;
    }

    if (!loadOffsets(f))
        return 0;
    uint32_t from = f->offsets[first], to = f->offsets[first + count];
    uint64_t at = (uint64_t)f->block.position + from;
    uint32_t raw = to - from;
    if (raw > KFILE_MAX_TABLE_BYTES)
        return 0;
    uint64_t inFile = a->fileLength > at ? a->fileLength - at : 0;
    if (raw > inFile)
        raw = (uint32_t)inFile;
    uint8_t *buf = (uint8_t *)KMemAlloc((size_t)raw + 4, kModule, __LINE__, 0);
    uint32_t got = archiveReadAt(a, at, buf, raw);
    uint32_t done = 0;
    for (uint32_t i = first; i < first + count; i++) {
        uint32_t start = f->offsets[i] - from, length = f->offsets[i + 1] - f->offsets[i];
        if (start > got || length > got - start)
            break;
        if (encrypted)
            qarDecrypt(buf + start, length & ~3u, f->key + i);
        uint32_t expected = sectorLength(f, i);
        uint8_t *out = dst + (size_t)(i - first) * ss;
        if (length < expected) {
            if (!unpackSector(f, out, expected, buf + start, length, work))
                break;
        } else {
            memcpy(out, buf + start, expected);
        }
        done += expected;
    }
    KMemFree(buf, kModule, __LINE__, 0);
    return done;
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
    if (got == sectorLength(f, i)) {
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
    uint32_t size = f->block.fileSize, ss = f->archive->sectorSize;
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
        if (valid < sectorLength(f, i) || got == count)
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

static uint32_t readArchiveFile(FILEREC *f, uint8_t *dst, uint32_t count)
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
    uint32_t got = file->archive ? readArchiveFile(file, (uint8_t *)buffer, count)
                                 : osRead(file->os, buffer, count, file->name, NULL);
    if (read)
        *read = got;
    if (got < count)
        return failUnlocked(ERR_HANDLE_EOF);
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
    int64_t size = file->block.fileSize;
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
    uint64_t size = file->block.fileSize;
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
    size_t n = strlen(name) + 1;
    if (n > size)
        return failUnlocked(ERR_INSUFFICIENT_BUFFER);
    memcpy(buffer, name, n);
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
