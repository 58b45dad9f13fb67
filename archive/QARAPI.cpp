/* QARAPI: the archive writer (see QARAPI.h).
 *
 * The archive being updated is untrusted input: its header and tables are
 * checked when it is opened (counts, offsets and extents must lie inside
 * the archive, slots must name live block entries, no two extents may
 * overlap), so that nothing written later can land on data that is still
 * in use, and a damaged archive fails to open instead. Finding the header,
 * loading the tables, looking up names, parsing the listfile and reading
 * it back are QarLoad's, the same as the reader's.
 *
 * Finding space: a new file takes the first unused block entry and the
 * first free extent, in block-table order, that holds it; a freed extent
 * merges with the free extents it touches and goes into the first empty
 * entry. Which entries those are is kept in indexes (QarIndex) that every
 * change of a block entry updates, so that the cost of an add or a
 * deletion does not grow with the number of files, and the archive
 * written is the one a walk of the tables from the start would give. The
 * same holds for the name list: a map from each listed name's hashes to
 * its place in the list. */
#include "kettle/KPortable.h"

#include "archive/QARAPI.h"

#include <atomic>

#include "archive/KComp.h"
#include "archive/QarFormat.h"
#include "archive/QarIndex.h"
#include "archive/QarLoad.h"
#include "kettle/KMem.h"
#include "kettle/KOs.h"
#include "kettle/KStr.h"
#include "platform/pkware/pkware.h"

static const char kModule[] = "QARAPI";

#define ERR_INVALID_PARAMETER   87u
#define ERR_NOT_ENOUGH_MEMORY   8u

#define QAR_OPEN_FLAGS  (QAR_OPEN_LISTFILE | QAR_OPEN_EXISTING)
#define QAR_ADD_FLAGS   (QAR_ADD_REPLACE | QAR_ADD_IMPLODE | QAR_ADD_COMPRESS | QAR_ADD_ENCRYPT | \
                         QAR_ADD_FIXKEY | QAR_ADD_KEPT)

/* New archives and added files use 4096-byte sectors. */
#define WRITER_SECTOR_SHIFT   QAR_SECTOR_SHIFT
/* Implode's dictionary for sectors of up to 4096 bytes. */
#define WRITER_DICT_SIZE      4096u
/* Spare block entries beyond the largest table of a new or loaded archive. */
#define WRITER_SPARE_BLOCKS   100u
/* Separators of the listfile's text, and the end of each line written. */
#define LIST_SEPARATORS       ";\r\n"
#define LIST_LINE_END         "\r\n"

#define NO_POSITION UINT64_MAX

static_assert(QAR_NAME_MAX == QAR_LISTFILE_NAME_MAX, "a stored name must fit the listfile");

struct QARARCHIVE;

/* The handle: a cell of its own, so that a stale handle is recognised by
 * its address without reading the record it once pointed to. */
struct QARWRITERCELL {
    QARARCHIVE *archive;
};

/* A name of the listfile, with its two name hashes, which decide whether
 * two spellings are one file. A removed name leaves a hole (text null)
 * until the list is compacted. */
struct QARNAME {
    char *text;
    uint32_t hashA, hashB;
};

struct QARARCHIVE {
    QARARCHIVE *next;
    QARWRITERCELL *cell;
    KOSFILE *file;
    uint64_t filePosition;          /* after the last write; NO_POSITION unknown */
    char path[QAR_NAME_MAX];
    uint32_t flags;
    uint64_t start;                 /* archive start in the file */
    uint32_t sectorShift;
    uint32_t sectorSize;
    uint32_t hashCount;
    QarHashEntry *hash;
    uint32_t blockCapacity;
    uint32_t blockCount;            /* entries up to the last one ever used */
    QarBlockEntry *blocks;
    uint32_t dataEnd;               /* end of the stored files */
    QARNAME *names;
    uint32_t nameCount, nameCapacity;  /* places used in names, holes included */
    uint32_t namesListed;           /* names in the list */
    QarMap listed;                  /* name hashes -> place in names */
    int noListfile;
    /* Indexes of the block table, over its whole capacity. */
    QarBitSet unusedEntries;        /* entries an add may fill */
    QarBitSet emptyEntries;         /* entries with every field 0 */
    QarMaxTree extentSizes;         /* a free extent's size; 0 for other entries */
    QarMap extentStarts;            /* start of each free extent -> its entry */
    QarMap extentEnds;              /* end of each free extent -> its entry */
};

static std::atomic<KOSLOCK *> g_lock{nullptr};
static QARARCHIVE *g_open;          /* the open archives, guarded by g_lock */

/* ---- helpers ---- */

static int fail(uint32_t code)
{
    KOsSetLastError(code);
    return 0;
}

static KOSLOCK *writerLock(void)
{
    KOSLOCK *lock = g_lock.load();
    if (!lock) {
        KOSLOCK *mine = KOsLockCreate();
        if (g_lock.compare_exchange_strong(lock, mine))
            lock = mine;
        else
            KOsLockDestroy(mine);
    }
    return lock;
}

/* The record of a handle that is open; null for any other value. */
static QARARCHIVE *findArchive(HQARWRITER h)
{
    for (QARARCHIVE *a = g_open; a; a = a->next)
        if (a->cell == h)
            return a;
    return NULL;
}

