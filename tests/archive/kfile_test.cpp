/* The archive reader: opening archives and files, the search order, reads
 * through the look-ahead buffer and the sector cache, seeking, damaged
 * archives, the CD-ROM read queue and the shut-down leak report.
 *
 * Archives are laid out by QarFixture.h and written beside the test
 * program. Every test ends with KFileShutdown, so no handle leaks from one
 * test into the next. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive/KFile.h"
#include "archive/QarLoad.h"
#include "kettle/KErr.h"
#include "QarFixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

// Runs the KFile calls against archives that are built in memory, damaged where a test needs it,
// and written to disk. A typical test goes through write and open, then reads with readAll or
// contents and compares with the bytes the archive was built from. The calls share state across
// the module: the open archives that a lookup without an archive handle searches, the two error
// modes and the last error code. SetUp and TearDown therefore reset modes and handles, and tests
// set the code to a sentinel before the call they check. The leak report runs in a child process
// whose output the parent reads.
static const uint32_t kSentinel = 0x5EED0007u;
// The poison handles work in two ways. Put into an output variable, they show that a failed open
// leaves it alone; passed as a handle, they show that a made-up value is refused and not used as
// an address.
static HKARCHIVE const kPoisonArchive = (HKARCHIVE)(uintptr_t)0xBAD0A4C1u;
static HKFILE const kPoisonFile = (HKFILE)(uintptr_t)0xBAD0F11Eu;

static const uint32_t kPlain = QAR_FILE_EXISTS;
static const uint32_t kImploded = QAR_FILE_EXISTS | QAR_FILE_IMPLODED;
static const uint32_t kCompressed = QAR_FILE_EXISTS | QAR_FILE_COMPRESSED;
static const uint32_t kEncrypted = QAR_FILE_EXISTS | QAR_FILE_ENCRYPTED;
// Has no exists bit, unlike the constants above. It is meant to be combined with one of them, as
// in kImploded | kFixKey; alone it would describe an entry that cannot be opened.
static const uint32_t kFixKey = QAR_FILE_ENCRYPTED | QAR_FILE_FIXKEY;

using Bytes = std::vector<uint8_t>;

// Common ground of the reader tests: sets the error modes before and after each test and offers
// helpers that report a failure but let the test go on, so callers check a returned handle
// themselves.
class KFileTest : public testing::Test {
protected:
    // Many tests provoke short reads and check what the call returns, so read errors must come
    // back to the caller here.
    void SetUp() override { KFileSetReadErrorMode(KFILE_READ_ERRORS_RETURN); }
    void TearDown() override
    {
        KFileShutdown();
        // Only one test switches unpack errors to returning. Going back to fatal keeps that from
        // reaching CorruptCompressedSectorIsFatal, which counts on the program stopping.
        KFileSetUnpackErrorMode(KFILE_UNPACK_ERRORS_FATAL);
    }

    /* Writes the fixture beside the program; its full path. */
    std::string write(const char *name, const Fixture &fx) { return write(name, fx.bytes); }
    // The same name may be written again and again within a loop. The test must then close the
    // earlier archive first, so that the next lookup sees just the new one.
    std::string write(const char *name, const Bytes &bytes)
    {
        std::string path = fixture::besideProgram(name);
        EXPECT_TRUE(fixture::writeFile(path, bytes)) << path;
        return path;
    }

    HKARCHIVE open(const std::string &path, int32_t priority = 0)
    {
        // Stays NULL when the open fails, since a failed KFileOpenArchive does not touch its
        // output. The ASSERT_TRUE(a) in the tests relies on this.
        HKARCHIVE a = NULL;
        EXPECT_EQ(1, KFileOpenArchive(path.c_str(), priority, 0, &a)) << path << " code " << KErrGetCode();
        return a;
    }

    /* The whole file read in one call, or in pieces of step bytes. */
    static Bytes readAll(HKFILE f, uint32_t size, uint32_t step = 0)
    {
        Bytes out(size);
        uint32_t at = 0, got = 0;
        if (!size)
            return out;
        if (!step) {
            EXPECT_EQ(1, KFileRead(f, out.data(), size, &got));
            // A short read shortens the result, so the comparison with the expected bytes fails in
            // the test as well.
            out.resize(got);
            return out;
        }
        while (at < size) {
            // The last piece is cut to what is left: 10000 bytes in steps of 4095 are read as
            // 4095, 4095 and 1810. A full step there would run past the end and count as a failed
            // read.
            uint32_t n = size - at < step ? size - at : step;
            if (!KFileRead(f, out.data() + at, n, &got) || got != n) {
                ADD_FAILURE() << "read of " << n << " at " << at << " got " << got;
                // Keeps the bytes of the full pieces plus those of the failed one, so the caller's
                // comparison shows how far the reading came.
                out.resize(at + got);
                return out;
            }
            at += n;
        }
        return out;
    }

    /* Opens name, reads it whole, closes it. */
    static Bytes contents(const char *name, HKARCHIVE a = NULL)
    {
        // With a left at NULL the lookup goes through all open archives in search order; with a
        // handle it looks in that archive only.
        HKFILE f = NULL;
        if (!KFileOpenEx(a, name, 0, &f)) {
            ADD_FAILURE() << name << " does not open, code " << KErrGetCode();
            return {};
        }
        Bytes b = readAll(f, KFileSize(f, NULL));
        KFileClose(f);
        return b;
    }
};

static FixtureFile file(const char *name, const Bytes &data, uint32_t flags = kPlain)
{
    // The two zeros leave locale and platform neutral, which this reader accepts.
    // UnreadableAndForeignEntries sets them to other values to get entries that are not found.
    return {name, data, flags, 0, 0};
}

/* ---- Opening archives ------------------------------------------------------- */

TEST_F(KFileTest, OpenArchiveRejectsBadArguments)
{
    // The archive exists, so the cases that name it fail because of the null output or the flags
    // and not because of a missing file.
    std::string path = write("kf_args.qar", fixture::build({file("a", Bytes(10, 1))}));
    static const struct {
        const char *what;
        const char *path;
        uint32_t flags;
        bool out;
    } cases[] = {
        {"null path", NULL, 0, true},
        {"empty path", "", 0, true},
        {"null out", "kf_args.qar", 0, false},
        {"flags", "kf_args.qar", 1, true},
    };
    for (const auto &c : cases) {
        HKARCHIVE a = kPoisonArchive;
        KErrSetCode(kSentinel);
        EXPECT_EQ(0, KFileOpenArchive(c.path, 0, c.flags, c.out ? &a : NULL)) << c.what;
        EXPECT_EQ(87u, KErrGetCode()) << c.what;
        EXPECT_EQ(kPoisonArchive, a) << c.what;
    }
    std::string tooLong(300, 'x');
    HKARCHIVE a = kPoisonArchive;
    EXPECT_EQ(0, KFileOpenArchive(tooLong.c_str(), 0, 0, &a));
    EXPECT_EQ(87u, KErrGetCode());

    // A well-formed path to a missing file is no argument error: the code is 2 and not 87. The
    // output still holds the poison value after this call and the one with the long path.
    EXPECT_EQ(0, KFileOpenArchive("kf_no_such_archive.qar", 0, 0, &a));
    EXPECT_EQ(2u, KErrGetCode());
    EXPECT_EQ(kPoisonArchive, a);
    (void)path;
}

/* The current directory for the life of the object. */
struct ScopedCurrentDirectory {
    char saved[1024];
    explicit ScopedCurrentDirectory(const char *dir)
    {
#ifdef _WIN32
        GetCurrentDirectoryA(sizeof saved, saved);
        SetCurrentDirectoryA(dir);
#else
        if (!getcwd(saved, sizeof saved) || chdir(dir) != 0)
            ADD_FAILURE() << "cannot change to " << dir;
#endif
    }
    // As a destructor it also runs when an ASSERT leaves the test early, so later tests do not
    // inherit the changed directory.
    ~ScopedCurrentDirectory()
    {
#ifdef _WIN32
        SetCurrentDirectoryA(saved);
#else
        if (chdir(saved) != 0)
            ADD_FAILURE() << "cannot change back to " << saved;
#endif
    }
};

