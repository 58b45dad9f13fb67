/* The qar tool: create, list, extract and verify round trips on a folder
 * tree, names that would leave the target folder, damage reports and the
 * messages and exit codes of failures. The tool runs as its own process
 * (built beside this program's build folder); archives it cannot make, such
 * as ones holding climbing names, are built with the writer directly. */
#include <gtest/gtest.h>

#include "archive/KFile.h"
#include "archive/QARAPI.h"
#include "archive/QarFormat.h"
#include "archive/QarLoad.h"
#include "kettle/KOs.h"
#include "QarFixture.h"
#include "QarToolRun.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace qartool;

namespace {

/* The fixture's source tree: text and noise, sizes around sector ends. */
void makeSourceTree(const fs::path &src)
{
    std::string numbers;
    for (int i = 0; i < 3000; i++)
        numbers += std::to_string(i) + "\n";
    writeBytes(src / "readme.txt", std::vector<uint8_t>(numbers.begin(), numbers.end()));
    writeBytes(src / "data" / "noise.bin", fixture::pattern(20000, 3, false));
    writeBytes(src / "data" / "sector.bin", fixture::pattern(4096, 4));
    writeBytes(src / "data" / "maps" / "m1.map", fixture::pattern(8193, 5));
    writeBytes(src / "data" / "maps" / "tiny", {'x', 'y', 'z'});
}

}  // namespace

TEST(QarTool, CreateListExtractVerifyRoundTrip)
{
    SKIP_WITHOUT_QAR();
    static const struct {
        const char *what;
        std::vector<std::string> flags;
    } cases[] = {
        {"plain", {}},
        {"imploded and encrypted", {"--implode", "--encrypt"}},
        {"compressed, encrypted, adjusted key", {"--compress", "--encrypt", "--fixkey"}},
    };
    fs::path work = workFolder("roundtrip");
    makeSourceTree(work / "src");
    std::string archive = (work / "game.qar").string();
    for (const auto &c : cases) {
        std::vector<std::string> args = {"c", archive, (work / "src").string(), "--listfile"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        ToolRun r = runQar(work, args);
        ASSERT_EQ(0, r.code) << c.what << "\n" << r.output;

        r = runQar(work, {"l", archive});
        EXPECT_EQ(0, r.code) << c.what << "\n" << r.output;
        for (const char *name : {"readme.txt", "data\\noise.bin", "data\\sector.bin", "data\\maps\\m1.map", "data\\maps\\tiny"})
            EXPECT_NE(std::string::npos, r.output.find(name)) << c.what << ": " << name << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find("5 files")) << c.what << "\n" << r.output;
        EXPECT_EQ(std::string::npos, r.output.find("without a name")) << c.what << "\n" << r.output;

        fs::path out = work / "out";
        fs::remove_all(out);
        r = runQar(work, {"x", archive, "-C", out.string()});
        EXPECT_EQ(0, r.code) << c.what << "\n" << r.output;
        EXPECT_EQ(tree(work / "src"), tree(out)) << c.what;

        r = runQar(work, {"t", archive});
        EXPECT_EQ(0, r.code) << c.what << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find("no damage found")) << c.what << "\n" << r.output;
    }

    /* Extracting chosen names only. */
    fs::path some = work / "some";
    ToolRun r = runQar(work, {"x", archive, "-C", some.string(), "data\\maps\\tiny"});
    EXPECT_EQ(0, r.code) << r.output;
    ASSERT_EQ(1u, tree(some).size());
    EXPECT_EQ("data/maps/tiny", tree(some)[0].first);
}

TEST(QarTool, AddAndDelete)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("adddel");
    writeBytes(work / "one.txt", fixture::pattern(100, 1));
    writeBytes(work / "two.txt", fixture::pattern(5000, 2));
    std::string archive = (work / "a.qar").string();

    ToolRun r = runQar(work, {"a", archive, (work / "one.txt").string(), "--as", "docs\\one.txt", "--listfile", "--implode"});
    ASSERT_EQ(0, r.code) << r.output;
    r = runQar(work, {"a", archive, (work / "two.txt").string(), "--as", "docs\\two.txt", "--encrypt"});
    ASSERT_EQ(0, r.code) << r.output;
    r = runQar(work, {"l", archive});
    EXPECT_NE(std::string::npos, r.output.find("I---  docs\\one.txt")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("--E-  docs\\two.txt")) << r.output;

    r = runQar(work, {"d", archive, "docs\\one.txt"});
    EXPECT_EQ(0, r.code) << r.output;
    r = runQar(work, {"d", archive, "docs\\missing.txt"});
    EXPECT_EQ(1, r.code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(archive)) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("no such file in the archive")) << r.output;
    r = runQar(work, {"l", archive});
    EXPECT_EQ(std::string::npos, r.output.find("docs\\one.txt")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("1 files")) << r.output;

    /* A name that would climb out on extraction is not stored at all. */
    r = runQar(work, {"a", archive, (work / "one.txt").string(), "--as", "..\\one.txt"});
    EXPECT_EQ(1, r.code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("..\\one.txt")) << r.output;
}

/* Names that lead out of the target folder are refused and reported; the
 * other files are still extracted, and the exit code tells. */
TEST(QarTool, ExtractRefusesNamesLeavingTheFolder)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("climb");
    std::string archive = (work / "evil.qar").string();
    static const char *const evil[] = {
        "..\\evil1.txt", "C:\\evil2.txt", "\\evil3.txt", "a/../../evil4.txt", "a\\..\\..\\evil5.txt",
        "/evil6.txt", "ok\\.. \\..\\evil7.txt", "sub\\CON", "c:evil8.txt",
    };
    HQARWRITER h = QarWriterOpen(archive.c_str(), QAR_OPEN_LISTFILE, 64);
    ASSERT_NE(nullptr, h);
    for (const char *name : evil)
        ASSERT_TRUE(QarWriterAdd(h, name, 0, "evil", 4)) << name;
    ASSERT_TRUE(QarWriterAdd(h, "ok\\good.txt", 0, "good", 4));
    ASSERT_TRUE(QarWriterClose(h));

    fs::path out = work / "deep" / "out";
    ToolRun r = runQar(work, {"x", archive, "-C", out.string()});
    EXPECT_EQ(1, r.code) << r.output;
    for (const char *name : evil)
        EXPECT_NE(std::string::npos, r.output.find(std::string("\"") + name + "\"")) << name << "\n" << r.output;
    EXPECT_EQ(std::vector<uint8_t>({'g', 'o', 'o', 'd'}), readBytes(out / "ok" / "good.txt"));
    /* Nothing but the good file and the tool's output anywhere in the work folder. */
    for (const auto &e : fs::recursive_directory_iterator(work)) {
        if (e.is_regular_file()) {
            EXPECT_TRUE(e.path().filename() == "good.txt" || e.path().filename() == "evil.qar" ||
                        e.path().filename() == "qar-output.txt")
                << e.path();
        }
    }

    /* Asked for by name, the same. */
    r = runQar(work, {"x", archive, "-C", out.string(), "..\\evil1.txt"});
    EXPECT_EQ(1, r.code) << r.output;
    EXPECT_FALSE(fs::exists(work / "deep" / "evil1.txt"));
}

