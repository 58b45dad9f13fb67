/* QarLoad: reading an archive from its file (contract in QarLoad.h).
 *
 * Everything read here comes from outside: counts, offsets and sizes of
 * the header, the tables and the sector offset tables are checked against
 * the file before they size an allocation or a read. */
#include "kettle/KPortable.h"

#include "archive/QarLoad.h"

#include "archive/KComp.h"
#include "kettle/KMem.h"
#include "platform/pkware/pkware.h"

// Finds an archive inside a byte source, loads its two tables, resolves names to hash slots and
// reads stored files by sector. The header search yields the archive start, which the table
// loading and qarStoredFileInit add to the archive's relative offsets. A name's slot holds the
// index of a block entry, and that entry sets up the QarStoredFile passed to qarReadSectors. No
// state is global: a file's offset table lives in its QarStoredFile from the first packed read
// until qarStoredFileFree. Failures come back as QAR_LOAD_* codes, and a sector read can return
// usable bytes together with one.
static const char kModule[] = "QarLoad";

#define SEARCH_PIECE     4096u        /* the header search reads the file in these */
#define MAX_TABLE_BYTES  0x7FFFFFFFu  /* larger tables or sector ranges cannot be allocated */

/* ---- Sources ------------------------------------------------------------- */

static int readFile(void *context, uint64_t position, void *buf, uint32_t n, uint32_t *got)
{
    KOSFILE *file = (KOSFILE *)context;
    *got = 0;
    if (!KOsFileSeek(file, (int64_t)position, KOS_SEEK_SET, NULL))
        return 0;
    // One read may deliver less than asked, so it is repeated. A read of zero bytes means the end
    // of the file and still counts as success, which is why callers compare *got with what they
    // wanted.
    while (*got < n) {
        uint32_t part = 0;
        if (!KOsFileRead(file, (uint8_t *)buf + *got, n - *got, &part))
            return 0;
        if (!part)
            break;
        *got += part;
    }
    return 1;
}

// Nothing here closes the file, so it has to stay open as long as the source is used. The length
// is the caller's figure, and the range checks below rely on it.
void qarFileSource(QarSource *src, KOSFILE *file, uint64_t length)
{
    src->read = readFile;
    src->context = file;
    src->length = length;
}

/* ---- Header and tables ----------------------------------------------------- */

int qarFindHeader(const QarSource *src, uint64_t *start, QarHeader *h)
{
    uint8_t piece[SEARCH_PIECE];
    // Not a multiple of SEARCH_PIECE, so the first pass is sure to read a piece.
    uint64_t pieceAt = UINT64_MAX;
    uint32_t pieceLength = 0;
    for (uint64_t at = 0; at + QAR_HEADER_SIZE <= src->length; at += QAR_SEARCH_STEP) {
        // Eight candidate positions share one piece: 4608 has base 4096 and lies 512 bytes in. The
        // last candidate of a piece starts at 3584, so no header straddles two pieces.
        uint64_t base = at - at % SEARCH_PIECE;
        if (base != pieceAt) {
            if (!src->read(src->context, base, piece, sizeof piece, &pieceLength))
                return QAR_LOAD_READ_FAILED;
            pieceAt = base;
        }
        uint32_t in = (uint32_t)(at - base);
        // The source gave less than its length promised, so no later position can hold a header
        // either.
        if (pieceLength < in + QAR_HEADER_SIZE)
            break;
        QarHeader found;
        // Leading data may contain the magic by chance. Such a place is passed over when its sizes
        // do not fit, and the search goes on.
        if (qarParseHeader(piece + in, &found) && qarHeaderFitsFile(&found, src->length - at)) {
            *start = at;
            *h = found;
            return QAR_LOAD_OK;
        }
    }
    return QAR_LOAD_NO_HEADER;
}

uint32_t qarArchiveSectorSize(const QarHeader *h)
{
    /* Only the low byte of the field counts, as the installer has always
       read it. */
    return qarSectorSize(h->sectorShift & 0xFFu);
}

/* Whether a table of count entries at offset from the archive start lies
 * inside the file. */
static int tableFits(const QarSource *src, uint64_t start, uint32_t offset, uint32_t count)
{
    // Worked out in 64 bits, since 0x10000000 entries of 16 bytes would wrap to 0 in 32. The room
    // is then compared by subtraction, after at is known not to pass the length.
    uint64_t bytes = (uint64_t)count * QAR_ENTRY_SIZE, at = start + offset;
    return bytes <= MAX_TABLE_BYTES && at <= src->length && bytes <= src->length - at;
}