TEST_F(KFileTest, RelativePathIsTakenFromTheProgramDirectory)
{
    std::string path = write("kf_relative.qar", fixture::build({file("a", Bytes(10, 7))}));
    /* Elsewhere, so that the name names no file of the current directory. */
#ifdef _WIN32
    ScopedCurrentDirectory cd("C:\\");
#else
    ScopedCurrentDirectory cd("/");
#endif
    // The open can succeed only if the name is joined to the program's directory, as the current
    // directory is now the root.
    HKARCHIVE a = open("kf_relative.qar");
    ASSERT_TRUE(a);
    char name[300];
    ASSERT_EQ(1, KFileName(a, name, sizeof name));
    EXPECT_STREQ(path.c_str(), name) << "the path made absolute";
    EXPECT_EQ(Bytes(10, 7), contents("a"));
}

/* The archive start: the first multiple of 512 whose header is valid and
 * whose archive size matches the rest of the file exactly or by 24 or 32
 * bytes. */
TEST_F(KFileTest, HeaderSearch)
{
    Bytes data = fixture::pattern(3000, 1);
    static const struct {
        const char *what;
        // prefix is the number of foreign bytes in front, slack the number by which file and
        // archive size differ. A prefix of 1000 puts the archive at 1024, the next multiple of
        // 512. A slack of 16 or 1 is refused, so the size check is not a plain upper limit.
        uint32_t prefix, slack;
        bool opens;
    } cases[] = {
        {"at 0", 0, 0, true},
        {"behind 1000 bytes, at 1024", 1000, 0, true},
        {"behind 512 bytes", 512, 0, true},
        {"24 bytes more", 0, 24, true},
        {"32 bytes more", 1000, 32, true},
        {"16 bytes more", 0, 16, false},
        {"1 byte more", 0, 1, false},
    };
    for (const auto &c : cases) {
        FixtureOptions o;
        o.prefix = c.prefix;
        o.slack = c.slack;
        Fixture fx = fixture::build({file("data", data, kImploded | QAR_FILE_ENCRYPTED)}, o);
        std::string path = write("kf_search.qar", fx);
        HKARCHIVE a = NULL;
        KErrSetCode(kSentinel);
        int ok = KFileOpenArchive(path.c_str(), 0, 0, &a);
        EXPECT_EQ(c.opens ? 1 : 0, ok) << c.what;
        if (ok) {
            EXPECT_EQ(data, contents("data")) << c.what;
            // Without this the archive would stay in the search list, and the lookup of "data" in
            // a later case could be answered by it.
            KFileCloseArchive(a);
        } else {
            EXPECT_EQ(KERR_BAD_ARCHIVE, KErrGetCode()) << c.what;
        }
    }
}

TEST_F(KFileTest, HeaderWhoseSizeDoesNotFitIsSkipped)
{
    FixtureOptions o;
    // Puts the real archive at 1024, so the positions 0 and 512 that the search tries before it
    // are free for the two false headers.
    o.prefix = 1000;
    Fixture fx = fixture::build({file("x", Bytes(20, 3))}, o);
    /* Two headers in the other data: one at 0 whose archive size is off by
       one, one at 512 with the right size but a header size of 31. */
    QarHeader bad = fx.header;
    // Seen from position 0 the rest of the file is bytes.size() long; one more matches neither
    // exactly nor with the allowed 24 or 32 bytes.
    bad.archiveSize = (uint32_t)fx.bytes.size() + 1;
    qarWriteHeader(&bad, fx.bytes.data());
    // From position 512 the rest is 512 bytes shorter, so this size does fit. That leaves the
    // header size as the only reason to pass over this header.
    bad.archiveSize = (uint32_t)fx.bytes.size() - 512;
    bad.headerSize = 31;
    qarWriteHeader(&bad, fx.bytes.data() + 512);
    HKARCHIVE a = open(write("kf_skip.qar", fx));
    ASSERT_TRUE(a);
    EXPECT_EQ(Bytes(20, 3), contents("x"));
}

/* Archives whose header or tables cannot be used. */
TEST_F(KFileTest, DamagedHeadersAndTablesAreBadArchives)
{
    Fixture good = fixture::build({file("a", Bytes(100, 1)), file("b", fixture::pattern(9000, 2), kImploded)});
    struct Case {
        const char *what;
        // A plain function pointer is enough because the lambdas capture nothing, and it lets the
        // table be static.
        void (*damage)(Fixture &);
    };
    // Table entries take 16 bytes. A hash count of 2^28 needs 2^32 bytes, which is 0 in 32 bits,
    // and a block count of 0x10000001 comes to 16, so sizes computed in 32 bits would look small
    // enough. 2^28 is also a power of two and so passes the test that refuses 12.
    static const Case cases[] = {
        {"no magic", [](Fixture &fx) { fx.bytes[fx.start] = 'X'; }},
        {"header size 31", [](Fixture &fx) { fx.header.headerSize = 31; fixture::putHeader(fx); }},
        {"sector shift 16", [](Fixture &fx) { fx.header.sectorShift = 16; fixture::putHeader(fx); }},
        {"hash count 0", [](Fixture &fx) { fx.header.hashCount = 0; fixture::putHeader(fx); }},
        {"hash count 12", [](Fixture &fx) { fx.header.hashCount = 12; fixture::putHeader(fx); }},
        {"hash count 2^28 wraps 32 bits",
         [](Fixture &fx) { fx.header.hashCount = 0x10000000; fixture::putHeader(fx); }},
        {"block count 0x10000001 wraps 32 bits",
         [](Fixture &fx) { fx.header.blockCount = 0x10000001; fixture::putHeader(fx); }},
        {"block count past the file", [](Fixture &fx) { fx.header.blockCount = 1000; fixture::putHeader(fx); }},
        {"hash table past the file",
         [](Fixture &fx) { fx.header.hashOffset = fx.header.archiveSize - 16; fixture::putHeader(fx); }},
        {"hash offset far past the file",
         [](Fixture &fx) { fx.header.hashOffset = 0xFFFFFFF0u; fixture::putHeader(fx); }},
        {"block table past the file",
         [](Fixture &fx) { fx.header.blockOffset = fx.header.archiveSize - 16; fixture::putHeader(fx); }},
        {"truncated", [](Fixture &fx) { fx.bytes.resize(fx.bytes.size() - 10); }},
        {"shorter than a header", [](Fixture &fx) { fx.bytes.resize(31); }},
        {"empty", [](Fixture &fx) { fx.bytes.clear(); }},
    };
    for (const auto &c : cases) {
        // Each case damages its own copy, so a refusal is due to that one change and not to what
        // earlier cases left behind.
        Fixture fx = good;
        c.damage(fx);
        std::string path = write("kf_damaged.qar", fx);
        HKARCHIVE a = kPoisonArchive;
        KErrSetCode(kSentinel);
        EXPECT_EQ(0, KFileOpenArchive(path.c_str(), 0, 0, &a)) << c.what;
        EXPECT_EQ(KERR_BAD_ARCHIVE, KErrGetCode()) << c.what;
        EXPECT_EQ(kPoisonArchive, a) << c.what;
    }
}

/* ---- Search order and lookup ----------------------------------------------------- */

TEST_F(KFileTest, HigherPriorityWinsAndEqualPrioritiesTakeTheNewest)
{
    std::string p0 = write("kf_prio0.qar", fixture::build({file("same", Bytes(4, '0')), file("only0", Bytes(1, 'z'))}));
    std::string p1 = write("kf_prio1.qar", fixture::build({file("same", Bytes(4, '1'))}));
    /* Archive "0" is opened first, archive "1" second. */
    static const struct {
        const char *what;
        // The pair INT32_MIN and INT32_MAX is there for the comparison itself: their difference
        // does not fit in 32 bits, so ordering archives by subtracting priorities would put these
        // two the wrong way round.
        int32_t first, second;
        char expected;
    } cases[] = {
        {"higher opened second", 0, 1, '1'},
        {"higher opened first", 1, 0, '0'},
        {"equal: the newest", 5, 5, '1'},
        {"negative priorities", -3, -7, '0'},
        {"largest and smallest", INT32_MIN, INT32_MAX, '1'},
    };
    for (const auto &c : cases) {
        HKARCHIVE a0 = open(p0, c.first);
        HKARCHIVE a1 = open(p1, c.second);
        EXPECT_EQ(Bytes(4, (uint8_t)c.expected), contents("same")) << c.what;
        EXPECT_EQ(Bytes(1, 'z'), contents("only0")) << c.what << ": lower archives are searched too";
        EXPECT_EQ(Bytes(4, '0'), contents("same", a0)) << c.what << ": the given archive only";
        // Both are closed before the next case, because an archive left in the list would take
        // part in its search order.
        KFileCloseArchive(a0);
        KFileCloseArchive(a1);
    }
}