static int isEmptyEntry(const QarBlockEntry *b)
{
    return !b->position && !b->storedSize && !b->fileSize && !b->flags;
}

/* An entry the writer may fill with a new file. */
static int isUnusedEntry(const QarBlockEntry *b)
{
    return !b->flags && !b->storedSize && !b->fileSize;
}

static int isFreeExtent(const QarBlockEntry *b)
{
    return b->position && !b->flags && !b->fileSize;
}

/* ---- the block table's indexes ---- */

/* Enters entry i in the indexes (in 1) or takes it out (in 0), by what it
 * holds now. */
static void indexEntry(QARARCHIVE *a, uint32_t i, int in)
{
    const QarBlockEntry *b = &a->blocks[i];
    if (isUnusedEntry(b)) {
        if (in)
            qarBitSetAdd(&a->unusedEntries, i);
        else
            qarBitSetRemove(&a->unusedEntries, i);
    }
    if (isEmptyEntry(b)) {
        if (in)
            qarBitSetAdd(&a->emptyEntries, i);
        else
            qarBitSetRemove(&a->emptyEntries, i);
    }
    if (isFreeExtent(b)) {
        qarMaxTreeSet(&a->extentSizes, i, in ? b->storedSize : 0);
        if (b->storedSize) {
            uint32_t end = b->position + b->storedSize;
            if (in) {
                qarMapPut(&a->extentStarts, b->position, i);
                qarMapPut(&a->extentEnds, end, i);
            } else {
                qarMapRemove(&a->extentStarts, b->position);
                qarMapRemove(&a->extentEnds, end);
            }
        }
    }
}

/* Every change of a block entry goes through here. */
static void setEntry(QARARCHIVE *a, uint32_t i, uint32_t position, uint32_t storedSize, uint32_t fileSize,
                     uint32_t flags)
{
    indexEntry(a, i, 0);
    QarBlockEntry *b = &a->blocks[i];
    b->position = position;
    b->storedSize = storedSize;
    b->fileSize = fileSize;
    b->flags = flags;
    indexEntry(a, i, 1);
}

static void clearEntry(QARARCHIVE *a, uint32_t i)
{
    setEntry(a, i, 0, 0, 0, 0);
}

/* Builds the indexes of a block table just made or loaded (and checked:
 * its free extents do not overlap). */
static void indexBlocks(QARARCHIVE *a)
{
    qarBitSetInit(&a->unusedEntries, a->blockCapacity);
    qarBitSetInit(&a->emptyEntries, a->blockCapacity);
    qarMaxTreeInit(&a->extentSizes, a->blockCapacity);
    for (uint32_t i = 0; i < a->blockCapacity; i++)
        indexEntry(a, i, 1);
}

static void freeIndexes(QARARCHIVE *a)
{
    qarBitSetFree(&a->unusedEntries);
    qarBitSetFree(&a->emptyEntries);
    qarMaxTreeFree(&a->extentSizes);
    qarMapFree(&a->extentStarts);
    qarMapFree(&a->extentEnds);
    qarMapFree(&a->listed);
}

/* Writes at a position relative to the archive start, seeking only when
 * the file is not already there (files added one after another are
 * written back to back). */
static int writeAt(QARARCHIVE *a, uint32_t position, const void *buf, uint32_t n)
{
    uint64_t at = a->start + position;
    uint32_t put = 0;
    if (a->filePosition != at && !KOsFileSeek(a->file, (int64_t)at, KOS_SEEK_SET, NULL)) {
        a->filePosition = NO_POSITION;
        return fail(QARERR_WRITE_FAILED);
    }
    if (!KOsFileWrite(a->file, buf, n, &put) || put != n) {
        a->filePosition = NO_POSITION;
        return fail(QARERR_WRITE_FAILED);
    }
    a->filePosition = at + n;
    return 1;
}

/* ---- names ---- */

/* Probes for name's neutral entry, as the reader does; see qarProbeName. */
static int findName(const QARARCHIVE *a, const QarNameHashes *h, uint32_t *slot, uint32_t *freeSlot)
{
    return qarProbeHashes(a->hash, a->hashCount, h, slot, freeSlot);
}

static uint64_t nameKey(uint32_t hashA, uint32_t hashB)
{
    return (uint64_t)hashA << 32 | hashB;
}

/* Closes the holes of the name list once they are half of it, so that
 * the list stays within twice the names it holds. */
static void compactListedNames(QARARCHIVE *a)
{
    if (a->nameCount < 64 || a->namesListed * 2 > a->nameCount)
        return;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < a->nameCount; i++) {
        QARNAME *n = &a->names[i];
        if (!n->text)
            continue;
        a->names[kept] = *n;
        qarMapPut(&a->listed, nameKey(n->hashA, n->hashB), kept);
        kept++;
    }
    a->nameCount = kept;
}

static void removeListedName(QARARCHIVE *a, uint32_t hashA, uint32_t hashB)
{
    uint32_t at;
    if (!qarMapGet(&a->listed, nameKey(hashA, hashB), &at))
        return;
    qarMapRemove(&a->listed, nameKey(hashA, hashB));
    KMemFree(a->names[at].text, kModule, __LINE__, 0);
    a->names[at].text = NULL;
    a->namesListed--;
    compactListedNames(a);
}

