/* Archive benchmarks, native build.
 *
 * Corpus (archive_corpus.h): small files of the kinds a game disc holds
 * (text, 32-bit Windows code, 8- and 24-bit bitmaps, PCM sound, already
 * compressed data), made at run time. The read and codec benchmarks take
 * the files back to back, 16 MiB of them; the writer's and the handles'
 * take them one by one.
 *
 *  - a stored file read out of an archive against a plain read of the same
 *    bytes from a file (64 KiB reads, page cache warm);
 *  - an imploded and encrypted file read out of an archive against zlib's
 *    inflate of the same sectors deflated at level 6 (inflated from memory,
 *    which favours zlib);
 *  - implode against deflate level 6 on the same sectors: speed and size;
 *  - the writer: the adds of 1,000, 10,000 and 60,000 files into a new
 *    archive stored as qar c stores them (replace, listfile, a hash table
 *    twice the files), the time of the adds alone per file, and of the
 *    whole archive (open, adds, close) per file;
 *  - the reader's handles: a 1-byte read through the handle opened first,
 *    and the close of the oldest handle (a new one opened after it, not
 *    timed), with 10 to 60,000 files open.
 *
 * "--make-corpus DIR COUNT" writes the first COUNT files of the corpus
 * below DIR instead (tools/bench-archive.sh compares qar with tar on it).
 * After the runs each benchmark's median and range over its repetitions,
 * and the ratios, are printed. */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "archive_corpus.h"
#include "archive_read.h"

#include "archive/KFile.h"
#include "archive/QARAPI.h"
#include "kettle/KOs.h"
#include "platform/pkware/pkware.h"

static const size_t kStream = 16u << 20;
static const uint32_t kFiles = 60000;
static const uint32_t kSector = 4096;
static const uint32_t kChunk = 65536;

struct Corpus {
    std::vector<mix::File> files;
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
    char tmpl[] = "/tmp/gh-bench-XXXXXX";
    c->dir = mkdtemp(tmpl);
    c->files = mix::make(kFiles, c->dir);
    for (const auto &f : c->files) {
        if (c->data.size() >= kStream)
            break;
        c->data.append((const char *)f.data.data(), std::min(f.data.size(), kStream - c->data.size()));
    }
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

static void BM_ArchiveStoredRead(benchmark::State &state)
{
    mix::readArchiveFile(state, corpus()->archive, "stored.bin", corpus()->data.size(), kChunk);
}

static void BM_ArchiveImplodedEncryptedRead(benchmark::State &state)
{
    mix::readArchiveFile(state, corpus()->archive, "imploded.bin", corpus()->data.size(), kChunk);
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

/* ---- The writer ---- */

/* The hash table qar c makes for count files: twice as many slots. */
static uint32_t hashSizeFor(size_t count)
{
    uint64_t want = ((uint64_t)count + 2) * 2;
    uint32_t size = 16;
    while (size < want)
        size <<= 1;
    return size;
}

/* A new archive of the first N files, stored as qar c stores them. The
 * manual time is the adds'; "us_per_add" is that per file and
 * "us_per_file" the whole archive's (open, adds, close) per file. */
static void BM_WriterAdd(benchmark::State &state)
{
    Corpus *c = corpus();
    size_t n = (size_t)state.range(0);
    std::string path = c->dir + "/writer.qar";
    double adds = 0, whole = 0;
    for (auto _ : state) {
        unlink(path.c_str());
        auto t0 = std::chrono::steady_clock::now();
        HQARWRITER w = QarWriterOpen(path.c_str(), QAR_OPEN_LISTFILE, hashSizeFor(n));
        auto t1 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < n; i++) {
            const mix::File &f = c->files[i];
            if (!QarWriterAdd(w, f.name.c_str(), QAR_ADD_REPLACE, f.data.data(), (uint32_t)f.data.size())) {
                state.SkipWithError("add failed");
                QarWriterClose(w);
                return;
            }
        }
        auto t2 = std::chrono::steady_clock::now();
        if (!QarWriterClose(w)) {
            state.SkipWithError("close failed");
            return;
        }
        auto t3 = std::chrono::steady_clock::now();
        double a = std::chrono::duration<double>(t2 - t1).count();
        adds += a;
        whole += std::chrono::duration<double>(t3 - t0).count();
        state.SetIterationTime(a);
    }
    unlink(path.c_str());
    state.counters["us_per_add"] = adds * 1e6 / n / state.iterations();
    state.counters["us_per_file"] = whole * 1e6 / n / state.iterations();
}

/* ---- The reader's handles ---- */

/* An archive of a few files of 64 KiB, and n handles open on them; the
 * front of the queue is the oldest. */
struct OpenFiles {
    std::string path;
    HKARCHIVE archive = nullptr;
    std::deque<HKFILE> handles;
    uint32_t next = 0;
    static const uint32_t kNames = 16;
    static const uint32_t kSize = 65536;

