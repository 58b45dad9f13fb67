/* Archive read and compression speed, native build.
 *
 * Corpus: 8 MiB of text (the system's C headers) and 8 MiB of binaries (the
 * system's programs), in sorted path order, so a machine with the same
 * packages measures the same bytes. Cut into 4096-byte sectors where a
 * codec works per sector, as the archive writer does.
 *
 *  - a stored file read out of an archive against a plain read of the same
 *    bytes from a file (64 KiB reads, page cache warm);
 *  - an imploded and encrypted file read out of an archive against zlib's
 *    inflate of the same sectors deflated at level 6 (inflated from memory,
 *    which favours zlib);
 *  - implode against deflate level 6 on the same sectors: speed and size.
 *
 * After the runs the ratios are printed. */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "archive/KFile.h"
#include "archive/QARAPI.h"
#include "kettle/KOs.h"
#include "platform/pkware/pkware.h"

static const size_t kPart = 8u << 20;
static const uint32_t kSector = 4096;
static const uint32_t kChunk = 65536;

static void collect(const std::string &dir, const char *suffix, std::vector<std::string> &out)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto &n : names) {
        std::string path = dir + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            collect(path, suffix, out);
        else if (S_ISREG(st.st_mode) && (!suffix || (n.size() > strlen(suffix) && n.compare(n.size() - strlen(suffix), std::string::npos, suffix) == 0)))
            out.push_back(path);
    }
}

static void append(const std::vector<std::string> &files, std::string &data, size_t limit)
{
    size_t start = data.size();
    for (const auto &f : files) {
        FILE *fp = fopen(f.c_str(), "rb");
        if (!fp)
            continue;
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, fp)) > 0 && data.size() - start < limit)
            data.append(buf, std::min(n, limit - (data.size() - start)));
        fclose(fp);
        if (data.size() - start >= limit)
            break;
    }
}

struct Corpus {
    std::string data;
    std::string dir, plainPath, archivePath;
    std::vector<std::vector<unsigned char>> deflated;
    HKARCHIVE archive = nullptr;
};

static Corpus *corpus()
{
    static Corpus *c = nullptr;
    if (c)
        return c;
    c = new Corpus;
    std::vector<std::string> text, bin;
    collect("/usr/include", ".h", text);
    collect("/usr/bin", nullptr, bin);
    append(text, c->data, kPart);
    append(bin, c->data, kPart);

    char tmpl[] = "/tmp/gh-bench-XXXXXX";
    c->dir = mkdtemp(tmpl);
    c->plainPath = c->dir + "/corpus.bin";
    c->archivePath = c->dir + "/corpus.qar";
    FILE *fp = fopen(c->plainPath.c_str(), "wb");
    fwrite(c->data.data(), 1, c->data.size(), fp);
    fclose(fp);

    HQARWRITER w = QarWriterOpen(c->archivePath.c_str(), 0, 16);
    QarWriterAdd(w, "stored.bin", 0, c->data.data(), (uint32_t)c->data.size());
    QarWriterAdd(w, "imploded.bin", QAR_ADD_IMPLODE | QAR_ADD_ENCRYPT, c->data.data(), (uint32_t)c->data.size());
    if (!QarWriterClose(w)) {
        fprintf(stderr, "archive_bench: writing the archive failed\n");
        exit(1);
    }
    if (!KFileOpenArchive(c->archivePath.c_str(), 0, 0, &c->archive)) {
        fprintf(stderr, "archive_bench: opening the archive failed\n");
        exit(1);
    }
    for (size_t off = 0; off < c->data.size(); off += kSector) {
        uLong n = (uLong)std::min<size_t>(kSector, c->data.size() - off);
        std::vector<unsigned char> out(compressBound(n));
        uLongf outLen = out.size();
        compress2(out.data(), &outLen, (const Bytef *)c->data.data() + off, n, 6);
        out.resize(outLen);
        c->deflated.push_back(out);
    }
    return c;
}

static void BM_PlainFileRead(benchmark::State &state)
{
    Corpus *c = corpus();
    std::vector<char> buf(kChunk);
    for (auto _ : state) {
        KOSFILE *f = KOsFileOpen(c->plainPath.c_str(), KOS_READ | KOS_SHARE_READ);
        uint32_t got;
        do
            KOsFileRead(f, buf.data(), kChunk, &got);
        while (got == kChunk);
        KOsFileClose(f);
    }
    state.SetBytesProcessed(state.iterations() * c->data.size());
}

