/* The archive writer: creating, updating, space reuse, the listfile, the
 * tables it writes and its refusal of damaged archives. Archives are
 * decoded with QarFormat's primitives and read back through KFile. */
#include <gtest/gtest.h>

#include "archive/KFile.h"
#include "archive/QARAPI.h"
#include "archive/QarFormat.h"
#include "archive/QarLoad.h"
#include "kettle/KOs.h"
#include "QarFixture.h"

#include <string.h>
#include <string>
#include <vector>

namespace {

// Stored as the last error before a call under test, so a test can tell a code the call has set
// from one it has left alone. A case that expects kSentinel checks that no code is set at all.
const uint32_t kSentinel = 0xDEADBEEFu;

std::string archivePath(const char *name)
{
    // Opening for a new archive refuses a path that already holds a file, so tests that create
    // archives go through freshPath, while tests that write a fixture to disk first can use this
    // name directly.
    return fixture::besideProgram(std::string("qarapi_") + name + ".qar");
}

/* A path for a new archive: nothing there yet. */
std::string freshPath(const char *name)
{
    // Clears what an earlier run may have left: without the deletion QarWriterOpen without
    // QAR_OPEN_EXISTING would fail with code 80, as OpenRejectsBadArguments checks.
    std::string p = archivePath(name);
    KOsDeleteFile(p.c_str());
    return p;
}

// An archive's header and both tables, decrypted. hash[i].block indexes blocks unless it holds a
// mark such as QAR_SLOT_FREE or QAR_SLOT_DELETED. The header's offsets and the block positions
// count from start, not from the beginning of the file.
struct Tables {
    uint32_t start = 0;
    QarHeader h = {};
    std::vector<QarHashEntry> hash;
    std::vector<QarBlockEntry> blocks;
};

/* The header and tables of the archive at start; false when they do not
 * describe an archive that fills the file exactly. */
bool decode(const std::vector<uint8_t> &bytes, Tables *t, uint32_t start = 0)
{
    t->start = start;
    // The length is tested first, so the parser is not handed fewer bytes than a header needs, and
    // the subtraction of start below cannot wrap.
    if (bytes.size() < start + QAR_HEADER_SIZE || !qarParseHeader(bytes.data() + start, &t->h))
        return false;
    const QarHeader &h = t->h;
    // The size must match exactly, not merely fit: bytes left behind the archive make the decode
    // fail, and tests use that to see that the writer has cut the file to length.
    if (bytes.size() - start != h.archiveSize ||
        (uint64_t)h.hashOffset + h.hashCount * QAR_ENTRY_SIZE > h.archiveSize ||
        (uint64_t)h.blockOffset + h.blockCount * QAR_ENTRY_SIZE > h.archiveSize)
        return false;
    std::vector<uint8_t> raw(bytes.begin() + start + h.hashOffset,
                             bytes.begin() + start + h.hashOffset + h.hashCount * QAR_ENTRY_SIZE);
    // Decryption works in place, so it runs on a copy and leaves the caller's bytes as they were
    // read. The two tables have different keys, each hashed from that table's own name.
    qarDecrypt(raw.data(), raw.size(), qarHashName(QAR_HASH_TABLE_NAME, QAR_HASH_FILE_KEY));
    t->hash.resize(h.hashCount);
    qarReadHashTable(raw.data(), t->hash.data(), h.hashCount);
    raw.assign(bytes.begin() + start + h.blockOffset, bytes.begin() + start + h.blockOffset + h.blockCount * QAR_ENTRY_SIZE);
    qarDecrypt(raw.data(), raw.size(), qarHashName(QAR_BLOCK_TABLE_NAME, QAR_HASH_FILE_KEY));
    t->blocks.resize(h.blockCount);
    qarReadBlockTable(raw.data(), t->blocks.data(), h.blockCount);
    return true;
}

bool decodeFile(const std::string &path, Tables *t, uint32_t start = 0)
{
    return decode(fixture::readFile(path), t, start);
}

/* The block entry of name, or null. */
const QarBlockEntry *blockOf(const Tables &t, const char *name)
{
    // The result points into t.blocks, so decoding into the same Tables again makes it stale; the
    // tests look names up anew after each decode. The bounds test keeps a slot whose block index
    // has no entry from being followed.
    uint32_t slot = qarFindSlot(t.hash.data(), t.h.hashCount, name);
    if (slot == QAR_NOT_FOUND || t.hash[slot].block >= t.blocks.size())
        return NULL;
    return &t.blocks[t.hash[slot].block];
}

/* The free extents of a block table, in table order. */
std::vector<QarBlockEntry> freeExtents(const Tables &t)
{
    // A free extent is an entry with a position but neither flags nor a file size. An entry
    // without a position describes no space and is left out.
    std::vector<QarBlockEntry> v;
    for (const QarBlockEntry &b : t.blocks)
        if (b.position && !b.flags && !b.fileSize)
            v.push_back(b);
    return v;
}

/* name's contents read through the archive reader; *ok false when it
 * cannot be opened or read whole. */
std::vector<uint8_t> readBack(const std::string &path, const char *name, bool *ok)
{
    // If the archive or the file cannot be opened the result is empty and *ok stays false. If the
    // read fails the vector still has the file's full size, so callers have to check *ok as well
    // as the contents.
    std::vector<uint8_t> v;
    *ok = false;
    HKARCHIVE ar;
    if (!KFileOpenArchive(path.c_str(), 0, 0, &ar))
        return v;
    HKFILE f;
    if (KFileOpenEx(ar, name, 0, &f)) {
        uint32_t size = KFileSize(f, NULL);
        v.resize(size);
        // A size of 0 counts as success without a call to KFileRead.
        uint32_t got = 0;
        *ok = size == 0 || KFileRead(f, v.data(), size, &got);
        KFileClose(f);
    }
    KFileCloseArchive(ar);
    return v;
}

std::string listfileText(const std::string &path)
{
    bool ok;
    std::vector<uint8_t> v = readBack(path, QAR_LISTFILE_NAME, &ok);
    return ok ? std::string(v.begin(), v.end()) : std::string("<none>");
}

// The terminating NUL is not copied: "abc" gives 3 bytes.
std::vector<uint8_t> bytesOf(const char *s)
{
    return std::vector<uint8_t>(s, s + strlen(s));
}

/* Adds each (name, size) as a plain file of pattern bytes. */
bool addPlain(HQARWRITER h, const std::vector<std::pair<const char *, uint32_t>> &files)
{
    // Stops at the first add that fails and leaves the earlier ones in the archive. No flags are
    // passed, so a name already present makes it fail.
    for (const auto &f : files) {
        // The size is also the seed, so a test can rebuild the expected contents from the fileSize
        // in a block entry alone, as FreeSpaceIsReusedAndMerged does.
        std::vector<uint8_t> data = fixture::pattern(f.second, f.second);
        if (!QarWriterAdd(h, f.first, 0, data.data(), f.second))
            return false;
    }
    return true;
}

}  // namespace