/* Appends name (len bytes, whose hashes are h) to the name list, dropping
 * an earlier copy. */
static void addListedName(QARARCHIVE *a, const char *name, size_t len, const QarNameHashes *h)
{
    char *text = (char *)KMemAlloc(len + 1, kModule, __LINE__, 0);
    memcpy(text, name, len);
    text[len] = 0;
    uint32_t hashA = h->a;
    uint32_t hashB = h->b;
    removeListedName(a, hashA, hashB);
    if (a->nameCount == a->nameCapacity) {
        uint32_t capacity = a->nameCapacity ? a->nameCapacity * 2 : 64;
        a->names = (QARNAME *)KMemReAlloc(a->names, capacity * sizeof *a->names, kModule, __LINE__, 0);
        a->nameCapacity = capacity;
    }
    qarMapPut(&a->listed, nameKey(hashA, hashB), a->nameCount);
    QARNAME *n = &a->names[a->nameCount++];
    n->text = text;
    n->hashA = hashA;
    n->hashB = hashB;
    a->namesListed++;
}

static void clearListedNames(QARARCHIVE *a)
{
    for (uint32_t i = 0; i < a->nameCount; i++)
        if (a->names[i].text)
            KMemFree(a->names[i].text, kModule, __LINE__, 0);
    a->nameCount = 0;
    a->namesListed = 0;
    qarMapClear(&a->listed);
}

/* ---- packing ---- */

/* Packs one sector of len bytes into dst (room for len bytes); *packed is
 * the stored length, len when packing does not make it smaller (then dst
 * holds the sector as it is). */
static int packSector(uint32_t flags, const uint8_t *src, uint32_t len, uint8_t *dst, uint32_t *packed)
{
    *packed = len;
    if (flags & QAR_FILE_COMPRESSED) {
        uint32_t size = len;
        if (!KCompPack(dst, &size, src, len, PACK_IMPLODE, 0, 0))
            return 0;
        if (size < len) {
            *packed = size;
            return 1;
        }
    } else {
        char *work = (char *)KMemAlloc(CMP_BUFFER_SIZE, kModule, __LINE__, 0);
        unsigned int put;
        int overflow;
        unsigned int r = implodeBuffer(src, len, dst, len, work, CMP_BINARY, WRITER_DICT_SIZE, &put, &overflow);
        KMemFree(work, kModule, __LINE__, 0);
        if (r != CMP_NO_ERROR)
            return fail(ERR_INVALID_PARAMETER);
        if (!overflow && put < len) {
            *packed = put;
            return 1;
        }
    }
    memcpy(dst, src, len);
    return 1;
}

/* The stored form of a file without its encryption: a sector offset table
 * and the packed sectors, or (plain) the data itself. *out is a new block,
 * or data itself when nothing is to change. */
static int packFile(const QARARCHIVE *a, uint32_t flags, const uint8_t *data, uint32_t size,
                    uint8_t **out, uint32_t *stored)
{
    uint32_t sectorSize = a->sectorSize;
    uint32_t sectors = qarSectorCount(size, sectorSize);
    if (!(flags & QAR_FILE_PACKED)) {
        if (flags & QAR_FILE_ENCRYPTED) {
            *out = (uint8_t *)KMemAlloc(size, kModule, __LINE__, 0);
            memcpy(*out, data, size);
        } else {
            *out = (uint8_t *)data;
        }
        *stored = size;
        return 1;
    }
    uint64_t tableSize = ((uint64_t)sectors + 1) * 4;
    uint8_t *buf = (uint8_t *)KMemAlloc((size_t)(tableSize + size), kModule, __LINE__, 0);
    uint32_t at = (uint32_t)tableSize;
    for (uint32_t i = 0; i < sectors; i++) {
        uint32_t offset = i * sectorSize;
        uint32_t len = size - offset < sectorSize ? size - offset : sectorSize;
        uint32_t packed;
        qarPut32(buf + 4 * i, at);
        if (!packSector(flags, data + offset, len, buf + at, &packed)) {
            KMemFree(buf, kModule, __LINE__, 0);
            return 0;
        }
        at += packed;
    }
    qarPut32(buf + 4 * sectors, at);
    *out = buf;
    *stored = at;
    return 1;
}

/* Encrypts a stored file in place: sector i with key + i over its whole
 * words, the sector offset table (packed files) with key - 1. */
static void encryptFile(const QARARCHIVE *a, uint32_t flags, uint8_t *buf, uint32_t fileSize, uint32_t stored,
                        uint32_t key)
{
    uint32_t sectors = qarSectorCount(fileSize, a->sectorSize);
    if (flags & QAR_FILE_PACKED) {
        for (uint32_t i = 0; i < sectors; i++) {
            uint32_t from = qarGet32(buf + 4 * i), to = qarGet32(buf + 4 * i + 4);
            qarEncrypt(buf + from, to - from, key + i);
        }
        qarEncrypt(buf, (sectors + 1) * 4, key - 1);
    } else {
        for (uint32_t i = 0; i < sectors; i++) {
            uint32_t offset = i * a->sectorSize;
            uint32_t len = stored - offset < a->sectorSize ? stored - offset : a->sectorSize;
            qarEncrypt(buf + offset, len, key + i);
        }
    }
}