static void readArchiveFile(benchmark::State &state, const char *name)
{
    Corpus *c = corpus();
    std::vector<char> buf(kChunk);
    for (auto _ : state) {
        HKFILE f;
        if (!KFileOpenEx(c->archive, name, 0, &f)) {
            state.SkipWithError("open failed");
            return;
        }
        uint32_t got;
        size_t total = 0;
        do {
            KFileRead(f, buf.data(), kChunk, &got);
            total += got;
        } while (got == kChunk);
        KFileClose(f);
        if (total != c->data.size()) {
            state.SkipWithError("short read");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * c->data.size());
}

static void BM_ArchiveStoredRead(benchmark::State &state)
{
    readArchiveFile(state, "stored.bin");
}

static void BM_ArchiveImplodedEncryptedRead(benchmark::State &state)
{
    readArchiveFile(state, "imploded.bin");
}

static void BM_ZlibInflateSectors(benchmark::State &state)
{
    Corpus *c = corpus();
    unsigned char out[kSector];
    for (auto _ : state)
        for (const auto &s : c->deflated) {
            uLongf n = sizeof out;
            uncompress(out, &n, s.data(), s.size());
            benchmark::DoNotOptimize(out[0]);
        }
    state.SetBytesProcessed(state.iterations() * c->data.size());
}

struct Sink {
    const char *in;
    unsigned int inLeft;
    size_t outBytes;
};

static unsigned int pkRead(char *buf, unsigned int *size, void *param)
{
    Sink *s = (Sink *)param;
    unsigned int n = std::min(*size, s->inLeft);
    memcpy(buf, s->in, n);
    s->in += n;
    s->inLeft -= n;
    return n;
}

static void pkWrite(char *, unsigned int *size, void *param)
{
    ((Sink *)param)->outBytes += *size;
}

static void BM_ImplodeSectors(benchmark::State &state)
{
    Corpus *c = corpus();
    std::vector<char> work(CMP_BUFFER_SIZE);
    size_t packed = 0;
    for (auto _ : state) {
        packed = 0;
        for (size_t off = 0; off < c->data.size(); off += kSector) {
            Sink s = {c->data.data() + off, (unsigned int)std::min<size_t>(kSector, c->data.size() - off), 0};
            unsigned int type = CMP_BINARY, dict = 4096;
            implode(pkRead, pkWrite, work.data(), &s, &type, &dict);
            packed += s.outBytes;
        }
    }
    state.SetBytesProcessed(state.iterations() * c->data.size());
    state.counters["ratio"] = (double)packed / c->data.size();
}

static void BM_Deflate6Sectors(benchmark::State &state)
{
    Corpus *c = corpus();
    std::vector<unsigned char> out(compressBound(kSector));
    size_t packed = 0;
    for (auto _ : state) {
        packed = 0;
        for (size_t off = 0; off < c->data.size(); off += kSector) {
            uLongf n = out.size();
            compress2(out.data(), &n, (const Bytef *)c->data.data() + off,
                      (uLong)std::min<size_t>(kSector, c->data.size() - off), 6);
            packed += n;
        }
    }
    state.SetBytesProcessed(state.iterations() * c->data.size());
    state.counters["ratio"] = (double)packed / c->data.size();
}

BENCHMARK(BM_PlainFileRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveStoredRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveImplodedEncryptedRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateSectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImplodeSectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate6Sectors)->Unit(benchmark::kMillisecond);

/* Keeps each benchmark's time and counters for the ratio lines. */
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds, ratio;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &r : runs) {
            std::string name = r.benchmark_name();
            seconds[name] = r.GetAdjustedRealTime();
            auto it = r.counters.find("ratio");
            if (it != r.counters.end())
                ratio[name] = it->second;
        }
    }
};

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    corpus();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto &t = reporter.seconds;
    auto speed = [&](const char *ours, const char *peer) {
        if (t.count(ours) && t.count(peer) && t[ours] > 0)
            printf("%-34s %.2f x the throughput of %s\n", ours, t[peer] / t[ours], peer);
    };
    printf("\ncorpus: %zu bytes (text and binaries), %u-byte sectors\n", corpus()->data.size(), kSector);
    speed("BM_ArchiveStoredRead", "BM_PlainFileRead");
    speed("BM_ArchiveImplodedEncryptedRead", "BM_ZlibInflateSectors");
    speed("BM_ImplodeSectors", "BM_Deflate6Sectors");
    if (reporter.ratio.count("BM_ImplodeSectors") && reporter.ratio.count("BM_Deflate6Sectors"))
        printf("%-34s size %.3f of the input, deflate level 6 %.3f (implode/deflate %.3f)\n", "BM_ImplodeSectors",
               reporter.ratio["BM_ImplodeSectors"], reporter.ratio["BM_Deflate6Sectors"],
               reporter.ratio["BM_ImplodeSectors"] / reporter.ratio["BM_Deflate6Sectors"]);
    KFileCloseArchive(corpus()->archive);
    KFileShutdown();
    unlink(corpus()->plainPath.c_str());
    unlink(corpus()->archivePath.c_str());
    rmdir(corpus()->dir.c_str());
    return 0;
}