TEST(QarTool, VerifyReportsDamagedSectors)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("damage");
    std::string numbers;
    for (int i = 0; numbers.size() < 12000; i++)
        numbers += std::to_string(i) + "\n";
    numbers.resize(12000);
    writeBytes(work / "src" / "big.txt", std::vector<uint8_t>(numbers.begin(), numbers.end()));
    writeBytes(work / "src" / "good.txt", fixture::pattern(5000, 9));
    std::string archive = (work / "d.qar").string();
    ToolRun r = runQar(work, {"c", archive, (work / "src").string(), "--implode", "--listfile"});
    ASSERT_EQ(0, r.code) << r.output;

    /* Sector 1 of big.txt gets an implode header of an unknown mode. */
    std::vector<uint8_t> bytes = readBytes(archive);
    QarHeader hd;
    ASSERT_TRUE(qarParseHeader(bytes.data(), &hd));
    std::vector<uint8_t> table(bytes.begin() + hd.hashOffset, bytes.begin() + hd.hashOffset + hd.hashCount * 16);
    qarDecrypt(table.data(), table.size(), qarFileKey(QAR_HASH_TABLE_NAME, 0, 0, 0));
    std::vector<QarHashEntry> hash(hd.hashCount);
    qarReadHashTable(table.data(), hash.data(), hd.hashCount);
    table.assign(bytes.begin() + hd.blockOffset, bytes.begin() + hd.blockOffset + hd.blockCount * 16);
    qarDecrypt(table.data(), table.size(), qarFileKey(QAR_BLOCK_TABLE_NAME, 0, 0, 0));
    std::vector<QarBlockEntry> blocks(hd.blockCount);
    qarReadBlockTable(table.data(), blocks.data(), hd.blockCount);
    uint32_t slot = qarFindSlot(hash.data(), hd.hashCount, "big.txt");
    ASSERT_NE(QAR_NOT_FOUND, slot);
    const QarBlockEntry &b = blocks[hash[slot].block];
    ASSERT_EQ(QAR_FILE_EXISTS | QAR_FILE_IMPLODED, b.flags);
    uint32_t sector1 = qarGet32(&bytes[b.position + 4]), sector2 = qarGet32(&bytes[b.position + 8]);
    ASSERT_LT(sector2 - sector1, 4096u) << "sector 1 is imploded";
    bytes[b.position + sector1] = 7;
    ASSERT_TRUE(fixture::writeFile(archive, bytes));

    r = runQar(work, {"t", archive});
    EXPECT_EQ(1, r.code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("big.txt: damaged: 1 of 3 sectors do not read (sector 1;")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("sector 0")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("good.txt")) << r.output;

    fs::path out = work / "out";
    r = runQar(work, {"x", archive, "-C", out.string()});
    EXPECT_EQ(1, r.code) << r.output;
    EXPECT_FALSE(fs::exists(out / "big.txt")) << "no half file left behind";
    EXPECT_TRUE(fs::exists(out / "good.txt"));
}

TEST(QarTool, FailuresNameTheArchiveAndTheReason)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("fail");
    writeBytes(work / "plain.txt", fixture::pattern(2000, 1));
    std::string missing = (work / "missing.qar").string(), plain = (work / "plain.txt").string();
    static const struct {
        const char *what;
        std::vector<std::string> args;
        int code;
        const char *text;
    } cases[] = {
        {"missing archive", {"l", missing}, 1, "missing.qar"},
        {"not an archive", {"t", plain}, 1, "no archive"},
        {"deleting from a non-archive", {"d", plain, "x"}, 1, "no archive"},
        {"unknown command", {"q", missing}, 2, "unknown command"},
        {"unknown option", {"l", missing, "--frobnicate"}, 2, "unknown option"},
        {"no archive", {"l"}, 2, "no archive given"},
        {"empty folder", {"c", missing, (work / "nothing").string()}, 1, "nothing"},
        {"adding an empty folder", {"a", missing, (work / "nothing").string()}, 1, "no files to add"},
        {"help", {"--help"}, 0, "usage:"},
    };
    fs::create_directories(work / "nothing");
    for (const auto &c : cases) {
        ToolRun r = runQar(work, c.args);
        EXPECT_EQ(c.code, r.code) << c.what << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find(c.text)) << c.what << "\n" << r.output;
    }
    EXPECT_EQ(fixture::pattern(2000, 1), readBytes(plain)) << "the non-archive is untouched";
    EXPECT_FALSE(fs::exists(missing));
}

/* An archive without a listfile, and one whose listfile misses a file:
 * the listing counts what it cannot name. */
TEST(QarTool, ListCountsUnnamedEntries)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("unnamed");
    std::string bare = (work / "bare.qar").string();
    HQARWRITER h = QarWriterOpen(bare.c_str(), 0, 0);
    ASSERT_NE(nullptr, h);
    ASSERT_TRUE(QarWriterAdd(h, "a", 0, "aaaa", 4));
    ASSERT_TRUE(QarWriterAdd(h, "b", 0, "bbbb", 4));
    ASSERT_TRUE(QarWriterClose(h));
    ToolRun r = runQar(work, {"l", bare});
    EXPECT_EQ(0, r.code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("no listfile: 2 entries without a name")) << r.output;

    std::string text = "a\r\n";
    Fixture fx = fixture::build({{"a", fixture::pattern(10, 1), QAR_FILE_EXISTS, 0, 0},
                                 {"b", fixture::pattern(10, 2), QAR_FILE_EXISTS, 0, 0},
                                 {QAR_LISTFILE_NAME, std::vector<uint8_t>(text.begin(), text.end()), QAR_FILE_EXISTS, 0, 0}});
    std::string partly = (work / "partly.qar").string();
    ASSERT_TRUE(fixture::writeFile(partly, fx.bytes));
    r = runQar(work, {"l", partly});
    EXPECT_EQ(0, r.code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("1 entries without a name in the listfile")) << r.output;
    r = runQar(work, {"x", partly, "-C", (work / "out").string()});
    EXPECT_EQ(1, r.code) << "an entry could not be extracted\n" << r.output;
    EXPECT_TRUE(fs::exists(work / "out" / "a"));
}

