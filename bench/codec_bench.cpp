/* Codec speed and size, native build: implode and explode against zlib and
 * libdeflate, all on the same 4096-byte sectors, the way the archive reader
 * and writer use them.
 *
 * Corpus: the files of the folder given by --corpus=DIR (tools/bench-codec.sh
 * makes one: text, 32-bit Windows code, 8- and 24-bit bitmaps, PCM audio,
 * already compressed data), each cut into sectors of its own.
 *
 * Codec alone, sectors in memory:
 *  - explodeBuffer of the sectors imploded as the archive writer does
 *    (binary literals, 4096-byte dictionary) against zlib's raw inflate (one
 *    stream, inflateReset per sector) and libdeflate's raw inflate (one
 *    decompressor) of the same sectors deflated by zlib at level 6: /all
 *    takes every sector, /kept those the writer keeps imploded (the rest,
 *    which implode does not make smaller, it stores as they are, and no
 *    reader explodes them);
 *  - implodeBuffer against zlib's raw deflate level 6 (one stream,
 *    deflateReset) and libdeflate's level 6 (one compressor): speed and size.
 *
 * Out of an archive, 64 KiB reads: the imploded file with and without
 * encryption, against the peers reading the same sectors (deflated, or
 * stored where deflate does not make them smaller, as the writer does) from
 * a file of the same layout, a table of sector offsets and the sectors, with
 * one pread per read and one reused stream or decompressor.
 *
 * With --benchmark_repetitions=N (and random interleaving) the summary gives
 * each figure's median with its spread (min..max of the repetitions) and
 * the ratios of the medians. */
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "archive_corpus.h"
#include "archive_read.h"

#include "archive/KFile.h"
#include "archive/QARAPI.h"
#include "platform/pkware/pkware.h"