/* ---- reading back (the listfile) ---- */

/* Reads a whole stored file into a new block. The block's extent was
 * checked at open; everything inside the stored data is checked by the
 * sector reader. */
static int readStoredFile(QARARCHIVE *a, const char *name, uint32_t limit, uint8_t **out, uint32_t *outSize)
{
    uint32_t slot;
    QarNameHashes hashes;
    qarNameHashes(name, &hashes);
    if (!findName(a, &hashes, &slot, NULL))
        return fail(QARERR_NOT_FOUND);
    const QarBlockEntry *b = &a->blocks[a->hash[slot].block];
    if (!(b->flags & QAR_FILE_EXISTS))
        return fail(QARERR_NOT_FOUND);
    uint32_t size = b->fileSize;
    if (size > limit)
        return fail(QARERR_DAMAGED);
    uint64_t length;
    if (!KOsFileSize(a->file, &length))
        return 0;
    QarSource src;
    qarFileSource(&src, a->file, length);
    a->filePosition = NO_POSITION;
    QarStoredFile stored;
    qarStoredFileInit(&stored, name, b, a->start, a->sectorSize);
    uint8_t *data = (uint8_t *)KMemAlloc(size ? size : 1, kModule, __LINE__, 0);
    uint8_t *work = NULL;
    int status = QAR_LOAD_OK;
    uint32_t got = stored.sectors ? qarReadSectors(&src, &stored, 0, stored.sectors, data, &work, &status) : 0;
    qarStoredFileFree(&stored);
    if (work)
        KMemFree(work, kModule, __LINE__, 0);
    if (got != size) {
        KMemFree(data, kModule, __LINE__, 0);
        return status == QAR_LOAD_READ_FAILED ? 0 : fail(QARERR_DAMAGED);
    }
    *out = data;
    *outSize = size;
    return 1;
}

/* Puts one name of the listfile into the name list; the listfile itself is
 * never listed. */
static void takeListedName(void *context, const char *name, size_t len)
{
    QARARCHIVE *a = (QARARCHIVE *)context;
    if (!KStrEqualNoCase(name, QAR_LISTFILE_NAME)) {
        QarNameHashes hashes;
        qarNameHashes(name, &hashes);
        addListedName(a, name, len, &hashes);
    }
}

/* Fills the name list from the archive's listfile, if it has one. */
static int loadListfile(QARARCHIVE *a)
{
    /* No more text than names fit the hash table, each with a separator. */
    uint64_t limit = (uint64_t)a->hashCount * (QAR_NAME_MAX + 2);
    uint8_t *text;
    uint32_t size;
    if (!readStoredFile(a, QAR_LISTFILE_NAME, limit > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)limit, &text, &size))
        return KOsGetLastError() == QARERR_NOT_FOUND;
    qarParseListfile(text, size, takeListedName, a);
    KMemFree(text, kModule, __LINE__, 0);
    return 1;
}

/* ---- opening ---- */

static int byPosition(const void *x, const void *y)
{
    const QarBlockEntry *a = *(const QarBlockEntry *const *)x, *b = *(const QarBlockEntry *const *)y;
    return a->position < b->position ? -1 : a->position > b->position;
}

/* Checks the loaded tables and sets the data end: every extent inside the
 * archive and past the header, no two overlapping, every slot naming a
 * distinct entry that holds a file. New data then never lands on data in
 * use, whatever order the archive was laid out in. */
static int checkTables(QARARCHIVE *a, const QarHeader *h)
{
    uint32_t dataEnd = QAR_HEADER_SIZE;
    uint32_t used = 0;
    const QarBlockEntry **sorted =
        (const QarBlockEntry **)KMemAlloc((h->blockCount ? h->blockCount : 1) * sizeof *sorted, kModule, __LINE__, 0);
    int ok = 1;
    for (uint32_t i = 0; ok && i < h->blockCount; i++) {
        const QarBlockEntry *b = &a->blocks[i];
        if (isEmptyEntry(b))
            continue;
        uint64_t end = (uint64_t)b->position + b->storedSize;
        if (end > h->archiveSize || (b->storedSize && b->position < QAR_HEADER_SIZE))
            ok = 0;
        else if (b->storedSize)
            sorted[used++] = b;
        if (end > dataEnd)
            dataEnd = (uint32_t)end;
    }
    if (ok) {
        qsort(sorted, used, sizeof *sorted, byPosition);
        for (uint32_t i = 1; ok && i < used; i++)
            if ((uint64_t)sorted[i - 1]->position + sorted[i - 1]->storedSize > sorted[i]->position)
                ok = 0;
    }
    KMemFree(sorted, kModule, __LINE__, 0);

    uint8_t *referenced = (uint8_t *)KMemAlloc(h->blockCount ? h->blockCount : 1, kModule, __LINE__, KMEM_ZEROFILL);
    for (uint32_t i = 0; ok && i < a->hashCount; i++) {
        uint32_t block = a->hash[i].block;
        if (block == QAR_SLOT_FREE || block == QAR_SLOT_DELETED)
            continue;
        /* Free extents and empty entries are the writer's own bookkeeping;
           a slot naming one would hand that space to two owners. */
        if (block >= h->blockCount || referenced[block] || !a->blocks[block].flags)
            ok = 0;
        else
            referenced[block] = 1;
    }
    KMemFree(referenced, kModule, __LINE__, 0);
    if (!ok)
        return fail(QARERR_DAMAGED);

    /* New files go over the old tables, but never below a stored extent. */
    uint32_t tables = h->hashOffset;
    if (h->blockCount && h->blockOffset < tables)
        tables = h->blockOffset;
    a->dataEnd = tables > dataEnd ? tables : dataEnd;
    return 1;
}

