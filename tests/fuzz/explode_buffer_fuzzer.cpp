/* explodeBuffer, the memory-to-memory form, on arbitrary input: it has a
 * decoding path of its own, so each input is decoded both ways and the
 * results compared. The first two bytes give the room (0..65535); the
 * rest is the stream. dst is exactly room bytes of heap (ASan sees any
 * overrun). Checked: the result and the bytes are those of the streaming
 * call, cut at the room, and the overflow flag says whether it had more. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "platform/pkware/pkware.h"

namespace {

struct Io {
    const uint8_t *data;
    size_t size;
    size_t at;
    std::vector<uint8_t> out;
};

unsigned int readSource(char *buf, unsigned int *size, void *param)
{
    Io *s = static_cast<Io *>(param);
    size_t n = s->size - s->at;
    if (n > *size)
        n = *size;
    if (n != 0)
        memcpy(buf, s->data + s->at, n);
    s->at += n;
    return static_cast<unsigned int>(n);
}

void writeSink(char *buf, unsigned int *size, void *param)
{
    std::vector<uint8_t> *out = &static_cast<Io *>(param)->out;
    out->insert(out->end(), reinterpret_cast<uint8_t *>(buf), reinterpret_cast<uint8_t *>(buf) + *size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    unsigned room = data[0] | (static_cast<unsigned>(data[1]) << 8);
    data += 2;
    size -= 2;

    std::vector<char> work(EXP_BUFFER_SIZE);
    Io io{data, size, 0, {}};
    unsigned code = explode(readSource, writeSink, work.data(), &io);

    std::vector<uint8_t> dst(room);
    /* An exact copy of the input on the heap: reads past it are caught. */
    std::vector<uint8_t> src(data, data + size);
    unsigned written = 0;
    int overflow = 0;
    unsigned code2 = explodeBuffer(src.data(), static_cast<unsigned>(src.size()), dst.data(), room,
                                   work.data(), &written, &overflow);
    size_t expect = io.out.size() < room ? io.out.size() : room;
    if (code2 != code || written != expect || (overflow != 0) != (io.out.size() > room) ||
        (expect && memcmp(dst.data(), io.out.data(), expect) != 0))
        abort();
    return 0;
}
