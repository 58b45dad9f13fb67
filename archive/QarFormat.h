/* QarFormat: the on-disk format of QAR archives, shared by the reader and
 * the writer.
 *
 * An archive starts at a multiple of 512 bytes in its file (it may follow
 * other data, such as a program). All integers are little-endian; offsets
 * are relative to the archive start.
 *
 *   header (32 bytes)
 *     0  4  magic "QAR" 0x1A
 *     4  4  header size (>= 32)
 *     8  4  archive size: archive start to the end of the block table
 *    12  2  format version (0)
 *    14  2  sector size shift s: sectors of 512 << s bytes (written as 3)
 *    16  4  hash table offset
 *    20  4  block table offset
 *    24  4  hash table entries (a power of two)
 *    28  4  block table entries
 *   stored files, then the hash table, then the block table.
 *
 *   hash table entry (16 bytes; the table encrypted with the key of
 *   "(hash table)")
 *     0  4  name hash of type 1     4  4  name hash of type 2
 *     8  2  locale (0 neutral)      10 1  platform (0 neutral)   11 1  0
 *    12  4  block index, or QAR_SLOT_FREE (never used) / QAR_SLOT_DELETED
 *
 *   block table entry (16 bytes; encrypted with the key of "(block table)")
 *     0  4  data position    4  4  stored size    8  4  file size
 *    12  4  flags (QAR_FILE_*)
 *
 * A file is cut into sectors; an imploded or compressed file starts with a
 * table of (sectors + 1) 32-bit offsets from its data position, each sector
 * shorter than its unpacked length being packed. An encrypted file has
 * sector i encrypted with file key + i (whole words only) and its offset
 * table with file key - 1.
 *
 * The name hashes and the cipher draw on one table of 1280 words made by a
 * linear congruential generator; its constants, the hash seeds and the
 * cipher's constants below are fixed for every archive of the system.
 *
 * Reading an archive from its file (header search, tables, name lookup,
 * listfile, sectors) is QarLoad's.
 *
 * Portable: no operating-system header. */
#ifndef ARCHIVE_QARFORMAT_H
#define ARCHIVE_QARFORMAT_H

#include <stddef.h>
#include <stdint.h>

#define QAR_MAGIC              0x1A524151u  /* "QAR" 0x1A read little-endian */
#define QAR_HEADER_SIZE        32u
#define QAR_SEARCH_STEP        512u
#define QAR_VERSION            0u
#define QAR_SECTOR_SHIFT       3u           /* 4096-byte sectors */
#define QAR_SECTOR_BASE        512u
#define QAR_MIN_HASH_ENTRIES   16u
#define QAR_ENTRY_SIZE         16u          /* hash and block entries alike */

#define QAR_SLOT_FREE          0xFFFFFFFFu
#define QAR_SLOT_DELETED       0xFFFFFFFEu
#define QAR_NOT_FOUND          0xFFFFFFFFu

#define QAR_FILE_EXISTS        0x80000000u
#define QAR_FILE_IMPLODED      0x00000100u
#define QAR_FILE_COMPRESSED    0x00000200u
#define QAR_FILE_ENCRYPTED     0x00010000u
#define QAR_FILE_FIXKEY        0x00020000u
#define QAR_FILE_PACKED        (QAR_FILE_IMPLODED | QAR_FILE_COMPRESSED)

/* Files shorter than this are always stored as they are, whatever their
 * flags say. */
#define QAR_MIN_PACKED_SIZE    4u

/* The archive sizes a reader accepts from the archive start to the end of
 * the file, besides the archive size itself. */
#define QAR_SIZE_SLACK_1       24u
#define QAR_SIZE_SLACK_2       32u

#define QAR_HASH_SLOT          0            /* name hash types */
#define QAR_HASH_NAME_A        1
#define QAR_HASH_NAME_B        2
#define QAR_HASH_FILE_KEY      3

#define QAR_HASH_TABLE_NAME    "(hash table)"
#define QAR_BLOCK_TABLE_NAME   "(block table)"
#define QAR_LISTFILE_NAME      "(listfile)"
#define QAR_SIGNATURE_NAME     "(signature)"

/* The listfile's text: names ended by ";", CR or LF (it is written with
 * CR LF), the list ended by a NUL or this mark; a name is kept to its first
 * QAR_LISTFILE_NAME_MAX characters. */
#define QAR_LISTFILE_END       '*'
#define QAR_LISTFILE_NAME_MAX  260u

struct QarHeader {
    uint32_t magic;
    uint32_t headerSize;
    uint32_t archiveSize;
    uint16_t version;
    uint16_t sectorShift;
    uint32_t hashOffset;
    uint32_t blockOffset;
    uint32_t hashCount;
    uint32_t blockCount;
};

struct QarHashEntry {
    uint32_t nameA;
    uint32_t nameB;
    uint16_t locale;
    uint8_t platform;
    uint8_t reserved;
    uint32_t block;
};

struct QarBlockEntry {
    uint32_t position;
    uint32_t storedSize;
    uint32_t fileSize;
    uint32_t flags;
};

/* The 1280-word table of the hashes and the cipher. */
const uint32_t *qarCipherTable(void);

/* Name hash of type QAR_HASH_*. ASCII letters are folded to upper case;
 * nothing else is ("/" and "\" differ). */
uint32_t qarHashName(const char *name, int type);

/* The key of a stored file: the type-3 hash of its base name (after the last
 * backslash and the last colon), adjusted by position and size when flags
 * hold QAR_FILE_FIXKEY. */
uint32_t qarFileKey(const char *name, uint32_t position, uint32_t fileSize, uint32_t flags);

/* The cipher over the whole 32-bit words of a buffer; trailing 1 to 3 bytes
 * stay as they are. Encryption and decryption differ only in which value
 * feeds the running state. */
void qarEncrypt(void *buf, size_t bytes, uint32_t key);
void qarDecrypt(void *buf, size_t bytes, uint32_t key);

/* Header from and to its 32 bytes; qarParseHeader checks only the magic
 * and the header size. */
int qarParseHeader(const uint8_t *bytes, QarHeader *out);
void qarWriteHeader(const QarHeader *h, uint8_t *bytes);
/* Whether a header fits a file with `available` bytes from the archive
 * start: the archive size exactly, or 24 or 32 bytes more. */
int qarHeaderFitsFile(const QarHeader *h, uint64_t available);

/* Tables from and to their (decrypted) bytes, count entries each. */
void qarReadHashTable(const uint8_t *bytes, QarHashEntry *out, uint32_t count);
void qarWriteHashTable(const QarHashEntry *table, uint8_t *bytes, uint32_t count);
void qarReadBlockTable(const uint8_t *bytes, QarBlockEntry *out, uint32_t count);
void qarWriteBlockTable(const QarBlockEntry *table, uint8_t *bytes, uint32_t count);

/* Sector size of a header's shift; 0 when the shift is unusable. */
uint32_t qarSectorSize(uint32_t shift);
/* Number of sectors of a file. */
uint32_t qarSectorCount(uint32_t fileSize, uint32_t sectorSize);

static inline uint32_t qarGet32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static inline void qarPut32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

#endif