/* The hash-table entries of name in probe order: (locale, platform) each. */
static std::vector<std::pair<uint16_t, uint8_t>> entriesInProbeOrder(const Fixture &fx, const char *name)
{
    const QarHeader &h = fx.header;
    std::vector<uint8_t> raw(fx.bytes.begin() + fx.start + h.hashOffset,
                             fx.bytes.begin() + fx.start + h.hashOffset + h.hashCount * QAR_ENTRY_SIZE);
    qarDecrypt(raw.data(), raw.size(), qarHashName(QAR_HASH_TABLE_NAME, QAR_HASH_FILE_KEY));
    std::vector<QarHashEntry> t(h.hashCount);
    qarReadHashTable(raw.data(), t.data(), h.hashCount);
    std::vector<std::pair<uint16_t, uint8_t>> found;
    uint32_t mask = h.hashCount - 1, start = qarHashName(name, QAR_HASH_SLOT) & mask, i = start;
    do {
        if (t[i].block == QAR_SLOT_FREE)
            break;
        if (t[i].nameA == qarHashName(name, QAR_HASH_NAME_A) && t[i].nameB == qarHashName(name, QAR_HASH_NAME_B))
            found.push_back({t[i].locale, t[i].platform});
        i = (i + 1) & mask;
    } while (i != start);
    return found;
}

/* Localised entries (a locale or platform other than neutral) lie in front
 * of the neutral ones in probe order. The reader takes the neutral entry
 * only; listing, verifying and extracting all take that one, so the sizes
 * listed, the sectors checked and the bytes written are the neutral
 * file's. */
TEST(QarTool, ListVerifyAndExtractTakeTheNeutralEntry)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("locales");
    std::string text = "a\r\nb\r\n";
    std::vector<uint8_t> neutralA = fixture::pattern(100, 21), neutralB = fixture::pattern(50, 22);
    FixtureFile localA = {"a", fixture::pattern(6000, 23), QAR_FILE_EXISTS, 0x409, 0};
    FixtureFile platformB = {"b", fixture::pattern(9000, 24), QAR_FILE_EXISTS | QAR_FILE_IMPLODED, 0, 1};
    Fixture fx = fixture::build({localA, {"a", neutralA, QAR_FILE_EXISTS, 0, 0}, platformB,
                                 {"b", neutralB, QAR_FILE_EXISTS | QAR_FILE_COMPRESSED, 0, 0},
                                 {QAR_LISTFILE_NAME, std::vector<uint8_t>(text.begin(), text.end()),
                                  QAR_FILE_EXISTS, 0, 0}});
    /* The fixture really holds both entries of each name, the foreign one
       first on the probe. */
    std::vector<std::pair<uint16_t, uint8_t>> localFirst = {{0x409, 0}, {0, 0}}, platformFirst = {{0, 1}, {0, 0}};
    ASSERT_EQ(localFirst, entriesInProbeOrder(fx, "a"));
    ASSERT_EQ(platformFirst, entriesInProbeOrder(fx, "b"));
    std::string archive = (work / "locales.qar").string();
    ASSERT_TRUE(fixture::writeFile(archive, fx.bytes));

    ToolRun r = runQar(work, {"l", archive});
    EXPECT_EQ(0, r.code) << r.output;
    char line[128];
    snprintf(line, sizeof line, "%12u %12u %6s  %s  %s", 100u, 100u, "100%", "----", "a");
    EXPECT_NE(std::string::npos, r.output.find(line)) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("2 files, 150 bytes")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("6000")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("9000")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("2 localised entries skipped")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("without a name")) << r.output;

    r = runQar(work, {"t", archive});
    EXPECT_EQ(0, r.code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("3 files checked, no damage found")) << r.output;

    fs::path out = work / "out";
    r = runQar(work, {"x", archive, "-C", out.string()});
    EXPECT_EQ(0, r.code) << r.output;
    EXPECT_EQ(neutralA, readBytes(out / "a"));
    EXPECT_EQ(neutralB, readBytes(out / "b"));
}

/* An archive of three small files and a listfile, laid out by hand, with
 * the names the damage tests below refer to. */
static Fixture smallArchive()
{
    std::string text = "plain.txt\r\nimploded.txt\r\ngood.txt\r\n";
    return fixture::build({{"plain.txt", fixture::pattern(5000, 31), QAR_FILE_EXISTS, 0, 0},
                           {"imploded.txt", fixture::pattern(9000, 32), QAR_FILE_EXISTS | QAR_FILE_IMPLODED, 0, 0},
                           {"good.txt", fixture::pattern(700, 33), QAR_FILE_EXISTS, 0, 0},
                           {QAR_LISTFILE_NAME, std::vector<uint8_t>(text.begin(), text.end()), QAR_FILE_EXISTS, 0, 0}});
}


/* A block entry whose file size its stored data cannot hold is damage,
 * found before the size sizes anything: both commands report that file
 * once and go on with the others. */