    bool open(size_t n)
    {
        Corpus *c = corpus();
        path = c->dir + "/handles.qar";
        unlink(path.c_str());
        HQARWRITER w = QarWriterOpen(path.c_str(), 0, 64);
        for (uint32_t i = 0; i < kNames; i++) {
            std::string name = "file" + std::to_string(i);
            QarWriterAdd(w, name.c_str(), 0, c->data.data() + i * kSize, kSize);
        }
        if (!QarWriterClose(w) || !KFileOpenArchive(path.c_str(), 0, 0, &archive))
            return false;
        while (handles.size() < n)
            if (!openOne())
                return false;
        return true;
    }
    bool openOne()
    {
        HKFILE f;
        std::string name = "file" + std::to_string(next++ % kNames);
        if (!KFileOpenEx(archive, name.c_str(), 0, &f))
            return false;
        handles.push_back(f);
        return true;
    }
    void close()
    {
        for (HKFILE f : handles)
            KFileClose(f);
        handles.clear();
        KFileCloseArchive(archive);
        unlink(path.c_str());
    }
};

/* One byte through the handle opened first (the last one a walk of the
 * open files from the newest would meet). */
static void BM_HandleRead(benchmark::State &state)
{
    OpenFiles o;
    if (!o.open((size_t)state.range(0))) {
        state.SkipWithError("open failed");
        return;
    }
    HKFILE f = o.handles.front();
    uint8_t b;
    uint32_t at = 0;
    for (auto _ : state) {
        if (++at == OpenFiles::kSize) {
            KFileSeek(f, 0, NULL, KFILE_SEEK_SET);
            at = 0;
        }
        KFileRead(f, &b, 1, NULL);
        benchmark::DoNotOptimize(b);
    }
    o.close();
}

/* The close of the oldest handle (the manual time), and the open of a new
 * one, so that as many stay open. The close frees the file's record and
 * buffer, so the time includes the allocator's. */
static void BM_HandleClose(benchmark::State &state)
{
    OpenFiles o;
    if (!o.open((size_t)state.range(0))) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        HKFILE f = o.handles.front();
        o.handles.pop_front();
        auto t0 = std::chrono::steady_clock::now();
        KFileClose(f);
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (!o.openOne()) {
            state.SkipWithError("open failed");
            break;
        }
    }
    o.close();
}

BENCHMARK(BM_PlainFileRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveStoredRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveImplodedEncryptedRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateSectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImplodeSectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate6Sectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterAdd)->Arg(1000)->Arg(10000)->Arg(60000)->UseManualTime()->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandleRead)->Arg(10)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_HandleClose)->Arg(10)->Arg(1000)->Arg(10000)->Arg(60000)->UseManualTime()->Unit(benchmark::kNanosecond);

/* Keeps every repetition's time and counters, by benchmark, for the
 * summary: the median and the range of each. */
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::vector<double>> seconds;
    std::map<std::string, std::map<std::string, std::vector<double>>> counters;
    std::vector<std::string> order;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            std::string name = r.run_name.str();
            if (!seconds.count(name))
                order.push_back(name);
            seconds[name].push_back(r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit));
            for (const auto &kv : r.counters)
                counters[name][kv.first].push_back(kv.second);
        }
    }
};

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n ? (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2) : 0;
}

/* "median [min-max] (n runs)" */
static std::string spread(const std::vector<double> &v, double scale, const char *unit)
{
    char buf[128];
    snprintf(buf, sizeof buf, "%.3g %s [%.3g-%.3g] (%zu)", median(v) * scale, unit,
             *std::min_element(v.begin(), v.end()) * scale, *std::max_element(v.begin(), v.end()) * scale,
             v.size());
    return buf;
}

/* The benchmark named name, or name followed by "/" and more. */
static std::string find(const SummaryReporter &r, const std::string &name)
{
    for (const auto &n : r.order)
        if (n == name || (n.compare(0, name.size(), name) == 0 && n[name.size()] == '/'))
            return n;
    return "";
}

/* Benchmark names in order, their arguments by value ("/1000" before
 * "/10000"), whatever order the interleaved runs came in. */