// Runs QarWriterOpen through arguments it must refuse, checking the null result and the code for
// each, then checks that the refusals left the disk as it was: no file made, the existing one not
// altered.
TEST(QarWriter, OpenRejectsBadArguments)
{
    std::string existing = archivePath("open_exists");
    ASSERT_TRUE(fixture::writeFile(existing, bytesOf("not empty")));
    std::string missing = freshPath("open_missing");
    // A path of exactly QAR_NAME_MAX characters is already one too many. Names passed to
    // QarWriterAdd are tested with one character more.
    std::string tooLong(QAR_NAME_MAX, 'x');
    static const struct {
        const char *what;
        int path;   /* 0 null, 1 empty, 2 existing, 3 missing, 4 too long */
        uint32_t flags, hashSize, error;
    } cases[] = {
        {"null path", 0, 0, 16, 87},
        {"empty path", 1, 0, 16, 87},
        {"unknown flag", 3, 0x02, 16, 87},
        {"hash table too large", 3, 0, QAR_MAX_TABLE_ENTRIES + 1, 87},
        {"path too long", 4, 0, 16, QARERR_NAME_TOO_LONG},
        {"creating over an existing file", 2, 0, 16, 80},
        {"updating a missing file", 3, QAR_OPEN_EXISTING, 16, 2},
    };
    for (const auto &c : cases) {
        const char *p = c.path == 0 ? NULL : c.path == 1 ? "" : c.path == 2 ? existing.c_str()
                      : c.path == 3 ? missing.c_str() : tooLong.c_str();
        // Set again for every case: several cases expect the same code, and one left over from the
        // case before would otherwise let a call that sets nothing pass.
        KOsSetLastError(kSentinel);
        EXPECT_EQ(NULL, QarWriterOpen(p, c.flags, c.hashSize)) << c.what;
        EXPECT_EQ(c.error, KOsGetLastError()) << c.what;
    }
    // Three cases use this path: the unknown flag, the oversized hash table and the update of a
    // missing file. None of them may leave a new file behind.
    EXPECT_FALSE(KOsPathExists(missing.c_str())) << "nothing created";
    EXPECT_EQ(bytesOf("not empty"), fixture::readFile(existing)) << "the existing file is untouched";
}

/* An archive to update must be sound: each damage gives an error at open
 * and leaves the file exactly as it was. */
TEST(QarWriter, OpenRefusesDamagedArchives)
{
    // One plain file longer than a 4096-byte sector and one packed, encrypted file, so the block
    // table has entries 0 and 1 for the cases to damage.
    std::vector<FixtureFile> files = {
        {"a.txt", fixture::pattern(5000, 1), QAR_FILE_EXISTS, 0, 0},
        {"b.bin", fixture::pattern(300, 2), QAR_FILE_EXISTS | QAR_FILE_COMPRESSED | QAR_FILE_ENCRYPTED, 0, 0},
    };
    Fixture good = fixture::build(files);

    // One way to spoil the fixture and the code expected for it. damage is a plain function
    // pointer, so the lambdas capture nothing and do their work on the Fixture passed in.
    struct Case {
        const char *what;
        void (*damage)(Fixture &);
        uint32_t error;
    };
    // A header that does not describe a fitting archive counts as no archive, apart from the
    // version, which has its own code; entries that contradict each other or the header count as
    // damage. The two wrapping cases look small in 32 bits: 0x10000000 slots of 16 bytes come to
    // 0, and 0xF0000001 blocks of 16 bytes come to 16, the size of a single entry.
    static const Case cases[] = {
        {"empty file", [](Fixture &fx) { fx.bytes.clear(); }, QARERR_NO_ARCHIVE},
        {"no archive in the file", [](Fixture &fx) { fx.bytes.assign(1000, 'x'); }, QARERR_NO_ARCHIVE},
        {"format version 1", [](Fixture &fx) { fx.header.version = 1; fixture::putHeader(fx); }, QARERR_BAD_VERSION},
        {"archive size off by one",
         [](Fixture &fx) { fx.header.archiveSize++; fixture::putHeader(fx); }, QARERR_NO_ARCHIVE},
        {"hash count not a power of two",
         [](Fixture &fx) { fx.header.hashCount = 12; fixture::putHeader(fx); }, QARERR_NO_ARCHIVE},
        {"hash count 0", [](Fixture &fx) { fx.header.hashCount = 0; fixture::putHeader(fx); }, QARERR_NO_ARCHIVE},
        {"hash table past the end",
         [](Fixture &fx) { fx.header.hashOffset = fx.header.archiveSize - 8; fixture::putHeader(fx); },
         QARERR_NO_ARCHIVE},
        {"hash table size wrapping 32 bits",
         [](Fixture &fx) { fx.header.hashCount = 0x10000000u; fixture::putHeader(fx); }, QARERR_NO_ARCHIVE},
        {"block count wrapping 32 bits",
         [](Fixture &fx) { fx.header.blockCount = 0xF0000001u; fixture::putHeader(fx); }, QARERR_NO_ARCHIVE},
        {"table inside the header",
         [](Fixture &fx) { fx.header.blockOffset = 4; fixture::putHeader(fx); }, QARERR_NO_ARCHIVE},
        {"unusable sector shift",
         [](Fixture &fx) { fx.header.sectorShift = 40; fixture::putHeader(fx); }, QARERR_NO_ARCHIVE},
        {"extent past the archive end",
         [](Fixture &fx) {
             QarBlockEntry b = fixture::getBlock(fx, 0);
             // The size alone equals the whole archive, so from any position behind the header the
             // extent ends past the archive's end.
             b.storedSize = fx.header.archiveSize;
             fixture::setBlock(fx, 0, b);
         },
         QARERR_DAMAGED},
        {"extent wrapping 32 bits",
         [](Fixture &fx) {
             QarBlockEntry b = fixture::getBlock(fx, 0);
             // A sum in 32 bits would hide this one: an extent at 32 would seem to end at 16, well
             // inside the archive.
             b.storedSize = 0xFFFFFFF0u;
             fixture::setBlock(fx, 0, b);
         },
         QARERR_DAMAGED},
        {"extent over the header",
         [](Fixture &fx) {
             QarBlockEntry b = fixture::getBlock(fx, 0);
             // The header takes the first 32 bytes of the archive, so position 8 falls inside it.
             b.position = 8;
             fixture::setBlock(fx, 0, b);
         },
         QARERR_DAMAGED},
        {"extents overlapping",
         [](Fixture &fx) {
             QarBlockEntry b = fixture::getBlock(fx, 1);
             // Moved back by 10 bytes, the second extent begins inside the first. Both still lie
             // within the archive, so a check of each extent by itself would not find this.
             b.position -= 10;
             fixture::setBlock(fx, 1, b);
         },
         QARERR_DAMAGED},
        {"slot naming a free extent",
         [](Fixture &fx) {
             QarBlockEntry b = fixture::getBlock(fx, 1);
             // With flags and file size cleared but the position kept, the entry reads as a free
             // extent, while the slot of b.bin still names it. Accepting that would let later adds
             // take the space of a file that can still be looked up.
             b.flags = 0;
             b.fileSize = 0;
             fixture::setBlock(fx, 1, b);
         },
         QARERR_DAMAGED},
    };
    std::string path = archivePath("damaged");
    for (const Case &c : cases) {
        // Every case starts from a new copy, so the damages do not add up and the code belongs to
        // the one damage named.
        Fixture fx = good;
        c.damage(fx);
        ASSERT_TRUE(fixture::writeFile(path, fx.bytes)) << c.what;
        KOsSetLastError(kSentinel);
        EXPECT_EQ(NULL, QarWriterOpen(path.c_str(), QAR_OPEN_EXISTING, 0)) << c.what;
        EXPECT_EQ(c.error, KOsGetLastError()) << c.what;
        EXPECT_EQ(fx.bytes, fixture::readFile(path)) << c.what << ": the file changed";
    }

    /* The sound fixture itself opens. */
    ASSERT_TRUE(fixture::writeFile(path, good.bytes));
    // Guards the cases above: if the fixture itself were refused, they could pass for a reason
    // that has nothing to do with their damage.
    HQARWRITER h = QarWriterOpen(path.c_str(), QAR_OPEN_EXISTING, 0);
    ASSERT_NE(nullptr, h);
    EXPECT_TRUE(QarWriterClose(h));
}

