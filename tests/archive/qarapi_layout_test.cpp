/* The archive writer's layout, byte for byte: where files, free extents,
 * block entries, slots and the listfile land after long runs of adds,
 * replacements and deletions, across reopenings.
 *
 * The digests below are of archives this writer produced when it found
 * the first fitting free extent, the first unused and the first empty
 * block entry, and the listed names by walking its tables and lists from
 * the start. However those are found, the archive written must not change
 * by a byte: archives built on users' disks are updated later by the same
 * rules, and disc images are compared byte by byte. The sweeps implode some
 * files, so their digests follow implode's output: when the match finder
 * changed, they were taken again from that walking writer built with the
 * new implode (the new writer gave the same four). */
#include <gtest/gtest.h>

#include "archive/QARAPI.h"
#include "archive/QarFormat.h"
#include "kettle/KOs.h"
#include "QarFixture.h"

#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

/* FNV-1a, 64 bits. */
struct Digest {
    uint64_t h = 0xCBF29CE484222325ull;
    void add(const uint8_t *p, size_t n)
    {
        for (size_t i = 0; i < n; i++)
            h = (h ^ p[i]) * 0x100000001B3ull;
    }
    void add32(uint32_t v)
    {
        uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
        add(b, 4);
    }
};

struct Lcg {
    uint32_t x;
    uint32_t next(uint32_t n)
    {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    }
};

/* The block table of the archive at start in bytes; empty when there is
 * none. */
std::vector<QarBlockEntry> blockTable(const std::vector<uint8_t> &bytes, uint32_t start = 0)
{
    QarHeader h;
    std::vector<QarBlockEntry> blocks;
    if (bytes.size() < start + QAR_HEADER_SIZE || !qarParseHeader(bytes.data() + start, &h) ||
        start + (uint64_t)h.blockOffset + (uint64_t)h.blockCount * QAR_ENTRY_SIZE > bytes.size())
        return blocks;
    const uint8_t *at = bytes.data() + start + h.blockOffset;
    std::vector<uint8_t> raw(at, at + h.blockCount * QAR_ENTRY_SIZE);
    qarDecrypt(raw.data(), raw.size(), qarHashName(QAR_BLOCK_TABLE_NAME, QAR_HASH_FILE_KEY));
    blocks.resize(h.blockCount);
    qarReadBlockTable(raw.data(), blocks.data(), h.blockCount);
    return blocks;
}

uint32_t freeExtentCount(const std::vector<uint8_t> &bytes)
{
    uint32_t n = 0;
    for (const QarBlockEntry &b : blockTable(bytes))
        n += b.position && !b.flags && !b.fileSize;
    return n;
}

/* What a sweep met, so that each one is known to reach the paths it is
 * there for. */
struct SweepSeen {
    uint32_t exists = 0, notFound = 0, hashFull = 0;
    uint32_t closesWithExtents = 0;
};

struct Sweep {
    const char *what;
    uint32_t openFlags;
    uint32_t hashSize;
    uint32_t names;        /* size of the pool of names */
    uint32_t steps;
    uint32_t seed;
    uint64_t digest;
};

const uint32_t kAddFlags[] = {
    0,
    QAR_ADD_REPLACE,
    QAR_ADD_REPLACE | QAR_ADD_COMPRESS,
    QAR_ADD_REPLACE | QAR_ADD_IMPLODE | QAR_ADD_ENCRYPT,
    QAR_ADD_REPLACE | QAR_ADD_COMPRESS | QAR_ADD_ENCRYPT | QAR_ADD_FIXKEY,
    QAR_ADD_REPLACE | QAR_ADD_ENCRYPT | QAR_ADD_FIXKEY,
};

/* Runs the sweep on a new archive at path; the digest covers the result
 * of every call, its error code, and the archive's bytes after every
 * close. */
