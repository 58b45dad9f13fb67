/* The image reader on arbitrary files. The input, in a heap block of exactly
 * its size, is decoded as each kind and as recognised: the headers alone,
 * then everything into a pixel buffer of the size the headers give (at most
 * 1 MiB) and into a small odd-sized one, each followed by a guard zone that
 * must stay untouched. The same input written to a file must give the same
 * results through KBmpLoadImage. ASan and UBSan watch every access; no
 * header may make the reader leave the data or the buffer. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "kettle/KBmp.h"
#include "kettle/KErr.h"
#include "kettle/KOs.h"

namespace {

const uint32_t kMaxRoom = 1u << 20;
const uint32_t kGuard = 64;
const uint8_t kPoison = 0xA5;

struct Outcome {
    int ok;
    uint32_t code;
    int32_t width, height, depth;
    KBMPCOLOR palette[256];
    std::vector<uint8_t> pixels;
};

void checkGuard(const Outcome &o, uint32_t room)
{
    for (size_t i = room; i < o.pixels.size(); i++)
        if (o.pixels[i] != kPoison)
            abort();
}

Outcome decode(int kind, const uint8_t *data, size_t size, uint32_t room)
{
    Outcome o;
    o.pixels.assign(room + kGuard, kPoison);
    o.ok = KBmpDecodeImage(kind, data, (uint32_t)size, o.palette, room ? o.pixels.data() : NULL, room,
                           &o.width, &o.height, &o.depth);
    o.code = o.ok ? 0 : KErrGetCode();
    checkGuard(o, room);
    return o;
}

Outcome load(const std::string &path, uint32_t room)
{
    Outcome o;
    o.pixels.assign(room + kGuard, kPoison);
    o.ok = KBmpLoadImage(path.c_str(), o.palette, room ? o.pixels.data() : NULL, room, &o.width, &o.height,
                         &o.depth);
    o.code = o.ok ? 0 : KErrGetCode();
    checkGuard(o, room);
    return o;
}

bool same(const Outcome &a, const Outcome &b)
{
    return a.ok == b.ok && a.code == b.code && a.width == b.width && a.height == b.height &&
           a.depth == b.depth && !memcmp(a.palette, b.palette, sizeof a.palette) && a.pixels == b.pixels;
}

/* The failure codes the reader may give for data: 1006 only. */
void checkCode(const Outcome &o)
{
    if (!o.ok && o.code != KBMP_ERROR_INVALID)
        abort();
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

std::string tempPath()
{
    char buf[64];
    snprintf(buf, sizeof buf, "/tmp/kbmp_fuzz_%d.img", (int)getpid());
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size)
{
    static const std::string path = tempPath();
    if (!size)
        return 0;
    std::vector<uint8_t> block(input, input + size);
    const uint8_t *data = block.data();

    Outcome full;
    uint32_t fullRoom = 0;
    for (int kind = KBMP_KIND_DETECT; kind <= KBMP_KIND_TGA; kind++) {
        Outcome head = decode(kind, data, size, 0);
        checkCode(head);
        uint32_t room = 1;
        if (head.ok) {
            uint64_t bytes = (uint64_t)head.width * (uint64_t)head.height * (uint64_t)((head.depth + 7) / 8);
            room = bytes == 0 ? 1 : bytes > kMaxRoom ? kMaxRoom : (uint32_t)bytes;
        }
        Outcome all = decode(kind, data, size, room);
        checkCode(all);
        /* A successful decode knows its size from the headers alone. */
        if (all.ok && (!head.ok || all.width != head.width || all.height != head.height || all.depth != head.depth))
            abort();
        Outcome small = decode(kind, data, size, 1 + (uint32_t)(size % 97));
        checkCode(small);
        if (kind == KBMP_KIND_DETECT) {
            full = all;
            fullRoom = room;
        }
    }

    if (writeInput(path, data, size)) {
        Outcome fromFile = load(path, fullRoom);
        if (!same(full, fromFile))
            abort();
    }
    return 0;
}
