/* Test fixtures: QAR archives laid out byte by byte from QarFormat's
 * primitives, independent of the archive writer, plus helpers that damage
 * them in place (header fields, block entries, sector offset tables).
 *
 * Layout: `prefix` bytes of other data (0x5A), padding up to the next
 * multiple of 512, the header, the files back to back, the hash table, the
 * block table, then `slack` bytes. Packed files (QAR_FILE_IMPLODED or
 * QAR_FILE_COMPRESSED, at least 4 bytes) get a sector offset table and each
 * sector imploded (pkware) or packed with KCompPack(PACK_IMPLODE); a sector
 * that does not shrink is stored raw, as the writer does. */
#ifndef TESTS_ARCHIVE_QARFIXTURE_H
#define TESTS_ARCHIVE_QARFIXTURE_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive/KComp.h"
#include "archive/QarFormat.h"
#include "kettle/KOs.h"
#include "platform/pkware/pkware.h"

// A file to place in a fixture. Its name feeds both the hash table slot and the encryption key, so
// the helpers that undo encryption later need the same name, size and flags.
struct FixtureFile {
    std::string name;
    std::vector<uint8_t> data;
    uint32_t flags;            /* block flags; QAR_FILE_EXISTS is not added */
    uint16_t locale;
    uint8_t platform;
};

// hashCount must be a power of two, since slots are masked with hashCount - 1, and no smaller than
// the number of files, since the search for a free slot would otherwise never end.
struct FixtureOptions {
    uint32_t prefix = 0;
    uint32_t slack = 0;
    uint32_t hashCount = 16;
    uint32_t sectorShift = QAR_SECTOR_SHIFT;
};

// An archive image with what the damaging helpers need to find their way in it. header is a
// decoded copy: a change to it reaches bytes only through putHeader.
struct Fixture {
    std::vector<uint8_t> bytes;
    // Offset of the archive header in bytes; the offsets in header and positions count from here.
    uint32_t start = 0;
    QarHeader header = {};
    std::vector<uint32_t> positions;  /* per file, relative to the start */
    // The unpacked originals, kept so that keys and sector counts can be worked out again.
    std::vector<FixtureFile> files;
};

namespace fixture {

// The same seed gives the same bytes, so a test can rebuild the expected data. The characters come
// from the upper bits of x, because the low bits of such a generator repeat after short periods.
inline std::vector<uint8_t> pattern(size_t n, uint32_t seed, bool compressible = true)
{
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        /* Runs of text-like bytes with noise: implode shrinks most sectors. */
        v[i] = compressible ? (uint8_t)("abcdefgh\r\n"[(x >> 16) % 10]) : (uint8_t)(x >> 24);
    }
    return v;
}

// State shared by the two implode callbacks through their param pointer. src is borrowed and must
// outlive the call.
struct PkIo {
    const uint8_t *src;
    uint32_t srcLength, srcUsed;
    std::vector<uint8_t> out;
};

// Hands out the source piece by piece and returns 0 once it is used up, which ends the input.
// Asked for 4096 bytes at a time, 5000 bytes go out as 4096, 904 and 0.
inline unsigned int pkRead(char *buf, unsigned int *size, void *param)
{
    PkIo *io = (PkIo *)param;
    uint32_t n = io->srcLength - io->srcUsed;
    if (n > *size)
        n = *size;
    memcpy(buf, io->src + io->srcUsed, n);
    io->srcUsed += n;
    return n;
}

// Sets no limit on the output; packSector compares the total with the sector size afterwards.
inline void pkWrite(char *buf, unsigned int *size, void *param)
{
    PkIo *io = (PkIo *)param;
    io->out.insert(io->out.end(), buf, buf + *size);
}

/* One sector packed the way the file's flags ask; empty when it does not
 * shrink. */