TEST(QarTool, SizesTheStoredDataCannotHoldAreDamage)
{
    SKIP_WITHOUT_QAR();
    static const struct {
        const char *what;
        uint32_t file;
        uint32_t fileSize;
    } cases[] = {
        {"plain file claiming 4 GiB", 0, 0xFFFFFF00u},
        {"plain file one byte past its data", 0, 5001},
        {"imploded file claiming 4 GiB", 1, 0xFFFFFF00u},
        {"imploded file whose offset table passes its data", 1, 9000u * 200},
    };
    fs::path work = workFolder("sizes");
    for (const auto &c : cases) {
        Fixture fx = smallArchive();
        QarBlockEntry b = fixture::getBlock(fx, c.file);
        b.fileSize = c.fileSize;
        fixture::setBlock(fx, c.file, b);
        std::string archive = (work / "sizes.qar").string(), name = fx.files[c.file].name;
        ASSERT_TRUE(fixture::writeFile(archive, fx.bytes));

        fs::path out = work / "out";
        fs::remove_all(out);
        ToolRun r = runQar(work, {"x", archive, "-C", out.string()});
        EXPECT_EQ(1, r.code) << c.what << "\n" << r.output;
        EXPECT_EQ(1u, countOf(r.output, name + ": damaged")) << c.what << "\n" << r.output;
        EXPECT_FALSE(fs::exists(out / name)) << c.what;
        EXPECT_EQ(fx.files[2].data, readBytes(out / "good.txt")) << c.what;

        r = runQar(work, {"t", archive});
        EXPECT_EQ(1, r.code) << c.what << "\n" << r.output;
        EXPECT_EQ(1u, countOf(r.output, name + ": damaged")) << c.what << "\n" << r.output;
        EXPECT_EQ(0u, countOf(r.output, "good.txt")) << c.what << "\n" << r.output;
    }
}

/* Gives sector `sector` of packed file i an unknown method byte, so that
 * the decompressor rejects it; the sector must be stored packed. */
static void breakPackedSector(Fixture &fx, uint32_t i, uint32_t sector)
{
    std::vector<uint32_t> offsets = fixture::getOffsets(fx, i);
    ASSERT_LT(offsets[sector + 1] - offsets[sector], 4096u) << fx.files[i].name << " sector " << sector << " is packed";
    ASSERT_FALSE(fx.files[i].flags & QAR_FILE_ENCRYPTED);
    fx.bytes[fx.start + fx.positions[i] + offsets[sector]] = 0xFF;
}

/* A compressed sector that does not unpack is fatal to the installer, not
 * to the tool: the damaged file is reported on one line, the others are
 * listed, checked and extracted. A damaged listfile gives the names it
 * still holds. */
TEST(QarTool, DamagedCompressedSectorsStopOnlyTheirFile)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("unpack");
    std::string list = "packed.txt\r\ngood.txt\r\n" + std::string(6000, ';') + "late.txt\r\n";
    Fixture fx = fixture::build(
        {{"packed.txt", fixture::pattern(12000, 41), QAR_FILE_EXISTS | QAR_FILE_COMPRESSED, 0, 0},
         {"good.txt", fixture::pattern(3000, 42), QAR_FILE_EXISTS | QAR_FILE_COMPRESSED, 0, 0},
         {"late.txt", fixture::pattern(100, 43), QAR_FILE_EXISTS, 0, 0},
         {QAR_LISTFILE_NAME, std::vector<uint8_t>(list.begin(), list.end()), QAR_FILE_EXISTS | QAR_FILE_COMPRESSED, 0, 0}});
    std::string archive = (work / "unpack.qar").string();

    /* One sector of packed.txt. */
    Fixture sector = fx;
    breakPackedSector(sector, 0, 1);
    ASSERT_TRUE(fixture::writeFile(archive, sector.bytes));
    ToolRun r = runQar(work, {"l", archive});
    EXPECT_EQ(0, r.code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("3 files")) << r.output;
    r = runQar(work, {"t", archive});
    EXPECT_EQ(1, r.code) << r.output;
    EXPECT_EQ(1u, countOf(r.output, "packed.txt: damaged: 1 of 3 sectors do not read (sector 1; a packed sector does not unpack)"))
        << r.output;
    EXPECT_EQ(0u, countOf(r.output, "good.txt")) << r.output;
    fs::path out = work / "out";
    r = runQar(work, {"x", archive, "-C", out.string()});
    EXPECT_EQ(1, r.code) << r.output;
    EXPECT_EQ(1u, countOf(r.output, "packed.txt: damaged: sector 1 of 3 does not read")) << r.output;
    EXPECT_FALSE(fs::exists(out / "packed.txt"));
    EXPECT_EQ(fx.files[1].data, readBytes(out / "good.txt"));
    EXPECT_EQ(fx.files[2].data, readBytes(out / "late.txt"));

    /* The listfile's second sector: the names of its first one remain. */
    Fixture listfile = fx;
    breakPackedSector(listfile, 3, 1);
    ASSERT_TRUE(fixture::writeFile(archive, listfile.bytes));
    r = runQar(work, {"l", archive});
    EXPECT_EQ(1, r.code) << r.output;
    EXPECT_EQ(1u, countOf(r.output, "(listfile): damaged: sector 1 of 2 does not read")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("packed.txt")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("good.txt")) << r.output;
    fs::remove_all(out);
    r = runQar(work, {"x", archive, "-C", out.string()});
    EXPECT_EQ(1, r.code) << r.output;
    EXPECT_EQ(fx.files[0].data, readBytes(out / "packed.txt"));
    EXPECT_EQ(fx.files[1].data, readBytes(out / "good.txt"));
    r = runQar(work, {"t", archive});
    EXPECT_EQ(1, r.code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("(listfile): damaged")) << r.output;
}

/* Rewrites the hash entry of name in place. */
static void setHashEntry(Fixture &fx, const char *name, void (*change)(QarHashEntry *))
{
    uint8_t *p = fx.bytes.data() + fx.start + fx.header.hashOffset;
    uint32_t n = fx.header.hashCount * QAR_ENTRY_SIZE, key = qarHashName(QAR_HASH_TABLE_NAME, QAR_HASH_FILE_KEY);
    qarDecrypt(p, n, key);
    std::vector<QarHashEntry> t(fx.header.hashCount);
    qarReadHashTable(p, t.data(), fx.header.hashCount);
    uint32_t slot = qarFindSlot(t.data(), fx.header.hashCount, name);
    ASSERT_NE(QAR_NOT_FOUND, slot) << name;
    change(&t[slot]);
    qarWriteHashTable(t.data(), p, fx.header.hashCount);
    qarEncrypt(p, n, key);
}

/* Files the listfile names but the archive does not lead to are errors of
 * t as of x: neither says all is well while a file cannot be reached, and
 * both name the same files. */