TEST_F(KFileTest, DiskIsSearchedOnlyWithoutArchivesOrWhenAsked)
{
    write("kf_disk.txt", Bytes{'d', 'i', 's', 'k'});
    HKFILE f = NULL;
    ASSERT_EQ(1, KFileOpen("kf_disk.txt", &f)) << "no archive open: relative to the program directory";
    EXPECT_EQ((Bytes{'d', 'i', 's', 'k'}), readAll(f, 4));
    uint32_t high = 0xFFFF;
    EXPECT_EQ(4u, KFileSize(f, &high));
    EXPECT_EQ(0u, high);
    char name[64];
    EXPECT_EQ(1, KFileName(f, name, sizeof name));
    EXPECT_STREQ("kf_disk.txt", name) << "the name as opened";
    EXPECT_EQ(1, KFileClose(f));

    // The archive's file has 3 bytes and the disk file of the same name has 4, so content or size
    // alone tells which of the two was opened.
    HKARCHIVE a = open(write("kf_disk.qar", fixture::build({file("kf_disk.txt", Bytes(3, 'a'))})));
    ASSERT_TRUE(a);
    EXPECT_EQ(Bytes(3, 'a'), contents("kf_disk.txt")) << "with an archive open: the archive's";
    f = kPoisonFile;
    KErrSetCode(kSentinel);
    EXPECT_EQ(0, KFileOpen("kf_only_on_disk.txt", &f));
    EXPECT_EQ(2u, KErrGetCode());
    EXPECT_EQ(kPoisonFile, f);
    write("kf_only_on_disk.txt", Bytes(2, 'o'));
    // One open archive is enough to switch off the disk fallback, even for a name the archive
    // lacks. Only KFILE_OPEN_DISK_FIRST brings the disk back, as the two opens below show.
    EXPECT_EQ(0, KFileOpen("kf_only_on_disk.txt", &f)) << "the disk is not searched";

    ASSERT_EQ(1, KFileOpenEx(NULL, "kf_disk.txt", KFILE_OPEN_DISK_FIRST, &f));
    EXPECT_EQ(4u, KFileSize(f, NULL)) << "disk first";
    KFileClose(f);
    ASSERT_EQ(1, KFileOpenEx(NULL, "kf_only_on_disk.txt", KFILE_OPEN_DISK_FIRST, &f));
    KFileClose(f);
}

TEST_F(KFileTest, NamesFoldAsciiCaseOnly)
{
    Bytes data = fixture::pattern(5000, 3);
    // A fixed-key entry is decrypted with a key that depends on its name and position. Opening it
    // under another spelling therefore tests the folding twice: in the lookup and in the key.
    HKARCHIVE a = open(write("kf_names.qar", fixture::build({file("setupdat\\Setup.vis", data, kCompressed | kFixKey)})));
    ASSERT_TRUE(a);
    EXPECT_EQ(data, contents("SETUPDAT\\setup.VIS")) << "the key comes from the same base name";
    HKFILE f = kPoisonFile;
    KErrSetCode(kSentinel);
    // Folding covers letters and not separators: the backslash is part of the stored name, so this
    // spelling has another hash.
    EXPECT_EQ(0, KFileOpen("setupdat/setup.vis", &f));
    EXPECT_EQ(2u, KErrGetCode()) << "a forward slash is another name";
    EXPECT_EQ(kPoisonFile, f);
}

/* Entries that are found but cannot be read, and entries this reader
 * does not take. */
TEST_F(KFileTest, UnreadableAndForeignEntries)
{
    FixtureFile local = file("local", Bytes(5, 'l'));
    local.locale = 0x409;
    FixtureFile platform = file("platform", Bytes(5, 'p'));
    platform.platform = 1;
    // "gone" has the encrypted flag but lacks the exists bit. Its slot is in the hash table, so
    // the lookup succeeds and the open fails afterwards.
    Fixture fx = fixture::build({file("gone", Bytes(5, 'g'), QAR_FILE_ENCRYPTED), local, platform,
                                 file("badindex", Bytes(5, 'b'))});
    /* Point the last slot at a block past the table. */
    {
        uint8_t *p = fx.bytes.data() + fx.start + fx.header.hashOffset;
        // The table is encrypted as one piece over all its slots. The byte count and the key must
        // be the same for decrypting here and encrypting below, or the reader would see garbage in
        // every slot.
        uint32_t n = fx.header.hashCount * QAR_ENTRY_SIZE, key = qarHashName(QAR_HASH_TABLE_NAME, QAR_HASH_FILE_KEY);
        qarDecrypt(p, n, key);
        std::vector<QarHashEntry> t(fx.header.hashCount);
        qarReadHashTable(p, t.data(), fx.header.hashCount);
        uint32_t slot = qarFindSlot(t.data(), fx.header.hashCount, "badindex");
        ASSERT_NE(QAR_NOT_FOUND, slot);
        // Valid blocks run from 0 to blockCount - 1, so blockCount itself is the first index past
        // the table.
        t[slot].block = fx.header.blockCount;
        qarWriteHashTable(t.data(), p, fx.header.hashCount);
        qarEncrypt(p, n, key);
    }
    HKARCHIVE a = open(write("kf_entries.qar", fx));
    ASSERT_TRUE(a);
    static const struct {
        const char *name;
        // 1006 means that the name has a slot but its entry cannot be used, 2 that no fitting slot
        // was found. An entry with a foreign locale or platform counts as not found.
        uint32_t code;
    } cases[] = {
        {"gone", 1006},       /* no exists bit */
        {"badindex", 1006},
        {"local", 2},
        {"platform", 2},
        {"missing", 2},
    };
    for (const auto &c : cases) {
        HKFILE f = kPoisonFile;
        KErrSetCode(kSentinel);
        EXPECT_EQ(0, KFileOpen(c.name, &f)) << c.name;
        EXPECT_EQ(c.code, KErrGetCode()) << c.name;
        EXPECT_EQ(kPoisonFile, f) << c.name;
    }
}

TEST_F(KFileTest, OpenRejectsBadArguments)
{
    HKARCHIVE a = open(write("kf_openargs.qar", fixture::build({file("a", Bytes(10, 1))})));
    ASSERT_TRUE(a);
    std::string tooLong(260, 'n');
    static const struct {
        const char *what;
        HKARCHIVE archive;
        const char *name;
        // 0x02 is the unknown flag: it has to be refused and not ignored, although "a" exists and
        // would open without it.
        uint32_t flags;
        bool out;
    } cases[] = {
        {"null name", NULL, NULL, 0, true},
        {"empty name", NULL, "", 0, true},
        {"null out", NULL, "a", 0, false},
        {"unknown flag", NULL, "a", 0x02, true},
        {"260 characters", NULL, tooLong.c_str(), 0, true},
        {"unknown archive", kPoisonArchive, "a", 0, true},
    };
    for (const auto &c : cases) {
        HKFILE f = kPoisonFile;
        KErrSetCode(kSentinel);
        EXPECT_EQ(0, KFileOpenEx(c.archive, c.name, c.flags, c.out ? &f : NULL)) << c.what;
        EXPECT_EQ(87u, KErrGetCode()) << c.what;
        EXPECT_EQ(kPoisonFile, f) << c.what;
    }
}