inline std::vector<uint8_t> packSector(const uint8_t *src, uint32_t n, uint32_t flags)
{
    std::vector<uint8_t> out;
    if (flags & QAR_FILE_COMPRESSED) {
        out.resize(n);
        uint32_t size = n;
        // size goes in as the room and comes back as the packed length. A failure gives the same
        // empty result as a sector that does not shrink, and storeFile then keeps it raw.
        if (!KCompPack(out.data(), &size, src, n, PACK_IMPLODE, 0, 0) || size >= n)
            return {};
        out.resize(size);
        return out;
    }
    std::vector<char> work(CMP_BUFFER_SIZE);
    PkIo io = {src, n, 0, {}};
    unsigned int type = CMP_BINARY, dict = 4096;
    if (implode(pkRead, pkWrite, work.data(), &io, &type, &dict) != CMP_NO_ERROR || io.out.size() >= n)
        return {};
    return io.out;
}

/* The stored bytes of one file at position (relative to the start). */
inline std::vector<uint8_t> storeFile(const FixtureFile &f, uint32_t position, uint32_t sectorSize)
{
    uint32_t size = (uint32_t)f.data.size();
    // The key takes the position as an argument, so a file has to be stored for the place where it
    // will really lie.
    uint32_t key = qarFileKey(f.name.c_str(), position, size, f.flags);
    bool encrypted = (f.flags & QAR_FILE_ENCRYPTED) != 0;
    uint32_t sectors = qarSectorCount(size, sectorSize);
    std::vector<uint8_t> stored;
    if (!(f.flags & QAR_FILE_PACKED) || size < 4) {
        stored = f.data;
        if (encrypted)
            for (uint32_t i = 0; i < sectors; i++) {
                // The last sector may be short: 10000 bytes in sectors of 4096 give 4096, 4096 and
                // 1808.
                uint32_t at = i * sectorSize, n = size - at < sectorSize ? size - at : sectorSize;
                qarEncrypt(stored.data() + at, n, key + i);
            }
        return stored;
    }
    // Room for one offset per sector and one for the end. With 3 sectors the table takes 16 bytes,
    // so the first offset is 16.
    stored.resize((sectors + 1) * 4);
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < sectors; i++) {
        uint32_t at = i * sectorSize, n = size - at < sectorSize ? size - at : sectorSize;
        offsets.push_back((uint32_t)stored.size());
        std::vector<uint8_t> packed = packSector(f.data.data() + at, n, f.flags);
        if (packed.empty())
            packed.assign(f.data.begin() + at, f.data.begin() + at + n);
        // Encryption comes after packing, and each sector has its own key, the file key plus its
        // index.
        if (encrypted)
            qarEncrypt(packed.data(), packed.size(), key + i);
        stored.insert(stored.end(), packed.begin(), packed.end());
    }
    // The end offset lets a reader take the last sector's stored length as a difference, like the
    // others.
    offsets.push_back((uint32_t)stored.size());
    for (uint32_t i = 0; i <= sectors; i++)
        qarPut32(stored.data() + i * 4, offsets[i]);
    // The table is encrypted only after all offsets are in it, under the key just before that of
    // sector 0.
    if (encrypted)
        qarEncrypt(stored.data(), (sectors + 1) * 4, key - 1);
    return stored;
}