TEST(QarTool, VerifyAndExtractAgreeOnUnreachableFiles)
{
    SKIP_WITHOUT_QAR();
    static const struct {
        const char *what;
        void (*damage)(Fixture &fx);
        const char *named;   /* in both reports */
    } cases[] = {
        {"hash entry of a file with other name hashes",
         [](Fixture &fx) { setHashEntry(fx, "imploded.txt", [](QarHashEntry *e) { e->nameA ^= 0x10; }); },
         "imploded.txt"},
        {"hash entry leading past the block table",
         [](Fixture &fx) { setHashEntry(fx, "good.txt", [](QarHashEntry *e) { e->block = 77; }); }, "good.txt"},
        {"block entry without the exists bit",
         [](Fixture &fx) {
             QarBlockEntry b = fixture::getBlock(fx, 0);
             b.flags &= ~QAR_FILE_EXISTS;
             fixture::setBlock(fx, 0, b);
         },
         "plain.txt"},
        {"listfile's hash entry with other name hashes",
         [](Fixture &fx) { setHashEntry(fx, QAR_LISTFILE_NAME, [](QarHashEntry *e) { e->nameB ^= 1; }); },
         "no listfile"},
        {"header with a block table cut to two entries",
         [](Fixture &fx) {
             fx.header.blockCount = 2;
             fixture::putHeader(fx);
         },
         QAR_LISTFILE_NAME},
    };
    fs::path work = workFolder("unreachable");
    std::string archive = (work / "u.qar").string();
    for (const auto &c : cases) {
        Fixture fx = smallArchive();
        c.damage(fx);
        ASSERT_TRUE(fixture::writeFile(archive, fx.bytes));
        ToolRun t = runQar(work, {"t", archive});
        EXPECT_EQ(1, t.code) << c.what << "\n" << t.output;
        EXPECT_EQ(std::string::npos, t.output.find("no damage found")) << c.what << "\n" << t.output;
        fs::path out = work / "out";
        fs::remove_all(out);
        ToolRun x = runQar(work, {"x", archive, "-C", out.string()});
        EXPECT_EQ(1, x.code) << c.what << "\n" << x.output;
        if (strcmp(c.named, "no listfile")) {
            EXPECT_NE(std::string::npos, t.output.find(c.named)) << c.what << "\n" << t.output;
            EXPECT_NE(std::string::npos, x.output.find(c.named)) << c.what << "\n" << x.output;
        }
    }

    /* A listfile naming a file the archive does not hold. */
    std::string text = "here.txt\r\ngone.txt\r\n";
    Fixture fx = fixture::build({{"here.txt", fixture::pattern(10, 1), QAR_FILE_EXISTS, 0, 0},
                                 {QAR_LISTFILE_NAME, std::vector<uint8_t>(text.begin(), text.end()), QAR_FILE_EXISTS, 0, 0}});
    ASSERT_TRUE(fixture::writeFile(archive, fx.bytes));
    std::vector<std::vector<std::string>> commands = {{"t", archive}, {"l", archive}, {"x", archive, "-C", (work / "gone").string()}};
    for (const auto &args : commands) {
        ToolRun r = runQar(work, args);
        EXPECT_EQ(1, r.code) << args[0] << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find("gone.txt: no such file in the archive")) << args[0] << "\n" << r.output;
    }
    EXPECT_TRUE(fs::exists(work / "gone" / "here.txt"));
}

#ifndef _WIN32
/* A socket bound at path, which no open() opens as a file; -1 on failure. */
static int makeSocket(const fs::path &path)
{
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::string p = path.string();
    if (sock < 0 || p.size() >= sizeof addr.sun_path)
        return -1;
    strcpy(addr.sun_path, p.c_str());
    if (bind(sock, (struct sockaddr *)&addr, sizeof addr) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}
#endif

/* Extraction replaces a user's file only with a complete copy and only
 * when the user could have written it; what it cannot write it leaves as
 * it was, and it leaves no files of its own behind. */
TEST(QarTool, ExtractKeepsFilesItCannotReplace)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("keep");
    Fixture fx = smallArchive();
    QarBlockEntry b = fixture::getBlock(fx, 0);
    b.fileSize = 0xFFFFFF00u;   /* plain.txt is damaged */
    fixture::setBlock(fx, 0, b);
    std::string archive = (work / "keep.qar").string();
    ASSERT_TRUE(fixture::writeFile(archive, fx.bytes));
    fs::path out = work / "out";
    const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
    writeBytes(out / "plain.txt", mine);
    writeBytes(out / "imploded.txt", mine);

#ifdef _WIN32
    /* good.txt is open elsewhere without sharing: it cannot be written. */
    writeBytes(out / "good.txt", mine);
    KOSFILE *busy = KOsFileOpen((out / "good.txt").string().c_str(), KOS_READ);
    ASSERT_NE(nullptr, busy);
#else
    /* good.txt is a socket: it cannot be opened as a file. */
    int sock = makeSocket(out / "good.txt");
    ASSERT_GE(sock, 0);
#endif
    ToolRun r = runQar(work, {"x", archive, "-C", out.string()});
#ifdef _WIN32
    KOsFileClose(busy);
    EXPECT_EQ(mine, readBytes(out / "good.txt"));
#else
    close(sock);
    EXPECT_TRUE(fs::is_socket(out / "good.txt")) << "the socket is still there";
#endif
    EXPECT_EQ(1, r.code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("good.txt: cannot write")) << r.output;
    EXPECT_EQ(mine, readBytes(out / "plain.txt")) << "a damaged file does not replace the user's";
    EXPECT_EQ(fx.files[1].data, readBytes(out / "imploded.txt")) << "a sound one does";
    for (const auto &e : fs::directory_iterator(out))
        EXPECT_TRUE(e.path().extension().string().find(".qar") != 0) << "left behind: " << e.path();
}

/* A symbolic link in the target folder is replaced, as tar replaces it,
 * never followed: neither a link to a file nor one to a folder elsewhere
 * gets the archive's data written through it. */