TEST_F(KFileTest, RawHandleOnlyForPlainFiles)
{
    Bytes data = fixture::pattern(6000, 4, false);
    HKARCHIVE a = open(write("kf_raw.qar", fixture::build({file("plain", data), file("packed", data, kImploded),
                                                           file("secret", data, kEncrypted)})));
    ASSERT_TRUE(a);
    HKFILE h = NULL;
    ASSERT_EQ(1, KFileOpenEx(NULL, "plain", KFILE_OPEN_RAW_HANDLE, &h));
    // With KFILE_OPEN_RAW_HANDLE the output is a system file in the guise of an HKFILE. The caller
    // owns it and must close it with KOsFileClose, as KFileClose does not know it.
    KOSFILE *os = (KOSFILE *)h;
    Bytes got(data.size());
    uint32_t n = 0;
    // The read starts at the file's first byte inside the archive without a seek. Nothing stops it
    // at the file's end, so the caller has to limit the count itself.
    EXPECT_TRUE(KOsFileRead(os, got.data(), (uint32_t)got.size(), &n));
    EXPECT_EQ(data, got) << "positioned at the file's data";
    EXPECT_EQ(0, KFileClose(h)) << "not a file record";
    KOsFileClose(os);
    write("kf_raw_disk.bin", Bytes{9, 8, 7});
    ASSERT_EQ(1, KFileOpenEx(NULL, "kf_raw_disk.bin", KFILE_OPEN_DISK_FIRST | KFILE_OPEN_RAW_HANDLE, &h));
    os = (KOSFILE *)h;
    EXPECT_TRUE(KOsFileRead(os, got.data(), 3, &n));
    EXPECT_EQ(3u, n);
    EXPECT_EQ(9, got[0]) << "the disk file's own handle";
    KOsFileClose(os);
    // A raw handle would deliver the stored bytes, which for packed or encrypted files are not the
    // contents. Such files are refused with 1006 although they open normally.
    for (const char *name : {"packed", "secret"}) {
        h = kPoisonFile;
        KErrSetCode(kSentinel);
        EXPECT_EQ(0, KFileOpenEx(NULL, name, KFILE_OPEN_RAW_HANDLE, &h)) << name;
        EXPECT_EQ(1006u, KErrGetCode()) << name;
        EXPECT_EQ(kPoisonFile, h) << name;
    }
}

/* ---- Reading ----------------------------------------------------------------------- */

/* Every kind of stored file reads back whole, in 1-byte steps, and in
 * steps that cross sector boundaries at odd places. */
TEST_F(KFileTest, EveryStorageReadsBackInAnyPieces)
{
    static const struct {
        const char *name;
        // The sizes lie around two limits: the sector of 4096 bytes, with 4097 leaving 1 byte in a
        // second sector and 8192 filling two exactly, and the 4-byte word of the encryption, with
        // files of 1, 3 and 4 bytes.
        size_t size;
        uint32_t flags;
        bool compressible;
    } cases[] = {
        {"plain", 10000, kPlain, true},
        {"encrypted 4097", 4097, kEncrypted, false},
        {"encrypted fixkey", 9001, kEncrypted | QAR_FILE_FIXKEY, false},
        {"imploded", 20000, kImploded, true},
        {"imploded random", 9000, kImploded, false},
        {"imploded encrypted", 12345, kImploded | kFixKey, true},
        {"compressed", 20000, kCompressed, true},
        {"compressed encrypted 8192", 8192, kCompressed | kFixKey, true},
        {"compressed 3 bytes", 3, kCompressed | kFixKey, true},
        {"compressed 4 bytes", 4, kCompressed | kFixKey, true},
        {"encrypted 1 byte", 1, kEncrypted, true},
        {"empty", 0, kPlain, true},
    };
    std::vector<FixtureFile> files;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        files.push_back(file(cases[i].name, fixture::pattern(cases[i].size, (uint32_t)i, cases[i].compressible),
                             cases[i].flags));
    FixtureOptions o;
    // The 12 files need a slot each, and 32 leaves free slots in the hash table.
    o.hashCount = 32;
    Fixture fx = fixture::build(files, o);
    HKARCHIVE a = open(write("kf_kinds.qar", fx));
    ASSERT_TRUE(a);
    for (const auto &f : files) {
        // 0 reads the file in one call and 1 and 7 stay small. 4095 and 4097 shift the start by
        // one byte per read against the 4096-byte sectors, so the reads begin and end at ever
        // different offsets.
        for (uint32_t step : {0u, 1u, 7u, 1000u, 4095u, 4097u}) {
            HKFILE h = NULL;
            ASSERT_EQ(1, KFileOpen(f.name.c_str(), &h)) << f.name;
            EXPECT_EQ(f.data.size(), KFileSize(h, NULL)) << f.name;
            EXPECT_EQ(f.data, readAll(h, (uint32_t)f.data.size(), step)) << f.name << " in steps of " << step;
            uint8_t byte;
            // Starts at a value no read of 1 byte can give, so the 0 below shows that a read at
            // the end does write its count. For the empty file this is the very first read.
            uint32_t got = 99;
            EXPECT_EQ(0, KFileRead(h, &byte, 1, &got)) << f.name << ": at the end";
            EXPECT_EQ(0u, got);
            KFileClose(h);
        }
    }
}

/* Sector sizes other than 4096: smaller than the look-ahead buffer, and
 * larger, where one encrypted sector of 4097 bytes keeps its last byte
 * plain. */
TEST_F(KFileTest, OtherSectorSizes)
{
    // The sector size is 512 << shift, so these are 512 and 8192 bytes; 4096, used elsewhere,
    // would be shift 3.
    for (uint32_t shift : {0u, 4u}) {
        FixtureOptions o;
        o.sectorShift = shift;
        Fixture fx = fixture::build({file("enc", fixture::pattern(4097, 20, false), kEncrypted),
                                     file("imp", fixture::pattern(30000, 21), kImploded | kFixKey),
                                     file("cmp", fixture::pattern(20001, 22), kCompressed | QAR_FILE_ENCRYPTED)},
                                    o);
        // With 8192-byte sectors all 4097 bytes share one sector. Encryption covers 1024 whole
        // words, which is 4096 bytes, so the byte at index 4096 is in the archive as it is in the
        // data.
        if (shift == 4) {
            EXPECT_EQ(fx.files[0].data[4096], fx.bytes[fx.start + fx.positions[0] + 4096])
                << "the byte after the last whole word is stored plain";
        }
        HKARCHIVE a = open(write("kf_sectors.qar", fx));
        ASSERT_TRUE(a);
        for (const auto &f : fx.files)
            for (uint32_t step : {0u, 1u, 511u, 4096u, 8193u}) {
                HKFILE h = NULL;
                ASSERT_EQ(1, KFileOpen(f.name.c_str(), &h)) << f.name;
                EXPECT_EQ(f.data, readAll(h, (uint32_t)f.data.size(), step))
                    << f.name << " with sectors of " << (512 << shift) << " in steps of " << step;
                KFileClose(h);
            }
        KFileCloseArchive(a);
    }
}

TEST_F(KFileTest, ShortReadAtTheEndDeliversWhatThereIs)
{
    Bytes data = fixture::pattern(100, 5);
    // One stored as it is and one imploded and encrypted: both kinds have to end a short read in
    // the same way.
    for (uint32_t flags : {kPlain, kImploded | kFixKey}) {
        HKARCHIVE a = open(write("kf_short.qar", fixture::build({file("f", data, flags)})));
        HKFILE f = NULL;
        ASSERT_EQ(1, KFileOpen("f", &f));
        EXPECT_EQ(95u, KFileSeek(f, 95, NULL, KFILE_SEEK_SET));
        /* Poisoned: the 5 bytes past the end stay untouched. */
        uint8_t buf[10];
        memset(buf, 0xCC, sizeof buf);
        uint32_t got = 0;
        KErrSetCode(kSentinel);
        // From position 95 of 100 a read of 10 finds 5 bytes. It returns 0 with code 38, yet the 5
        // bytes are valid and counted, so a caller must look at the count and not only at the
        // result.
        EXPECT_EQ(0, KFileRead(f, buf, 10, &got)) << flags;
        EXPECT_EQ(5u, got);
        EXPECT_EQ(38u, KErrGetCode());
        EXPECT_EQ(0, memcmp(buf, data.data() + 95, 5));
        EXPECT_EQ(0xCC, buf[5]);
        EXPECT_EQ(0, KFileRead(f, buf, 1, &got)) << "at the end";
        EXPECT_EQ(0u, got);
        EXPECT_EQ(1, KFileRead(f, buf, 0, &got)) << "a count of 0 succeeds";
        KFileClose(f);
        KFileCloseArchive(a);
    }
}