/* Slots that name what no slot may name, built on the decoded tables. */
TEST(QarWriter, OpenRefusesBadSlots)
{
    // Two files take block entries 0 and 1, so index 2 is the first one beyond the table, and
    // index 0 in the slot of b makes it share the entry of a.
    Fixture good = fixture::build({{"a", fixture::pattern(100, 1), QAR_FILE_EXISTS, 0, 0},
                                   {"b", fixture::pattern(100, 2), QAR_FILE_EXISTS, 0, 0}});
    std::string path = archivePath("badslots");
    static const struct {
        const char *what;
        uint32_t blockOfB;
    } cases[] = {{"slot beyond the block table", 2}, {"two slots on one block", 0}};
    for (const auto &c : cases) {
        Fixture fx = good;
        // The header's offset counts from the archive start. It serves as an offset into the file
        // here because this fixture puts nothing before the archive.
        uint8_t *p = fx.bytes.data() + fx.header.hashOffset;
        uint32_t n = fx.header.hashCount * QAR_ENTRY_SIZE, key = qarHashName(QAR_HASH_TABLE_NAME, QAR_HASH_FILE_KEY);
        std::vector<QarHashEntry> hash(fx.header.hashCount);
        // Slots can be searched only in decrypted form, so the table is decrypted in place,
        // changed, and encrypted again with the same key. Left in plain form it would be refused
        // for its contents as a whole, not for the one bad index.
        qarDecrypt(p, n, key);
        qarReadHashTable(p, hash.data(), fx.header.hashCount);
        // Only the block index changes. The slot keeps its name hashes, so it is still found as b
        // and the fault lies purely in what it points at.
        hash[qarFindSlot(hash.data(), fx.header.hashCount, "b")].block = c.blockOfB;
        qarWriteHashTable(hash.data(), p, fx.header.hashCount);
        qarEncrypt(p, n, key);
        ASSERT_TRUE(fixture::writeFile(path, fx.bytes));
        KOsSetLastError(kSentinel);
        EXPECT_EQ(NULL, QarWriterOpen(path.c_str(), QAR_OPEN_EXISTING, 0)) << c.what;
        EXPECT_EQ(QARERR_DAMAGED, KOsGetLastError()) << c.what;
    }
}

/* A listfile whose sector offsets run backwards cannot be kept up to date:
 * the open fails rather than drop the names it holds. */
TEST(QarWriter, OpenRefusesDamagedListfile)
{
    // 700 lines of 7 bytes make 4900 bytes, more than one sector of 4096. A list that fitted in
    // one sector would have just two offsets and no inner one to put out of order.
    std::string list;
    for (int i = 0; i < 700; i++)
        list += "a.txt\r\n";
    FixtureOptions o;
    o.hashCount = 64;
    // QAR_ADD_REPLACE tells the writer what to do with a name already present and is not a bit of
    // a block entry, so it is masked out; the packing and cipher bits mean the same in both
    // places.
    Fixture fx = fixture::build({{"a.txt", fixture::pattern(10, 1), QAR_FILE_EXISTS, 0, 0},
                                 {QAR_LISTFILE_NAME, std::vector<uint8_t>(list.begin(), list.end()),
                                  QAR_FILE_EXISTS | (QAR_ADD_LISTFILE & ~QAR_ADD_REPLACE), 0, 0}},
                                o);
    std::vector<uint32_t> offsets = fixture::getOffsets(fx, 1);
    // Two sectors have three offsets: the start of each and the end of the last.
    ASSERT_EQ(3u, offsets.size());
    // The first sector now ends at the end of the data, and the second would run from there back
    // to an earlier offset.
    std::swap(offsets[1], offsets[2]);
    fixture::setOffsets(fx, 1, offsets);
    std::string path = archivePath("badlist");
    ASSERT_TRUE(fixture::writeFile(path, fx.bytes));
    KOsSetLastError(kSentinel);
    EXPECT_EQ(NULL, QarWriterOpen(path.c_str(), QAR_OPEN_EXISTING, 0));
    EXPECT_EQ(QARERR_DAMAGED, KOsGetLastError());
    EXPECT_EQ(fx.bytes, fixture::readFile(path));
}