// Lays the parts out in order and writes the header last, when the table offsets and the archive
// size are known.
inline Fixture build(const std::vector<FixtureFile> &files, const FixtureOptions &o = FixtureOptions())
{
    Fixture fx;
    fx.files = files;
    // Rounds up to the search step: with a step of 512, a prefix of 0 stays 0, 100 gives 512 and
    // 513 gives 1024.
    fx.start = (o.prefix + QAR_SEARCH_STEP - 1) / QAR_SEARCH_STEP * QAR_SEARCH_STEP;
    fx.bytes.assign(fx.start + QAR_HEADER_SIZE, 0);
    memset(fx.bytes.data(), 0x5A, o.prefix);
    uint32_t sectorSize = qarSectorSize(o.sectorShift);

    std::vector<QarBlockEntry> blocks;
    std::vector<QarHashEntry> hashes(o.hashCount);
    // All bits set makes each slot read as free to the search below.
    memset(hashes.data(), 0xFF, hashes.size() * sizeof hashes[0]);
    for (size_t i = 0; i < files.size(); i++) {
        const FixtureFile &f = files[i];
        uint32_t position = (uint32_t)fx.bytes.size() - fx.start;
        std::vector<uint8_t> stored = storeFile(f, position, sectorSize);
        fx.positions.push_back(position);
        fx.bytes.insert(fx.bytes.end(), stored.begin(), stored.end());
        blocks.push_back({position, (uint32_t)stored.size(), (uint32_t)f.data.size(), f.flags});
        // Linear probing with wrap-around: with 16 slots, a name that finds slot 15 taken tries
        // slot 0 next. Equal names are not rejected, so one name can be present under several
        // locales.
        uint32_t slot = qarHashName(f.name.c_str(), QAR_HASH_SLOT) & (o.hashCount - 1);
        while (hashes[slot].block != QAR_SLOT_FREE)
            slot = (slot + 1) & (o.hashCount - 1);
        hashes[slot] = {qarHashName(f.name.c_str(), QAR_HASH_NAME_A), qarHashName(f.name.c_str(), QAR_HASH_NAME_B),
                        f.locale, f.platform, 0, (uint32_t)i};
    }

    QarHeader &h = fx.header;
    h = {QAR_MAGIC, QAR_HEADER_SIZE, 0, QAR_VERSION, (uint16_t)o.sectorShift, 0, 0, o.hashCount,
         (uint32_t)blocks.size()};
    h.hashOffset = (uint32_t)fx.bytes.size() - fx.start;
    std::vector<uint8_t> table(hashes.size() * QAR_ENTRY_SIZE);
    qarWriteHashTable(hashes.data(), table.data(), o.hashCount);
    qarEncrypt(table.data(), table.size(), qarHashName(QAR_HASH_TABLE_NAME, QAR_HASH_FILE_KEY));
    fx.bytes.insert(fx.bytes.end(), table.begin(), table.end());

    h.blockOffset = (uint32_t)fx.bytes.size() - fx.start;
    table.assign(blocks.size() * QAR_ENTRY_SIZE, 0);
    qarWriteBlockTable(blocks.data(), table.data(), (uint32_t)blocks.size());
    qarEncrypt(table.data(), table.size(), qarHashName(QAR_BLOCK_TABLE_NAME, QAR_HASH_FILE_KEY));
    fx.bytes.insert(fx.bytes.end(), table.begin(), table.end());

    // Taken before the slack is added, so neither prefix nor slack counts as part of the archive.
    h.archiveSize = (uint32_t)fx.bytes.size() - fx.start;
    qarWriteHeader(&h, fx.bytes.data() + fx.start);
    fx.bytes.resize(fx.bytes.size() + o.slack, 0);
    return fx;
}

// Changes the header bytes only; no table moves. getBlock and setBlock locate the block table
// through fx.header, so use them before giving blockOffset or blockCount a false value.
inline void putHeader(Fixture &fx)
{
    qarWriteHeader(&fx.header, fx.bytes.data() + fx.start);
}

// Decrypts a copy of the whole table, since it was encrypted in one run and not entry by entry. i
// must be below blockCount.
inline QarBlockEntry getBlock(const Fixture &fx, uint32_t i)
{
    std::vector<uint8_t> t(fx.bytes.begin() + fx.start + fx.header.blockOffset,
                           fx.bytes.begin() + fx.start + fx.header.blockOffset + fx.header.blockCount * QAR_ENTRY_SIZE);
    qarDecrypt(t.data(), t.size(), qarHashName(QAR_BLOCK_TABLE_NAME, QAR_HASH_FILE_KEY));
    QarBlockEntry e;
    qarReadBlockTable(t.data() + i * QAR_ENTRY_SIZE, &e, 1);
    return e;
}