TEST(QarTool, ExtractReplacesLinksInsteadOfFollowingThem)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("links");
    std::string text = "plain.txt\r\nsub\\inner.txt\r\n";
    Fixture fx = fixture::build({{"plain.txt", fixture::pattern(300, 51), QAR_FILE_EXISTS, 0, 0},
                                 {"sub\\inner.txt", fixture::pattern(200, 52), QAR_FILE_EXISTS, 0, 0},
                                 {QAR_LISTFILE_NAME, std::vector<uint8_t>(text.begin(), text.end()), QAR_FILE_EXISTS, 0, 0}});
    std::string archive = (work / "links.qar").string();
    ASSERT_TRUE(fixture::writeFile(archive, fx.bytes));
    const std::vector<uint8_t> outside = {'o', 'u', 't'};
    writeBytes(work / "outside.txt", outside);
    fs::create_directories(work / "elsewhere");
    fs::path out = work / "out";
    fs::create_directories(out);
    std::error_code ec;
    fs::create_symlink(work / "outside.txt", out / "plain.txt", ec);
    if (!ec)
        fs::create_directory_symlink(work / "elsewhere", out / "sub", ec);
    if (ec || !fs::is_symlink(out / "plain.txt"))
        GTEST_SKIP() << "no symbolic links here: " << ec.message();

    ToolRun r = runQar(work, {"x", archive, "-C", out.string()});
    EXPECT_EQ(0, r.code) << r.output;
    EXPECT_EQ(outside, readBytes(work / "outside.txt"));
    EXPECT_FALSE(fs::exists(work / "elsewhere" / "inner.txt"));
    EXPECT_FALSE(fs::is_symlink(out / "plain.txt"));
    EXPECT_FALSE(fs::is_symlink(out / "sub"));
    EXPECT_EQ(fx.files[0].data, readBytes(out / "plain.txt"));
    EXPECT_EQ(fx.files[1].data, readBytes(out / "sub" / "inner.txt"));

    /* A link to a folder in the place of a file. */
    fs::remove(out / "plain.txt");
    fs::create_directories(work / "elsewhere2");
    fs::create_directory_symlink(work / "elsewhere2", out / "plain.txt");
    r = runQar(work, {"x", archive, "-C", out.string()});
    EXPECT_EQ(0, r.code) << r.output;
    EXPECT_TRUE(fs::is_empty(work / "elsewhere2"));
    EXPECT_FALSE(fs::is_symlink(out / "plain.txt"));
    EXPECT_EQ(fx.files[0].data, readBytes(out / "plain.txt"));
}

/* A file none of whose sectors read (its sector offset table decreases)
 * is one line with the count, not a line a sector. */
TEST(QarTool, VerifyReportsADamagedFileOnOneLine)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("oneline");
    Fixture fx = smallArchive();
    std::vector<uint32_t> offsets = fixture::getOffsets(fx, 1);
    ASSERT_EQ(4u, offsets.size()) << "imploded.txt has 3 sectors";
    offsets[0] = offsets[3] + 1;
    fixture::setOffsets(fx, 1, offsets);
    std::string archive = (work / "o.qar").string();
    ASSERT_TRUE(fixture::writeFile(archive, fx.bytes));
    ToolRun r = runQar(work, {"t", archive});
    EXPECT_EQ(1, r.code) << r.output;
    EXPECT_EQ(1u, countOf(r.output, "imploded.txt")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("imploded.txt: damaged: 3 of 3 sectors do not read (sectors 0, 1, 2;"))
        << r.output;
    EXPECT_NE(std::string::npos, r.output.find("4 files checked, 1 damaged")) << r.output;
}

/* Stored names are in Windows-1252, the installer's code page: natively
 * the tool converts them from and to the UTF-8 of the system, and refuses
 * a name Windows-1252 cannot hold; qar.exe takes its ANSI names as they
 * are. */
TEST(QarTool, NamesAreStoredInWindows1252)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("codepage");
#ifdef _WIN32
    const std::string nino = "ni\xF1o.txt", euro = "\x80.txt";
#else
    const std::string nino = "ni\xC3\xB1o.txt", euro = "\xE2\x82\xAC.txt";
    /* A name of a script Windows-1252 does not have. */
    writeBytes(work / "src" / "\xE6\x97\xA5.txt", {'j'});
#endif
    fs::create_directories(work / "src");
    std::string src = (work / "src").string() + KOsPathSeparator();
    ASSERT_TRUE(fixture::writeFile(src + nino, fixture::pattern(40, 61)));
    ASSERT_TRUE(fixture::writeFile(src + euro, fixture::pattern(50, 62)));
    std::string archive = (work / "cp.qar").string();
    ToolRun r = runQar(work, {"c", archive, (work / "src").string(), "--listfile"});
#ifdef _WIN32
    EXPECT_EQ(0, r.code) << r.output;
#else
    EXPECT_EQ(1, r.code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("\xE6\x97\xA5.txt: skipped: Windows-1252")) << r.output;
#endif

    /* The reader finds them by their Windows-1252 names. */
    HKARCHIVE ha;
    ASSERT_TRUE(KFileOpenArchive(archive.c_str(), 0, 0, &ha));
    for (const char *stored : {"ni\xF1o.txt", "\x80.txt"}) {
        HKFILE f;
        EXPECT_TRUE(KFileOpenEx(ha, stored, 0, &f)) << stored;
        if (f)
            KFileClose(f);
    }
    KFileCloseArchive(ha);

    r = runQar(work, {"l", archive});
    EXPECT_NE(std::string::npos, r.output.find(nino)) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(euro)) << r.output;
    std::string out = (work / "out").string() + KOsPathSeparator();
    r = runQar(work, {"x", archive, "-C", (work / "out").string(), nino});
    EXPECT_EQ(0, r.code) << r.output;
    EXPECT_EQ(fixture::pattern(40, 61), readBytes(out + nino));
    r = runQar(work, {"x", archive, "-C", (work / "out").string()});
    EXPECT_EQ(0, r.code) << r.output;
    EXPECT_EQ(fixture::pattern(50, 62), readBytes(out + euro));

#ifndef _WIN32
    /* A stored byte Windows-1252 leaves undefined has no UTF-8 name: both
       commands refuse it. */
    std::string text = "bad\x81.txt\r\n";
    Fixture fx = fixture::build({{"bad\x81.txt", {'b'}, QAR_FILE_EXISTS, 0, 0},
                                 {QAR_LISTFILE_NAME, std::vector<uint8_t>(text.begin(), text.end()), QAR_FILE_EXISTS, 0, 0}});
    ASSERT_TRUE(fixture::writeFile(archive, fx.bytes));
    std::vector<std::vector<std::string>> commands = {{"t", archive}, {"x", archive, "-C", (work / "bad").string()}};
    for (const auto &args : commands) {
        r = runQar(work, args);
        EXPECT_EQ(1, r.code) << args[0] << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find("refused \"bad\\x81.txt\"")) << args[0] << "\n" << r.output;
    }
#endif
}

/* "/" separates the components of a name given to any command, as "\\"
 * does, on both builds: stored names always use "\\". */
