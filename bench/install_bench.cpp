/* An installation's file copies against a plain copy of the same files.
 *
 * The data (about --mb megabytes, 200 unless told) is made at start from a
 * fixed seed, in the mix a game ships: text, code-like bytes, bitmaps, PCM
 * audio and data that is compressed already. It is written twice into
 * --dir: unpacked as files, and as the install disc's setup archive with
 * every file imploded and enciphered. Then, in interleaved rounds on the
 * same machine and in the same run (the order turning every round):
 *   copy       CopyFileA of every unpacked file into a folder on C:
 *   copy+flush the same, each copy then flushed (FlushFileBuffers) before
 *              the next: the same I/O as the installation, which flushes
 *              every file it writes before closing it
 *   install    file records of the setup archive performed in order (the
 *              install worker's part of a run: the archive read, explode,
 *              decipher, the copy's writes and flushes)
 *   rollback   the undo of that installation
 * from the folder drive that --dir names, and then again from --cdrom (the
 * same folder on a drive reported as a CD-ROM, whose archive reads go
 * through the reader thread's queue). It prints the median, minimum and
 * maximum of each and the install/copy ratios of the medians.
 *
 *   install_bench.exe [--profile] [--dialog] --dir G:\ [--cdrom E:\] [--mb 200] [--rounds 7]
 *
 * --profile first times the parts alone: the archive reads (whole files,
 * 65536- and 4096-byte pieces) and the writes (pieces of 4 KB to 1 MB,
 * with and without a flush per file), and adds to each round an
 * installation without the flush at the end of each file.
 *
 * --dialog adds to each round the whole install run (runInstall: the
 * checks and disk space, the progress dialog with its worker and bars, the
 * log); it needs a display (wine-run.sh starts Xvfb when there is none).
 *
 * Run by tools/bench-install.sh. */
#include <windows.h>

#include <algorithm>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

#include "archive/KFile.h"
#include "archive/QARAPI.h"
#include "install/engine/FileUtil.h"
#include "install/engine/ProgressDlg.h"
#include "install/engine/SysCalls.h"
#include "install/shell/DiscState.h"
#include "install/shell/ErrReport.h"
#include "install/undo/DiskUndo.h"
#include "install/undo/UndoRecord.h"

#define ARCHIVE_FLAGS (QAR_ADD_REPLACE | QAR_ADD_IMPLODE | QAR_ADD_ENCRYPT | QAR_ADD_FIXKEY)

static uint32_t rng = 20261230u;
static uint32_t next()
{
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
}

/* The kinds of a game's files, each as its bytes usually look, written
 * into p[0..n). */
struct Out {
    uint8_t *p;
    size_t n, at;
    bool full() const { return at >= n; }
    void put(const void *d, size_t k)
    {
        if (k > n - at)
            k = n - at;
        memcpy(p + at, d, k);
        at += k;
    }
};

static void text(Out &o)
{
    static const char *words[] = {"el", "castillo", "de", "Gloamhold", "se", "alza", "sobre", "la", "niebla",
                                  "y", "los", "guardias", "esperan", "en", "torre", "norte", "puerta", "llave"};
    while (!o.full()) {
        const char *w = words[next() % (sizeof words / sizeof *words)];
        o.put(w, strlen(w));
        char sep = next() % 12 ? ' ' : '\n';
        o.put(&sep, 1);
    }
}

static void code(Out &o)
{
    static const uint8_t ops[][3] = {{0x55, 0x8b, 0xec}, {0x8b, 0x45, 0x08}, {0x89, 0x45, 0xfc}, {0xe8, 0, 0},
                                     {0x83, 0xc4, 0x04}, {0x5d, 0xc3, 0x90}, {0x6a, 0x00, 0x50}, {0x33, 0xc0, 0x40}};
    while (!o.full()) {
        o.put(ops[next() % 8], 3);
        if (next() % 4 == 0) {
            uint32_t imm = next() % 4096;
            o.put(&imm, 4);
        }
    }
}