static int loadArchive(QARARCHIVE *a, uint32_t hashSize)
{
    uint64_t length;
    if (!KOsFileSize(a->file, &length))
        return 0;
    QarSource src;
    qarFileSource(&src, a->file, length);
    a->filePosition = NO_POSITION;
    QarHeader h;
    int status = qarFindHeader(&src, &a->start, &h);
    if (status == QAR_LOAD_READ_FAILED)
        return 0;
    if (status != QAR_LOAD_OK)
        return fail(QARERR_NO_ARCHIVE);
    if (h.version != QAR_VERSION)
        return fail(QARERR_BAD_VERSION);
    /* Besides what every reader asks of an archive, one to update must have
       tables the writer can hold, clear of the header and inside the archive
       size: its data end is worked out from them. */
    uint64_t hashEnd = (uint64_t)h.hashOffset + (uint64_t)h.hashCount * QAR_ENTRY_SIZE;
    uint64_t blockEnd = (uint64_t)h.blockOffset + (uint64_t)h.blockCount * QAR_ENTRY_SIZE;
    if (h.hashCount > QAR_MAX_TABLE_ENTRIES || h.blockCount > QAR_MAX_TABLE_ENTRIES ||
        h.hashOffset < QAR_HEADER_SIZE || hashEnd > h.archiveSize ||
        (h.blockCount && (h.blockOffset < QAR_HEADER_SIZE || blockEnd > h.archiveSize)))
        return fail(QARERR_NO_ARCHIVE);

    uint32_t capacity = hashSize;
    if (h.blockCount > capacity)
        capacity = h.blockCount;
    if (h.hashCount > capacity)
        capacity = h.hashCount;
    status = qarLoadTables(&src, a->start, &h, capacity + WRITER_SPARE_BLOCKS, &a->hash, &a->blocks);
    if (status == QAR_LOAD_READ_FAILED)
        return 0;
    if (status != QAR_LOAD_OK)
        return fail(status == QAR_LOAD_BAD_TABLES ? QARERR_NO_ARCHIVE : QARERR_DAMAGED);
    a->hashCount = h.hashCount;
    a->blockCapacity = capacity + WRITER_SPARE_BLOCKS;
    a->blockCount = h.blockCount;
    /* Files already stored keep the archive's sector size; rewriting the
       header with another would make them unreadable. */
    a->sectorShift = h.sectorShift;
    a->sectorSize = qarArchiveSectorSize(&h);
    if (!checkTables(a, &h))
        return 0;
    indexBlocks(a);
    return loadListfile(a);
}

static void freeArchive(QARARCHIVE *a)
{
    clearListedNames(a);
    freeIndexes(a);
    if (a->names)
        KMemFree(a->names, kModule, __LINE__, 0);
    if (a->hash)
        KMemFree(a->hash, kModule, __LINE__, 0);
    if (a->blocks)
        KMemFree(a->blocks, kModule, __LINE__, 0);
    if (a->cell)
        KMemFree(a->cell, kModule, __LINE__, 0);
    KMemFree(a, kModule, __LINE__, 0);
}

HQARWRITER QarWriterOpen(const char *path, uint32_t flags, uint32_t hashSize)
{
    if (!path || !*path || (flags & ~QAR_OPEN_FLAGS) || hashSize > QAR_MAX_TABLE_ENTRIES) {
        fail(ERR_INVALID_PARAMETER);
        return NULL;
    }
    size_t len = strlen(path);
    if (len >= QAR_NAME_MAX) {
        fail(QARERR_NAME_TOO_LONG);
        return NULL;
    }
    uint32_t slots = QAR_MIN_HASH_ENTRIES;
    while (slots < hashSize)
        slots <<= 1;

    KOSLOCK *lock = writerLock();
    KOsLockEnter(lock);
    QARARCHIVE *a = (QARARCHIVE *)KMemAlloc(sizeof *a, kModule, __LINE__, KMEM_ZEROFILL);
    KStrCopy(a->path, sizeof a->path, path);
    a->flags = flags;
    unsigned mode = KOS_READ | KOS_WRITE | KOS_SHARE_READ;
    if (!(flags & QAR_OPEN_EXISTING))
        mode |= KOS_CREATE | KOS_EXCLUSIVE;
    a->file = KOsFileOpen(path, mode);
    a->filePosition = NO_POSITION;
    int ok = a->file != NULL;
    if (ok && (flags & QAR_OPEN_EXISTING)) {
        ok = loadArchive(a, slots);
    } else if (ok) {
        a->sectorShift = WRITER_SECTOR_SHIFT;
        a->sectorSize = qarSectorSize(WRITER_SECTOR_SHIFT);
        a->hashCount = slots;
        a->hash = (QarHashEntry *)KMemAlloc(slots * sizeof *a->hash, kModule, __LINE__, 0);
        memset(a->hash, 0xFF, slots * sizeof *a->hash);
        a->blockCapacity = slots + WRITER_SPARE_BLOCKS;
        a->blocks = (QarBlockEntry *)KMemAlloc(a->blockCapacity * sizeof *a->blocks, kModule, __LINE__, KMEM_ZEROFILL);
        a->dataEnd = QAR_HEADER_SIZE;
        a->noListfile = !(flags & QAR_OPEN_LISTFILE);
        indexBlocks(a);
    }
    if (!ok) {
        uint32_t code = KOsGetLastError();
        if (a->file)
            KOsFileClose(a->file);
        freeArchive(a);
        KOsLockLeave(lock);
        fail(code);
        return NULL;
    }
    a->cell = (QARWRITERCELL *)KMemAlloc(sizeof *a->cell, kModule, __LINE__, 0);
    a->cell->archive = a;
    a->next = g_open;
    g_open = a;
    HQARWRITER h = a->cell;
    KOsLockLeave(lock);
    return h;
}