TEST(QarTool, EveryCommandTakesSlashAsSeparator)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("slash");
    writeBytes(work / "one.txt", fixture::pattern(100, 71));
    writeBytes(work / "two.txt", fixture::pattern(200, 72));
    std::string archive = (work / "s.qar").string();
    ToolRun r = runQar(work, {"a", archive, (work / "one.txt").string(), "--as", "docs/one.txt", "--listfile"});
    ASSERT_EQ(0, r.code) << r.output;
    r = runQar(work, {"a", archive, (work / "two.txt").string(), "--as", "./docs/sub/two.txt"});
    ASSERT_EQ(0, r.code) << r.output;
    r = runQar(work, {"l", archive});
    EXPECT_NE(std::string::npos, r.output.find("  docs\\one.txt")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("  docs\\sub\\two.txt")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find('/')) << r.output;

    fs::path out = work / "out";
    r = runQar(work, {"x", archive, "-C", out.string(), "docs/sub/two.txt"});
    EXPECT_EQ(0, r.code) << r.output;
    EXPECT_EQ(fixture::pattern(200, 72), readBytes(out / "docs" / "sub" / "two.txt"));
    r = runQar(work, {"d", archive, "docs/one.txt"});
    EXPECT_EQ(0, r.code) << r.output;
    r = runQar(work, {"l", archive});
    EXPECT_EQ(std::string::npos, r.output.find("one.txt")) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("1 files")) << r.output;
}

/* The command line: values an option lacks, options before the command,
 * a folder where an archive belongs, the help's exit codes, one code per
 * message. */
TEST(QarTool, CommandLineMessages)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("cmdline");
    writeBytes(work / "src" / "a.txt", fixture::pattern(30, 81));
    std::string archive = (work / "a.qar").string();
    ASSERT_EQ(0, runQar(work, {"c", archive, (work / "src").string()}).code);
#ifndef _WIN32
    int sock = makeSocket(work / "sock");
    ASSERT_GE(sock, 0);
#endif
    static const struct {
        const char *what;
        std::vector<std::string> args;
        int code;
        const char *text;
    } cases[] = {
        {"-C without its folder", {"x", archive, "-C"}, 2, "option -C needs a value"},
        {"--as without its name", {"a", archive, archive, "--as"}, 2, "option --as needs a value"},
        {"-v before the command", {"-v", "l", archive}, 0, "a.txt"},
        {"-C before the command", {"-C", (work / "out").string(), "x", archive}, 0, ""},
        {"a folder as the archive", {"l", work.string()}, 1, "a folder, not an archive"},
        {"help", {"--help"}, 0, "Exit codes: 0 success; 1 a failure"},
#ifndef _WIN32
        {"an error without a text of its own", {"l", (work / "sock").string()}, 1, "(0x0000001F)"},
#endif
    };
    for (const auto &c : cases) {
        ToolRun r = runQar(work, c.args);
        EXPECT_EQ(c.code, r.code) << c.what << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find(c.text)) << c.what << "\n" << r.output;
        EXPECT_EQ(std::string::npos, r.output.find("unknown option")) << c.what << "\n" << r.output;
        for (size_t at = 0, end; at < r.output.size(); at = end + 1) {
            end = r.output.find('\n', at);
            if (end == std::string::npos)
                end = r.output.size();
            EXPECT_LE(countOf(r.output.substr(at, end - at), "0x"), 1u) << c.what << ": a code twice\n" << r.output;
        }
    }
    EXPECT_TRUE(fs::exists(work / "out" / "a.txt"));
#ifndef _WIN32
    close(sock);
#endif
}

/* A new archive keeps a listfile unless told not to, and then the tool
 * says what that costs; the archive being made is never stored in
 * itself, nor is a folder link followed round a loop. */
TEST(QarTool, CreateKeepsNamesAndLeavesOutItsOwnArchive)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("create");
    fs::path src = work / "src";
    writeBytes(src / "a.txt", fixture::pattern(300, 82));
    writeBytes(src / "sub" / "b.txt", fixture::pattern(300, 83));
    std::string inside = (src / "self.qar").string();
    for (int run = 0; run < 2; run++) {
        ToolRun r = runQar(work, {"c", inside, src.string()});
        EXPECT_EQ(0, r.code) << "run " << run << "\n" << r.output;
        r = runQar(work, {"l", inside});
        EXPECT_EQ(0, r.code) << r.output;
        EXPECT_NE(std::string::npos, r.output.find("2 files")) << "run " << run << "\n" << r.output;
        EXPECT_EQ(std::string::npos, r.output.find("self.qar")) << "run " << run << "\n" << r.output;
    }
    ToolRun r = runQar(work, {"a", inside, src.string(), "--as", "again"});
    EXPECT_EQ(0, r.code) << r.output;
    r = runQar(work, {"l", inside});
    EXPECT_EQ(std::string::npos, r.output.find("self.qar")) << r.output;

    std::string bare = (work / "bare.qar").string();
    r = runQar(work, {"c", bare, src.string(), "--no-listfile"});
    EXPECT_EQ(0, r.code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("without a listfile the names")) << r.output;

    std::error_code ec;
    fs::create_directory_symlink(src, src / "sub" / "loop", ec);
    if (ec || !fs::is_symlink(src / "sub" / "loop"))
        GTEST_SKIP() << "no symbolic links here: " << ec.message();
    std::string looped = (work / "loop.qar").string();
    r = runQar(work, {"c", looped, src.string()});
    EXPECT_EQ(1, r.code) << r.output;
    EXPECT_EQ(1u, countOf(r.output, "a loop")) << r.output;
    r = runQar(work, {"l", looped});
    EXPECT_NE(std::string::npos, r.output.find("3 files")) << r.output;
}

#ifndef _WIN32
/* Runs qar with args in the background, waits until path exists and is
 * larger than `larger` bytes, interrupts it and waits for it; the exit
 * status. */
static int interruptWhenGrown(const std::vector<std::string> &args, const std::string &path, uint64_t larger)
{
    std::string script = qarProgram();
    for (const std::string &a : args)
        script += " " + quote(a);
    script += " 2>/dev/null & pid=$!; n=0; while [ $(stat -c %s " + quote(path) + " 2>/dev/null || echo 0) -le " +
              std::to_string(larger) + " ] && [ $n -lt 2000 ]; do sleep 0.01; n=$((n+1)); done; kill -INT $pid; wait $pid";
    return system(("sh -c " + quote(script)).c_str());
}