// Each call must recognise a handle that is not an open writer, return false and leave the last
// error alone. Callers therefore cannot learn the reason from the code.
TEST(QarWriter, ForeignHandlesFailWithoutCode)
{
    std::string path = freshPath("foreign");
    HQARWRITER closed = QarWriterOpen(path.c_str(), 0, 0);
    ASSERT_NE(nullptr, closed);
    ASSERT_TRUE(QarWriterClose(closed));
    int local = 0;
    // Null, the address of something that is no writer, and a writer already closed. The second
    // points at a single int, so a writer's fields cannot be read through it.
    HQARWRITER handles[] = {NULL, (HQARWRITER)&local, closed};
    for (HQARWRITER h : handles) {
        // Set once for the three calls and compared after the last, so a code set by any of them
        // shows.
        KOsSetLastError(kSentinel);
        EXPECT_FALSE(QarWriterAdd(h, "x", 0, "data", 4)) << h;
        EXPECT_FALSE(QarWriterDelete(h, "x")) << h;
        EXPECT_FALSE(QarWriterClose(h)) << h;
        EXPECT_EQ(kSentinel, KOsGetLastError()) << h;
    }
}

// Checks the two ways QarWriterAdd refuses its arguments: a null name, null data or a size of 0
// fails without a code, while a name the listfile could not hold fails with one. Since size 0 is
// refused, an empty file cannot be added.
TEST(QarWriter, AddRejectsBadArguments)
{
    std::string path = freshPath("addargs");
    HQARWRITER h = QarWriterOpen(path.c_str(), 0, 0);
    ASSERT_NE(nullptr, h);
    std::string longName(QAR_NAME_MAX + 1, 'n');
    static const struct {
        const char *what;
        const char *name;
        int data;
        uint32_t size, error;
    } cases[] = {
        {"null name", NULL, 1, 4, kSentinel},
        {"null data", "x", 0, 4, kSentinel},
        {"size 0", "x", 1, 0, kSentinel},
        {"empty name", "", 1, 4, QARERR_BAD_NAME},
        {"name with a line end", "a\r\nb", 1, 4, QARERR_BAD_NAME},
        {"name with the listfile's separator", "a;b", 1, 4, QARERR_BAD_NAME},
        {"name with the listfile's end mark", "a*", 1, 4, QARERR_BAD_NAME},
        {"name too long for the listfile", longName.c_str(), 1, 4, QARERR_NAME_TOO_LONG},
    };
    for (const auto &c : cases) {
        KOsSetLastError(kSentinel);
        EXPECT_FALSE(QarWriterAdd(h, c.name, 0, c.data ? "data" : NULL, c.size)) << c.what;
        EXPECT_EQ(c.error, KOsGetLastError()) << c.what;
    }
    // QarWriterDelete differs from QarWriterAdd here: a null name does set a code.
    KOsSetLastError(kSentinel);
    EXPECT_FALSE(QarWriterDelete(h, NULL));
    EXPECT_EQ(87u, KOsGetLastError());
    // The handle still works after all the refused calls, and as no file got in, closing removes
    // the archive.
    EXPECT_TRUE(QarWriterClose(h));
    EXPECT_FALSE(KOsPathExists(path.c_str())) << "nothing was stored";
}

/* Three bytes with the listfile's flags: no offset table and no
 * compression below 4 bytes, and the cipher takes whole words only, so the
 * archive holds the plain bytes; without QAR_OPEN_LISTFILE no listfile. */
TEST(QarWriter, ThreeByteFileIsStoredPlain)
{
    std::string path = freshPath("three");
    HQARWRITER h = QarWriterOpen(path.c_str(), 0, 0);
    ASSERT_NE(nullptr, h);
    // QAR_ADD_LISTFILE is used here just as a set of flags that asks for compression and
    // encryption together; the file has an ordinary name.
    ASSERT_TRUE(QarWriterAdd(h, "dir\\abc.txt", QAR_ADD_LISTFILE, "abc", 3));
    ASSERT_TRUE(QarWriterClose(h));

    std::vector<uint8_t> bytes = fixture::readFile(path);
    /* header, 3 bytes of data, 16 slots, one block entry */
    ASSERT_EQ(32u + 3 + 16 * 16 + 16, bytes.size());
    // Compared as raw bytes, so a mistake shared by the header's writer and its parser cannot
    // cancel out. The numbers are stored low byte first: 0x33, 0x01 is 307. The tables follow the
    // data directly: 32 + 3 = 35, 35 + 16 * 16 = 291, and 291 + 16 = 307 is the end.
    static const uint8_t header[32] = {
        'Q', 'A', 'R', 0x1A, 32, 0, 0, 0, 0x33, 0x01, 0, 0,  /* header size 32, archive size 307 */
        0, 0, 3, 0,                                          /* version 0, shift 3 */
        35, 0, 0, 0, 0x23, 0x01, 0, 0,                       /* hash table at 35, block table at 291 */
        16, 0, 0, 0, 1, 0, 0, 0,                             /* 16 slots, 1 block */
    };
    EXPECT_EQ(0, memcmp(header, bytes.data(), 32));
    EXPECT_EQ(0, memcmp("abc", bytes.data() + 32, 3));

    Tables t;
    ASSERT_TRUE(decode(bytes, &t));
    // Looked up in capitals although it was added in small letters: the name hashes ignore case.
    const QarBlockEntry *b = blockOf(t, "DIR\\ABC.TXT");
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(32u, b->position);
    EXPECT_EQ(3u, b->storedSize);
    EXPECT_EQ(3u, b->fileSize);
    EXPECT_EQ(QAR_FILE_EXISTS | QAR_FILE_ENCRYPTED | QAR_FILE_FIXKEY, b->flags) << "packing bits dropped below 4 bytes";
    EXPECT_EQ(nullptr, blockOf(t, QAR_LISTFILE_NAME));

    bool ok;
    EXPECT_EQ(bytesOf("abc"), readBack(path, "dir\\abc.txt", &ok));
    EXPECT_TRUE(ok);
}

TEST(QarWriter, ArchiveWithoutFilesIsRemovedAtClose)
{
    // The run with QAR_OPEN_LISTFILE shows that the listfile itself does not count as a file that
    // keeps the archive alive.
    static const uint32_t flags[] = {0, QAR_OPEN_LISTFILE};
    for (uint32_t f : flags) {
        std::string path = freshPath("empty");
        HQARWRITER h = QarWriterOpen(path.c_str(), f, 0);
        ASSERT_NE(nullptr, h) << f;
        // Opening already creates the file on disk, so its absence further down is the work of the
        // close.
        EXPECT_TRUE(KOsPathExists(path.c_str())) << f;
        EXPECT_TRUE(QarWriterClose(h)) << f;
        EXPECT_FALSE(KOsPathExists(path.c_str())) << f;
    }

    /* Deleting the only file of an archive removes the archive. */
    std::string path = freshPath("only");
    HQARWRITER h = QarWriterOpen(path.c_str(), QAR_OPEN_LISTFILE, 0);
    ASSERT_TRUE(addPlain(h, {{"only.txt", 5000}}));
    ASSERT_TRUE(QarWriterClose(h));
    ASSERT_TRUE(KOsPathExists(path.c_str()));
    h = QarWriterOpen(path.c_str(), QAR_OPEN_EXISTING, 0);
    ASSERT_NE(nullptr, h);
    // The listfile written by the first session is still in the archive at this point and must not
    // keep it from being removed.
    EXPECT_TRUE(QarWriterDelete(h, "only.txt"));
    EXPECT_TRUE(QarWriterClose(h));
    EXPECT_FALSE(KOsPathExists(path.c_str()));
}

