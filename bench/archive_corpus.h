/* The archive benchmarks' corpus: small files of the kinds a game disc
 * holds, made at run time from what the machine has, in a fixed order, so
 * that a machine with the same packages measures the same bytes.
 *
 *   text        slices of the system's C headers (/usr/include)
 *   code        slices of 32-bit Windows code: mingw-w64's i686 libraries
 *               (/usr/lib/gcc/i686-w64-mingw32, /usr/i686-w64-mingw32/lib)
 *   bmp8, bmp24 8-bit palette and 24-bit bitmaps drawn by ImageMagick
 *               (convert ... plasma:fractal, a fixed seed each)
 *   wav         16-bit mono PCM at 22050 Hz: tones, a sweep and noise
 *   packed      slices of already-compressed data (the .gz files of
 *               /usr/share/doc)
 *
 * File i is of kind i's share of a cycle of 100 (30 text, 20 code, 12
 * bmp8, 8 bmp24, 15 wav, 15 packed); slices run from 256 bytes to 16 KiB,
 * log-uniform (a median near 2 KiB). Names: gNN/fN/kindNNNNN.ext, 100
 * files a folder. A source the machine lacks is reported and its kind
 * made of the text instead; without ImageMagick the bitmaps are drawn
 * here. */
#ifndef BENCH_ARCHIVE_CORPUS_H
#define BENCH_ARCHIVE_CORPUS_H

#include <dirent.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace mix {

struct File {
    std::string name;   /* stored name, backslashes */
    std::string path;   /* relative path on disk, slashes */
    std::vector<uint8_t> data;
};