uint64_t runSweep(const Sweep &s, const std::string &path, SweepSeen *seen)
{
    KOsDeleteFile(path.c_str());
    Digest d;
    Lcg rng = {s.seed};
    HQARWRITER h = QarWriterOpen(path.c_str(), s.openFlags, s.hashSize);
    if (!h)
        return 0;
    auto closeAndDigest = [&]() {
        int ok = QarWriterClose(h);
        d.add32((uint32_t)ok);
        std::vector<uint8_t> bytes = fixture::readFile(path);
        d.add32((uint32_t)bytes.size());
        d.add(bytes.data(), bytes.size());
        h = NULL;
        seen->closesWithExtents += freeExtentCount(bytes) != 0;
        return KOsPathExists(path.c_str());
    };
    for (uint32_t step = 0; step < s.steps; step++) {
        char name[64];
        const char *folder = rng.next(3) ? "data" : "Data\\Sub";
        snprintf(name, sizeof name, "%s\\file%02u.dat", folder, rng.next(s.names));
        uint32_t op = rng.next(100);
        int ok;
        if (op < 58) {
            /* Mostly small files, some of a few sectors, a few under the
               4 bytes that are ever packed. */
            uint32_t size = rng.next(10) == 0 ? 1 + rng.next(3) : rng.next(4) == 0 ? 1 + rng.next(14000)
                                                                            : 1 + rng.next(1500);
            std::vector<uint8_t> data = fixture::pattern(size, step, rng.next(3) != 0);
            ok = QarWriterAdd(h, name, kAddFlags[rng.next(6)], data.data(), size);
        } else if (op < 93) {
            ok = QarWriterDelete(h, name);
        } else if (op < 94) {
            ok = QarWriterDelete(h, QAR_LISTFILE_NAME);
        } else {
            /* Reopen: the next update works from the tables as written. */
            if (!closeAndDigest()) {
                h = QarWriterOpen(path.c_str(), s.openFlags, s.hashSize);
            } else {
                h = QarWriterOpen(path.c_str(), QAR_OPEN_EXISTING, s.hashSize);
            }
            ok = h != NULL;
            if (!h)
                return 0;
        }
        uint32_t code = ok ? 0 : KOsGetLastError();
        d.add32((uint32_t)ok);
        d.add32(code);
        seen->exists += code == QARERR_EXISTS;
        seen->notFound += code == QARERR_NOT_FOUND;
        seen->hashFull += code == QARERR_HASH_FULL;
    }
    closeAndDigest();
    KOsDeleteFile(path.c_str());
    return d.h;
}

/* Replaces slot `slot`'s block index of the fixture's hash table. */
void setSlot(Fixture &fx, uint32_t slot, uint32_t block)
{
    uint8_t *p = fx.bytes.data() + fx.start + fx.header.hashOffset;
    uint32_t n = fx.header.hashCount * QAR_ENTRY_SIZE, key = qarHashName(QAR_HASH_TABLE_NAME, QAR_HASH_FILE_KEY);
    qarDecrypt(p, n, key);
    qarPut32(p + slot * QAR_ENTRY_SIZE + 12, block);
    qarEncrypt(p, n, key);
}

}  // namespace

/* Long runs of random adds (every flag combination, replacing and not),
 * deletions and reopenings: the archives, and what every call returned,
 * are as before. */
TEST(QarWriterLayout, SweepsGiveTheSameArchives)
{
    const Sweep sweeps[] = {
        {"listfile, roomy hash table", QAR_OPEN_LISTFILE, 128, 60, 500, 1, 0x282249E5EFA9E470ull},
        {"no listfile", 0, 64, 40, 400, 2, 0x83AB1BFC8ED1AE7Cull},
        {"hash table that fills", QAR_OPEN_LISTFILE, 16, 30, 400, 3, 0xBAB527BB97A378F0ull},
        {"many names", QAR_OPEN_LISTFILE, 1024, 400, 1500, 4, 0x2AFBDF17D54B84B7ull},
    };
    for (const Sweep &s : sweeps) {
        std::string path = fixture::besideProgram("qarlayout_sweep.qar");
        SweepSeen seen;
        uint64_t got = runSweep(s, path, &seen);
        EXPECT_EQ(s.digest, got) << s.what << ": digest 0x" << std::hex << std::uppercase << got;
        EXPECT_NE(0u, seen.exists) << s.what << ": an add without replacing met its name";
        EXPECT_NE(0u, seen.notFound) << s.what << ": a deletion missed";
        EXPECT_NE(0u, seen.closesWithExtents) << s.what << ": free extents were written";
        EXPECT_EQ(s.hashSize == 16, seen.hashFull != 0) << s.what << ": the hash table filled";
    }
}