TEST_F(KFileTest, ReadRejectsBadArguments)
{
    HKARCHIVE a = open(write("kf_readargs.qar", fixture::build({file("f", Bytes(10, 1))})));
    HKFILE f = NULL;
    ASSERT_EQ(1, KFileOpen("f", &f));
    uint8_t buf[4];
    // 77 is no possible count for a read of 4, so it shows that a refused call does not even write
    // 0 here.
    uint32_t got = 77;
    KErrSetCode(kSentinel);
    EXPECT_EQ(0, KFileRead(f, NULL, 4, &got));
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_EQ(77u, got);
    EXPECT_EQ(0, KFileRead(kPoisonFile, buf, 4, &got));
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_EQ(0, KFileRead(NULL, buf, 4, &got));
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_EQ(1, KFileRead(f, buf, 4, NULL)) << "the count is optional";
    KFileClose(f);
    // The record behind f has been given up by KFileClose, so the handle has to be looked up among
    // the open ones before anything is read through it.
    EXPECT_EQ(0, KFileRead(f, buf, 4, &got)) << "a closed file";
    EXPECT_EQ(87u, KErrGetCode());
    (void)a;
}

/* Among thousands of open files (the set of open handles grown many
 * times over), a closed handle, an address inside a record, an archive
 * handle and a made-up value are refused by every call with 87 and touch
 * nothing, while the files still open read on. */
TEST_F(KFileTest, StaleAndForeignHandlesAmongManyOpenFiles)
{
    std::vector<FixtureFile> files;
    // Each of the 8 files has its own length, 100 to 107, and its own byte value, so a handle that
    // read from the wrong file would be noticed.
    for (int i = 0; i < 8; i++)
        files.push_back(file(("f" + std::to_string(i)).c_str(), Bytes(100 + i, (uint8_t)i), i % 2 ? kImploded : kPlain));
    HKARCHIVE a = open(write("kf_manyhandles.qar", fixture::build(files)));
    const uint32_t kOpen = 3000;
    std::vector<HKFILE> handles(kOpen);
    for (uint32_t i = 0; i < kOpen; i++)
        ASSERT_EQ(1, KFileOpen(files[i % 8].name.c_str(), &handles[i])) << i;
    /* Every third one closed; nothing is opened after, so no record takes
       a closed one's address. */
    for (uint32_t i = 0; i < kOpen; i += 3)
        ASSERT_EQ(1, KFileClose(handles[i])) << i;

    struct Bad {
        const char *what;
        HKFILE h;
    };
    // The address 8 bytes into a record is readable memory of a living object, and the archive
    // handle is a real record of another kind. Just checking that a handle points to something
    // would let both through.
    std::vector<Bad> bad = {{"made-up value", kPoisonFile},
                            {"archive handle", (HKFILE)a},
                            {"inside a record", (HKFILE)((uint8_t *)handles[1] + 8)}};
    // 0, 300 and so on to 2700 are multiples of 3, so these ten handles are all among those closed
    // above.
    for (uint32_t i = 0; i < kOpen; i += 300)
        bad.push_back({"closed", handles[i]});
    for (const Bad &b : bad) {
        uint8_t buf[4] = {0xA5, 0xA5, 0xA5, 0xA5};
        uint32_t got = kSentinel;
        char name[64] = "untouched";
        KErrSetCode(kSentinel);
        EXPECT_EQ(0, KFileRead(b.h, buf, 4, &got)) << b.what;
        EXPECT_EQ(87u, KErrGetCode()) << b.what;
        EXPECT_EQ(kSentinel, got) << b.what;
        EXPECT_EQ(0xA5, buf[0]) << b.what;
        // Set again before each call; otherwise the 87 of the call before would satisfy the check
        // below even if this call set nothing.
        KErrSetCode(kSentinel);
        EXPECT_EQ(KFILE_INVALID_SIZE, KFileSeek(b.h, 0, NULL, KFILE_SEEK_SET)) << b.what;
        EXPECT_EQ(87u, KErrGetCode()) << b.what;
        KErrSetCode(kSentinel);
        EXPECT_EQ(KFILE_INVALID_SIZE, KFileSize(b.h, NULL)) << b.what;
        EXPECT_EQ(87u, KErrGetCode()) << b.what;
        // KFileName takes archive handles too, so for this one it would rightly succeed.
        if (b.h != (HKFILE)a) {
            KErrSetCode(kSentinel);
            EXPECT_EQ(0, KFileName(b.h, name, sizeof name)) << b.what;
            EXPECT_EQ(87u, KErrGetCode()) << b.what;
            EXPECT_STREQ("untouched", name) << b.what;
        }
        KErrSetCode(kSentinel);
        EXPECT_EQ(0, KFileClose(b.h)) << b.what;
        EXPECT_EQ(87u, KErrGetCode()) << b.what;
    }
    // The handles with an index that is no multiple of 3 are still open and at position 0: the
    // refused calls above must not have moved or closed any of them.
    for (uint32_t i = 0; i < kOpen; i++) {
        if (i % 3 == 0)
            continue;
        const FixtureFile &f = files[i % 8];
        ASSERT_EQ(f.data, readAll(handles[i], (uint32_t)f.data.size(), 7)) << i;
        ASSERT_EQ(1, KFileClose(handles[i])) << i;
    }
}

/* Files whose stored data is damaged: the reads come back short or empty,
 * never out of bounds. */
TEST_F(KFileTest, DamagedFileDataReadsShort)
{
    Bytes data = fixture::pattern(10000, 6);
    struct Case {
        const char *what;
        uint32_t flags;
        void (*damage)(Fixture &);
        uint32_t expected;   /* bytes a whole read delivers */
    };
    // 10000 bytes make 3 sectors, so the offset table has 4 entries, v[0] to v[3], and sector i
    // lies from v[i] to v[i + 1]. A bad table makes the whole file unreadable, hence 0 bytes,
    // while a bad sector still lets those before it through.
    static const Case cases[] = {
        {"decreasing offset table", kImploded,
         [](Fixture &fx) { auto v = fixture::getOffsets(fx, 0); v[2] = v[1] - 1; fixture::setOffsets(fx, 0, v); }, 0},
        {"decreasing encrypted table", kImploded | QAR_FILE_ENCRYPTED,
         [](Fixture &fx) { auto v = fixture::getOffsets(fx, 0); v[1] = v[2] + 1; fixture::setOffsets(fx, 0, v); }, 0},
        {"offset past the stored size", kImploded,
         [](Fixture &fx) { auto v = fixture::getOffsets(fx, 0); v[3] = v[3] + 1; fixture::setOffsets(fx, 0, v); }, 0},
        {"wrong key", kImploded | QAR_FILE_ENCRYPTED,
         [](Fixture &fx) { auto b = fixture::getBlock(fx, 0); b.flags |= QAR_FILE_FIXKEY; fixture::setBlock(fx, 0, b); }, 0},
        {"corrupt imploded second sector", kImploded,
         [](Fixture &fx) {
             auto v = fixture::getOffsets(fx, 0);
             // Overwrites exactly sector 1, from v[1] to v[2]. Sector 0 is untouched, so 4096
             // bytes are still delivered.
             memset(fx.bytes.data() + fx.start + fx.positions[0] + v[1], 0xFF, v[2] - v[1]);
         },
         4096},
        {"position past the file", kPlain,
         [](Fixture &fx) { auto b = fixture::getBlock(fx, 0); b.position = 0x7FFFFFF0; fixture::setBlock(fx, 0, b); }, 0},
        {"packed position past the file", kImploded,
         [](Fixture &fx) { auto b = fixture::getBlock(fx, 0); b.position = 0xFFFFFF00u; fixture::setBlock(fx, 0, b); }, 0},
        {"plain stored size short", kPlain,
         [](Fixture &fx) { auto b = fixture::getBlock(fx, 0); b.storedSize = 5000; fixture::setBlock(fx, 0, b); }, 5000},
        {"stored size past the file", kPlain,
         [](Fixture &fx) {
             auto b = fixture::getBlock(fx, 0);
             // Both sizes are raised so that the file's own size is not what stops the read. What
             // stops it is the end of the archive, after 10000 data bytes, 16 hash slots and one
             // block entry of 16 bytes each: 10272 in all.
             b.fileSize = b.storedSize = 30000;
             fixture::setBlock(fx, 0, b);
         },
         10000 + 16 * 16 + 16},   /* up to the end of the file: the tables */
        {"table larger than the stored data", kImploded,
         [](Fixture &fx) { auto b = fixture::getBlock(fx, 0); b.fileSize = 0xFFFFFFF0u; fixture::setBlock(fx, 0, b); }, 0},
    };
    for (const auto &c : cases) {
        Fixture fx = fixture::build({file("f", data, c.flags)});
        c.damage(fx);
        HKARCHIVE a = open(write("kf_baddata.qar", fx));
        HKFILE f = NULL;
        ASSERT_EQ(1, KFileOpen("f", &f)) << c.what;
        /* More than any of them holds: every read ends short. */
        Bytes buf(40000);
        uint32_t got = 0xFFFF;
        KErrSetCode(kSentinel);
        EXPECT_EQ(0, KFileRead(f, buf.data(), (uint32_t)buf.size(), &got)) << c.what;
        EXPECT_EQ(38u, KErrGetCode()) << c.what;
        EXPECT_EQ(c.expected, got) << c.what;
        // In the case that runs into the tables more than 10000 bytes arrive, but data holds no
        // more than that, so the comparison stops there.
        EXPECT_EQ(0, memcmp(buf.data(), data.data(), got < 10000 ? got : 10000)) << c.what;
        /* Byte-sized reads through the look-ahead buffer end the same way. */
        KFileSeek(f, 0, NULL, KFILE_SEEK_SET);
        uint32_t total = 0;
        uint8_t byte;
        // The bound on total ends the loop even if reads never failed. The loop also shows that
        // the small reads stop at the same byte as the single large one.
        while (total < buf.size() && KFileRead(f, &byte, 1, &got))
            total++;
        EXPECT_EQ(c.expected, total) << c.what << " in bytes";
        KFileClose(f);
        KFileCloseArchive(a);
    }
}

