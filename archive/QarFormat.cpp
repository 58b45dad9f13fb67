/*
 * Gives the on-disk form of a QAR archive: name hashes, the block cipher, conversion of the header
 * and both tables between bytes and structs, and sector arithmetic. Hashing and encryption draw on
 * one constant table, so a change to its generator alters every hash and key. The only shared
 * state is that read-only table, and the functions work on buffers the caller supplies and sizes.
 * The table converters neither encrypt nor decrypt; that is a separate call.
 */
#include "kettle/KPortable.h"

#include "archive/QarFormat.h"

#include "kettle/KStr.h"

/* Generator of the cipher table: x -> (x * MUL + INC) mod MOD, MOD < 2^22. */
#define QAR_TABLE_SEED   0x0007A3C5u
#define QAR_TABLE_MUL    1103u
#define QAR_TABLE_INC    12345u
#define QAR_TABLE_MOD    0x3FFFDDu

/* Seeds of the name hash's two accumulators. */
#define QAR_HASH_SEED_A  0x4F1BBCDCu
#define QAR_HASH_SEED_B  0x9E3779B9u

/* The cipher's running-state seed and the constant of its key step. */
#define QAR_CIPHER_SEED  0x5BD1E995u
#define QAR_CIPHER_STEP  0x2F6B8E43u

#define QAR_TABLE_SIZE   1280
#define QAR_CIPHER_SUB   (4 * 256)   /* sub-table of the cipher's state */

struct CipherTable {
    uint32_t v[QAR_TABLE_SIZE];
};

// Evaluated at compile time, so the table is ready before any static constructor could use it.
static constexpr CipherTable makeCipherTable()
{
    CipherTable t{};
    uint32_t x = QAR_TABLE_SEED;
    // One generator runs through all five sub-tables for each i, so swapping the loops would give
    // different values.
    for (int i = 0; i < 256; i++)
        for (int j = 0; j < 5; j++) {
            // The product can pass 32 bits (0x3FFFDC * 1103 is about 4.6e9), hence the 64-bit
            // step. The full x carries on; only its low 16 bits go into the table.
            x = (uint32_t)(((uint64_t)x * QAR_TABLE_MUL + QAR_TABLE_INC) % QAR_TABLE_MOD);
            uint32_t high = x & 0xFFFF;
            x = (uint32_t)(((uint64_t)x * QAR_TABLE_MUL + QAR_TABLE_INC) % QAR_TABLE_MOD);
            uint32_t low = x & 0xFFFF;
            t.v[j * 256 + i] = (high << 16) | low;
        }
    return t;
}

static constexpr CipherTable cipherTable = makeCipherTable();

const uint32_t *qarCipherTable(void)
{
    return cipherTable.v;
}

// Letter case is ignored for ASCII only, and path separators are hashed as they stand. The type
// picks the sub-table and must be 0 to 4. An empty name returns the first seed.
uint32_t qarHashName(const char *name, int type)
{
    uint32_t a = QAR_HASH_SEED_A, b = QAR_HASH_SEED_B;
    for (const unsigned char *p = (const unsigned char *)name; *p; p++) {
        // The explicit signed char gives the same hash whether the platform's plain char is signed
        // or not.
        int v = (signed char)KStrUpperAscii((char)*p);
        /* Bytes of 0x80 and above are negative: for types 1 to 3 they read
           the end of the sub-table before; for type 0 the index wraps to
           the end of the last sub-table. */
        int index = type * 256 + v;
        // Type 0 with byte 0xFF gives v = -1 and index -1, which becomes 1279.
        if (index < 0)
            index += QAR_TABLE_SIZE;
        a = (a + b) ^ cipherTable.v[index];
        // Uses the a just updated, so these two steps cannot be swapped.
        b = (uint32_t)v + 33u * b + a + 3u;
    }
    return a;
}

// Only the part after the last backslash or colon counts: "dir\a.txt" and "a.txt" share a key,
// while a forward slash stays part of the name. With QAR_FILE_FIXKEY the key also depends on
// position and size, so data moved elsewhere must be encrypted again.
uint32_t qarFileKey(const char *name, uint32_t position, uint32_t fileSize, uint32_t flags)
{
    const char *base = name;
    for (const char *p = name; *p; p++)
        if (*p == '\\' || *p == ':')
            base = p + 1;
    uint32_t key = qarHashName(base, QAR_HASH_FILE_KEY);
    if (flags & QAR_FILE_FIXKEY)
        key = (key + position) ^ fileSize;
    return key;
}

// Works on whole 32-bit words; 10 bytes change the first 8 and leave the last 2 as they are. The
// state starts afresh on each call, so data must be decrypted from the same starting point it was
// encrypted from.
static void cipher(void *buf, size_t bytes, uint32_t key, int decrypt)
{
    uint8_t *p = (uint8_t *)buf;
    uint32_t s = QAR_CIPHER_SEED;
    for (size_t n = bytes / 4; n; n--, p += 4) {
        uint32_t in;
        // memcpy allows a buffer of any alignment.
        memcpy(&in, p, 4);
        s += cipherTable.v[QAR_CIPHER_SUB + (key & 0xFF)];
        uint32_t out = in ^ (key + s);
        memcpy(p, &out, 4);
        key = (QAR_CIPHER_STEP - (key << 21)) | (key >> 11);
        // Both directions feed the plain word into the state, which keeps their key streams
        // identical.
        s = 33u * s + (decrypt ? out : in) + 3u;
    }
}