/* An archive from elsewhere whose free extents touch each other (the
 * writer never leaves them so), behind other data: deleting the file
 * between two of them merges in block-table order, the one pass the
 * writer has always made, and the adds that follow take the extents in
 * that order. */
TEST(QarWriterLayout, TouchingExtentsOfAnotherWriter)
{
    std::vector<FixtureFile> files;
    for (int i = 0; i < 8; i++)
        files.push_back({"f" + std::to_string(i), fixture::pattern(100 + 10 * i, i), QAR_FILE_EXISTS, 0, 0});
    FixtureOptions o;
    o.prefix = 700;
    Fixture fx = fixture::build(files, o);
    /* f2, f3 and f5 become free extents: f2 and f3 touch. */
    for (uint32_t i : {2u, 3u, 5u}) {
        QarBlockEntry e = fixture::getBlock(fx, i);
        fixture::setBlock(fx, i, {e.position, e.storedSize, 0, 0});
        uint32_t slot = qarHashName(files[i].name.c_str(), QAR_HASH_SLOT) & (o.hashCount - 1);
        while (true) {
            std::vector<uint8_t> t(fx.bytes.begin() + fx.start + fx.header.hashOffset,
                                   fx.bytes.begin() + fx.start + fx.header.hashOffset + o.hashCount * QAR_ENTRY_SIZE);
            qarDecrypt(t.data(), t.size(), qarHashName(QAR_HASH_TABLE_NAME, QAR_HASH_FILE_KEY));
            if (qarGet32(t.data() + slot * QAR_ENTRY_SIZE + 12) == i)
                break;
            slot = (slot + 1) & (o.hashCount - 1);
        }
        setSlot(fx, slot, QAR_SLOT_DELETED);
    }
    std::string path = fixture::besideProgram("qarlayout_touching.qar");
    ASSERT_TRUE(fixture::writeFile(path, fx.bytes));

    /* f1 132..242, f2 242..362, f3 362..492, f4 492..632, f5 632..782 */
    HQARWRITER h = QarWriterOpen(path.c_str(), QAR_OPEN_EXISTING, 0);
    ASSERT_NE(nullptr, h);
    /* f4 lies between f3's extent and f5's: entry 3 (ending at f4) and
       entry 5 (starting after it) merge in that order; f2's extent, met
       before the merge reached it, stays apart. */
    EXPECT_TRUE(QarWriterDelete(h, "f4"));
    ASSERT_TRUE(QarWriterClose(h));
    std::vector<uint8_t> bytes = fixture::readFile(path);
    std::vector<std::pair<uint32_t, uint32_t>> extents;
    for (const QarBlockEntry &b : blockTable(bytes, fx.start))
        if (b.position && !b.flags && !b.fileSize)
            extents.push_back({b.position, b.storedSize});
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{242, 120}, {362, 420}}), extents);

    /* f1 then merges with both, the adds take the extents first fit in
       table order, f6 goes back to the data end's side. */
    h = QarWriterOpen(path.c_str(), QAR_OPEN_EXISTING, 0);
    ASSERT_NE(nullptr, h);
    EXPECT_TRUE(QarWriterDelete(h, "f1"));
    for (uint32_t size : {150u, 90u, 400u, 30u, 2u, 1000u}) {
        std::vector<uint8_t> data = fixture::pattern(size, size);
        std::string name = "n" + std::to_string(size);
        EXPECT_TRUE(QarWriterAdd(h, name.c_str(), QAR_ADD_ENCRYPT | QAR_ADD_FIXKEY, data.data(), size)) << name;
    }
    EXPECT_TRUE(QarWriterDelete(h, "f6"));
    ASSERT_TRUE(QarWriterClose(h));
    bytes = fixture::readFile(path);
    Digest d;
    d.add(bytes.data(), bytes.size());
    EXPECT_EQ(0x4FCB707F001D0387ull, d.h) << "digest 0x" << std::hex << std::uppercase << d.h;
    KOsDeleteFile(path.c_str());
}