/* Reads and decrypts one table; the raw bytes in a new block. */
static int readTable(const QarSource *src, uint64_t at, uint32_t count, const char *keyName, uint8_t **out)
{
    // The product fits 32 bits only because tableFits has limited it, so that check has to come
    // first.
    uint32_t bytes = count * QAR_ENTRY_SIZE, got = 0;
    // An empty table still gets a block, so the caller has one to free on every success.
    uint8_t *raw = (uint8_t *)KMemAlloc(bytes ? bytes : 1, kModule, __LINE__, 0);
    int status = QAR_LOAD_OK;
    if (bytes && !src->read(src->context, at, raw, bytes, &got))
        status = QAR_LOAD_READ_FAILED;
    else if (got != bytes)
        status = QAR_LOAD_DAMAGED;
    if (status != QAR_LOAD_OK) {
        KMemFree(raw, kModule, __LINE__, 0);
        return status;
    }
    qarDecrypt(raw, bytes, qarHashName(keyName, QAR_HASH_FILE_KEY));
    *out = raw;
    return QAR_LOAD_OK;
}

// On success the caller owns two KMem blocks, *hash and *blocks. Both are set only at the very
// end, so after a failure they are untouched and there is nothing to free.
int qarLoadTables(const QarSource *src, uint64_t start, const QarHeader *h, uint32_t blockRoom,
                  QarHashEntry **hash, QarBlockEntry **blocks)
{
    uint32_t hashCount = h->hashCount, blockCount = h->blockCount;
    /* The probe masks slot numbers with count - 1. */
    if (!qarArchiveSectorSize(h) || !hashCount || (hashCount & (hashCount - 1)) ||
        !tableFits(src, start, h->hashOffset, hashCount) || !tableFits(src, start, h->blockOffset, blockCount))
        return QAR_LOAD_BAD_TABLES;
    // A caller that will add files can ask for spare entries. With 10 blocks in the file and room
    // for 100, entries 10 to 99 come out zeroed.
    if (blockRoom < blockCount)
        blockRoom = blockCount;

    uint8_t *raw = NULL;
    int status = readTable(src, start + h->hashOffset, hashCount, QAR_HASH_TABLE_NAME, &raw);
    if (status != QAR_LOAD_OK)
        return status;
    QarHashEntry *hashTable = (QarHashEntry *)KMemAlloc((size_t)hashCount * sizeof *hashTable, kModule, __LINE__, 0);
    qarReadHashTable(raw, hashTable, hashCount);
    KMemFree(raw, kModule, __LINE__, 0);

    status = readTable(src, start + h->blockOffset, blockCount, QAR_BLOCK_TABLE_NAME, &raw);
    if (status != QAR_LOAD_OK) {
        KMemFree(hashTable, kModule, __LINE__, 0);
        return status;
    }
    QarBlockEntry *blockTable = (QarBlockEntry *)KMemAlloc(blockRoom ? (size_t)blockRoom * sizeof *blockTable : 1,
                                                           kModule, __LINE__, KMEM_ZEROFILL);
    qarReadBlockTable(raw, blockTable, blockCount);
    KMemFree(raw, kModule, __LINE__, 0);
    *hash = hashTable;
    *blocks = blockTable;
    return QAR_LOAD_OK;
}

/* ---- Names ------------------------------------------------------------------ */

void qarNameHashes(const char *name, QarNameHashes *h)
{
    h->slot = qarHashName(name, QAR_HASH_SLOT);
    h->a = qarHashName(name, QAR_HASH_NAME_A);
    h->b = qarHashName(name, QAR_HASH_NAME_B);
}

// Tests the table and the name before hashing, then leaves the search to qarProbeHashes. Callers
// that already hold the three hashes can go there directly.
int qarProbeName(const QarHashEntry *table, uint32_t count, const char *name, uint32_t *slot,
                 uint32_t *insertAt)
{
    if (insertAt)
        *insertAt = QAR_NOT_FOUND;
    if (!table || !count || (count & (count - 1)) || !name)
        return 0;
    QarNameHashes h;
    qarNameHashes(name, &h);
    return qarProbeHashes(table, count, &h, slot, insertAt);
}