namespace {

const uint32_t kSector = 4096;
const uint32_t kChunk = 65536;

typedef std::vector<unsigned char> Bytes;

struct Sector {
    uint32_t at, size;      /* in Corpus::data */
    uint32_t part;          /* index of the kind */
};

struct Corpus {
    std::string data;
    std::vector<std::string> parts;     /* kind names, from the file names */
    std::vector<uint32_t> partSize;
    std::vector<Sector> sectors;
    std::vector<Bytes> imploded, deflated;
    std::vector<bool> keptImploded;     /* the archive writer stores sector i imploded */
    std::string dir, peerPath, archivePath;
    std::vector<uint64_t> peerOffsets;  /* sector i: [offsets[i], offsets[i+1]) in the peer file */
    HKARCHIVE archive = nullptr;
};

std::string gCorpusDir;

Corpus *corpus();

unsigned int implodeSector(const unsigned char *src, uint32_t n, unsigned char *dst, uint32_t room, char *work,
                           unsigned int *put)
{
    int overflow;
    unsigned int r = implodeBuffer(src, n, dst, room, work, CMP_BINARY, 4096, put, &overflow);
    return r == CMP_NO_ERROR && !overflow;
}

/* Raw deflate level 6 with one reused stream. */
struct ZDeflater {
    z_stream z{};
    ZDeflater() { deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
    ~ZDeflater() { deflateEnd(&z); }
    uint32_t pack(const unsigned char *src, uint32_t n, unsigned char *dst, uint32_t room)
    {
        deflateReset(&z);
        z.next_in = const_cast<unsigned char *>(src);
        z.avail_in = n;
        z.next_out = dst;
        z.avail_out = room;
        if (deflate(&z, Z_FINISH) != Z_STREAM_END)
            return 0;
        return room - z.avail_out;
    }
};

struct ZInflater {
    z_stream z{};
    ZInflater() { inflateInit2(&z, -15); }
    ~ZInflater() { inflateEnd(&z); }
    bool unpack(const unsigned char *src, uint32_t n, unsigned char *dst, uint32_t size)
    {
        inflateReset(&z);
        z.next_in = const_cast<unsigned char *>(src);
        z.avail_in = n;
        z.next_out = dst;
        z.avail_out = size;
        return inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_out == 0;
    }
};

Corpus *corpus()
{
    static Corpus *c = nullptr;
    if (c)
        return c;
    c = new Corpus;
    std::vector<std::string> names;
    if (!mix::sortedNames(gCorpusDir, &names)) {
        fprintf(stderr, "codec_bench: no corpus folder (--corpus=DIR; tools/bench-codec.sh makes one)\n");
        exit(2);
    }
    for (const auto &n : names) {
        FILE *fp = fopen((gCorpusDir + "/" + n).c_str(), "rb");
        if (!fp)
            continue;
        size_t start = c->data.size();
        char buf[65536];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, fp)) > 0)
            c->data.append(buf, got);
        fclose(fp);
        uint32_t size = (uint32_t)(c->data.size() - start);
        if (!size)
            continue;
        std::string kind = n.find('-') != std::string::npos ? n.substr(n.find('-') + 1) : n;
        c->parts.push_back(kind);
        c->partSize.push_back(size);
        for (uint32_t off = 0; off < size; off += kSector)
            c->sectors.push_back({(uint32_t)start + off, std::min(kSector, size - off), (uint32_t)c->parts.size() - 1});
    }
    if (c->sectors.empty()) {
        fprintf(stderr, "codec_bench: the corpus folder is empty\n");
        exit(2);
    }

    std::vector<char> work(CMP_BUFFER_SIZE);
    ZDeflater zd;
    const unsigned char *base = (const unsigned char *)c->data.data();
    for (const Sector &s : c->sectors) {
        Bytes out(s.size + s.size / 8 + 64);   /* 9 bits a literal at worst */
        unsigned int put;
        if (!implodeSector(base + s.at, s.size, out.data(), (uint32_t)out.size(), work.data(), &put)) {
            fprintf(stderr, "codec_bench: implode failed\n");
            exit(1);
        }
        out.resize(put);
        c->keptImploded.push_back(put < s.size);
        c->imploded.push_back(out);
        Bytes z(compressBound(s.size));
        z.resize(zd.pack(base + s.at, s.size, z.data(), (uint32_t)z.size()));
        c->deflated.push_back(z);
    }

    char tmpl[] = "/tmp/gh-codec-bench-XXXXXX";
    c->dir = mkdtemp(tmpl);
    c->archivePath = c->dir + "/corpus.qar";
    c->peerPath = c->dir + "/peer.bin";

    /* The peers' file: the offset table, then each sector deflated, or as
     * it is where deflate does not make it smaller. */
    size_t count = c->sectors.size();
    uint64_t at = (count + 1) * 8;
    for (size_t i = 0; i < count; i++) {
        c->peerOffsets.push_back(at);
        at += std::min<size_t>(c->deflated[i].size(), c->sectors[i].size);
    }
    c->peerOffsets.push_back(at);
    FILE *fp = fopen(c->peerPath.c_str(), "wb");
    fwrite(c->peerOffsets.data(), 8, c->peerOffsets.size(), fp);
    for (size_t i = 0; i < count; i++) {
        const Sector &s = c->sectors[i];
        if (c->deflated[i].size() < s.size)
            fwrite(c->deflated[i].data(), 1, c->deflated[i].size(), fp);
        else
            fwrite(base + s.at, 1, s.size, fp);
    }
    fclose(fp);

    HQARWRITER w = QarWriterOpen(c->archivePath.c_str(), 0, 16);
    bool ok = w && QarWriterAdd(w, "imploded.bin", QAR_ADD_IMPLODE, c->data.data(), (uint32_t)c->data.size()) &&
              QarWriterAdd(w, "imploded-encrypted.bin", QAR_ADD_IMPLODE | QAR_ADD_ENCRYPT, c->data.data(),
                           (uint32_t)c->data.size());
    if (!ok || !QarWriterClose(w) || !KFileOpenArchive(c->archivePath.c_str(), 0, 0, &c->archive)) {
        fprintf(stderr, "codec_bench: writing or opening the archive failed\n");
        exit(1);
    }
    return c;
}

/* ---- Codec alone -------------------------------------------------------- */

/* The sectors a decoder gets: all, or only those the archive writer
 * keeps imploded (the others it stores as they are). */
std::vector<size_t> sectorSet(const Corpus *c, bool keptOnly, uint64_t *bytes)
{
    std::vector<size_t> set;
    *bytes = 0;
    for (size_t i = 0; i < c->sectors.size(); i++)
        if (!keptOnly || c->keptImploded[i]) {
            set.push_back(i);
            *bytes += c->sectors[i].size;
        }
    return set;
}