struct Rng {
    uint32_t x;
    uint32_t next()
    {
        x = x * 1103515245u + 12345u;
        return x >> 8;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

/* The names in a folder but those starting with a dot, sorted (a fixed
 * order whatever the file system's); false when it cannot be read. */
inline bool sortedNames(const std::string &dir, std::vector<std::string> *names)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return false;
    names->clear();
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            names->push_back(e->d_name);
    closedir(d);
    std::sort(names->begin(), names->end());
    return true;
}

inline void collect(const std::string &dir, const char *suffix, std::vector<std::string> &out)
{
    std::vector<std::string> names;
    if (!sortedNames(dir, &names))
        return;
    size_t sl = suffix ? strlen(suffix) : 0;
    for (const auto &n : names) {
        std::string path = dir + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            collect(path, suffix, out);
        else if (S_ISREG(st.st_mode) && (!suffix || (n.size() > sl && n.compare(n.size() - sl, sl, suffix) == 0)))
            out.push_back(path);
    }
}

/* Up to limit bytes of the files, in order. */
inline std::vector<uint8_t> pool(const std::vector<std::string> &files, size_t limit)
{
    std::vector<uint8_t> data;
    for (const auto &f : files) {
        FILE *fp = fopen(f.c_str(), "rb");
        if (!fp)
            continue;
        uint8_t buf[65536];
        size_t n;
        while (data.size() < limit && (n = fread(buf, 1, sizeof buf, fp)) > 0)
            data.insert(data.end(), buf, buf + std::min(n, limit - data.size()));
        fclose(fp);
        if (data.size() >= limit)
            break;
    }
    return data;
}

inline std::vector<uint8_t> readWhole(const std::string &path)
{
    std::vector<std::string> one = {path};
    return pool(one, SIZE_MAX);
}

inline void put16(std::vector<uint8_t> &v, uint32_t x)
{
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}

inline void put32(std::vector<uint8_t> &v, uint32_t x)
{
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

/* A bitmap drawn here, for a machine without ImageMagick: a plasma-like
 * pattern of sines, 8-bit with a 256-entry palette or 24-bit. */
inline std::vector<uint8_t> drawBitmap(int w, int h, int bits, uint32_t seed)
{
    int stride = ((w * bits / 8) + 3) & ~3;
    uint32_t palette = bits == 8 ? 1024 : 0;
    std::vector<uint8_t> v;
    v.push_back('B');
    v.push_back('M');
    put32(v, 54 + palette + stride * h);
    put32(v, 0);
    put32(v, 54 + palette);
    put32(v, 40);
    put32(v, (uint32_t)w);
    put32(v, (uint32_t)h);
    put16(v, 1);
    put16(v, (uint32_t)bits);
    put32(v, 0);
    put32(v, (uint32_t)(stride * h));
    put32(v, 2835);
    put32(v, 2835);
    put32(v, bits == 8 ? 256 : 0);
    put32(v, 0);
    for (uint32_t i = 0; i < palette / 4; i++) {
        v.push_back((uint8_t)(i * 3));
        v.push_back((uint8_t)(255 - i));
        v.push_back((uint8_t)(i * 7));
        v.push_back(0);
    }
    double f = 0.05 + (seed % 7) * 0.02;
    for (int y = 0; y < h; y++) {
        int row = 0;
        for (int x = 0; x < w; x++) {
            double p = sin(x * f + seed) + sin(y * f * 1.3) + sin((x + y) * f * 0.7);
            uint8_t c = (uint8_t)((p + 3) * 42);
            for (int k = 0; k < bits / 8; k++, row++)
                v.push_back((uint8_t)(c + k * 40));
        }
        for (; row < stride; row++)
            v.push_back(0);
    }
    return v;
}

/* Bitmaps by ImageMagick into dir; drawn here when convert fails. */
inline std::vector<std::vector<uint8_t>> bitmaps(const std::string &dir, int bits, int count, bool *drawn)
{
    std::vector<std::vector<uint8_t>> out;
    for (int k = 0; k < count; k++) {
        int w = bits == 8 ? 32 + (k * 13) % 72 : 24 + (k * 11) % 44;
        int h = bits == 8 ? 24 + (k * 7) % 56 : 18 + (k * 5) % 36;
        std::string file = dir + "/bmp" + std::to_string(bits) + "_" + std::to_string(k) + ".bmp";
        char cmd[512];
        snprintf(cmd, sizeof cmd,
                 "convert -size %dx%d -seed %d plasma:fractal %s -compress None BMP3:'%s' >/dev/null 2>&1", w, h, 1000 + k,
                 bits == 8 ? "-colors 256 -type Palette" : "-type TrueColor", file.c_str());
        std::vector<uint8_t> v;
        if (!*drawn && system(cmd) == 0)
            v = readWhole(file);
        unlink(file.c_str());
        if (v.size() < 54 || v[28] != bits) {
            *drawn = true;
            v = drawBitmap(w, h, bits, (uint32_t)k);
        }
        out.push_back(v);
    }
    return out;
}

/* A sound: 16-bit mono PCM of ms milliseconds, in a RIFF WAVE file. */
inline std::vector<uint8_t> wave(uint32_t ms, uint32_t seed)
{
    const uint32_t rate = 22050;
    uint32_t samples = rate * ms / 1000;
    std::vector<uint8_t> v;
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    put32(v, 36 + samples * 2);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(v, 16);
    put16(v, 1);
    put16(v, 1);
    put32(v, rate);
    put32(v, rate * 2);
    put16(v, 2);
    put16(v, 16);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    put32(v, samples * 2);
    Rng rng = {seed};
    double f1 = 220.0 * (1 + seed % 5), f2 = f1 * 1.5;
    for (uint32_t i = 0; i < samples; i++) {
        double t = (double)i / rate, decay = exp(-t * 8);
        double s = 0.5 * sin(2 * M_PI * f1 * t) * decay + 0.25 * sin(2 * M_PI * (f2 + 2000 * t) * t) +
                   0.1 * ((int)rng.below(2001) - 1000) / 1000.0;
        put16(v, (uint32_t)(int16_t)(s * 20000));
    }
    return v;
}

/* The first count files of the corpus (scratch: a folder for
 * ImageMagick's output). Notes on missing sources go to stderr. */
inline std::vector<File> make(uint32_t count, const std::string &scratch)
{
    std::vector<std::string> list;
    collect("/usr/include", ".h", list);
    std::vector<uint8_t> text = pool(list, 8u << 20);
    list.clear();
    collect("/usr/lib/gcc/i686-w64-mingw32", ".a", list);
    collect("/usr/i686-w64-mingw32/lib", ".a", list);
    std::vector<uint8_t> code = pool(list, 8u << 20);
    if (code.size() < (1u << 20)) {
        fprintf(stderr, "corpus: no i686 mingw-w64 libraries; code made of text\n");
        code = text;
    }
    list.clear();
    collect("/usr/share/doc", ".gz", list);
    std::vector<uint8_t> packed = pool(list, 8u << 20);
    if (packed.size() < (1u << 20)) {
        fprintf(stderr, "corpus: no .gz files under /usr/share/doc; packed data made of text\n");
        packed = text;
    }
    bool drawn = false;
    std::vector<std::vector<uint8_t>> bmp8 = bitmaps(scratch, 8, 24, &drawn);
    std::vector<std::vector<uint8_t>> bmp24 = bitmaps(scratch, 24, 24, &drawn);
    if (drawn)
        fprintf(stderr, "corpus: ImageMagick's convert did not run; bitmaps drawn by the benchmark\n");
    std::vector<std::vector<uint8_t>> sounds;
    for (uint32_t k = 0; k < 24; k++)
        sounds.push_back(wave(20 + (k * 37) % 130, k));

    static const struct {
        uint32_t share;
        const char *kind, *ext;
    } kinds[] = {{30, "text", "txt"}, {20, "code", "obj"}, {12, "pal", "bmp"},
                 {8, "rgb", "bmp"},   {15, "snd", "wav"},  {15, "pak", "gz"}};
    std::vector<File> files;
    Rng rng = {20261230};
    for (uint32_t i = 0; i < count; i++) {
        uint32_t c = i % 100, k = 0;
        while (c >= kinds[k].share)
            c -= kinds[k++].share;
        File f;
        char dir[32], base[48];
        snprintf(dir, sizeof dir, "g%02u/f%u", i / 1000, (i / 100) % 10);
        snprintf(base, sizeof base, "%s%05u.%s", kinds[k].kind, i, kinds[k].ext);
        f.path = std::string(dir) + "/" + base;
        f.name = f.path;
        std::replace(f.name.begin(), f.name.end(), '/', '\\');
        const std::vector<uint8_t> *src = k == 0 ? &text : k == 1 ? &code : k == 5 ? &packed : nullptr;
        uint32_t pick = rng.below(24);
        if (src) {
            size_t n = (size_t)(256.0 * pow(64.0, rng.below(10000) / 10000.0));
            n = std::min(n, src->size());
            size_t at = rng.below((uint32_t)(src->size() - n + 1));
            f.data.assign(src->begin() + at, src->begin() + at + n);
        } else {
            f.data = k == 2 ? bmp8[pick] : k == 3 ? bmp24[pick] : sounds[pick];
        }
        files.push_back(std::move(f));
    }
    return files;
}

/* Writes the files below dir (made as needed). 0 on failure. */
inline int writeTree(const std::vector<File> &files, const std::string &dir)
{
    std::string made;
    mkdir(dir.c_str(), 0755);
    for (const File &f : files) {
        std::string path = dir + "/" + f.path;
        std::string folder = path.substr(0, path.rfind('/'));
        if (folder != made) {
            for (size_t i = dir.size() + 1; i <= folder.size(); i++)
                if (i == folder.size() || folder[i] == '/')
                    mkdir(folder.substr(0, i).c_str(), 0755);
            made = folder;
        }
        FILE *fp = fopen(path.c_str(), "wb");
        if (!fp || fwrite(f.data.data(), 1, f.data.size(), fp) != f.data.size()) {
            if (fp)
                fclose(fp);
            return 0;
        }
        if (fclose(fp) != 0)
            return 0;
    }
    return 1;
}

}  // namespace mix

#endif