// Walks from the slot hash, wrapping at the end of the table. A free slot ends the search, but a
// deleted one does not, since the name may have been placed beyond it. For a missing name,
// *insertAt is the first deleted slot passed, or else the free one: probing 14, 15, 0, 1 of 16
// with 15 deleted and 1 free gives 15. When the name is found, *insertAt stays QAR_NOT_FOUND.
int qarProbeHashes(const QarHashEntry *table, uint32_t count, const QarNameHashes *h, uint32_t *slot,
                   uint32_t *insertAt)
{
    if (insertAt)
        *insertAt = QAR_NOT_FOUND;
    if (!table || !count || (count & (count - 1)) || !h)
        return 0;
    uint32_t mask = count - 1;
    uint32_t start = h->slot & mask;
    uint32_t a = h->a;
    uint32_t b = h->b;
    uint32_t deleted = QAR_NOT_FOUND;
    uint32_t i = start;
    do {
        const QarHashEntry *e = &table[i];
        if (e->block == QAR_SLOT_FREE) {
            if (insertAt)
                *insertAt = deleted != QAR_NOT_FOUND ? deleted : i;
            return 0;
        }
        if (e->block == QAR_SLOT_DELETED) {
            if (deleted == QAR_NOT_FOUND)
                deleted = i;
        } else if (e->nameA == a && e->nameB == b && !e->locale && !e->platform) {
            // Only an entry of neutral locale and platform gets here. The same name under another
            // locale is passed over like a different name.
            if (slot)
                *slot = i;
            return 1;
        }
        i = (i + 1) & mask;
    } while (i != start);
    // Every slot was visited and none was free. If none was deleted either, this stays
    // QAR_NOT_FOUND: the table is full.
    if (insertAt)
        *insertAt = deleted;
    return 0;
}

uint32_t qarFindSlot(const QarHashEntry *table, uint32_t count, const char *name)
{
    uint32_t slot;
    return qarProbeName(table, count, name, &slot, NULL) ? slot : QAR_NOT_FOUND;
}

// Splits the text in one pass and calls onName for each name that is not empty. The name lies in a
// local buffer that the next one overwrites, so a callback that keeps it must copy it.
void qarParseListfile(const uint8_t *text, uint32_t size,
                      void (*onName)(void *context, const char *name, size_t length), void *context)
{
    char name[QAR_LISTFILE_NAME_MAX + 1];
    size_t length = 0;
    // Runs one step past the text, where a made-up NUL closes a last name that has no separator
    // after it.
    for (uint32_t i = 0; i <= size; i++) {
        char c = i < size ? (char)text[i] : 0;
        int end = !c || c == QAR_LISTFILE_END;
        if (end || c == ';' || c == '\r' || c == '\n') {
            name[length] = 0;
            // CR LF counts as two separators: CR hands out the name, and LF then finds an empty
            // one and is ignored.
            if (length)
                onName(context, name, length);
            length = 0;
            if (end)
                break;
        } else if (length < QAR_LISTFILE_NAME_MAX) {
            name[length++] = c;
        }
    }
}

/* ---- Sectors --------------------------------------------------------------------- */

void qarStoredFileInit(QarStoredFile *f, const char *name, const QarBlockEntry *block, uint64_t start,
                       uint32_t sectorSize)
{
    // Clears the offset table pointer without freeing it, so a record already used for reading
    // must go through qarStoredFileFree first.
    memset(f, 0, sizeof *f);
    f->block = *block;
    f->dataAt = start + block->position;
    /* Only an encrypted file's sectors need its key. */
    f->key = block->flags & QAR_FILE_ENCRYPTED ? qarFileKey(name, block->position, block->fileSize, block->flags) : 0;
    f->sectorSize = sectorSize;
    f->sectors = qarSectorCount(block->fileSize, sectorSize);
    // A 3-byte file flagged as compressed has no offset table and is read as plain data.
    f->packed = (block->flags & QAR_FILE_PACKED) && block->fileSize >= QAR_MIN_PACKED_SIZE;
}

// Leaves the record usable: a second call does nothing, and a later packed read loads the offsets
// again.
void qarStoredFileFree(QarStoredFile *f)
{
    if (f->offsets)
        KMemFree(f->offsets, kModule, __LINE__, 0);
    f->offsets = NULL;
    f->offsetsLoaded = 0;
}

// Checks a block entry against the sizes it claims, before any of its data is read. A plain file
// needs all its bytes stored. A packed one needs its offset table and at least one byte per
// sector: 10000 bytes in 4096-byte sectors make 3 sectors, so at least 4 * 4 + 3 = 19 stored
// bytes.
int qarBlockFits(const QarHeader *h, const QarBlockEntry *b, uint32_t sectorSize)
{
    if (!sectorSize || (uint64_t)b->position + b->storedSize > h->archiveSize)
        return 0;
    if (!(b->flags & QAR_FILE_PACKED) || b->fileSize < QAR_MIN_PACKED_SIZE)
        return b->fileSize <= b->storedSize;
    uint64_t sectors = qarSectorCount(b->fileSize, sectorSize);
    return (sectors + 1) * 4 + sectors <= b->storedSize;
}