#ifndef _WIN32
/* A compressed sector that KCompUnpack rejects stops the program. */
TEST_F(KFileTest, CorruptCompressedSectorIsFatal)
{
    Fixture fx = fixture::build({file("f", fixture::pattern(5000, 8), kCompressed)});
    auto v = fixture::getOffsets(fx, 0);
    fx.bytes[fx.start + fx.positions[0] + v[0]] = 0x02;  /* a mask bit of no method */
    std::string path = write("kf_fatal.qar", fx);
    // The statement runs in a child process, so the exit ends only the child. The archive is
    // opened inside it, which keeps the parent's list of archives empty, and the message must name
    // the archive.
    EXPECT_EXIT(
        {
            HKARCHIVE a = NULL;
            HKFILE f = NULL;
            uint8_t buf[100];
            KFileOpenArchive(path.c_str(), 0, 0, &a);
            KFileOpen("f", &f);
            KFileRead(f, buf, sizeof buf, NULL);
        },
        testing::ExitedWithCode(1), "fatal error 0x85100083 at .*kf_fatal.qar \\(-4\\)");
}
#endif

/* Under KFILE_UNPACK_ERRORS_RETURN the same damage fails the read instead:
 * the sectors before the damaged one are delivered and counted, and the
 * code says why the rest is missing, for whole and byte-sized reads. */
TEST_F(KFileTest, CorruptCompressedSectorFailsTheReadWhenAsked)
{
    Bytes data = fixture::pattern(10000, 8);
    Fixture fx = fixture::build({file("f", data, kCompressed | QAR_FILE_ENCRYPTED)});
    auto v = fixture::getOffsets(fx, 0);
    ASSERT_LT(v[2] - v[1], 4096u) << "sector 1 is compressed";
    /* Sector 1's method byte made a mask bit of no method, encrypted again. */
    uint32_t key = qarFileKey("f", fx.positions[0], (uint32_t)data.size(), kCompressed | QAR_FILE_ENCRYPTED) + 1;
    uint8_t *sector = fx.bytes.data() + fx.start + fx.positions[0] + v[1];
    // The mask byte has to be changed in plain form. Written straight into the encrypted sector,
    // 0x02 would decrypt to something else and also disturb the rest of its word.
    qarDecrypt(sector, v[2] - v[1], key);
    sector[0] = 0x02;
    qarEncrypt(sector, v[2] - v[1], key);
    HKARCHIVE a = open(write("kf_unpack.qar", fx));

    KErrSetCode(kSentinel);
    // An unknown mode is refused and changes nothing; the valid mode is set right after, before
    // any file is opened.
    EXPECT_EQ(0, KFileSetUnpackErrorMode(7));
    EXPECT_EQ(87u, KErrGetCode());
    ASSERT_EQ(1, KFileSetUnpackErrorMode(KFILE_UNPACK_ERRORS_RETURN));
    HKFILE f = NULL;
    ASSERT_EQ(1, KFileOpen("f", &f));
    Bytes buf(10000);
    uint32_t got = 0xFFFF;
    KErrSetCode(kSentinel);
    // One call covers all three sectors. Sector 0 is delivered, sector 1 fails, and sector 2 is
    // not delivered although it is intact.
    EXPECT_EQ(0, KFileRead(f, buf.data(), (uint32_t)buf.size(), &got));
    EXPECT_EQ(KERR_DECOMPRESS_FAILED, KErrGetCode());
    EXPECT_EQ(4096u, got);
    EXPECT_EQ(0, memcmp(buf.data(), data.data(), 4096));

    KFileSeek(f, 0, NULL, KFILE_SEEK_SET);
    uint32_t total = 0;
    uint8_t byte;
    while (total < buf.size() && KFileRead(f, &byte, 1, &got))
        total++;
    EXPECT_EQ(4096u, total);
    // The code is that of the read that ended the loop, the first one to need sector 1.
    EXPECT_EQ(KERR_DECOMPRESS_FAILED, KErrGetCode()) << "byte-sized reads";

    /* A read that ends short for another reason still says 38. */
    KFileSeek(f, 4000, NULL, KFILE_SEEK_SET);
    // Bytes 4000 to 4095 are the end of sector 0, so this read succeeds without needing the
    // damaged sector behind it.
    ASSERT_EQ(1, KFileRead(f, buf.data(), 96, &got));
    // Seeking to the end stops at the last byte, 9999, so one byte has to be read to reach the
    // real end. The next read then fails with 38 and not with the unpack error seen earlier.
    KFileSeek(f, 0, NULL, KFILE_SEEK_END);
    KFileRead(f, &byte, 1, &got);
    EXPECT_EQ(0, KFileRead(f, buf.data(), 2, &got));
    EXPECT_EQ(38u, KErrGetCode()) << "end of file";
    KFileClose(f);
    KFileCloseArchive(a);
}

/* ---- Seeking and the look-ahead buffer ------------------------------------------------- */

TEST_F(KFileTest, SeekLimitsToTheLastByte)
{
    Bytes data = fixture::pattern(100, 9);
    HKARCHIVE a = open(write("kf_seek.qar", fixture::build({file("f", data, kImploded), file("empty", {})})));
    HKFILE f = NULL, e = NULL;
    ASSERT_EQ(1, KFileOpen("f", &f));
    ASSERT_EQ(1, KFileOpen("empty", &e));
    // A high part of 0 is accepted and one of 1 refused: positions have to fit in the low 32 bits.
    int32_t zero = 0, one = 1;
    /* In order: each case starts where the one before ended. */
    static const struct {
        const char *what;
        int32_t distance;
        uint32_t method;
        bool high;        /* a high part of 0 */
        // Distances from the end count from the size and are limited afterwards: 0 gives 100,
        // limited to 99, while -10 gives 100 - 10 = 90 and not 89. Results below 0 become 0.
        uint32_t expected;
    } cases[] = {
        {"end", 0, KFILE_SEEK_END, false, 99},
        {"end - 10", -10, KFILE_SEEK_END, true, 90},
        {"before the start from the end", -1000, KFILE_SEEK_END, false, 0},
        {"set 50", 50, KFILE_SEEK_SET, false, 50},
        {"current + 10", 10, KFILE_SEEK_CUR, true, 60},
        {"current - 100", -100, KFILE_SEEK_CUR, false, 0},
        {"set 100", 100, KFILE_SEEK_SET, false, 99},
        {"current + 1 at the last byte", 1, KFILE_SEEK_CUR, false, 99},
        {"set -1", -1, KFILE_SEEK_SET, false, 0},
        {"set 5000", 5000, KFILE_SEEK_SET, false, 99},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, KFileSeek(f, c.distance, c.high ? &zero : NULL, c.method)) << c.what;

    /* The look-ahead buffer does not survive a seek. */
    uint8_t b = 0;
    KFileSeek(f, 10, NULL, KFILE_SEEK_SET);
    ASSERT_EQ(1, KFileRead(f, &b, 1, NULL));
    EXPECT_EQ(data[10], b);
    // The read at 10 may have fetched the bytes after it as well. If those stayed in the buffer,
    // the next read would return data[11] instead of data[40].
    KFileSeek(f, 40, NULL, KFILE_SEEK_SET);
    ASSERT_EQ(1, KFileRead(f, &b, 1, NULL));
    EXPECT_EQ(data[40], b);
    ASSERT_EQ(1, KFileRead(f, &b, 1, NULL));
    EXPECT_EQ(data[41], b);

    // A size of 0 has no last byte to limit to, so here the result lies beyond the file.
    EXPECT_EQ(30u, KFileSeek(e, 30, NULL, KFILE_SEEK_SET)) << "a file of size 0 keeps the position";

    KErrSetCode(kSentinel);
    EXPECT_EQ(KFILE_INVALID_SIZE, KFileSeek(f, 0, &one, KFILE_SEEK_SET));
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_EQ(KFILE_INVALID_SIZE, KFileSeek(f, 0, NULL, 3));
    EXPECT_EQ(KFILE_INVALID_SIZE, KFileSeek(kPoisonFile, 0, NULL, 0));
    // The reads of bytes 40 and 41 left the position at 42, and a distance of 0 from the current
    // position just reports it.
    EXPECT_EQ(42u, KFileSeek(f, 0, NULL, KFILE_SEEK_CUR)) << "failed seeks move nothing";
    KFileClose(f);
    KFileClose(e);
    (void)a;
}