/* An archive behind other data: the data stays, positions stay relative
 * to the archive start, and emptying it cuts the file back to the data. */
TEST(QarWriter, ArchiveBehindOtherData)
{
    Fixture fx = fixture::build({{"old.txt", fixture::pattern(700, 1), QAR_FILE_EXISTS | QAR_FILE_ENCRYPTED | QAR_FILE_FIXKEY, 0, 0}},
                                [] { FixtureOptions o; o.prefix = 1000; o.slack = 24; return o; }());
    // The prefix of 1000 bytes is padded to 1024. The fixed 1024 in the lines below depends on
    // this.
    ASSERT_EQ(1024u, fx.start);
    std::string path = archivePath("behind");
    ASSERT_TRUE(fixture::writeFile(path, fx.bytes));
    // Includes the padding as well as the 1000 bytes of other data, since the writer may change
    // neither.
    std::vector<uint8_t> prefix(fx.bytes.begin(), fx.bytes.begin() + 1024);

    HQARWRITER h = QarWriterOpen(path.c_str(), QAR_OPEN_EXISTING, 0);
    ASSERT_NE(nullptr, h);
    // 9000 bytes span three sectors (4096 + 4096 + 808), so the new file also has an offset table,
    // whose positions must work behind the prefix.
    std::vector<uint8_t> added = fixture::pattern(9000, 5);
    ASSERT_TRUE(QarWriterAdd(h, "new.bin", QAR_ADD_COMPRESS | QAR_ADD_ENCRYPT | QAR_ADD_FIXKEY, added.data(), 9000));
    ASSERT_TRUE(QarWriterClose(h));

    std::vector<uint8_t> bytes = fixture::readFile(path);
    Tables t;
    ASSERT_TRUE(decode(bytes, &t, 1024)) << "the slack after the archive is cut off";
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), bytes.begin()));
    bool ok;
    EXPECT_EQ(fx.files[0].data, readBack(path, "old.txt", &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(added, readBack(path, "new.bin", &ok));
    EXPECT_TRUE(ok);

    h = QarWriterOpen(path.c_str(), QAR_OPEN_EXISTING, 0);
    ASSERT_NE(nullptr, h);
    EXPECT_TRUE(QarWriterDelete(h, "old.txt"));
    EXPECT_TRUE(QarWriterDelete(h, "new.bin"));
    EXPECT_TRUE(QarWriterClose(h));
    // Unlike an archive that begins its file, this one is not deleted when empty: what stands
    // before it belongs to someone else, so the file is cut to 1024 bytes and kept.
    EXPECT_EQ(prefix, fixture::readFile(path));
}

// Follows one name through a refused add and two replacements, and reads from the positions where
// each copy went and which space was freed.
TEST(QarWriter, AddingAgain)
{
    std::string path = freshPath("again");
    HQARWRITER h = QarWriterOpen(path.c_str(), 0, 0);
    ASSERT_TRUE(addPlain(h, {{"a", 1000}, {"b", 200}, {"c", 100}}));
    /* a 32..1032, b ..1232, c ..1332 */
    std::vector<uint8_t> b2 = fixture::pattern(300, 7), b3 = fixture::pattern(250, 8);
    KOsSetLastError(kSentinel);
    EXPECT_FALSE(QarWriterAdd(h, "B", 0, b2.data(), 300)) << "same name in other case";
    EXPECT_EQ(QARERR_EXISTS, KOsGetLastError());

    /* Replacing a file in the middle leaves its space as a free extent
       (too small for the new copy, which goes to the data end: 1332..1632);
       replacing the last one gives its space back to the data end, where
       the next copy goes again (1332..1582). */
    EXPECT_TRUE(QarWriterAdd(h, "b", QAR_ADD_REPLACE, b2.data(), 300));
    // The old copy's space has to be given back before a place for the new one is chosen. In the
    // other order this copy would start at 1632, behind the one it replaces.
    EXPECT_TRUE(QarWriterAdd(h, "b", QAR_ADD_REPLACE, b3.data(), 250));
    ASSERT_TRUE(QarWriterClose(h));

    Tables t;
    ASSERT_TRUE(decodeFile(path, &t));
    ASSERT_NE(nullptr, blockOf(t, "b"));
    EXPECT_EQ(1332u, blockOf(t, "b")->position);
    EXPECT_EQ(250u, blockOf(t, "b")->fileSize);
    std::vector<QarBlockEntry> extents = freeExtents(t);
    // Just one extent: the second copy lay at the data end, so its space went back to the end and
    // left no entry.
    ASSERT_EQ(1u, extents.size());
    EXPECT_EQ(1032u, extents[0].position) << "the first b's space";
    EXPECT_EQ(200u, extents[0].storedSize);
    // The hash table starts right where the data ends, so its offset shows the data end: 1332 +
    // 250 = 1582.
    EXPECT_EQ(1582u, t.h.hashOffset);
    bool ok;
    EXPECT_EQ(b3, readBack(path, "b", &ok));
    EXPECT_TRUE(ok);
}

/* Free extents: first fit, the rest kept, merging on both sides, the data
 * end falling back over a merged extent at the end, and the extents kept
 * in the archive for its next update. */
TEST(QarWriter, FreeSpaceIsReusedAndMerged)
{
    std::string path = freshPath("extents");
    HQARWRITER h = QarWriterOpen(path.c_str(), 0, 0);
    ASSERT_TRUE(addPlain(h, {{"a", 1000}, {"b", 100}, {"c", 1000}, {"d", 1000}, {"e", 1000}}));
    /* a 32..1032, b ..1132, c ..2132, d ..3132, e ..4132 */
    EXPECT_TRUE(QarWriterDelete(h, "b"));
    // Leaves 1032..1132 and 2132..3132 free with c between them. Deleting c then joins all three
    // into 1032..3132, 2100 bytes, enough for f, which none of the three could hold alone.
    EXPECT_TRUE(QarWriterDelete(h, "d"));
    EXPECT_TRUE(QarWriterDelete(h, "c")) << "merges with b's and d's extents";
    ASSERT_TRUE(addPlain(h, {{"f", 1500}}));  /* first fit: 1032..2532 */
    ASSERT_TRUE(QarWriterClose(h));

    Tables t;
    ASSERT_TRUE(decodeFile(path, &t));
    ASSERT_NE(nullptr, blockOf(t, "f"));
    EXPECT_EQ(1032u, blockOf(t, "f")->position);
    std::vector<QarBlockEntry> extents = freeExtents(t);
    ASSERT_EQ(1u, extents.size());
    EXPECT_EQ(2532u, extents[0].position);
    // f took 1500 of the 2100 bytes from the front, so 3132 - 2532 = 600 remain.
    EXPECT_EQ(600u, extents[0].storedSize);
    // The data end has not moved, because e still occupies the last 1000 bytes up to 4132.
    EXPECT_EQ(4132u, t.h.hashOffset);

    /* Next update: a file too large for the extent goes to the data end; a
       small one takes the extent's front; deleting e merges it with the
       rest of the extent and lowers the data end to it. */
    h = QarWriterOpen(path.c_str(), QAR_OPEN_EXISTING, 0);
    ASSERT_NE(nullptr, h);
    // 601 is one byte more than the extent holds, so g goes to 4132..4733; h takes 2532..2632 and
    // leaves 2632..3132 free.
    ASSERT_TRUE(addPlain(h, {{"g", 601}, {"h", 100}}));
    // g is the last file, so its deletion puts the data end back at 4132 and makes e the last one,
    // which the next deletion relies on.
    EXPECT_TRUE(QarWriterDelete(h, "g"));
    // e covers 3132..4132 and touches the free 2632..3132. Together they reach the data end, which
    // drops to 2632, and no extent remains to be written.
    EXPECT_TRUE(QarWriterDelete(h, "e"));
    ASSERT_TRUE(QarWriterClose(h));
    ASSERT_TRUE(decodeFile(path, &t));
    ASSERT_NE(nullptr, blockOf(t, "h"));
    EXPECT_EQ(2532u, blockOf(t, "h")->position);
    EXPECT_TRUE(freeExtents(t).empty());
    /* The update started a listfile, "h" CR LF, at the new data end. */
    EXPECT_EQ("h\r\n", listfileText(path));
    ASSERT_NE(nullptr, blockOf(t, QAR_LISTFILE_NAME));
    EXPECT_EQ(2632u, blockOf(t, QAR_LISTFILE_NAME)->position);
    EXPECT_EQ(2635u, t.h.hashOffset);
    EXPECT_EQ(4u, t.h.blockCount) << "a, f, h and the listfile: empty entries are dropped";
    // Dropping empty entries moves later ones to lower indexes, so the slots must be given the new
    // numbers. A slot with an old number would lead to another file's data or to none.
    for (const char *name : {"a", "f", "h"}) {
        bool ok;
        std::vector<uint8_t> expected = fixture::pattern(blockOf(t, name)->fileSize, blockOf(t, name)->fileSize);
        EXPECT_EQ(expected, readBack(path, name, &ok)) << name << ": slots renumbered";
        EXPECT_TRUE(ok) << name;
    }
}

// A deletion must fail both for a name that was never added and for one already deleted: the slot
// left by the first deletion must no longer match its name.
TEST(QarWriter, DeleteMissingName)
{
    std::string path = freshPath("delmissing");
    HQARWRITER h = QarWriterOpen(path.c_str(), 0, 0);
    ASSERT_TRUE(addPlain(h, {{"a", 10}}));
    KOsSetLastError(kSentinel);
    EXPECT_FALSE(QarWriterDelete(h, "b"));
    EXPECT_EQ(QARERR_NOT_FOUND, KOsGetLastError());
    EXPECT_TRUE(QarWriterDelete(h, "a"));
    // Needed again here, as the code from the deletion of b is the very one expected next.
    KOsSetLastError(kSentinel);
    EXPECT_FALSE(QarWriterDelete(h, "a")) << "already deleted";
    EXPECT_EQ(QARERR_NOT_FOUND, KOsGetLastError());
    EXPECT_TRUE(QarWriterClose(h));
}

/* Names whose probes start at the same slot: the second sits right after
 * the first. Deleting the first leaves a deleted mark the second's probe
 * needs; deleting the second then clears both. */
TEST(QarWriter, DeletedSlotsBecomeNeverUsed)
{
    const uint32_t slots = 16;
    std::vector<std::string> same;
    uint32_t target = QAR_NOT_FOUND;
    // The first name, n0, sets the target slot and the loop goes on until a second name hashes to
    // it. With 16 slots about one name in 16 does, so 1000 tries are ample.
    for (int i = 0; same.size() < 2 && i < 1000; i++) {
        std::string n = "n" + std::to_string(i);
        uint32_t s = qarHashName(n.c_str(), QAR_HASH_SLOT) & (slots - 1);
        if (target == QAR_NOT_FOUND)
            target = s;
        if (s == target)
            same.push_back(n);
    }
    ASSERT_EQ(2u, same.size());
    /* A keeper whose slot is neither of theirs nor right after them. */
    std::string keeper;
    for (int i = 0; keeper.empty(); i++) {
        std::string n = "k" + std::to_string(i);
        uint32_t s = qarHashName(n.c_str(), QAR_HASH_SLOT) & (slots - 1);
        // At target + 1 the keeper would push the second name further along. At target + 2 it
        // would stand right behind the pair, where the writer needs a never used slot before it
        // can clear their marks. The keeper also leaves a file in the archive, which would
        // otherwise be removed at close.
        if (s != target && s != ((target + 1) & 15) && s != ((target + 2) & 15))
            keeper = n;
    }

    std::string path = freshPath("slots");
    HQARWRITER h = QarWriterOpen(path.c_str(), 0, slots);
    // The order matters: same[0] must come before same[1] to get the target slot itself, so that
    // same[1] is placed in the one after it.
    ASSERT_TRUE(addPlain(h, {{keeper.c_str(), 10}, {same[0].c_str(), 10}, {same[1].c_str(), 10}}));
    ASSERT_TRUE(QarWriterDelete(h, same[0].c_str()));
    ASSERT_TRUE(QarWriterClose(h));
    Tables t;
    ASSERT_TRUE(decodeFile(path, &t));
    // The slot cannot become never used yet: a search stops at a never used slot, and same[1]
    // would no longer be found behind it.
    EXPECT_EQ(QAR_SLOT_DELETED, t.hash[target].block);
    EXPECT_NE(nullptr, blockOf(t, same[1].c_str())) << "found past the deleted slot";

    h = QarWriterOpen(path.c_str(), QAR_OPEN_EXISTING, 0);
    ASSERT_NE(nullptr, h);
    ASSERT_TRUE(QarWriterDelete(h, same[1].c_str()));
    ASSERT_TRUE(QarWriterClose(h));
    ASSERT_TRUE(decodeFile(path, &t));
    // Nothing stands behind the pair any more, so no search has to pass these slots and both marks
    // can go. The mark at target comes from the earlier session and was read back from the file.
    EXPECT_EQ(QAR_SLOT_FREE, t.hash[target].block);
    EXPECT_EQ(QAR_SLOT_FREE, t.hash[(target + 1) & 15].block);
    static const uint8_t neverUsed[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t slot[16];
    // The block index is just 4 of a slot's 16 bytes. Encoding the entry again shows that the name
    // hashes were reset too.
    qarWriteHashTable(&t.hash[target], slot, 1);
    EXPECT_EQ(0, memcmp(neverUsed, slot, 16)) << "the whole slot reads as never used";
}

// Fills every slot, then checks which error wins, that the search for a new name ends although
// there is no never used slot to stop it, and that deleting one file makes room again.
TEST(QarWriter, FullHashTable)
{
    std::string path = freshPath("full");
    HQARWRITER h = QarWriterOpen(path.c_str(), 0, 3);  /* rounded up to 16 */
    for (int i = 0; i < 16; i++)
        ASSERT_TRUE(addPlain(h, {{("f" + std::to_string(i)).c_str(), 10}})) << i;
    std::vector<uint8_t> data = fixture::pattern(10, 1);
    KOsSetLastError(kSentinel);
    EXPECT_FALSE(QarWriterAdd(h, "one more", 0, data.data(), 10));
    EXPECT_EQ(QARERR_HASH_FULL, KOsGetLastError());
    KOsSetLastError(kSentinel);
    // The name must be looked for before room is: a full table must not hide that the name is
    // already there.
    EXPECT_FALSE(QarWriterAdd(h, "f3", 0, data.data(), 10)) << "present beats full";
    EXPECT_EQ(QARERR_EXISTS, KOsGetLastError());

    /* A deleted slot takes the next new name. */
    EXPECT_TRUE(QarWriterDelete(h, "f5"));
    EXPECT_TRUE(QarWriterAdd(h, "one more", 0, data.data(), 10));
    EXPECT_TRUE(QarWriterClose(h));
    Tables t;
    ASSERT_TRUE(decodeFile(path, &t));
    EXPECT_NE(nullptr, blockOf(t, "one more"));
    EXPECT_EQ(nullptr, blockOf(t, "f5"));
    // The new file is as long as f5 was, 10 bytes, and fills its space exactly, so there is no
    // entry for a free extent beside the 16 files.
    EXPECT_EQ(16u, t.h.blockCount);
}

// Takes one archive through three sessions to check the order, spelling and flags of the listfile
// as names are added, replaced and deleted, and that deleting the listfile stops it from being
// written.
TEST(QarWriter, ListfileUpkeep)
{
    std::string path = freshPath("list");
    HQARWRITER h = QarWriterOpen(path.c_str(), QAR_OPEN_LISTFILE, 0);
    ASSERT_TRUE(addPlain(h, {{"one", 10}, {"two\\2.txt", 10}, {"three", 10}}));
    ASSERT_TRUE(QarWriterClose(h));
    EXPECT_EQ("one\r\ntwo\\2.txt\r\nthree\r\n", listfileText(path));
    Tables t;
    ASSERT_TRUE(decodeFile(path, &t));
    ASSERT_NE(nullptr, blockOf(t, QAR_LISTFILE_NAME));
    // The packing bit stays because the list is longer than 3 bytes; a list as short as "h" with
    // its line end would lose it.
    EXPECT_EQ(QAR_FILE_EXISTS | QAR_FILE_COMPRESSED | QAR_FILE_ENCRYPTED | QAR_FILE_FIXKEY,
              blockOf(t, QAR_LISTFILE_NAME)->flags);

    /* Reopened: old names first, a replaced name moves to the end, a
       deleted one leaves, a new one follows. */
    h = QarWriterOpen(path.c_str(), QAR_OPEN_EXISTING, 0);
    ASSERT_NE(nullptr, h);
    std::vector<uint8_t> data = fixture::pattern(20, 3);
    // The names match whatever their case, but the list takes the spelling of the latest add, so
    // "one" goes and "ONE" is written.
    ASSERT_TRUE(QarWriterAdd(h, "ONE", QAR_ADD_REPLACE, data.data(), 20));
    ASSERT_TRUE(QarWriterDelete(h, "three"));
    ASSERT_TRUE(addPlain(h, {{"four", 10}}));
    ASSERT_TRUE(QarWriterClose(h));
    EXPECT_EQ("two\\2.txt\r\nONE\r\nfour\r\n", listfileText(path));

    /* Deleting the listfile ends its upkeep. */
    h = QarWriterOpen(path.c_str(), QAR_OPEN_EXISTING, 0);
    ASSERT_TRUE(QarWriterDelete(h, "(LISTFILE)"));
    // An add after the deletion must not bring the list back within the session. Opening an
    // archive that has no listfile does start one, as FreeSpaceIsReusedAndMerged shows.
    ASSERT_TRUE(addPlain(h, {{"five", 10}}));
    ASSERT_TRUE(QarWriterClose(h));
    ASSERT_TRUE(decodeFile(path, &t));
    EXPECT_EQ(nullptr, blockOf(t, QAR_LISTFILE_NAME));
    EXPECT_NE(nullptr, blockOf(t, "five"));
}

/* A listfile written elsewhere: ";" separates too, a NUL or "*" ends the
 * list, empty names are skipped and a name keeps 260 characters. */
TEST(QarWriter, ListfileFromOtherTools)
{
    std::string longName(300, 'L');
    // Holds a name ended by ";", an empty line, a line ended by LF alone, a name of 300
    // characters, and a "*" in the middle of a line: d is still read, and e behind the mark is
    // lost.
    std::string text = "a;b\r\n\r\nc\n" + longName + "\nd*e\r\n";
    Fixture fx = fixture::build({{"a", fixture::pattern(10, 1), QAR_FILE_EXISTS, 0, 0},
                                 {QAR_LISTFILE_NAME, std::vector<uint8_t>(text.begin(), text.end()), QAR_FILE_EXISTS, 0, 0}});
    std::string path = archivePath("otherlist");
    ASSERT_TRUE(fixture::writeFile(path, fx.bytes));
    HQARWRITER h = QarWriterOpen(path.c_str(), QAR_OPEN_EXISTING, 0);
    ASSERT_NE(nullptr, h);
    ASSERT_TRUE(addPlain(h, {{"z", 10}}));
    ASSERT_TRUE(QarWriterClose(h));
    // The list is written anew with CR LF after every name, and z comes last. Names without a file
    // in the archive, such as b, c and d, are kept: the list is not checked against the tables.
    EXPECT_EQ("a\r\nb\r\nc\r\n" + longName.substr(0, 260) + "\r\nd\r\nz\r\n", listfileText(path));
}

// A file under the signature's name can be added like others, and the add succeeds; it is the
// close that takes it out, both from the tables and from the names listed.
TEST(QarWriter, SignatureIsRemovedAtClose)
{
    std::string path = freshPath("signature");
    HQARWRITER h = QarWriterOpen(path.c_str(), QAR_OPEN_LISTFILE, 0);
    ASSERT_TRUE(addPlain(h, {{"a", 10}, {QAR_SIGNATURE_NAME, 64}}));
    ASSERT_TRUE(QarWriterClose(h));
    Tables t;
    ASSERT_TRUE(decodeFile(path, &t));
    EXPECT_EQ(nullptr, blockOf(t, QAR_SIGNATURE_NAME));
    EXPECT_EQ("a\r\n", listfileText(path));
}

/* Every packing and cipher combination over sizes around the sector
 * boundaries, with data that packs and data that does not, read back
 * through the reader. */
TEST(QarWriter, RoundTripsEveryFlagCombination)
{
    // Sizes 1 and 3 lie below the 4 bytes needed for packing, and 4 is the first that qualifies.
    // Most of the rest sit on or beside multiples of 4096: 12289 is three full sectors and a
    // fourth of a single byte.
    static const uint32_t sizes[] = {1, 3, 4, 5, 100, 1535, 4095, 4096, 4097, 8191, 8192, 8193, 12289, 20000};
    static const uint32_t packing[] = {0, QAR_ADD_IMPLODE, QAR_ADD_COMPRESS};
    // QAR_ADD_FIXKEY without QAR_ADD_ENCRYPT is tried as well; the bit must be kept in the entry
    // and the contents must still read back.
    static const uint32_t cipher[] = {0, QAR_ADD_ENCRYPT, QAR_ADD_ENCRYPT | QAR_ADD_FIXKEY, QAR_ADD_FIXKEY};
    struct Entry {
        std::string name;
        std::vector<uint8_t> data;
        uint32_t flags;
    };
    std::vector<Entry> entries;
    for (uint32_t p : packing)
        for (uint32_t c : cipher)
            for (uint32_t size : sizes)
                for (int compressible = 0; compressible < 2; compressible++) {
                    Entry e;
                    e.flags = p | c;
                    // Flags, size and ending together make each name unique, so no add meets an
                    // existing one. The ending also tells the checks below whether the data was
                    // made to pack.
                    e.name = "dir\\f" + std::to_string(e.flags) + "_" + std::to_string(size) + (compressible ? ".txt" : ".bin");
                    e.data = fixture::pattern(size, size + e.flags, compressible != 0);
                    entries.push_back(e);
                }
    /* One file whose first sector packs and whose second does not. */
    Entry mixed = {"mixed.dat", std::vector<uint8_t>(4096, 0), QAR_ADD_COMPRESS | QAR_ADD_ENCRYPT};
    // Starts exactly at the second sector, because the zeros before it fill 4096 bytes.
    std::vector<uint8_t> noise = fixture::pattern(4000, 2, false);
    mixed.data.insert(mixed.data.end(), noise.begin(), noise.end());
    entries.push_back(mixed);

    std::string path = freshPath("roundtrip");
    // 3 packings, 4 ciphers, 14 sizes and 2 kinds of data make 336 files; with mixed.dat and the
    // listfile that is 338 names, which 1024 slots hold with room to spare.
    HQARWRITER h = QarWriterOpen(path.c_str(), QAR_OPEN_LISTFILE, 1024);
    ASSERT_NE(nullptr, h);
    for (const Entry &e : entries)
        ASSERT_TRUE(QarWriterAdd(h, e.name.c_str(), e.flags, e.data.data(), (uint32_t)e.data.size())) << e.name;
    ASSERT_TRUE(QarWriterClose(h));

    Tables t;
    ASSERT_TRUE(decodeFile(path, &t));
    for (const Entry &e : entries) {
        const QarBlockEntry *b = blockOf(t, e.name.c_str());
        ASSERT_NE(nullptr, b) << e.name;
        uint32_t size = (uint32_t)e.data.size();
        // Below 4 bytes the packing bits are dropped but the cipher bits stay, so a 3-byte file
        // added with every bit set keeps only its cipher flags beside QAR_FILE_EXISTS.
        uint32_t expectedFlags = QAR_FILE_EXISTS | (size < 4 ? e.flags & ~QAR_FILE_PACKED : e.flags);
        EXPECT_EQ(expectedFlags, b->flags) << e.name;
        EXPECT_EQ(size, b->fileSize) << e.name;
        // Without packing the stored size equals the file size, as the cipher does not change the
        // length. With it, data that does not pack may grow by the offset table at most: 20000
        // bytes are 5 sectors with 6 offsets, so up to 20024. Packable files under one sector get
        // this looser limit too, since the table can use up what packing saves.
        if (!(b->flags & QAR_FILE_PACKED))
            EXPECT_EQ(size, b->storedSize) << e.name;
        else if (e.name.find(".txt") != std::string::npos && size >= 4096)
            EXPECT_LT(b->storedSize, size) << e.name << " packs";
        else
            EXPECT_LE(b->storedSize, size + 4 * (qarSectorCount(size, 4096) + 1)) << e.name << " raw sectors";
        bool ok;
        EXPECT_EQ(e.data, readBack(path, e.name.c_str(), &ok)) << e.name;
        EXPECT_TRUE(ok) << e.name;
    }
    const QarBlockEntry *m = blockOf(t, "mixed.dat");
    ASSERT_NE(nullptr, m);
    // The second sector's 4000 raw bytes and three offsets of 4 bytes make 4012, and the first
    // sector adds at least something.
    EXPECT_GT(m->storedSize, 4000u + 12) << "the second sector is stored raw";
    // The limit is 4012 + 2048 = 6060. With both sectors raw the file would take 8096 + 12 = 8108,
    // so staying below it shows that packing is decided sector by sector.
    EXPECT_LT(m->storedSize, 4000u + 12 + 4096 / 2) << "the first sector is packed";
}