void BM_Explode(benchmark::State &state, bool keptOnly)
{
    Corpus *c = corpus();
    std::vector<char> work(EXP_BUFFER_SIZE);
    unsigned char out[kSector];
    uint64_t bytes;
    const std::vector<size_t> set = sectorSet(c, keptOnly, &bytes);
    for (auto _ : state)
        for (size_t i : set) {
            unsigned int written;
            unsigned int r = explodeBuffer(c->imploded[i].data(), (unsigned int)c->imploded[i].size(), out,
                                           c->sectors[i].size, work.data(), &written, nullptr);
            if (r != CMP_NO_ERROR || written != c->sectors[i].size) {
                state.SkipWithError("explode failed");
                return;
            }
            benchmark::DoNotOptimize(out[0]);
        }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MiB"] = bytes / 1048576.0;
}

void BM_ZlibInflate(benchmark::State &state, bool keptOnly)
{
    Corpus *c = corpus();
    ZInflater zi;
    unsigned char out[kSector];
    uint64_t bytes;
    const std::vector<size_t> set = sectorSet(c, keptOnly, &bytes);
    for (auto _ : state)
        for (size_t i : set) {
            if (!zi.unpack(c->deflated[i].data(), (uint32_t)c->deflated[i].size(), out, c->sectors[i].size)) {
                state.SkipWithError("inflate failed");
                return;
            }
            benchmark::DoNotOptimize(out[0]);
        }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MiB"] = bytes / 1048576.0;
}

void BM_LibdeflateInflate(benchmark::State &state, bool keptOnly)
{
    Corpus *c = corpus();
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    unsigned char out[kSector];
    uint64_t bytes;
    const std::vector<size_t> set = sectorSet(c, keptOnly, &bytes);
    for (auto _ : state)
        for (size_t i : set) {
            if (libdeflate_deflate_decompress(d, c->deflated[i].data(), c->deflated[i].size(), out,
                                              c->sectors[i].size, nullptr) != LIBDEFLATE_SUCCESS) {
                state.SkipWithError("libdeflate failed");
                break;
            }
            benchmark::DoNotOptimize(out[0]);
        }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MiB"] = bytes / 1048576.0;
}

/* Sets the size counters: the whole corpus and each kind, as a fraction
 * of the input. */
void sizeCounters(benchmark::State &state, const Corpus *c, const std::vector<uint64_t> &perPart)
{
    uint64_t total = 0;
    for (size_t p = 0; p < perPart.size(); p++) {
        total += perPart[p];
        state.counters["size_" + c->parts[p]] = (double)perPart[p] / c->partSize[p];
    }
    state.counters["size"] = (double)total / c->data.size();
}

void BM_Implode(benchmark::State &state)
{
    Corpus *c = corpus();
    std::vector<char> work(CMP_BUFFER_SIZE);
    unsigned char out[kSector + kSector / 8 + 64];
    std::vector<uint64_t> perPart(c->parts.size());
    const unsigned char *base = (const unsigned char *)c->data.data();
    for (auto _ : state) {
        std::fill(perPart.begin(), perPart.end(), 0);
        for (const Sector &s : c->sectors) {
            unsigned int put;
            if (!implodeSector(base + s.at, s.size, out, sizeof out, work.data(), &put)) {
                state.SkipWithError("implode failed");
                return;
            }
            perPart[s.part] += put;
        }
    }
    state.SetBytesProcessed(state.iterations() * c->data.size());
    sizeCounters(state, c, perPart);
}

void BM_ZlibDeflate6(benchmark::State &state)
{
    Corpus *c = corpus();
    ZDeflater zd;
    Bytes out(compressBound(kSector));
    std::vector<uint64_t> perPart(c->parts.size());
    const unsigned char *base = (const unsigned char *)c->data.data();
    for (auto _ : state) {
        std::fill(perPart.begin(), perPart.end(), 0);
        for (const Sector &s : c->sectors)
            perPart[s.part] += zd.pack(base + s.at, s.size, out.data(), (uint32_t)out.size());
    }
    state.SetBytesProcessed(state.iterations() * c->data.size());
    sizeCounters(state, c, perPart);
}