uint32_t qarSectorLength(const QarStoredFile *f, uint32_t i)
{
    // For 10000 bytes in 4096-byte sectors the last sector has 1808. For 8192 bytes the remainder
    // is 0, and the last sector is a full one.
    uint32_t rest = f->block.fileSize % f->sectorSize;
    return i + 1 == f->sectors && rest ? rest : f->sectorSize;
}

/* Loads the sector offset table on the first read. It must lie inside the
 * stored data and the file, and its entries must not decrease nor pass the
 * stored size. */
static int loadOffsets(const QarSource *src, QarStoredFile *f)
{
    if (f->offsetsLoaded)
        return QAR_LOAD_OK;
    uint64_t bytes = ((uint64_t)f->sectors + 1) * 4;
    uint64_t at = f->dataAt;
    if (bytes > f->block.storedSize || at > src->length || bytes > src->length - at)
        return QAR_LOAD_DAMAGED;
    // An earlier failed attempt may have left the block allocated. It is reused, as its size
    // depends only on the sector count.
    if (!f->offsets)
        f->offsets = (uint32_t *)KMemAlloc((size_t)bytes, kModule, __LINE__, 0);
    uint32_t got = 0;
    if (!src->read(src->context, at, f->offsets, (uint32_t)bytes, &got))
        return QAR_LOAD_READ_FAILED;
    if (got != bytes)
        return QAR_LOAD_DAMAGED;
    if (f->block.flags & QAR_FILE_ENCRYPTED)
        qarDecrypt(f->offsets, (size_t)bytes, f->key - 1);
    // The words are still little-endian bytes after decryption and are converted in place. The
    // order check lets readPacked subtract neighbouring offsets without wrapping.
    for (uint32_t i = 0; i <= f->sectors; i++) {
        f->offsets[i] = qarGet32((const uint8_t *)&f->offsets[i]);
        if ((i && f->offsets[i] < f->offsets[i - 1]) || f->offsets[i] > f->block.storedSize)
            return QAR_LOAD_DAMAGED;
    }
    // Set only once every entry has passed, so a table that failed is read afresh next time
    // instead of being used half converted.
    f->offsetsLoaded = 1;
    return QAR_LOAD_OK;
}

/* Unpacks one sector of length stored bytes into exactly expected bytes. */
static int unpackSector(const QarStoredFile *f, uint8_t *dst, uint32_t expected, const uint8_t *src,
                        uint32_t length, uint8_t **work)
{
    // Equal neighbouring offsets are accepted by loadOffsets, so an empty sector can reach this
    // point.
    if (!length)
        return QAR_LOAD_DAMAGED;
    // Decides the method when both packing flags are set: the compressed form wins over the
    // imploded one.
    if (f->block.flags & QAR_FILE_COMPRESSED) {
        uint32_t size = expected;
        if (!KCompUnpack(dst, &size, src, length))
            return QAR_LOAD_UNPACK_FAILED;
        return size == expected ? QAR_LOAD_OK : QAR_LOAD_DAMAGED;
    }
    // Allocated for the first imploded sector and kept for the following ones. It is not freed
    // here, so that falls to the owner of *work.
    if (!*work)
        *work = (uint8_t *)KMemAlloc(EXP_BUFFER_SIZE, kModule, __LINE__, 0);
    unsigned int written;
    unsigned int result = explodeBuffer(src, length, dst, expected, (char *)*work, &written, NULL);
    return result == CMP_NO_ERROR && written == expected ? QAR_LOAD_OK : QAR_LOAD_DAMAGED;
}