TEST_F(KFileTest, DiskFileSeekAndShortRead)
{
    write("kf_disk_seek.bin", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    HKFILE f = NULL;
    ASSERT_EQ(1, KFileOpen("kf_disk_seek.bin", &f));
    // The result is 10, one past the last byte, where the same seek in an archive's file of this
    // size would give 9. Callers must not take one for the other.
    EXPECT_EQ(10u, KFileSeek(f, 0, NULL, KFILE_SEEK_END)) << "the system's seek: no limit";
    EXPECT_EQ(7u, KFileSeek(f, -3, NULL, KFILE_SEEK_END));
    uint8_t buf[5];
    uint32_t got = 0;
    // From position 7 only the bytes 8, 9 and 10 are left, so a disk file ends a short read like
    // an archive's file: result 0, count 3, code 38.
    EXPECT_EQ(0, KFileRead(f, buf, 5, &got));
    EXPECT_EQ(3u, got);
    EXPECT_EQ(38u, KErrGetCode());
    EXPECT_EQ(8, buf[0]);
    KFileClose(f);
}

/* ---- Handles ------------------------------------------------------------------------------ */

TEST_F(KFileTest, ClosedArchiveKeepsItsOpenFilesReading)
{
    Bytes data = fixture::pattern(9000, 10);
    HKARCHIVE a = open(write("kf_closed.qar", fixture::build({file("f", data, kImploded | kFixKey)})));
    HKFILE f = NULL;
    ASSERT_EQ(1, KFileOpen("f", &f));
    // Reading before the archive is closed leaves the file in the middle of its first sector, so
    // the later read has to go on with a position and buffers from before.
    Bytes head(100);
    ASSERT_EQ(1, KFileRead(f, head.data(), 100, NULL));
    // Ends the use of the archive for lookups and as a handle, but its data must live on as long
    // as f is open, since f still reads from it.
    EXPECT_EQ(1, KFileCloseArchive(a));
    HKFILE g = kPoisonFile;
    KErrSetCode(kSentinel);
    EXPECT_EQ(0, KFileOpenEx(NULL, "f", 0, &g)) << "no longer searched";
    EXPECT_EQ(2u, KErrGetCode());
    EXPECT_EQ(0, KFileOpenEx(a, "f", 0, &g)) << "nor usable as a handle";
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_EQ(0, KFileCloseArchive(a));
    EXPECT_EQ(87u, KErrGetCode());
    // 9000 bytes less the 100 already read; joined to head they must give the whole file without a
    // gap or a repeat.
    Bytes rest(8900);
    uint32_t got = 0;
    EXPECT_EQ(1, KFileRead(f, rest.data(), 8900, &got));
    head.insert(head.end(), rest.begin(), rest.end());
    EXPECT_EQ(data, head);
    EXPECT_EQ(1, KFileClose(f)) << "frees the archive too (ASan sees a leak otherwise)";
}

TEST_F(KFileTest, NameAndSizeOfHandles)
{
    std::string path = write("kf_name.qar", fixture::build({file("dir\\file.bin", Bytes(321, 1), kImploded)}));
    HKARCHIVE a = open(path);
    HKFILE f = NULL;
    // The spelling differs from the stored "dir" on purpose: KFileName must give back the name as
    // it was opened and not as the archive was built with it.
    ASSERT_EQ(1, KFileOpen("DIR\\file.bin", &f));
    char buf[300];
    EXPECT_EQ(1, KFileName(f, buf, sizeof buf));
    EXPECT_STREQ("DIR\\file.bin", buf);
    EXPECT_EQ(1, KFileName(a, buf, sizeof buf));
    EXPECT_STREQ(path.c_str(), buf);
    memset(buf, 'p', sizeof buf);
    KErrSetCode(kSentinel);
    // The name has 12 characters and needs a 13th byte for the terminator. With 12 the call fails
    // with 122 and writes nothing, not even a cut name.
    EXPECT_EQ(0, KFileName(f, buf, 12)) << "room for 11 characters, not 12";
    EXPECT_EQ(122u, KErrGetCode());
    EXPECT_EQ('p', buf[0]);
    EXPECT_EQ(1, KFileName(f, buf, 13));
    EXPECT_EQ(0, KFileName(kPoisonFile, buf, sizeof buf));
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_EQ(0, KFileName(f, NULL, sizeof buf));
    EXPECT_EQ(0, KFileName(f, buf, 0));

    uint32_t high = 0xFFFF;
    EXPECT_EQ(321u, KFileSize(f, &high));
    EXPECT_EQ(0u, high);
    EXPECT_EQ(KFILE_INVALID_SIZE, KFileSize(kPoisonFile, &high));
    EXPECT_EQ(87u, KErrGetCode());
    KFileClose(f);
}

TEST_F(KFileTest, ReadErrorModeTakesOnlyItsTwoValues)
{
    // Returning is set last, so the test leaves the mode as SetUp made it.
    EXPECT_EQ(1, KFileSetReadErrorMode(KFILE_READ_ERRORS_FATAL));
    EXPECT_EQ(1, KFileSetReadErrorMode(KFILE_READ_ERRORS_RETURN));
    KErrSetCode(kSentinel);
    EXPECT_EQ(0, KFileSetReadErrorMode(1));
    EXPECT_EQ(87u, KErrGetCode());
}

TEST_F(KFileTest, ShutdownFreesWhatIsStillOpen)
{
    HKARCHIVE a = open(write("kf_shutdown.qar", fixture::build({file("f", Bytes(5000, 1), kImploded)})));
    HKFILE f = NULL;
    ASSERT_EQ(1, KFileOpen("f", &f));
    uint8_t b;
    // One byte read, so that the open file has had its buffers in use when the shut-down takes it
    // away.
    ASSERT_EQ(1, KFileRead(f, &b, 1, NULL));
    KFileShutdown();
    EXPECT_EQ(0, KFileRead(f, &b, 1, NULL)) << "no longer a handle";
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_EQ(0, KFileCloseArchive(a));
    /* The module works again after a shut-down. */
    a = open(write("kf_shutdown.qar", fixture::build({file("f", Bytes(5000, 1), kImploded)})));
    EXPECT_EQ(Bytes(5000, 1), contents("f"));
}

/* ---- The CD-ROM read queue (under Wine, with E: reported as a CD-ROM) ------------------------- */

class KFileCdrom : public KFileTest {
protected:
    std::string dir;
    void SetUp() override
    {
        KFileTest::SetUp();
        // Skipping in SetUp keeps the test body from running at all, so nothing is written to a
        // drive that is not reported as a CD-ROM.
        if (!KOsIsCdrom("E:\\"))
            GTEST_SKIP() << "needs E: as a CD-ROM drive (archive_cdrom_winxp)";
        dir = "E:\\";
    }
};

TEST_F(KFileCdrom, LargeReadsCrossSeveralRequests)
{
    /* 400000 bytes: four requests of up to 131072 bytes, served in order. */
    Bytes big = fixture::pattern(400000, 11);
    // Two full requests of 131072 bytes leave 37857 for a third. The length is one more than a
    // multiple of 4, so the last byte lies outside the encrypted words.
    Bytes plain = fixture::pattern(300001, 12, false);
    Fixture fx = fixture::build({file("big", big, kImploded | kFixKey), file("plain", plain, kEncrypted)});
    std::string path = dir + "kf_cd.qar";
    ASSERT_TRUE(fixture::writeFile(path, fx.bytes));
    HKARCHIVE a = open(path);
    ASSERT_TRUE(a);
    EXPECT_EQ(big, contents("big"));
    EXPECT_EQ(plain, contents("plain"));
    /* An unaligned start: head, whole sectors, tail. */
    HKFILE f = NULL;
    ASSERT_EQ(1, KFileOpen("big", &f));
    // 1 byte is left in sector 0. Of the 270000 asked for, 65 whole sectors then make up 266240
    // and the last 3759 come from the sector after them.
    KFileSeek(f, 4095, NULL, KFILE_SEEK_SET);
    Bytes part(270000);
    uint32_t got = 0;
    ASSERT_EQ(1, KFileRead(f, part.data(), (uint32_t)part.size(), &got));
    EXPECT_EQ(0, memcmp(part.data(), big.data() + 4095, part.size()));
    /* Past the end: short, with the bytes that were there. */
    KFileSeek(f, 399000, NULL, KFILE_SEEK_SET);
    // 1000 bytes are left from position 399000, so the request goes 199000 beyond the end. The
    // count must give the bytes that arrived, not those asked for.
    EXPECT_EQ(0, KFileRead(f, part.data(), 200000, &got));
    EXPECT_EQ(1000u, got);
    EXPECT_EQ(38u, KErrGetCode());
    EXPECT_EQ(0, memcmp(part.data(), big.data() + 399000, 1000));
    KFileClose(f);
}

TEST_F(KFileCdrom, ManySmallReads)
{
    Bytes data = fixture::pattern(50000, 13);
    Fixture fx = fixture::build({file("small", data, kCompressed | kFixKey)});
    std::string path = dir + "kf_cd_small.qar";
    ASSERT_TRUE(fixture::writeFile(path, fx.bytes));
    HKARCHIVE a = open(path);
    ASSERT_TRUE(a);
    HKFILE f = NULL;
    ASSERT_EQ(1, KFileOpen("small", &f));
    // 13 does not divide 4096, so now and then a read spans two sectors. The last piece is 2 bytes
    // long: 3846 * 13 = 49998.
    EXPECT_EQ(data, readAll(f, (uint32_t)data.size(), 13));
    KFileClose(f);
    // Opened again so that the byte-wise pass starts at position 0 with nothing buffered from the
    // pass before.
    ASSERT_EQ(1, KFileOpen("small", &f));
    EXPECT_EQ(data, readAll(f, (uint32_t)data.size(), 1));
    KFileClose(f);
}

/* ---- Leak report ("Debug Memory" on, in a child process under Windows) ---------------------------- */

#ifdef _WIN32
static std::string g_boxTexts;

/* Answers the leak boxes of this process with "No" (continue) and keeps
 * their texts. */
static DWORD WINAPI answerBoxes(void *)
{
    // Runs until the process ends. It must answer any number of boxes, as the shut-down shows them
    // one after another and waits for each answer.
    for (;;) {
        /* Only a box that is up: while it is being made its text may not
           be set yet. */
        HWND box = NULL;
        char text[1024] = "";
        // "#32770" is the window class of Windows dialogs, and 0xFFFF is the id of the text
        // control in a message box. The loop sleeps until a box is found, is visible and has text.
        while (!(box = FindWindowA("#32770", NULL)) || !IsWindowVisible(box) ||
               !GetDlgItemTextA(box, 0xFFFF, text, sizeof text))
            Sleep(20);
        g_boxTexts += text;
        g_boxTexts += "\n--\n";
        // The same message as a click on "No". SendMessageA returns once the box has handled it,
        // and the pause below gives it time to vanish so that it is not read twice.
        SendMessageA(box, WM_COMMAND, IDNO, 0);
        Sleep(50);
    }
}

// The DISABLED_ prefix keeps this out of normal runs, where it would bring up boxes; the test
// below starts it in a child process. It leaves both handles open on purpose, as they are what the
// report has to list.
TEST(DISABLED_KFileLeak, ShutdownReportsFileAndArchive)
{
    KFileSetReadErrorMode(KFILE_READ_ERRORS_RETURN);
    std::string path = fixture::besideProgram("kf_leak.qar");
    ASSERT_TRUE(fixture::writeFile(path, fixture::build({file("leaked.txt", Bytes(10, 1))}).bytes));
    HKARCHIVE a = NULL;
    HKFILE f = NULL;
    ASSERT_EQ(1, KFileOpenArchive(path.c_str(), 0, 0, &a));
    ASSERT_EQ(1, KFileOpen("leaked.txt", &f));
    // Must be running before KFileShutdown, which does not return while a box waits for its
    // answer.
    CreateThread(NULL, 0, answerBoxes, NULL, 0, NULL);
    KFileShutdown();
    // Standard output is the pipe to the parent, which searches it for the box texts.
    printf("BOXES<<%s>>\n", g_boxTexts.c_str());
    EXPECT_EQ(0, KFileClose(f));
    EXPECT_EQ(0, KFileCloseArchive(a));
}

TEST(KFileLeak, ShutdownReportsOpenHandlesWithDebugMemory)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Harrowby Entertainment\\Internal", 0,
                                             NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL));
    // Set before the child starts, so that the child finds the report switched on.
    DWORD on = 1;
    RegSetValueExA(key, "Debug Memory", 0, REG_DWORD, (const BYTE *)&on, sizeof on);

    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, sizeof exe);
    std::string cmd = std::string("\"") + exe +
                      "\" --gtest_also_run_disabled_tests --gtest_filter=DISABLED_KFileLeak.*";
    // TRUE makes both pipe ends inheritable. The read end is taken out again below, as the child
    // needs only the end it writes to.
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    HANDLE readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &sa, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {sizeof si};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi;
    // CreateProcessA may write to its command line, so it gets a writable copy with a terminating
    // 0 instead of the string's own buffer.
    std::vector<char> line(cmd.begin(), cmd.end());
    line.push_back(0);
    BOOL started = CreateProcessA(NULL, line.data(), NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi);
    // The child has its own copy by now. While the parent held this end too, the pipe could not
    // come to an end.
    CloseHandle(writeEnd);
    std::string out;
    if (started) {
        /* Read while the child runs, not up to the end of the pipe: a
           process the child's first window starts (Wine's desktop) may
           inherit the pipe and keep it open. */
        char buf[4096];
        DWORD n, start = GetTickCount();
        // Gives up after 60 seconds. The unsigned difference stays right even when the tick count
        // wraps to 0 in between.
        for (bool ended = false; !ended && GetTickCount() - start < 60000;) {
            // The end of the child is noted before the pipe is emptied, so one more pass of
            // reading follows it and output written just before the exit is not lost.
            ended = WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0;
            // ReadFile would block on an empty pipe; peeking first makes sure there are n bytes to
            // take.
            while (PeekNamedPipe(readEnd, NULL, 0, NULL, &n, NULL) && n &&
                   ReadFile(readEnd, buf, n < sizeof buf ? n : sizeof buf, &n, NULL))
                out.append(buf, n);
        }
        DWORD code = 1;
        // A child that is still running after the time limit reports STILL_ACTIVE, 259, which
        // fails the check for 0 as well.
        GetExitCodeProcess(pi.hProcess, &code);
        EXPECT_EQ(0u, code) << out;
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    CloseHandle(readEnd);
    // Taken away before the checks below, so that a failing one does not leave the report switched
    // on for other runs.
    RegDeleteValueA(key, "Debug Memory");
    RegCloseKey(key);
    ASSERT_TRUE(started);
    // Requires that exactly one test ran and passed: a filter that matched nothing would also end
    // with exit code 0.
    EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out;
    EXPECT_NE(std::string::npos, out.find("Handle:\tHKFILE (leaked.txt)")) << out;
    EXPECT_NE(std::string::npos, out.find("Handle:\tHKARCHIVE (")) << out;
    EXPECT_LT(out.find("HKFILE"), out.find("HKARCHIVE")) << "files first, then archives";
}
#endif
