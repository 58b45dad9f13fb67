/* The archive reader on arbitrary files. The input is written to a
 * temporary file and opened as an archive; every file it can name is read:
 * the names of its "(listfile)" and a few fixed ones, whole in pieces of
 * varying size, and again from the middle byte by byte. ASan and UBSan
 * watch every access; the reader must never read or write out of bounds
 * whatever the header, tables, offset tables or sectors hold.
 *
 * A compressed sector that KCompUnpack rejects stops the program by
 * default (the fatal box); this target sets KFILE_UNPACK_ERRORS_RETURN, so
 * such a read fails with KERR_DECOMPRESS_FAILED and the run goes on. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/KFile.h"
#include "kettle/KOs.h"

namespace {

const uint32_t kMaxBytesPerFile = 1u << 20;  /* bounds the time per input */
const size_t kMaxNames = 64;
const char *const kFixedNames[] = {
    "(listfile)", "(signature)", "a", "b", "f", "data", "setupdat\\setup.vis", "x",
};

std::string tempPath()
{
    char buf[64];
    snprintf(buf, sizeof buf, "/tmp/kfile_fuzz_%d.qar", (int)getpid());
    return buf;
}

bool writeInput(const std::string &path, const uint8_t *data, size_t size)
{
    KOSFILE *f = KOsFileOpen(path.c_str(), KOS_WRITE | KOS_CREATE | KOS_TRUNCATE);
    if (!f)
        return false;
    uint32_t put = 0;
    if (size)
        KOsFileWrite(f, data, (uint32_t)size, &put);
    KOsFileClose(f);
    return put == size;
}

/* Reads the file in pieces whose sizes come from the input; the bytes read
 * (at most kMaxBytesPerFile). */
std::vector<uint8_t> readFile(HKFILE f, const uint8_t *steer, size_t steerSize)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(70000);
    for (size_t i = 0; out.size() < kMaxBytesPerFile; i++) {
        uint8_t s = steerSize ? steer[i % steerSize] : 0;
        uint32_t n = s < 64 ? 1 + s : s < 128 ? 4096 : s < 192 ? 4097 + s : (uint32_t)buf.size();
        uint32_t got = 0xFFFFFFFFu;
        int ok = KFileRead(f, buf.data(), n, &got);
        if (got > n)
            __builtin_trap();
        out.insert(out.end(), buf.begin(), buf.begin() + got);
        if (!ok || !got)
            break;
    }
    return out;
}

void splitNames(const std::vector<uint8_t> &text, std::vector<std::string> &names)
{
    std::string name;
    for (size_t i = 0; i <= text.size() && names.size() < kMaxNames; i++) {
        char c = i < text.size() ? (char)text[i] : '\n';
        if (c == '\r' || c == '\n' || c == ';' || c == 0) {
            if (!name.empty() && name.size() < 260)
                names.push_back(name);
            name.clear();
        } else {
            name += c;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = tempPath();
    if (!writeInput(path, data, size))
        return 0;
    KFileSetReadErrorMode(KFILE_READ_ERRORS_RETURN);
    KFileSetUnpackErrorMode(KFILE_UNPACK_ERRORS_RETURN);
    HKARCHIVE archive = NULL;
    if (!KFileOpenArchive(path.c_str(), 0, 0, &archive)) {
        KFileShutdown();
        return 0;
    }
    std::vector<std::string> names(kFixedNames, kFixedNames + sizeof kFixedNames / sizeof kFixedNames[0]);
    HKFILE f = NULL;
    if (KFileOpen("(listfile)", &f)) {
        splitNames(readFile(f, data, size < 16 ? size : 16), names);
        KFileClose(f);
    }
    for (const std::string &name : names) {
        if (!KFileOpen(name.c_str(), &f))
            continue;
        uint32_t fileSize = KFileSize(f, NULL);
        std::vector<uint8_t> whole = readFile(f, data + size / 2, size - size / 2);
        if (whole.size() > fileSize)
            __builtin_trap();
        /* From the middle, byte by byte through the look-ahead buffer: the
           same bytes as the whole read where both got them. */
        uint32_t middle = KFileSeek(f, (int32_t)(whole.size() / 2), NULL, KFILE_SEEK_SET);
        for (uint32_t i = 0; i < 9000; i++) {
            uint8_t byte;
            uint32_t got = 0;
            if (!KFileRead(f, &byte, 1, &got))
                break;
            size_t at = (size_t)middle + i;
            if (at < whole.size() && byte != whole[at])
                __builtin_trap();
        }
        KFileClose(f);
    }
    KFileCloseArchive(archive);
    KFileShutdown();
    return 0;
}