void BM_LibdeflateDeflate6(benchmark::State &state)
{
    Corpus *c = corpus();
    libdeflate_compressor *z = libdeflate_alloc_compressor(6);
    Bytes out(libdeflate_deflate_compress_bound(z, kSector));
    std::vector<uint64_t> perPart(c->parts.size());
    const unsigned char *base = (const unsigned char *)c->data.data();
    for (auto _ : state) {
        std::fill(perPart.begin(), perPart.end(), 0);
        for (const Sector &s : c->sectors)
            perPart[s.part] += libdeflate_deflate_compress(z, base + s.at, s.size, out.data(), out.size());
    }
    libdeflate_free_compressor(z);
    state.SetBytesProcessed(state.iterations() * c->data.size());
    sizeCounters(state, c, perPart);
}

/* ---- Out of a file ------------------------------------------------------ */

void BM_ArchiveImplodedRead(benchmark::State &state)
{
    mix::readArchiveFile(state, corpus()->archive, "imploded.bin", corpus()->data.size(), kChunk);
}

void BM_ArchiveImplodedEncryptedRead(benchmark::State &state)
{
    mix::readArchiveFile(state, corpus()->archive, "imploded-encrypted.bin", corpus()->data.size(), kChunk);
}

/* What the archive reader does for a plain sectored file, with a deflate
 * peer: the file is opened, its offset table read, then each 64 KiB read
 * takes its sectors' stored bytes with one pread and unpacks them into the
 * caller's buffer. The corpus' kinds are cut into sectors separately, so a
 * read ends where a kind's last (short) sector ends or at 64 KiB. */