static void bitmap(Out &o)
{
    for (size_t y = 0; !o.full(); y++)
        for (size_t x = 0; x < 640 && !o.full(); x++) {
            uint8_t v = (uint8_t)(((x / 8 + y / 8) & 0x3f) + ((next() % 16) == 0 ? next() % 8 : 0));
            o.put(&v, 1);
        }
}

static void pcm(Out &o)
{
    double a = 0, b = 0;
    while (!o.full()) {
        a += 0.0627;
        b += 0.0113;
        int16_t v = (int16_t)(9000 * __builtin_sin(a) + 6000 * __builtin_sin(b) + (int)(next() % 512) - 256);
        o.put(&v, 2);
    }
}

static void noise(Out &o)
{
    while (!o.full()) {
        uint32_t v = next();
        o.put(&v, 4);
    }
}

struct DataFile {
    std::string name;
    uint32_t size;
};

#define MAX_FILE (256u * 1024u + 3u * 1024u * 1024u)

/* Buffers of the largest file's size, from the system (the program's
 * allocator keeps small blocks; these are big). */
static uint8_t *bigBuffer()
{
    return (uint8_t *)VirtualAlloc(NULL, MAX_FILE, MEM_COMMIT, PAGE_READWRITE);
}

static void makeBytes(int kind, uint8_t *p, size_t size)
{
    Out o = {p, size, 0};
    switch (kind) {
    case 0: text(o); break;
    case 1: code(o); break;
    case 2: bitmap(o); break;
    case 3: pcm(o); break;
    default: noise(o); break;
    }
}

static int writeFile(const std::string &path, const void *bytes, uint32_t size)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    DWORD put = 0;
    int ok = WriteFile(h, bytes, size, &put, NULL) && put == size;
    return CloseHandle(h) && ok;
}

/* The file's bytes into p (MAX_FILE bytes); its length, or -1. */
static long readFile(const std::string &path, uint8_t *p)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    DWORD got = 0;
    BOOL ok = ReadFile(h, p, MAX_FILE, &got, NULL);
    CloseHandle(h);
    return ok ? (long)got : -1;
}

/* The files, unpacked in dir\plain and packed in dir\setup.qar (with the
 * install disc's second marker file beside it). */
static std::vector<DataFile> makeData(const std::string &dir, uint64_t total)
{
    std::vector<DataFile> files;
    CreateDirectoryA((dir + "plain").c_str(), NULL);
    HQARWRITER w = QarWriterOpen((dir + "setup.qar").c_str(), 0, 1024);
    if (!w) {
        fprintf(stderr, "cannot create %ssetup.qar: %lu\n", dir.c_str(), GetLastError());
        exit(1);
    }
    static const char *kinds[] = {"txt", "dll", "bmp", "wav", "smk"};
    /* Of every 10 MB: 1.5 text, 1.5 code, 2.5 bitmaps, 2.5 audio, 2 video. */
    static const int mix[] = {0, 1, 2, 2, 3, 3, 4, 4, 0, 1, 2, 3, 4};
    uint64_t made = 0;
    uint8_t *bytes = bigBuffer();
    for (int i = 0; made < total; i++) {
        int kind = mix[i % (sizeof mix / sizeof *mix)];
        uint32_t size = 256 * 1024 + next() % (MAX_FILE - 256 * 1024);
        if (made + size > total)
            size = (uint32_t)(total - made);
        char name[64];
        snprintf(name, sizeof name, "f%03d.%s", i, kinds[kind]);
        makeBytes(kind, bytes, size);
        if (!writeFile(dir + "plain\\" + name, bytes, size) ||
            !QarWriterAdd(w, (std::string("data\\") + name).c_str(), ARCHIVE_FLAGS, bytes, size)) {
            fprintf(stderr, "cannot write %s: %lu\n", name, GetLastError());
            exit(1);
        }
        files.push_back({name, size});
        made += size;
    }
    VirtualFree(bytes, 0, MEM_RELEASE);
    if (!QarWriterClose(w) || !writeFile(dir + "ghdata.qar", "data", 4)) {
        fprintf(stderr, "cannot finish the archive: %lu\n", GetLastError());
        exit(1);
    }
    return files;
}

