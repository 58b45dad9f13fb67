/* explode on arbitrary input. The input reaches explode in reads of
 * varying size, taken from the first byte; the work area is exactly
 * EXP_BUFFER_SIZE bytes of heap (ASan sees any overrun). Checked: the
 * result is one of the documented codes, no byte is asked for after the
 * input's end, and a successful stream's output implodes and explodes
 * back unchanged. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "platform/pkware/pkware.h"

namespace {

/* The callbacks' one parameter: the input and the output. */
struct Io {
    const uint8_t *data;
    size_t size;
    size_t at;
    unsigned chunk;     /* largest count per read */
    bool ended;
    std::vector<uint8_t> out;
};

unsigned int readSource(char *buf, unsigned int *size, void *param)
{
    Io *s = static_cast<Io *>(param);
    if (s->ended)
        abort();        /* asked again after the end was reported */
    size_t n = s->size - s->at;
    if (n > *size)
        n = *size;
    if (n > s->chunk)
        n = s->chunk;
    if (n != 0)
        memcpy(buf, s->data + s->at, n);
    s->at += n;
    s->ended = n == 0;
    return static_cast<unsigned int>(n);
}

void writeSink(char *buf, unsigned int *size, void *param)
{
    std::vector<uint8_t> *out = &static_cast<Io *>(param)->out;
    out->insert(out->end(), reinterpret_cast<uint8_t *>(buf), reinterpret_cast<uint8_t *>(buf) + *size);
}

std::vector<uint8_t> explodeAll(const uint8_t *data, size_t size, unsigned chunk, unsigned *code)
{
    std::vector<char> work(EXP_BUFFER_SIZE);
    Io io{data, size, 0, chunk, false, {}};
    *code = explode(readSource, writeSink, work.data(), &io);
    return io.out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    /* 1 + (first byte): read sizes from 1 byte up to 256. */
    unsigned chunk = 1u + data[0];
    data++;
    size--;

    unsigned code;
    std::vector<uint8_t> out = explodeAll(data, size, chunk, &code);
    if (code != CMP_NO_ERROR && code != CMP_BAD_DATA && code != CMP_INVALID_MODE &&
        code != CMP_INVALID_DICTSIZE)
        abort();
    if (code != CMP_NO_ERROR || out.size() > 65536)
        return 0;

    /* Re-implode with the stream's own header and compare. */
    unsigned type = data[0];
    unsigned dictSize = 64u << data[1];
    std::vector<char> work(CMP_BUFFER_SIZE);
    Io io{out.data(), out.size(), 0, 4096, false, {}};
    if (implode(readSource, writeSink, work.data(), &io, &type, &dictSize) != CMP_NO_ERROR)
        abort();
    unsigned code2;
    std::vector<uint8_t> again = explodeAll(io.out.data(), io.out.size(), 4096, &code2);
    if (code2 != CMP_NO_ERROR || again != out)
        abort();
    return 0;
}
