/* The qar tool against damaged archives: a fixed-seed set of variants of
 * one small archive (cut short; bytes changed in the header, the hash
 * table, the block table, the listfile, the sector offset tables and the
 * file data), each run through "t" and "x". Every variant must end with
 * exit 0 and every file extracted, or exit 1 with at most one line for
 * each damaged file; never a crash, a hang, a file missing after exit 0,
 * a disagreement of t and x, a write outside the target folder or a
 * temporary file left behind. The outcomes are counted and printed.
 *
 * The sweep runs twice: on the archive as the format alone makes it, where
 * a changed byte of a plain file's data cannot be seen, and with the
 * tool's "(checksums)" member, where every such change must be reported.
 */
#include <gtest/gtest.h>

#include <stdio.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <zlib.h>

#include "archive/QarFormat.h"
#include "QarFixture.h"
#include "QarToolRun.h"
#include "archive/qar/Checksums.h"

using namespace qartool;

namespace {

#define SWEEP_SEED         0x51A7u
#define SWEEP_FLIPS        80u    /* variants with changed bytes, per region */
#define SWEEP_CUTS         40u    /* variants cut short */

struct Rng {
    uint32_t x;
    uint32_t next()
    {
        x = x * 1103515245u + 12345u;
        return x >> 8;
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

/* The archive every variant starts from: each kind of stored file the
 * writer makes, with checksums the tool's "(checksums)" member (as qar c
 * writes it, compressed), and its listfile (compressed, encrypted,
 * adjusted key) last. */
Fixture sweepArchive(bool withChecksums)
{
    std::vector<FixtureFile> files = {
        {"readme.txt", fixture::pattern(5000, 101), QAR_FILE_EXISTS, 0, 0},
        {"data\\imploded.bin", fixture::pattern(9000, 102), QAR_FILE_EXISTS | QAR_FILE_IMPLODED, 0, 0},
        {"data\\packed.txt", fixture::pattern(10000, 103),
         QAR_FILE_EXISTS | QAR_FILE_COMPRESSED | QAR_FILE_ENCRYPTED, 0, 0},
        {"data\\key.bin", fixture::pattern(3000, 104, false), QAR_FILE_EXISTS | QAR_FILE_ENCRYPTED | QAR_FILE_FIXKEY,
         0, 0},
        {"tiny", {'a', 'b', 'c'}, QAR_FILE_EXISTS | QAR_FILE_COMPRESSED, 0, 0},
    };
    if (withChecksums) {
        ChecksumTable sums;
        for (const FixtureFile &f : files)
            sums[checksumKey(f.name)] = ChecksumEntry{f.name, qarCrc32(0, f.data.data(), f.data.size())};
        std::string member = checksumsFormat(sums);
        files.push_back({QAR_CHECKSUMS_NAME, std::vector<uint8_t>(member.begin(), member.end()),
                         QAR_FILE_EXISTS | QAR_FILE_COMPRESSED, 0, 0});
    }
    std::string text;
    for (const FixtureFile &f : files)
        text += f.name + "\r\n";
    files.push_back({QAR_LISTFILE_NAME, std::vector<uint8_t>(text.begin(), text.end()),
                     QAR_FILE_EXISTS | QAR_FILE_COMPRESSED | QAR_FILE_ENCRYPTED | QAR_FILE_FIXKEY, 0, 0});
    return fixture::build(files);
}

struct Region {
    const char *name;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;   /* [from, to) in the file */
};

std::vector<Region> regionsOf(const Fixture &fx)
{
    const QarHeader &h = fx.header;
    uint32_t s = fx.start, listfile = (uint32_t)fx.files.size() - 1;
    std::vector<Region> r = {
        {"header", {{s, s + QAR_HEADER_SIZE}}},
        {"hash table", {{s + h.hashOffset, s + h.hashOffset + h.hashCount * QAR_ENTRY_SIZE}}},
        {"block table", {{s + h.blockOffset, s + h.blockOffset + h.blockCount * QAR_ENTRY_SIZE}}},
        {"listfile", {{s + fx.positions[listfile], s + fx.positions[listfile] + fixture::getBlock(fx, listfile).storedSize}}},
        {"offset tables", {}},
        {"file data", {}},
    };
    for (uint32_t i = 0; i < listfile; i++) {
        QarBlockEntry b = fixture::getBlock(fx, i);
        uint32_t at = s + b.position, table = 0;
        if ((b.flags & QAR_FILE_PACKED) && b.fileSize >= QAR_MIN_PACKED_SIZE) {
            table = (qarSectorCount(b.fileSize, qarSectorSize(h.sectorShift)) + 1) * 4;
            r[4].ranges.push_back({at, at + table});
        }
        r[5].ranges.push_back({at + table, at + b.storedSize});
    }
    return r;
}

struct Variant {
    std::string region;
    std::string what;
    std::vector<uint8_t> bytes;
};

std::vector<Variant> variantsOf(const Fixture &fx)
{
    Rng rng = {SWEEP_SEED};
    std::vector<Variant> v;
    for (const Region &region : regionsOf(fx)) {
        uint32_t total = 0;
        for (const auto &range : region.ranges)
            total += range.second - range.first;
        for (uint32_t k = 0; k < SWEEP_FLIPS; k++) {
            Variant var = {region.name, std::string(region.name) + " #" + std::to_string(k) + ":", fx.bytes};
            uint32_t flips = 1 + rng.below(3);
            for (uint32_t j = 0; j < flips; j++) {
                uint32_t n = rng.below(total), at = 0;
                for (const auto &range : region.ranges) {
                    if (n < range.second - range.first) {
                        at = range.first + n;
                        break;
                    }
                    n -= range.second - range.first;
                }
                uint8_t mask = (uint8_t)(1 + rng.below(255));
                var.bytes[at] ^= mask;
                var.what += " " + std::to_string(at) + "^" + std::to_string(mask);
            }
            v.push_back(var);
        }
    }
    for (uint32_t k = 0; k < SWEEP_CUTS; k++) {
        uint32_t length = k < 3 ? (uint32_t)fx.bytes.size() - (k == 0 ? 1 : k == 1 ? 24 : 32)
                                : rng.below((uint32_t)fx.bytes.size());
        Variant var = {"cut short", "cut to " + std::to_string(length), fx.bytes};
        var.bytes.resize(length);
        v.push_back(var);
    }
    return v;
}

/* The names of the files below root (relative, "/" separated), folders
 * too. */
std::set<std::string> namesBelow(const fs::path &root)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::recursive_directory_iterator(root, ec))
        names.insert(fs::relative(e.path(), root).generic_string());
    return names;
}

std::string foldCase(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return s;
}

/* The files a report line is about: "qar: ARCHIVE: NAME: ..." lines name
 * one; lines about the archive as a whole name none. */
std::vector<std::string> reportLines(const std::string &output)
{
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < output.size(); at = end + 1) {
        end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("qar: ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

}  // namespace

static void sweep(bool withChecksums)
{
    fs::path work = workFolder(withChecksums ? "sweep-sums" : "sweep");
    Fixture fx = sweepArchive(withChecksums);
    std::vector<Variant> variants = variantsOf(fx);
    ASSERT_GE(variants.size(), 500u);
    std::string archive = (work / "v.qar").string();
    const size_t files = fx.files.size();
    /* The files x extracts: all but the listfile and the checksums. */
    const size_t payloadFiles = files - 1 - (withChecksums ? 1 : 0);

    std::map<std::string, unsigned> outcomes, byRegion;
    unsigned run = 0;
    for (const Variant &v : variants) {
        run++;
        ASSERT_TRUE(fixture::writeFile(archive, v.bytes));
        std::set<std::string> before = namesBelow(work);
        ToolRun t = runQar(work, {"t", archive});
        /* Deep inside the work folder, so that a name climbing out of
           it by two or three levels still lands where it is seen. */
        fs::path out = work / "deep" / "er" / "out";
        ToolRun x = runQar(work, {"x", archive, "-C", out.string()});
        std::string bad;
        for (const ToolRun *r : {&t, &x}) {
            const char *cmd = r == &t ? "t" : "x";
            if (r->code == QAR_RUN_TIMED_OUT)
                bad = std::string(cmd) + " hung";
            else if (r->code != 0 && r->code != 1)
                bad = std::string(cmd) + " ended with " + std::to_string(r->code);
            else if (r->output.find("fatal error") != std::string::npos)
                bad = std::string(cmd) + " fatal";
            else if (r->code == 1) {
                /* At most one line a file (plus the summary lines about
                   the archive), and no file named on two lines. */
                std::vector<std::string> lines = reportLines(r->output);
                if (lines.size() > files + 2)
                    bad = std::string(cmd) + " printed " + std::to_string(lines.size()) + " lines";
                for (const FixtureFile &f : fx.files) {
                    size_t n = 0;
                    for (const std::string &line : lines)
                        n += line.find(": " + f.name + ":") != std::string::npos;
                    if (n > 1)
                        bad = std::string(cmd) + " named " + f.name + " on " + std::to_string(n) + " lines";
                }
            }
        }
        if (bad.empty() && t.code != x.code)
            bad = "t and x disagree";
        std::set<std::string> after = namesBelow(work);
        for (const std::string &n : after)
            if (!before.count(n) && n != "deep" && n != "deep/er" && n != "deep/er/out" && n.rfind("deep/er/out/", 0) != 0)
                bad = "wrote " + n + " outside the target";
        std::string state;
        if (bad.empty()) {
            for (const std::string &n : namesBelow(out))
                if (n.find(".qar") != std::string::npos)
                    bad = "left " + n + " behind";
        }
        if (bad.empty() && x.code == 0) {
            /* Stored names fold ASCII case: a listfile whose damage changed
               only the case of a name still names its file. */
            std::map<std::string, std::string> extracted;
            for (const std::string &n : namesBelow(out))
                extracted[foldCase(n)] = n;
            bool same = true;
            for (size_t k = 0; k < payloadFiles; k++) {
                std::string name = fx.files[k].name;
                std::replace(name.begin(), name.end(), '\\', '/');
                auto found = extracted.find(foldCase(name));
                if (found == extracted.end())
                    bad = "exit 0 but " + fx.files[k].name + " missing";
                else if (readBytes(out / found->second) != fx.files[k].data)
                    same = false;
            }
            if (same)
                state = "exit 0, every file as stored";
            else if (withChecksums)
                bad = "exit 0 with a file's bytes changed, unreported";
            else
                state = "exit 0, a file's bytes changed (no checksums to tell)";
        } else if (bad.empty()) {
            state = x.output.find("no archive") != std::string::npos ||
                            x.output.find("cannot read the archive's tables") != std::string::npos
                        ? "exit 1, archive refused"
                        : "exit 1, damaged files reported";
        }
        outcomes[bad.empty() ? state : "FAULT: " + bad]++;
        byRegion[v.region + ": " + (bad.empty() ? state : "FAULT")]++;
        EXPECT_TRUE(bad.empty()) << v.what << ": " << bad << "\nt:\n" << t.output << "x:\n" << x.output;
        std::error_code ec;
        fs::remove_all(out, ec);
    }
    printf("qar sweep%s: %u variants (seed 0x%X), each through t and x:\n",
           withChecksums ? " with (checksums)" : "", run, SWEEP_SEED);
    for (const auto &o : outcomes)
        printf("  %5u  %s\n", o.second, o.first.c_str());
    printf("by what was damaged:\n");
    for (const auto &o : byRegion)
        printf("  %5u  %s\n", o.second, o.first.c_str());
}

TEST(QarToolSweep, DamagedArchivesEndInExitOneWithOneLineAFile)
{
    SKIP_WITHOUT_QAR();
    sweep(false);
}

TEST(QarToolSweep, WithChecksumsNoChangedByteGoesUnreported)
{
    SKIP_WITHOUT_QAR();
    sweep(true);
}

/* The checksums' CRC-32 is zlib's, whichever library computes it: the
 * check value of the standard and a value continued over two pieces. */
TEST(QarChecksums, Crc32IsZlibs)
{
    EXPECT_EQ(0xCBF43926u, qarCrc32(0, "123456789", 9));
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)(i * 7 + (i >> 9));
    uint32_t whole = qarCrc32(0, data.data(), data.size());
    EXPECT_EQ(whole, qarCrc32(qarCrc32(0, data.data(), 12345), data.data() + 12345, data.size() - 12345));
    EXPECT_EQ((uint32_t)crc32(0, data.data(), (uInt)data.size()), whole);
}