static uint32_t readPlain(const QarSource *src, const QarStoredFile *f, uint32_t first, uint32_t count, uint8_t *dst,
                          int *status)
{
    uint32_t ss = f->sectorSize;
    // Plain sectors lie one after another without an offset table, so their position is a simple
    // product and one read covers them all.
    uint64_t offset = (uint64_t)first * ss;
    uint64_t want = 0;
    for (uint32_t i = first; i < first + count; i++)
        want += qarSectorLength(f, i);
    // Keeps the length before it is capped, so that a file with too little stored data is reported
    // as damaged even though the bytes present are returned.
    uint64_t full = want;
    /* Never past the stored data, into what follows it. */
    uint64_t stored = f->block.storedSize > offset ? f->block.storedSize - offset : 0;
    if (want > stored)
        want = stored;
    uint32_t got = 0;
    if (want && !src->read(src->context, f->dataAt + offset, dst, (uint32_t)want, &got))
        *status = QAR_LOAD_READ_FAILED;
    else if (got < full)
        *status = QAR_LOAD_DAMAGED;
    if (f->block.flags & QAR_FILE_ENCRYPTED)
        for (uint32_t i = first, at = 0; i < first + count && at < got; i++, at += ss) {
            // With 5002 bytes read for two 4096-byte sectors, the second has 906. Its 904 bytes of
            // whole words are decrypted, and the return value is 5000.
            uint32_t length = qarSectorLength(f, i);
            if (got - at < length) {
                /* A sector cut short: only its whole words are decrypted,
                   so only they are handed out. */
                uint32_t words = (got - at) & ~3u;
                qarDecrypt(dst + at, words, f->key + i);
                return at + words;
            }
            qarDecrypt(dst + at, length, f->key + i);
        }
    return got;
}

static uint32_t readPacked(const QarSource *src, QarStoredFile *f, uint32_t first, uint32_t count, uint8_t *dst,
                           uint8_t **work, int *status)
{
    if ((*status = loadOffsets(src, f)) != QAR_LOAD_OK)
        return 0;
    // The table has sectors + 1 entries, so first + count may be at most the sector count. The
    // extra entry gives the end of the last sector.
    uint32_t from = f->offsets[first], to = f->offsets[first + count];
    uint64_t at = f->dataAt + from;
    uint32_t raw = to - from;
    if (raw > MAX_TABLE_BYTES) {
        *status = QAR_LOAD_DAMAGED;
        return 0;
    }
    // A file cut short does not fail the whole read: what exists is read, and the loop below stops
    // at the first sector that is incomplete.
    uint64_t inFile = src->length > at ? src->length - at : 0;
    if (raw > inFile)
        raw = (uint32_t)inFile;
    // The extra bytes keep the request above zero when the range is empty.
    uint8_t *buf = (uint8_t *)KMemAlloc((size_t)raw + 4, kModule, __LINE__, 0);
    uint32_t got = 0;
    if (raw && !src->read(src->context, at, buf, raw, &got))
        *status = QAR_LOAD_READ_FAILED;
    uint32_t done = 0;
    for (uint32_t i = first; i < first + count; i++) {
        // Offsets count from the file's data, while buf begins at the first wanted sector. With
        // offsets 16, 1200 and 2500, reading from sector 1 gives start 0 and length 1300.
        uint32_t start = f->offsets[i] - from, length = f->offsets[i + 1] - f->offsets[i];
        if (start > got || length > got - start) {
            // A failed read has already set its status, which tells more than damage would, so it
            // is kept.
            if (*status == QAR_LOAD_OK)
                *status = QAR_LOAD_DAMAGED;
            break;
        }
        if (f->block.flags & QAR_FILE_ENCRYPTED)
            qarDecrypt(buf + start, length, f->key + i);
        uint32_t expected = qarSectorLength(f, i);
        uint8_t *out = dst + (size_t)(i - first) * f->sectorSize;
        // A sector stored in 1200 of 4096 bytes is unpacked, while one stored in the full 4096 is
        // copied. Packing is judged by length alone, as no mark in the sector tells.
        if (length < expected) {
            if ((*status = unpackSector(f, out, expected, buf + start, length, work)) != QAR_LOAD_OK)
                break;
        } else {
            memcpy(out, buf + start, expected);
        }
        // Counts a sector only when it is complete. If the second of three full sectors fails,
        // 4096 is returned, whatever was written to dst after that.
        done += expected;
    }
    KMemFree(buf, kModule, __LINE__, 0);
    return done;
}

// Returns how many bytes from the start of dst are valid, which may be more than 0 when *status
// reports a failure. dst needs room for the full unpacked length of the sectors asked for. status
// may be null, but then a short count is the only sign of trouble.
uint32_t qarReadSectors(const QarSource *src, QarStoredFile *f, uint32_t first, uint32_t count, uint8_t *dst,
                        uint8_t **work, int *status)
{
    int why = QAR_LOAD_OK;
    uint32_t got = f->packed ? readPacked(src, f, first, count, dst, work, &why)
                             : readPlain(src, f, first, count, dst, &why);
    if (status)
        *status = why;
    return got;
}