/* ---- deleting ---- */

/* Returns an extent to the archive: merged with the free extents that touch
 * it, then either given back to the data end or kept in an empty entry
 * (lost when there is none).
 *
 * The merge is the one pass over the block table the writer has always
 * made: each entry in table order joins when it ends where the extent now
 * starts or starts where it now ends; an entry passed before the extent
 * grew to touch it stays apart (only an archive of another writer has
 * free extents that touch). Between two joins the extent does not change,
 * so the next to join is the lower-numbered of the two neighbours, if it
 * lies after the last one joined. */
static void freeExtent(QARARCHIVE *a, uint32_t position, uint32_t size)
{
    uint32_t end = position + size;
    uint32_t passed = 0;            /* entries below this one were looked at */
    for (;;) {
        uint32_t before = QAR_NOT_FOUND, after = QAR_NOT_FOUND;
        if (!qarMapGet(&a->extentEnds, position, &before) || before < passed)
            before = QAR_NOT_FOUND;
        if (!qarMapGet(&a->extentStarts, end, &after) || after < passed)
            after = QAR_NOT_FOUND;
        uint32_t next = before < after ? before : after;
        if (next == QAR_NOT_FOUND)
            break;
        if (next == before)
            position = a->blocks[next].position;
        else
            end += a->blocks[next].storedSize;
        clearEntry(a, next);
        passed = next + 1;
    }
    if (end == a->dataEnd) {
        a->dataEnd = position;
        return;
    }
    uint32_t i = qarBitSetFirst(&a->emptyEntries);
    if (i == QAR_NOT_FOUND)
        return;
    setEntry(a, i, position, end - position, 0, 0);
    if (i >= a->blockCount)
        a->blockCount = i + 1;
}

/* Deletes name, whose hashes are h. */
static int deleteHashed(QARARCHIVE *a, const char *name, const QarNameHashes *h)
{
    if (KStrEqualNoCase(name, QAR_LISTFILE_NAME)) {
        clearListedNames(a);
        a->noListfile = 1;
    }
    uint32_t slot;
    if (!findName(a, h, &slot, NULL))
        return fail(QARERR_NOT_FOUND);
    uint32_t index = a->hash[slot].block;
    QarBlockEntry *b = &a->blocks[index];
    if (!(b->flags & QAR_FILE_EXISTS))
        return fail(QARERR_NOT_FOUND);

    uint32_t mask = a->hashCount - 1;
    a->hash[slot].block = QAR_SLOT_DELETED;
    /* A deleted slot that no probe needs to pass becomes never used again,
       and so do the deleted slots leading up to it. */
    if (a->hash[(slot + 1) & mask].block == QAR_SLOT_FREE)
        for (uint32_t i = slot; a->hash[i].block == QAR_SLOT_DELETED; i = (i - 1) & mask)
            memset(&a->hash[i], 0xFF, sizeof a->hash[i]);

    uint32_t position = b->position, size = b->storedSize;
    clearEntry(a, index);
    if (size)
        freeExtent(a, position, size);
    removeListedName(a, h->a, h->b);
    return 1;
}

static int deleteFile(QARARCHIVE *a, const char *name)
{
    QarNameHashes hashes;
    qarNameHashes(name, &hashes);
    return deleteHashed(a, name, &hashes);
}

int QarWriterDelete(HQARWRITER h, const char *name)
{
    KOSLOCK *lock = writerLock();
    KOsLockEnter(lock);
    QARARCHIVE *a = findArchive(h);
    int ok = 0;
    if (a)
        ok = name ? deleteFile(a, name) : fail(ERR_INVALID_PARAMETER);
    KOsLockLeave(lock);
    return ok;
}

/* ---- adding ---- */

/* Takes size bytes: the first free extent that holds them, else the data
 * end. *fromExtent is the entry it came from (QAR_NOT_FOUND for the data
 * end), for undoing. */