// Opens the table in place, replaces one entry and encrypts the whole again, so the other entries
// keep their values.
inline void setBlock(Fixture &fx, uint32_t i, const QarBlockEntry &e)
{
    uint8_t *p = fx.bytes.data() + fx.start + fx.header.blockOffset;
    uint32_t n = fx.header.blockCount * QAR_ENTRY_SIZE, key = qarHashName(QAR_BLOCK_TABLE_NAME, QAR_HASH_FILE_KEY);
    qarDecrypt(p, n, key);
    qarWriteBlockTable(&e, p + i * QAR_ENTRY_SIZE, 1);
    qarEncrypt(p, n, key);
}

/* The plain sector offset table of packed file i. */
inline std::vector<uint32_t> getOffsets(const Fixture &fx, uint32_t i)
{
    // Only for files that storeFile gave a table: packed and at least 4 bytes long. The place
    // comes from positions and not from the block entry, so it still works after setBlock has
    // changed that entry.
    const FixtureFile &f = fx.files[i];
    uint32_t sectors = qarSectorCount((uint32_t)f.data.size(), qarSectorSize(fx.header.sectorShift));
    std::vector<uint8_t> raw(fx.bytes.begin() + fx.start + fx.positions[i],
                             fx.bytes.begin() + fx.start + fx.positions[i] + (sectors + 1) * 4);
    uint32_t key = qarFileKey(f.name.c_str(), fx.positions[i], (uint32_t)f.data.size(), f.flags);
    if (f.flags & QAR_FILE_ENCRYPTED)
        qarDecrypt(raw.data(), raw.size(), key - 1);
    std::vector<uint32_t> v(sectors + 1);
    for (uint32_t k = 0; k <= sectors; k++)
        v[k] = qarGet32(raw.data() + k * 4);
    return v;
}

// Meant for a list from getOffsets with some values altered. A longer list would run over the
// first sector's data.
inline void setOffsets(Fixture &fx, uint32_t i, const std::vector<uint32_t> &v)
{
    const FixtureFile &f = fx.files[i];
    uint8_t *p = fx.bytes.data() + fx.start + fx.positions[i];
    for (size_t k = 0; k < v.size(); k++)
        qarPut32(p + k * 4, v[k]);
    uint32_t key = qarFileKey(f.name.c_str(), fx.positions[i], (uint32_t)f.data.size(), f.flags);
    if (f.flags & QAR_FILE_ENCRYPTED)
        qarEncrypt(p, v.size() * 4, key - 1);
}

/* A file's bytes; none when it cannot be opened. */
inline std::vector<uint8_t> readFile(const std::string &path)
{
    std::vector<uint8_t> v;
    KOSFILE *f = KOsFileOpen(path.c_str(), KOS_READ | KOS_SHARE_READ);
    if (!f)
        return v;
    uint64_t size = 0;
    KOsFileSize(f, &size);
    v.resize((size_t)size);
    uint32_t got = 0;
    if (size)
        KOsFileRead(f, v.data(), (uint32_t)size, &got);
    // A short or failed read leaves only the bytes that arrived.
    v.resize(got);
    KOsFileClose(f);
    return v;
}

// True only when all bytes were written and the close succeeded too. Empty input still creates the
// file, with length 0.
inline bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    KOSFILE *f = KOsFileOpen(path.c_str(), KOS_WRITE | KOS_CREATE | KOS_TRUNCATE);
    if (!f)
        return false;
    uint32_t put = 0;
    bool ok = bytes.empty() || (KOsFileWrite(f, bytes.data(), (uint32_t)bytes.size(), &put) && put == bytes.size());
    // The close stands first so that it also runs after a failed write.
    return KOsFileClose(f) && ok;
}

/* A path beside the test program. */
inline std::string besideProgram(const std::string &name)
{
    char dir[300];
    if (!KOsProgramDirectory(dir, sizeof dir))
        return name;
    // Joined without a separator, so the directory has to end in one.
    return std::string(dir) + name;
}

}  // namespace fixture

#endif