template <typename Unpack>
void readPeerFile(benchmark::State &state, Unpack unpack)
{
    Corpus *c = corpus();
    std::vector<unsigned char> buf(kChunk), stored(kChunk + kSector);
    const size_t count = c->sectors.size();
    for (auto _ : state) {
        int fd = open(c->peerPath.c_str(), O_RDONLY);
        std::vector<uint64_t> offsets(count + 1);
        if (fd < 0 || pread(fd, offsets.data(), offsets.size() * 8, 0) != (ssize_t)(offsets.size() * 8)) {
            state.SkipWithError("peer file");
            return;
        }
        size_t total = 0;
        for (size_t i = 0; i < count;) {
            size_t j = i, bytes = 0;
            while (j < count && bytes + c->sectors[j].size <= kChunk)
                bytes += c->sectors[j++].size;
            size_t len = offsets[j] - offsets[i];
            if (pread(fd, stored.data(), len, offsets[i]) != (ssize_t)len) {
                state.SkipWithError("peer read");
                return;
            }
            size_t put = 0;
            for (size_t k = i; k < j; k++) {
                const unsigned char *src = stored.data() + (offsets[k] - offsets[i]);
                uint32_t n = (uint32_t)(offsets[k + 1] - offsets[k]), size = c->sectors[k].size;
                if (n == size)
                    memcpy(buf.data() + put, src, size);
                else if (!unpack(src, n, buf.data() + put, size)) {
                    state.SkipWithError("peer unpack");
                    return;
                }
                put += size;
            }
            benchmark::DoNotOptimize(buf[0]);
            total += put;
            i = j;
        }
        close(fd);
        if (total != c->data.size()) {
            state.SkipWithError("peer short read");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * c->data.size());
}

void BM_ZlibFileRead(benchmark::State &state)
{
    ZInflater zi;
    readPeerFile(state, [&](const unsigned char *src, uint32_t n, unsigned char *dst, uint32_t size) {
        return zi.unpack(src, n, dst, size);
    });
}

void BM_LibdeflateFileRead(benchmark::State &state)
{
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    readPeerFile(state, [&](const unsigned char *src, uint32_t n, unsigned char *dst, uint32_t size) {
        return libdeflate_deflate_decompress(d, src, n, dst, size, nullptr) == LIBDEFLATE_SUCCESS;
    });
    libdeflate_free_decompressor(d);
}

BENCHMARK_CAPTURE(BM_Explode, all, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibInflate, all, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibdeflateInflate, all, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Explode, kept, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ZlibInflate, kept, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibdeflateInflate, kept, true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Implode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateDeflate6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveImplodedRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveImplodedEncryptedRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibFileRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibdeflateFileRead)->Unit(benchmark::kMillisecond);

/* Keeps every repetition's time and counters for the summary. */
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, std::map<std::string, double>> counters;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty())
                name += "/" + r.run_name.args;
            seconds[name].push_back(r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit));
            for (const auto &k : r.counters)
                counters[name][k.first] = k.second;
        }
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
        if (strncmp(argv[i], "--corpus=", 9) == 0) {
            gCorpusDir = argv[i] + 9;
            for (int j = i; j < argc; j++)
                argv[j] = argv[j + 1];
            argc--;
            break;
        }
    benchmark::Initialize(&argc, argv);
    Corpus *c = corpus();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double mib = c->data.size() / 1048576.0;
    size_t kept = std::count(c->keptImploded.begin(), c->keptImploded.end(), true);
    printf("\ncorpus: %.1f MiB in %zu sectors of %u bytes (%zu of them kept imploded by the writer):", mib,
           c->sectors.size(), kSector, kept);
    for (size_t p = 0; p < c->parts.size(); p++)
        printf(" %s %.1f MiB%s", c->parts[p].c_str(), c->partSize[p] / 1048576.0, p + 1 < c->parts.size() ? "," : "\n");
    printf("\n%-34s %10s %16s %5s\n", "benchmark", "MiB/s", "spread (min-max)", "runs");
    std::map<std::string, double> med;
    for (const auto &b : reporter.seconds) {
        double m = median(b.second);
        double lo = *std::min_element(b.second.begin(), b.second.end());
        double hi = *std::max_element(b.second.begin(), b.second.end());
        double part = reporter.counters[b.first].count("MiB") ? reporter.counters[b.first]["MiB"] : mib;
        med[b.first] = m;
        printf("%-34s %10.1f %7.1f-%-8.1f %5zu\n", b.first.c_str(), part / m, part / hi, part / lo, b.second.size());
    }
    auto ratio = [&](const char *ours, const char *peer) {
        if (med.count(ours) && med.count(peer))
            printf("%-32s %5.2f x the throughput of %s\n", ours, med[peer] / med[ours], peer);
    };
    printf("\nmedians' ratios:\n");
    ratio("BM_Explode/all", "BM_LibdeflateInflate/all");
    ratio("BM_Explode/all", "BM_ZlibInflate/all");
    ratio("BM_Explode/kept", "BM_LibdeflateInflate/kept");
    ratio("BM_Explode/kept", "BM_ZlibInflate/kept");
    ratio("BM_Implode", "BM_LibdeflateDeflate6");
    ratio("BM_Implode", "BM_ZlibDeflate6");
    ratio("BM_ArchiveImplodedRead", "BM_LibdeflateFileRead");
    ratio("BM_ArchiveImplodedRead", "BM_ZlibFileRead");
    ratio("BM_ArchiveImplodedEncryptedRead", "BM_LibdeflateFileRead");
    ratio("BM_ArchiveImplodedEncryptedRead", "BM_ZlibFileRead");

    auto &k = reporter.counters;
    const char *sizers[] = {"BM_Implode", "BM_ZlibDeflate6", "BM_LibdeflateDeflate6"};
    printf("\nsize as a fraction of the input (sectors of %u bytes):\n%-24s", kSector, "");
    for (const char *s : sizers)
        printf(" %22s", s);
    printf("\n");
    std::vector<std::string> rows = {"size"};
    for (const auto &p : c->parts)
        rows.push_back("size_" + p);
    for (const auto &row : rows) {
        printf("%-24s", row == "size" ? "all" : row.c_str() + 5);
        for (const char *s : sizers)
            printf(" %22.4f", k[s].count(row) ? k[s][row] : 0.0);
        if (k["BM_ZlibDeflate6"].count(row) && k["BM_ZlibDeflate6"][row] > 0)
            printf("   implode/zlib %.3f", k["BM_Implode"][row] / k["BM_ZlibDeflate6"][row]);
        printf("\n");
    }

    KFileCloseArchive(c->archive);
    KFileShutdown();
    unlink(c->peerPath.c_str());
    unlink(c->archivePath.c_str());
    rmdir(c->dir.c_str());
    return 0;
}