static int allocateSpace(QARARCHIVE *a, uint32_t size, uint32_t *position, uint32_t *fromExtent)
{
    /* Every free extent lies below the block count. */
    uint32_t i = qarMaxTreeFirst(&a->extentSizes, size);
    if (i != QAR_NOT_FOUND && i < a->blockCount) {
        const QarBlockEntry *b = &a->blocks[i];
        *position = b->position;
        *fromExtent = i;
        if (b->storedSize == size)
            clearEntry(a, i);
        else
            setEntry(a, i, b->position + size, b->storedSize - size, 0, 0);
        return 1;
    }
    /* The tables follow the data at close; all of it must stay within the
       32-bit archive size. */
    uint64_t tables = ((uint64_t)a->hashCount + a->blockCapacity) * QAR_ENTRY_SIZE;
    if ((uint64_t)a->dataEnd + size + tables > 0xFFFFFFFFu)
        return fail(QARERR_TOO_LARGE);
    *position = a->dataEnd;
    *fromExtent = QAR_NOT_FOUND;
    a->dataEnd += size;
    return 1;
}

static void undoSpace(QARARCHIVE *a, uint32_t position, uint32_t size, uint32_t fromExtent)
{
    if (fromExtent == QAR_NOT_FOUND) {
        a->dataEnd = position;
        return;
    }
    setEntry(a, fromExtent, position, a->blocks[fromExtent].storedSize + size, 0, 0);
}

/* A name the listfile can hold and every target system can take. */
static int checkName(const char *name)
{
    size_t len = strlen(name);
    if (!len)
        return fail(QARERR_BAD_NAME);
    if (len > QAR_NAME_MAX)
        return fail(QARERR_NAME_TOO_LONG);
    for (const unsigned char *p = (const unsigned char *)name; *p; p++)
        if (*p < 0x20 || *p == QAR_LISTFILE_END || strchr(LIST_SEPARATORS, *p))
            return fail(QARERR_BAD_NAME);
    return 1;
}

static int addFile(QARARCHIVE *a, const char *name, uint32_t flags, const uint8_t *data, uint32_t size)
{
    if (!checkName(name))
        return 0;
    QarNameHashes hashes;
    qarNameHashes(name, &hashes);
    if (flags & QAR_ADD_REPLACE)
        deleteHashed(a, name, &hashes);
    flags &= QAR_ADD_FLAGS & ~QAR_ADD_REPLACE;
    /* One packing method per file: the reader would have to pick one. */
    if (flags & QAR_ADD_COMPRESS)
        flags &= ~QAR_ADD_IMPLODE;
    /* Too short to pack: stored as it is, and marked so. */
    if (size < QAR_MIN_PACKED_SIZE)
        flags &= ~QAR_FILE_PACKED;

    uint32_t slot, freeSlot;
    if (findName(a, &hashes, &slot, &freeSlot))
        return fail(QARERR_EXISTS);
    if (freeSlot == QAR_NOT_FOUND)
        return fail(QARERR_HASH_FULL);
    uint32_t index = qarBitSetFirst(&a->unusedEntries);
    if (index == QAR_NOT_FOUND)
        return fail(QARERR_BLOCK_FULL);
    /* Sector tables and sectors must fit 32-bit sizes and one allocation. */
    if ((uint64_t)size + ((uint64_t)qarSectorCount(size, a->sectorSize) + 1) * 4 >= 0x80000000u)
        return fail(ERR_NOT_ENOUGH_MEMORY);

    uint8_t *stored;
    uint32_t storedSize;
    if (!packFile(a, flags, data, size, &stored, &storedSize))
        return 0;
    int owned = stored != data;
    /* A stored file takes at least one byte, so that its extent is real. */
    uint32_t space = storedSize ? storedSize : 1;
    uint32_t position, fromExtent;
    int ok = allocateSpace(a, space, &position, &fromExtent);
    if (ok) {
        if (flags & QAR_FILE_ENCRYPTED)
            encryptFile(a, flags, stored, size, storedSize, qarFileKey(name, position, size, flags));
        ok = writeAt(a, position, stored, storedSize);
        if (ok) {
            setEntry(a, index, position, space, size, flags | QAR_FILE_EXISTS);
            if (index >= a->blockCount)
                a->blockCount = index + 1;
            QarHashEntry *e = &a->hash[freeSlot];
            e->nameA = hashes.a;
            e->nameB = hashes.b;
            e->locale = 0;
            e->platform = 0;
            e->reserved = 0;
            e->block = index;
            if (!a->noListfile && !KStrEqualNoCase(name, QAR_LISTFILE_NAME))
                addListedName(a, name, strlen(name), &hashes);
        } else {
            undoSpace(a, position, space, fromExtent);
        }
    }
    if (owned)
        KMemFree(stored, kModule, __LINE__, 0);
    return ok;
}

int QarWriterAdd(HQARWRITER h, const char *name, uint32_t flags, const void *data, uint32_t size)
{
    KOSLOCK *lock = writerLock();
    KOsLockEnter(lock);
    QARARCHIVE *a = findArchive(h);
    int ok = 0;
    if (a && name && data && size)
        ok = addFile(a, name, flags, (const uint8_t *)data, size);
    KOsLockLeave(lock);
    return ok;
}

/* ---- closing ---- */