static double now()
{
    static LARGE_INTEGER f;
    if (!f.QuadPart)
        QueryPerformanceFrequency(&f);
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart / (double)f.QuadPart;
}

static const std::string kOut = "C:\\bench-out";

/* CopyFileA of every unpacked file; with flush set, each copy is then
 * opened for writing and flushed (FlushFileBuffers) before the next, as
 * the installer flushes every file it writes before closing it. */
static double plainCopy(const std::string &dir, const std::vector<DataFile> &files, int flush)
{
    CreateDirectoryA(kOut.c_str(), NULL);
    double t = now();
    for (const DataFile &f : files) {
        std::string to = kOut + "\\" + f.name;
        if (!CopyFileA((dir + "plain\\" + f.name).c_str(), to.c_str(), FALSE)) {
            fprintf(stderr, "CopyFileA %s: %lu\n", f.name.c_str(), GetLastError());
            exit(1);
        }
        if (flush) {
            HANDLE h = CreateFileA(to.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
            if (h == INVALID_HANDLE_VALUE || !FlushFileBuffers(h)) {
                fprintf(stderr, "flush %s: %lu\n", f.name.c_str(), GetLastError());
                exit(1);
            }
            CloseHandle(h);
        }
    }
    t = now() - t;
    for (const DataFile &f : files)
        DeleteFileA((kOut + "\\" + f.name).c_str());
    RemoveDirectoryA(kOut.c_str());
    return t;
}

/* The disc in dir as the source of the archives. */
static void useDisc(const std::string &dir)
{
    closeDiscArchive();
    discKind = 0;
    installDiscIn = 0;
    if (!setSourceDir((dir + "Install.exe").c_str())) {
        fprintf(stderr, "no source dir %s\n", dir.c_str());
        exit(1);
    }
    ensureDiscArchive();
    if (!isDiscArchiveOpen()) {
        fprintf(stderr, "no setup archive in %s\n", dir.c_str());
        exit(1);
    }
}

/* The installation's records: the output folder, then each file copied
 * out of the data archive. */
static void addRecords(CUndo *list, const std::vector<DataFile> &files)
{
    list->addToDo(new DirUndo(kOut.c_str()), UNDO_AT_END);
    for (const DataFile &f : files)
        list->addToDo(new FileUndo(("data\\" + f.name).c_str(), (kOut + "\\" + f.name).c_str(), NULL, FILE_ARCHIVED,
                                   NULL),
                      UNDO_AT_END);
}

/* Performs the installation; its time, and the rollback's in *undoTime.
 * The first time the copies are compared with the unpacked files. */
static double install(const std::string &dir, const std::vector<DataFile> &files, double *undoTime, int verify)
{
    CUndo list;
    addRecords(&list, files);
    double t = now();
    int r;
    while ((r = list.performNext()) == 2) {
    }
    t = now() - t;
    if (r != 0) {
        fprintf(stderr, "the installation failed: %lu\n", GetLastError());
        exit(1);
    }
    if (verify) {
        uint8_t *a = bigBuffer(), *b = bigBuffer();
        for (const DataFile &f : files) {
            long n = readFile(kOut + "\\" + f.name, a);
            if (n != (long)f.size || readFile(dir + "plain\\" + f.name, b) != n || memcmp(a, b, f.size)) {
                fprintf(stderr, "%s differs from its source\n", f.name.c_str());
                exit(1);
            }
        }
        VirtualFree(a, 0, MEM_RELEASE);
        VirtualFree(b, 0, MEM_RELEASE);
    }
    double u = now();
    list.undoAll();
    *undoTime = now() - u;
    if (GetFileAttributesA(kOut.c_str()) != INVALID_FILE_ATTRIBUTES) {
        fprintf(stderr, "the rollback left %s\n", kOut.c_str());
        exit(1);
    }
    list.clearAll();
    return t;
}

struct Series {
    std::vector<double> t;
    double median() const
    {
        std::vector<double> s = t;
        std::sort(s.begin(), s.end());
        size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
    double lo() const { return *std::min_element(t.begin(), t.end()); }
    double hi() const { return *std::max_element(t.begin(), t.end()); }
};

/* The whole install run of those records: the checks, the disk space,
 * the progress dialog with its worker and bars, and the log; its time.
 * The rollback afterwards is not timed. */
static double dialogRun(const std::vector<DataFile> &files)
{
    CUndo list;
    addRecords(&list, files);
    double t = now();
    int ok = runInstall(&list);
    t = now() - t;
    if (!ok) {
        fprintf(stderr, "the install run failed: %lu\n", GetLastError());
        exit(1);
    }
    list.undoAll();
    list.clearAll();
    return t;
}

/* Where an installation's time goes: the archive reads alone (whole
 * files, 65536- and 4096-byte pieces), and the writes alone (pieces of
 * 4 KB to 1 MB, with and without the flush at the end of each file). */
static void profile(const std::string &dir, const std::vector<DataFile> &files)
{
    uint8_t *buf = bigBuffer();
    for (uint32_t piece : {0u, 65536u, 4096u}) {
        double t = now();
        for (const DataFile &f : files) {
            HKFILE h;
            if (!KFileOpen(("data\\" + f.name).c_str(), &h))
                exit(1);
            uint32_t done = 0, got = 0, n = piece ? piece : f.size;
            while (done < f.size && KFileRead(h, buf, f.size - done < n ? f.size - done : n, &got) && got)
                done += got;
            KFileClose(h);
        }
        printf("  read %-6s %7.3f s\n", piece ? std::to_string(piece).c_str() : "whole", now() - t);
    }
    CreateDirectoryA(kOut.c_str(), NULL);
    static const uint32_t pieces[] = {4096u, 65536u, 131072u, 1048576u};
    const int kinds = 2 * (int)(sizeof pieces / sizeof *pieces);
    std::vector<Series> writes(kinds);
    /* Three times each, in turn, so that a flush does not always find the
       same one's deletions in the journal before it. */
    for (int round = 0; round < 3; round++)
        for (int k = 0; k < kinds; k++) {
            int flush = k % 2;
            uint32_t piece = pieces[k / 2];
            double t = now();
            for (const DataFile &f : files) {
                HANDLE h = CreateFileA((kOut + "\\" + f.name).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
                DWORD put;
                for (uint32_t done = 0; done < f.size; done += piece)
                    WriteFile(h, buf, f.size - done < piece ? f.size - done : piece, &put, NULL);
                if (flush)
                    FlushFileBuffers(h);
                CloseHandle(h);
            }
            writes[k].t.push_back(now() - t);
            for (const DataFile &f : files)
                DeleteFileA((kOut + "\\" + f.name).c_str());
        }
    for (int k = 0; k < kinds; k++)
        printf("  write %-8u%s %7.3f s  (min %7.3f, max %7.3f)\n", pieces[k / 2], k % 2 ? " flushed" : "        ",
               writes[k].median(), writes[k].lo(), writes[k].hi());
    RemoveDirectoryA(kOut.c_str());
    VirtualFree(buf, 0, MEM_RELEASE);
    fflush(stdout);
}

static void print(const char *what, const Series &s, double mb)
{
    printf("  %-10s median %7.3f s  (min %7.3f, max %7.3f)  %7.1f MB/s\n", what, s.median(), s.lo(), s.hi(),
           mb / s.median());
}

/* The ratio of the medians, and of each round's pair. */
static void ratio(const char *what, const Series &a, const Series &b)
{
    printf("  %-18s %.3f (per round:", what, a.median() / b.median());
    for (size_t i = 0; i < a.t.size() && i < b.t.size(); i++)
        printf(" %.2f", a.t[i] / b.t[i]);
    printf(")\n");
}

static BOOL WINAPI noFlush(HANDLE)
{
    return TRUE;
}

static int profiling, dialog;

static void runDrive(const char *label, const std::string &dir, const std::vector<DataFile> &files, int rounds,
                     double mb)
{
    useDisc(dir);
    Series copy, flushed, inst, undo, unflushed, dialogs;
    double u;
    /* A warm-up of each, then the rounds; the order of the three turns
       every round, so that none always follows the same one. */
    plainCopy(dir, files, 0);
    plainCopy(dir, files, 1);
    install(dir, files, &u, 1);
    for (int i = 0; i < rounds; i++) {
        for (int k = 0; k < 3; k++)
            switch ((i + k) % 3) {
            case 0: copy.t.push_back(plainCopy(dir, files, 0)); break;
            case 1: flushed.t.push_back(plainCopy(dir, files, 1)); break;
            default:
                inst.t.push_back(install(dir, files, &u, 0));
                undo.t.push_back(u);
                break;
            }
        if (dialog)
            dialogs.t.push_back(dialogRun(files));
        if (profiling) {
            /* The same without the flush that ends each file's copy. */
            sysCalls.FlushFileBuffers = noFlush;
            unflushed.t.push_back(install(dir, files, &u, 0));
            sysReset();
        }
    }
    printf("%s (%s), %d rounds, %.1f MB in %u files:\n", label, dir.c_str(), rounds, mb, (unsigned)files.size());
    print("copy", copy, mb);
    print("copy+flush", flushed, mb);
    print("install", inst, mb);
    print("rollback", undo, mb);
    if (profiling)
        print("unflushed", unflushed, mb);
    if (dialog)
        print("dialog run", dialogs, mb);
    ratio("install/copy", inst, copy);
    ratio("install/copy+flush", inst, flushed);
    if (dialog) {
        ratio("run/copy", dialogs, copy);
        ratio("run/copy+flush", dialogs, flushed);
    }
    fflush(stdout);
}

int main(int argc, char **argv)
{
    std::string dir, cdrom;
    int mb = 200, rounds = 7;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--profile")) {
            profiling = 1;
            continue;
        }
        if (!strcmp(argv[i], "--dialog")) {
            dialog = 1;
            continue;
        }
        if (i + 1 == argc)
            break;
        if (!strcmp(argv[i], "--dir"))
            dir = argv[i + 1];
        else if (!strcmp(argv[i], "--cdrom"))
            cdrom = argv[i + 1];
        else if (!strcmp(argv[i], "--mb"))
            mb = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--rounds"))
            rounds = atoi(argv[i + 1]);
        i++;
    }
    if (dir.empty() || mb <= 0 || rounds <= 0) {
        fprintf(stderr, "usage: install_bench [--profile] [--dialog] --dir G:\\ [--cdrom E:\\] [--mb 200] [--rounds 7]\n");
        return 2;
    }
    if (dir.back() != '\\')
        dir += '\\';
    if (!cdrom.empty() && cdrom.back() != '\\')
        cdrom += '\\';
    stopOnError = 1;
    double t = now();
    std::vector<DataFile> files = makeData(dir, (uint64_t)mb << 20);
    printf("data: %d MB made and packed in %.1f s\n", mb, now() - t);
    fflush(stdout);
    if (profiling) {
        useDisc(dir);
        printf("profile, folder drive:\n");
        profile(dir, files);
        if (!cdrom.empty()) {
            useDisc(cdrom);
            printf("profile, CD-ROM drive:\n");
            profile(cdrom, files);
        }
    }
    runDrive("folder drive", dir, files, rounds, mb);
    if (!cdrom.empty()) {
        if (GetDriveTypeA(cdrom.substr(0, 3).c_str()) != DRIVE_CDROM)
            printf("%s is not reported as a CD-ROM\n", cdrom.c_str());
        runDrive("CD-ROM drive", cdrom, files, rounds, mb);
    }
    closeDiscArchive();
    return 0;
}
