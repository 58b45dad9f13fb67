/* QarLoad: reading a QAR archive (QarFormat.h) from its file, the one way
 * the reader (KFile), the writer (QARAPI) and the qar tool all do it:
 *
 *  - header search: the first multiple of 512 bytes holding a header whose
 *    magic matches, whose header size is at least 32 and whose archive
 *    size fits the rest of the file (exactly, or 24 or 32 bytes short);
 *  - table loading: both tables read, decrypted and decoded, once their
 *    counts and offsets have been checked against the file;
 *  - name lookup: the neutral entry (locale and platform 0) of a name; an
 *    entry of another locale or platform is never taken;
 *  - the listfile's names;
 *  - the sector reader: a stored file's sector offset table and its
 *    sectors, decrypted and unpacked.
 *
 * The file is reached through a QarSource, so that each user keeps its own
 * way of reading (the reader's remembered position and read error mode,
 * the writer's read-write handle). Nothing here sets an error code: the
 * functions say what went wrong (QAR_LOAD_*) and each user reports that in
 * its own codes; QAR_LOAD_READ_FAILED leaves the code the source's read
 * set.
 *
 * Portable: no operating-system header. */
#ifndef ARCHIVE_QARLOAD_H
#define ARCHIVE_QARLOAD_H

#include <stddef.h>
#include <stdint.h>

#include "archive/QarFormat.h"
#include "kettle/KOs.h"

enum {
    QAR_LOAD_OK = 0,
    QAR_LOAD_NO_HEADER,      /* no header at any multiple of 512 fits the file */
    QAR_LOAD_BAD_TABLES,     /* the header's sector size or tables cannot be used */
    QAR_LOAD_DAMAGED,        /* data cut short, offsets out of order, a sector that does not unpack */
    QAR_LOAD_UNPACK_FAILED,  /* KCompUnpack rejected a compressed sector */
    QAR_LOAD_READ_FAILED,    /* the source's read failed */
};

/* The archive's file. read puts up to n bytes from position (from the
 * start of the file) into buf and sets *got; it returns 0 when the
 * operating system's read failed, 1 otherwise (also for a short read). */
struct QarSource {
    int (*read)(void *context, uint64_t position, void *buf, uint32_t n, uint32_t *got);
    void *context;
    uint64_t length;         /* of the file */
};

/* A source over an open file, read with KOsFileSeek and KOsFileRead. */
void qarFileSource(QarSource *src, KOSFILE *file, uint64_t length);

/* Finds the archive's header; *start is its offset in the file and *h the
 * header. QAR_LOAD_OK, QAR_LOAD_NO_HEADER or QAR_LOAD_READ_FAILED. */
int qarFindHeader(const QarSource *src, uint64_t *start, QarHeader *h);

/* The sector size of an archive: 512 shifted left by the byte at offset 14
 * of its header; 0 when that is not usable. */
uint32_t qarArchiveSectorSize(const QarHeader *h);

/* Checks the header's sector size and tables (the hash table a power of
 * two, both tables inside the file), then reads and decrypts both tables.
 * The hash table gets h->hashCount entries; the block table blockRoom
 * (at least h->blockCount) entries, those past the archive's zero. Both
 * are new blocks from KMemAlloc, *hash and *blocks stay untouched on
 * failure. Positions in the block table stay relative to the archive
 * start. QAR_LOAD_OK, _BAD_TABLES, _DAMAGED (a table cut short) or
 * _READ_FAILED. */
int qarLoadTables(const QarSource *src, uint64_t start, const QarHeader *h, uint32_t blockRoom,
                  QarHashEntry **hash, QarBlockEntry **blocks);

/* The slot of name's neutral entry in a hash table of count entries (a
 * power of two): probing from its type-0 hash, past deleted slots and
 * entries of other names, locales or platforms, until the entry, a
 * never-used slot, or the start again. QAR_NOT_FOUND when absent. */
uint32_t qarFindSlot(const QarHashEntry *table, uint32_t count, const char *name);

/* The three name hashes a probe takes (types 0, 1 and 2), for a caller
 * that probes for one name more than once. */
struct QarNameHashes {
    uint32_t slot, a, b;
};
void qarNameHashes(const char *name, QarNameHashes *h);

/* The same probe for a writer: returns 1 with *slot when the neutral entry
 * is there; 0 when it is not, with *insertAt the slot a new entry goes to
 * (the first deleted slot passed, else the never-used slot that ended the
 * probe), or QAR_NOT_FOUND when the probe found room nowhere. Either
 * pointer may be null. */
int qarProbeName(const QarHashEntry *table, uint32_t count, const char *name, uint32_t *slot,
                 uint32_t *insertAt);
/* qarProbeName by the name's hashes. */
int qarProbeHashes(const QarHashEntry *table, uint32_t count, const QarNameHashes *h, uint32_t *slot,
                   uint32_t *insertAt);

/* Calls onName for each name in a listfile's text: names end at ";", CR or
 * LF, a NUL or "*" ends the list, a longer name keeps its first
 * QAR_LISTFILE_NAME_MAX characters, and empty names are skipped. The name
 * passed is terminated; length is its length. */
void qarParseListfile(const uint8_t *text, uint32_t size,
                      void (*onName)(void *context, const char *name, size_t length), void *context);

/* Whether a block entry's sizes fit the data it stores, before anything
 * is sized by them: the stored extent lies inside the archive (archive
 * size h->archiveSize), a file stored plain holds no more than its stored
 * size, and a packed one at least its sector offset table and one byte a
 * sector. sectorSize is the archive's. A block that fails is damaged: the
 * reader would stop at its first sector or, for a plain file, read what
 * follows its data. */
int qarBlockFits(const QarHeader *h, const QarBlockEntry *b, uint32_t sectorSize);

/* A stored file as the sector reader sees it. */
struct QarStoredFile {
    QarBlockEntry block;     /* as in the block table, position from the archive start */
    uint64_t dataAt;         /* position of its data in the file */
    uint32_t key;            /* file key (QarFormat.h); 0 when not encrypted */
    uint32_t sectorSize;
    uint32_t sectors;
    int packed;              /* sectors behind an offset table */
    uint32_t *offsets;       /* sectors + 1 entries, host order; made by the first read */
    int offsetsLoaded;
};

/* Prepares f for the file name whose block entry is block (position from
 * the archive start, which lies at start in the file). */
void qarStoredFileInit(QarStoredFile *f, const char *name, const QarBlockEntry *block, uint64_t start,
                       uint32_t sectorSize);
/* Frees the offset table. */
void qarStoredFileFree(QarStoredFile *f);
/* Unpacked length of sector i: the sector size, or the rest of the file
 * for its last sector. */
uint32_t qarSectorLength(const QarStoredFile *f, uint32_t i);

/* Reads count whole sectors from first into dst (room for them all, at
 * sector-size steps), decrypting and unpacking each. The first read of a
 * packed file loads its offset table, whose entries must not decrease nor
 * pass the stored size. Returns the bytes delivered, which end at the
 * first sector that did not arrive whole or did not unpack; *status (may
 * be null) says why they end early (QAR_LOAD_OK when all arrived). *work
 * is the explode work area, allocated on first use and freed by the
 * caller. */
uint32_t qarReadSectors(const QarSource *src, QarStoredFile *f, uint32_t first, uint32_t count, uint8_t *dst,
                        uint8_t **work, int *status);

#endif