static int writeListfile(QARARCHIVE *a)
{
    if (!a->namesListed) {
        deleteFile(a, QAR_LISTFILE_NAME);
        return 1;
    }
    size_t size = 0;
    for (uint32_t i = 0; i < a->nameCount; i++)
        if (a->names[i].text)
            size += strlen(a->names[i].text) + strlen(LIST_LINE_END);
    if (size >= 0x80000000u)
        return fail(ERR_NOT_ENOUGH_MEMORY);
    char *text = (char *)KMemAlloc(size, kModule, __LINE__, 0);
    char *p = text;
    for (uint32_t i = 0; i < a->nameCount; i++) {
        if (!a->names[i].text)
            continue;
        size_t len = strlen(a->names[i].text);
        memcpy(p, a->names[i].text, len);
        memcpy(p + len, LIST_LINE_END, strlen(LIST_LINE_END));
        p += len + strlen(LIST_LINE_END);
    }
    int ok = addFile(a, QAR_LISTFILE_NAME, QAR_ADD_LISTFILE, (const uint8_t *)text, (uint32_t)size);
    KMemFree(text, kModule, __LINE__, 0);
    return ok;
}

/* Drops the empty entries from the block table and renumbers the slots. */
static void compactBlocks(QARARCHIVE *a)
{
    uint32_t *renumber = (uint32_t *)KMemAlloc((a->blockCount ? a->blockCount : 1) * sizeof *renumber, kModule,
                                               __LINE__, 0);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < a->blockCount; i++) {
        renumber[i] = kept;
        if (!isEmptyEntry(&a->blocks[i]))
            a->blocks[kept++] = a->blocks[i];
    }
    memset(a->blocks + kept, 0, (a->blockCapacity - kept) * sizeof *a->blocks);
    for (uint32_t i = 0; i < a->hashCount; i++) {
        QarHashEntry *e = &a->hash[i];
        if (e->block != QAR_SLOT_FREE && e->block != QAR_SLOT_DELETED)
            e->block = renumber[e->block];
    }
    a->blockCount = kept;
    KMemFree(renumber, kModule, __LINE__, 0);
}

static int writeTables(QARARCHIVE *a)
{
    int ok = 1;
    uint32_t hashBytes = a->hashCount * QAR_ENTRY_SIZE, blockBytes = a->blockCount * QAR_ENTRY_SIZE;
    uint8_t *buf = (uint8_t *)KMemAlloc(hashBytes > blockBytes ? hashBytes : blockBytes, kModule, __LINE__, 0);
    uint32_t hashOffset = a->dataEnd, blockOffset = hashOffset + hashBytes;
    qarWriteHashTable(a->hash, buf, a->hashCount);
    qarEncrypt(buf, hashBytes, qarFileKey(QAR_HASH_TABLE_NAME, 0, 0, 0));
    ok &= writeAt(a, hashOffset, buf, hashBytes);
    qarWriteBlockTable(a->blocks, buf, a->blockCount);
    qarEncrypt(buf, blockBytes, qarFileKey(QAR_BLOCK_TABLE_NAME, 0, 0, 0));
    ok &= writeAt(a, blockOffset, buf, blockBytes);
    KMemFree(buf, kModule, __LINE__, 0);
    ok &= KOsFileTruncate(a->file);

    QarHeader h = {QAR_MAGIC, QAR_HEADER_SIZE, blockOffset + blockBytes, QAR_VERSION, (uint16_t)a->sectorShift,
                   hashOffset, blockOffset, a->hashCount, a->blockCount};
    uint8_t header[QAR_HEADER_SIZE];
    qarWriteHeader(&h, header);
    ok &= writeAt(a, 0, header, QAR_HEADER_SIZE);
    return ok ? 1 : fail(QARERR_WRITE_FAILED);
}

int QarWriterClose(HQARWRITER h)
{
    KOSLOCK *lock = writerLock();
    KOsLockEnter(lock);
    QARARCHIVE *a = findArchive(h);
    if (!a) {
        KOsLockLeave(lock);
        return 0;
    }
    for (QARARCHIVE **p = &g_open; *p; p = &(*p)->next)
        if (*p == a) {
            *p = a->next;
            break;
        }

    deleteFile(a, QAR_SIGNATURE_NAME);
    int ok = writeListfile(a);
    uint32_t code = ok ? 0 : KOsGetLastError();
    if (a->dataEnd == QAR_HEADER_SIZE) {
        /* Nothing stored: no archive is left behind. */
        int cut = KOsFileSeek(a->file, (int64_t)a->start, KOS_SEEK_SET, NULL) && KOsFileTruncate(a->file);
        int closed = KOsFileClose(a->file);
        if (!cut || !closed) {
            ok = 0;
            code = QARERR_WRITE_FAILED;
        } else if (!a->start && !KOsDeleteFile(a->path)) {
            ok = 0;
            code = KOsGetLastError();
        }
    } else {
        compactBlocks(a);
        if (!writeTables(a)) {
            ok = 0;
            code = QARERR_WRITE_FAILED;
        }
        if (!KOsFileClose(a->file) && ok) {
            ok = 0;
            code = QARERR_WRITE_FAILED;
        }
    }
    freeArchive(a);
    KOsLockLeave(lock);
    if (!ok)
        fail(code);
    return ok;
}