static bool byName(const std::string &x, const std::string &y)
{
    size_t i = x.find('/'), j = y.find('/');
    std::string bx = x.substr(0, i), by = y.substr(0, j);
    if (bx != by)
        return bx < by;
    long ax = i == std::string::npos ? 0 : atol(x.c_str() + i + 1);
    long ay = j == std::string::npos ? 0 : atol(y.c_str() + j + 1);
    return ax != ay ? ax < ay : x < y;
}

int main(int argc, char **argv)
{
    if (argc == 4 && !strcmp(argv[1], "--make-corpus")) {
        std::string dir = argv[2];
        mkdir(dir.c_str(), 0755);
        std::vector<mix::File> files = mix::make((uint32_t)atoi(argv[3]), dir);
        uint64_t bytes = 0;
        for (const auto &f : files)
            bytes += f.data.size();
        if (!mix::writeTree(files, dir)) {
            fprintf(stderr, "archive_bench: writing the corpus below %s failed\n", dir.c_str());
            return 1;
        }
        printf("%zu files, %llu bytes below %s\n", files.size(), (unsigned long long)bytes, dir.c_str());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    corpus();
    SummaryReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);

    printf("\ncorpus: %zu files of the mix, %zu bytes back to back for the read and codec runs, %u-byte sectors\n",
           corpus()->files.size(), corpus()->data.size(), kSector);
    printf("median [min-max] (repetitions)\n");
    std::vector<std::string> sorted = r.order;
    std::sort(sorted.begin(), sorted.end(), byName);
    for (const auto &name : sorted) {
        const std::vector<double> &t = r.seconds[name];
        if (name.find("BM_Writer") == 0) {
            auto &c = r.counters[name];
            printf("  %-40s adds %s, whole archive %s\n", name.c_str(), spread(c["us_per_add"], 1, "us/file").c_str(),
                   spread(c["us_per_file"], 1, "us/file").c_str());
        } else if (name.find("BM_Handle") == 0) {
            printf("  %-40s %s\n", name.c_str(), spread(t, 1e9, "ns").c_str());
        } else {
            printf("  %-40s %s\n", name.c_str(), spread(t, 1e3, "ms").c_str());
        }
    }
    auto ratio = [&](const char *what, const std::string &ours, const std::string &peer, bool perAdd) {
        std::string a = find(r, ours), b = find(r, peer);
        if (a.empty() || b.empty())
            return;
        double x = perAdd ? median(r.counters[a]["us_per_add"]) : median(r.seconds[a]);
        double y = perAdd ? median(r.counters[b]["us_per_add"]) : median(r.seconds[b]);
        if (y > 0)
            printf("%-52s %.2f\n", what, x / y);
    };
    printf("\n");
    ratio("throughput, stored read / plain file read", "BM_PlainFileRead", "BM_ArchiveStoredRead", false);
    ratio("throughput, imploded+encrypted read / zlib inflate", "BM_ZlibInflateSectors",
          "BM_ArchiveImplodedEncryptedRead", false);
    ratio("speed, implode / deflate level 6", "BM_Deflate6Sectors", "BM_ImplodeSectors", false);
    if (r.counters.count(find(r, "BM_ImplodeSectors")) && r.counters.count(find(r, "BM_Deflate6Sectors"))) {
        double i = median(r.counters[find(r, "BM_ImplodeSectors")]["ratio"]);
        double d = median(r.counters[find(r, "BM_Deflate6Sectors")]["ratio"]);
        printf("%-52s %.3f (implode %.3f, deflate %.3f of the input)\n", "size, implode / deflate level 6", i / d, i, d);
    }
    ratio("writer, time per add, 10,000 files / 1,000", "BM_WriterAdd/10000", "BM_WriterAdd/1000", true);
    ratio("writer, time per add, 60,000 files / 1,000", "BM_WriterAdd/60000", "BM_WriterAdd/1000", true);
    ratio("handle read, 60,000 files open / 10", "BM_HandleRead/60000", "BM_HandleRead/10", false);
    ratio("handle close, 60,000 files open / 10", "BM_HandleClose/60000", "BM_HandleClose/10", false);
    ratio("handle close, 60,000 files open / 10,000", "BM_HandleClose/60000", "BM_HandleClose/10000", false);
    KFileCloseArchive(corpus()->archive);
    KFileShutdown();
    unlink(corpus()->plainPath.c_str());
    unlink(corpus()->archivePath.c_str());
    rmdir(corpus()->dir.c_str());
    return 0;
}