void qarEncrypt(void *buf, size_t bytes, uint32_t key)
{
    cipher(buf, bytes, key, 0);
}

void qarDecrypt(void *buf, size_t bytes, uint32_t key)
{
    cipher(buf, bytes, key, 1);
}

// Reads 32 bytes and fills h even when it returns 0. Only the magic and the minimum header size
// are tested; version, offsets and counts are left to the caller.
int qarParseHeader(const uint8_t *b, QarHeader *h)
{
    h->magic = qarGet32(b);
    h->headerSize = qarGet32(b + 4);
    h->archiveSize = qarGet32(b + 8);
    h->version = (uint16_t)(b[12] | (b[13] << 8));
    h->sectorShift = (uint16_t)(b[14] | (b[15] << 8));
    h->hashOffset = qarGet32(b + 16);
    h->blockOffset = qarGet32(b + 20);
    h->hashCount = qarGet32(b + 24);
    h->blockCount = qarGet32(b + 28);
    return h->magic == QAR_MAGIC && h->headerSize >= QAR_HEADER_SIZE;
}

void qarWriteHeader(const QarHeader *h, uint8_t *b)
{
    qarPut32(b, h->magic);
    qarPut32(b + 4, h->headerSize);
    qarPut32(b + 8, h->archiveSize);
    b[12] = (uint8_t)h->version;
    b[13] = (uint8_t)(h->version >> 8);
    b[14] = (uint8_t)h->sectorShift;
    b[15] = (uint8_t)(h->sectorShift >> 8);
    qarPut32(b + 16, h->hashOffset);
    qarPut32(b + 20, h->blockOffset);
    qarPut32(b + 24, h->hashCount);
    qarPut32(b + 28, h->blockCount);
}

int qarHeaderFitsFile(const QarHeader *h, uint64_t available)
{
    // Widened to 64 bits so that adding the slack to a size near 4 GiB cannot wrap.
    uint64_t size = h->archiveSize;
    return available == size || available == size + QAR_SIZE_SLACK_1 || available == size + QAR_SIZE_SLACK_2;
}

void qarReadHashTable(const uint8_t *b, QarHashEntry *out, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++, b += QAR_ENTRY_SIZE) {
        out[i].nameA = qarGet32(b);
        out[i].nameB = qarGet32(b + 4);
        out[i].locale = (uint16_t)(b[8] | (b[9] << 8));
        out[i].platform = b[10];
        // Kept so that reading and rewriting a table preserves this byte.
        out[i].reserved = b[11];
        out[i].block = qarGet32(b + 12);
    }
}

void qarWriteHashTable(const QarHashEntry *t, uint8_t *b, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++, b += QAR_ENTRY_SIZE) {
        qarPut32(b, t[i].nameA);
        qarPut32(b + 4, t[i].nameB);
        b[8] = (uint8_t)t[i].locale;
        b[9] = (uint8_t)(t[i].locale >> 8);
        b[10] = t[i].platform;
        b[11] = t[i].reserved;
        qarPut32(b + 12, t[i].block);
    }
}

void qarReadBlockTable(const uint8_t *b, QarBlockEntry *out, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++, b += QAR_ENTRY_SIZE) {
        out[i].position = qarGet32(b);
        out[i].storedSize = qarGet32(b + 4);
        out[i].fileSize = qarGet32(b + 8);
        out[i].flags = qarGet32(b + 12);
    }
}

void qarWriteBlockTable(const QarBlockEntry *t, uint8_t *b, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++, b += QAR_ENTRY_SIZE) {
        qarPut32(b, t[i].position);
        qarPut32(b + 4, t[i].storedSize);
        qarPut32(b + 8, t[i].fileSize);
        qarPut32(b + 12, t[i].flags);
    }
}

// Shift 3 gives 4096 bytes. The 0 for an oversized shift makes qarSectorCount return 0 too.
uint32_t qarSectorSize(uint32_t shift)
{
    /* 512 << 15 would leave 32 bits; sectors above 16 MiB are no archive's. */
    if (shift > 15)
        return 0;
    return QAR_SECTOR_BASE << shift;
}

uint32_t qarSectorCount(uint32_t fileSize, uint32_t sectorSize)
{
    // Rounds up: 4097 bytes in sectors of 4096 give 8192 / 4096 = 2, and an empty file has 0. The
    // 64-bit sum keeps sizes near 4 GiB from wrapping.
    return sectorSize ? (uint32_t)(((uint64_t)fileSize + sectorSize - 1) / sectorSize) : 0;
}
