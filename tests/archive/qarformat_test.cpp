/* The QAR format core: name hashes, file keys, the cipher, the header and
 * the hash-table probe. */
#include <gtest/gtest.h>

#include "archive/QarFormat.h"
#include "archive/QarLoad.h"

#include <string.h>
#include <vector>

/* The format's constants are fixed for every archive ever written: these
 * values pin them, so a change to the generator or the seeds shows here
 * before it makes existing archives unreadable. */
TEST(QarFormat, FixedValues)
{
    const uint32_t *t = qarCipherTable();
    static const struct {
        const char *what;
        uint32_t got, expected;
    } cases[] = {
        {"table[0]", t[0], 0xDFED6342u},
        {"table[1279]", t[1279], 0xE925D9A4u},
        {"key of (hash table)", qarHashName(QAR_HASH_TABLE_NAME, QAR_HASH_FILE_KEY), 0x53B3367Fu},
        {"key of (block table)", qarHashName(QAR_BLOCK_TABLE_NAME, QAR_HASH_FILE_KEY), 0x08DD711Eu},
        {"slot hash of (listfile)", qarHashName(QAR_LISTFILE_NAME, QAR_HASH_SLOT), 0x3BB8BBE5u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, c.got) << c.what << " = 0x" << std::hex << c.got;
}

TEST(QarFormat, HashFoldsOnlyAsciiLetters)
{
    for (int type = 0; type < 4; type++) {
        SCOPED_TRACE(type);
        EXPECT_EQ(qarHashName("setupdat\\setup.vis", type), qarHashName("SETUPDAT\\Setup.VIS", type));
        EXPECT_NE(qarHashName("setupdat\\setup.vis", type), qarHashName("setupdat/setup.vis", type));
        EXPECT_NE(qarHashName("m\xfasica.wav", type), qarHashName("m\xdasica.wav", type)) << "no folding above 0x7F";
        EXPECT_NE(qarHashName("a", type), qarHashName("b", type));
    }
    EXPECT_NE(qarHashName("x", QAR_HASH_NAME_A), qarHashName("x", QAR_HASH_NAME_B));
}

TEST(QarFormat, FileKeyUsesTheBaseName)
{
    uint32_t key = qarHashName("setup.vis", QAR_HASH_FILE_KEY);
    EXPECT_EQ(key, qarFileKey("setupdat\\setup.vis", 0, 0, 0));
    EXPECT_EQ(key, qarFileKey("E:setup.vis", 0, 0, 0));
    EXPECT_EQ(key, qarFileKey("SETUP.VIS", 0, 0, 0));
    EXPECT_EQ(qarHashName("setupdat/setup.vis", QAR_HASH_FILE_KEY), qarFileKey("setupdat/setup.vis", 0, 0, 0))
        << "a forward slash is no separator";
    EXPECT_EQ((key + 0x1234u) ^ 5000u, qarFileKey("a\\setup.vis", 0x1234, 5000, QAR_FILE_FIXKEY));
}

TEST(QarFormat, CipherRoundTripLeavesTrailingBytes)
{
    std::vector<uint8_t> plain(4097);
    for (size_t i = 0; i < plain.size(); i++)
        plain[i] = (uint8_t)(i * 7 + 3);
    std::vector<uint8_t> buf = plain;
    qarEncrypt(buf.data(), buf.size(), 0xC0DE);
    EXPECT_NE(0, memcmp(buf.data(), plain.data(), 4096));
    EXPECT_EQ(plain[4096], buf[4096]) << "the byte after the last whole word stays plain";
    qarDecrypt(buf.data(), buf.size(), 0xC0DE);
    EXPECT_EQ(plain, buf);

    /* A wrong key does not give the plain text back. */
    qarEncrypt(buf.data(), buf.size(), 0xC0DE);
    qarDecrypt(buf.data(), buf.size(), 0xC0DF);
    EXPECT_NE(0, memcmp(buf.data(), plain.data(), 4096));

    uint8_t three[3] = {1, 2, 3};
    qarEncrypt(three, 3, 99);
    EXPECT_EQ(1, three[0]);
    EXPECT_EQ(3, three[2]);
}

TEST(QarFormat, HeaderRoundTripAndSizeRelations)
{
    QarHeader h = {QAR_MAGIC, QAR_HEADER_SIZE, 1000, 0, QAR_SECTOR_SHIFT, 100, 500, 16, 3};
    uint8_t bytes[QAR_HEADER_SIZE];
    qarWriteHeader(&h, bytes);
    EXPECT_EQ(0, memcmp(bytes, "QAR\x1a", 4));
    QarHeader back;
    ASSERT_TRUE(qarParseHeader(bytes, &back));
    EXPECT_EQ(0, memcmp(&h, &back, sizeof h));

    static const struct {
        uint64_t available;
        int fits;
    } cases[] = {{1000, 1}, {1024, 1}, {1032, 1}, {999, 0}, {1001, 0}, {1025, 0}, {1033, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(c.fits, qarHeaderFitsFile(&h, c.available)) << c.available;

    bytes[4] = 31;
    EXPECT_FALSE(qarParseHeader(bytes, &back)) << "header size below 32";
    bytes[4] = 32;
    bytes[3] = 0x1B;
    EXPECT_FALSE(qarParseHeader(bytes, &back)) << "magic";
}

TEST(QarFormat, FindSlotProbesPastDeletedSlots)
{
    const uint32_t count = 16;
    std::vector<QarHashEntry> table(count);
    for (auto &e : table) {
        memset(&e, 0xFF, sizeof e);
    }
    const char *name = "data\\file.bin";
    uint32_t start = qarHashName(name, QAR_HASH_SLOT) & (count - 1);
    EXPECT_EQ(QAR_NOT_FOUND, qarFindSlot(table.data(), count, name));

    /* Two slots in front of it: one deleted, one taken by another name; the
       probe passes both and wraps at the end of the table. */
    uint32_t at = (start + 2) & (count - 1);
    table[start].block = QAR_SLOT_DELETED;
    table[(start + 1) & (count - 1)] = {1, 2, 0, 0, 0, 7};
    table[at] = {qarHashName(name, QAR_HASH_NAME_A), qarHashName(name, QAR_HASH_NAME_B), 0, 0, 0, 3};
    EXPECT_EQ(at, qarFindSlot(table.data(), count, name));
    EXPECT_EQ(at, qarFindSlot(table.data(), count, "DATA\\FILE.BIN"));

    /* A full table without the name ends back at the start. */
    for (auto &e : table)
        if (e.block == QAR_SLOT_FREE)
            e = {9, 9, 0, 0, 0, 1};
    EXPECT_EQ(QAR_NOT_FOUND, qarFindSlot(table.data(), count, "missing"));
    EXPECT_EQ(QAR_NOT_FOUND, qarFindSlot(table.data(), 12, name)) << "not a power of two";
}

/* Only the neutral entry of a name is ever taken: a localised entry in
 * front of it on the probe is passed over, and with no neutral entry the
 * name is absent and a new entry goes to a slot of its own. */
TEST(QarFormat, FindSlotTakesOnlyTheNeutralEntry)
{
    const uint32_t count = 16;
    const char *name = "setupdat\\setup.vis";
    uint32_t a = qarHashName(name, QAR_HASH_NAME_A), b = qarHashName(name, QAR_HASH_NAME_B);
    uint32_t start = qarHashName(name, QAR_HASH_SLOT) & (count - 1);
    static const struct {
        const char *what;
        uint16_t locale;
        uint8_t platform;
    } foreign[] = {{"locale", 0x40A, 0}, {"platform", 0, 2}, {"both", 0x409, 1}};
    for (const auto &c : foreign) {
        std::vector<QarHashEntry> table(count);
        memset(table.data(), 0xFF, count * sizeof table[0]);
        table[start] = {a, b, c.locale, c.platform, 0, 4};
        uint32_t slot = 0xBAD, insertAt = 0xBAD;
        EXPECT_EQ(QAR_NOT_FOUND, qarFindSlot(table.data(), count, name)) << c.what;
        EXPECT_EQ(0, qarProbeName(table.data(), count, name, &slot, &insertAt)) << c.what;
        EXPECT_EQ(0xBADu, slot) << c.what << ": untouched when absent";
        EXPECT_EQ((start + 1) & (count - 1), insertAt) << c.what << ": not over the foreign entry";

        table[(start + 1) & (count - 1)] = {a, b, 0, 0, 0, 5};
        EXPECT_EQ((start + 1) & (count - 1), qarFindSlot(table.data(), count, name)) << c.what;
    }
}

TEST(QarFormat, Sectors)
{
    EXPECT_EQ(4096u, qarSectorSize(3));
    EXPECT_EQ(512u, qarSectorSize(0));
    EXPECT_EQ(0u, qarSectorSize(40));
    static const struct {
        uint32_t size, sectors;
    } cases[] = {{0, 0}, {1, 1}, {4095, 1}, {4096, 1}, {4097, 2}, {8192, 2}, {0xFFFFFFFFu, 1048576}};
    for (const auto &c : cases)
        EXPECT_EQ(c.sectors, qarSectorCount(c.size, 4096)) << c.size;
}

/* qarBlockFits at its edges: the extent must end inside the archive, a
 * plain file holds no more than its stored size, a packed one at least
 * its offset table and a byte a sector (files under 4 bytes are never
 * packed). */
TEST(QarFormat, BlockFitsItsStoredData)
{
    QarHeader h = {};
    h.archiveSize = 10000;
    const uint32_t ss = 4096, packed = QAR_FILE_EXISTS | QAR_FILE_IMPLODED;
    static const struct {
        const char *what;
        QarBlockEntry b;
        int fits;
    } cases[] = {
        {"plain, ends at the archive's end", {32, 9968, 9968, QAR_FILE_EXISTS}, 1},
        {"plain, one byte past the archive's end", {32, 9969, 9969, QAR_FILE_EXISTS}, 0},
        {"position and size wrapping past 4 GiB", {0xFFFFFF00u, 0x200, 0x200, QAR_FILE_EXISTS}, 0},
        {"plain, file size one byte over its data", {32, 100, 101, QAR_FILE_EXISTS}, 0},
        {"plain, 4 GiB file size", {32, 100, 0xFFFFFFFFu, QAR_FILE_EXISTS}, 0},
        {"packed, 3 bytes stored raw", {32, 3, 3, packed}, 1},
        {"packed, 3 bytes claiming more stored", {32, 2, 3, packed}, 0},
        {"packed, 2 sectors: table of 12 and 2 bytes", {32, 14, 8192, packed}, 1},
        {"packed, 2 sectors: one byte short", {32, 13, 8192, packed}, 0},
        {"packed, 4 GiB file size", {32, 9000, 0xFFFFFFFFu, packed}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.fits, qarBlockFits(&h, &c.b, ss)) << c.what;
    QarBlockEntry any = {32, 100, 100, QAR_FILE_EXISTS};
    EXPECT_EQ(0, qarBlockFits(&h, &any, 0)) << "no sector size";
}