/* An interrupted c removes the partial file it was writing; an
 * interrupted a closes the archive it was adding to, whose tables then
 * match its data. */
TEST(QarTool, InterruptedCommandsLeaveNoDamage)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("interrupt");
    for (int i = 0; i < 60; i++)
        writeBytes(work / "src" / ("f" + std::to_string(i)), fixture::pattern(400000, 90 + i, false));
    std::string archive = (work / "big.qar").string(), partial = archive + ".partial";
    int status = interruptWhenGrown({"c", archive, (work / "src").string(), "--compress"}, partial, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(130, WEXITSTATUS(status));
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(archive));

    writeBytes(work / "first.txt", fixture::pattern(1000, 89));
    ASSERT_EQ(0, runQar(work, {"a", archive, (work / "first.txt").string(), "--as", "first.txt"}).code);
    uint64_t size = fs::file_size(archive);
    status = interruptWhenGrown({"a", archive, (work / "src").string(), "--as", "src", "--compress"}, archive, size);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(130, WEXITSTATUS(status));
    ToolRun r = runQar(work, {"t", archive});
    EXPECT_EQ(0, r.code) << r.output;
    fs::path out = work / "out";
    r = runQar(work, {"x", archive, "-C", out.string(), "first.txt"});
    EXPECT_EQ(0, r.code) << r.output;
    EXPECT_EQ(fixture::pattern(1000, 89), readBytes(out / "first.txt"));
}
#endif

/* A listfile naming thousands of files the archive does not hold: the
 * first few are reported by name, the rest counted on one line. */
TEST(QarTool, ManyAbsentNamesAreCounted)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("absent");
    std::string text = "here.txt\r\n";
    for (int i = 0; i < 5000; i++)
        text += "gone" + std::to_string(i) + ".txt\r\n";
    Fixture fx = fixture::build({{"here.txt", fixture::pattern(10, 1), QAR_FILE_EXISTS, 0, 0},
                                 {QAR_LISTFILE_NAME, std::vector<uint8_t>(text.begin(), text.end()), QAR_FILE_EXISTS, 0, 0}});
    std::string archive = (work / "a.qar").string();
    ASSERT_TRUE(fixture::writeFile(archive, fx.bytes));
    std::vector<std::vector<std::string>> commands = {{"t", archive}, {"l", archive}, {"x", archive, "-C", (work / "out").string()}};
    for (const auto &args : commands) {
        ToolRun r = runQar(work, args);
        EXPECT_EQ(1, r.code) << args[0];
        EXPECT_LE(countOf(r.output, "\n"), 30u) << args[0] << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find("gone0.txt: no such file in the archive")) << args[0] << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find("4980 more names not in the archive")) << args[0] << "\n" << r.output;
    }
    EXPECT_EQ(fixture::pattern(10, 1), readBytes(work / "out" / "here.txt"));
}

/* The byte at offset within the stored data of name (a plain file, as qar
 * c stores it without packing options), found by its bytes. */
static void flipStoredByte(const std::string &archive, const std::vector<uint8_t> &data, size_t offset)
{
    std::vector<uint8_t> bytes = readBytes(archive);
    auto at = std::search(bytes.begin(), bytes.end(), data.begin(), data.end());
    ASSERT_TRUE(at != bytes.end()) << "the file is stored plain";
    at[offset] ^= 0x20;
    writeBytes(fs::path(archive), bytes);
}

/* "(checksums)": c and a store the CRC-32 of every file, d and a keep it
 * current, t and x check it; a changed byte of a plain file's data, which
 * the format alone cannot see, is then damage, and the file is not
 * extracted. Without the member (--no-checksums) the same change passes,
 * which shows that the fixture's damage is of that kind. */
TEST(QarTool, ChecksumsCatchChangedData)
{
    SKIP_WITHOUT_QAR();
    fs::path work = workFolder("checksums");
    fs::path src = work / "src";
    const std::vector<uint8_t> big = fixture::pattern(20000, 81), small = fixture::pattern(300, 82);
    writeBytes(src / "big.bin", big);
    writeBytes(src / "small.txt", small);
    for (int withSums : {1, 0}) {
        SCOPED_TRACE(withSums ? "with checksums" : "--no-checksums");
        std::string archive = (work / (withSums ? "sums.qar" : "plain.qar")).string();
        std::vector<std::string> create = {"c", archive, src.string()};
        if (!withSums)
            create.push_back("--no-checksums");
        ToolRun r = runQar(work, create);
        ASSERT_EQ(0, r.code) << r.output;
        r = runQar(work, {"l", archive});
        EXPECT_NE(std::string::npos, r.output.find("2 files")) << "the member is not a file of the listing\n"
                                                               << r.output;
        flipStoredByte(archive, big, 12345);
        ToolRun t = runQar(work, {"t", archive});
        fs::path out = work / (withSums ? "out-sums" : "out-plain");
        ToolRun x = runQar(work, {"x", archive, "-C", out.string()});
        if (withSums) {
            EXPECT_EQ(1, t.code) << t.output;
            EXPECT_EQ(1u, countOf(t.output, "big.bin: damaged: its bytes do not match its checksum")) << t.output;
            EXPECT_EQ(1, x.code) << x.output;
            EXPECT_FALSE(fs::exists(out / "big.bin")) << "a damaged file is not extracted";
        } else {
            EXPECT_EQ(0, t.code) << t.output;
            EXPECT_EQ(0, x.code) << x.output;
            EXPECT_NE(big, readBytes(out / "big.bin"));
        }
        EXPECT_EQ(small, readBytes(out / "small.txt"));
    }

    /* a replaces a file and its checksum; d removes both. */
    std::string archive = (work / "sums.qar").string();
    writeBytes(work / "new.bin", fixture::pattern(5000, 83));
    ToolRun r = runQar(work, {"a", archive, (work / "new.bin").string(), "--as", "big.bin"});
    ASSERT_EQ(0, r.code) << r.output;
    r = runQar(work, {"t", archive});
    EXPECT_EQ(0, r.code) << "the replaced file is checked against its new checksum\n" << r.output;
    r = runQar(work, {"d", archive, "small.txt"});
    ASSERT_EQ(0, r.code) << r.output;
    r = runQar(work, {"t", archive});
    EXPECT_EQ(0, r.code) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("2 files checked, no damage found")) << "big.bin and the listfile\n" << r.output;
}
