/* The uninstall data file's record reader on arbitrary input.
 *
 * Input: the bytes of a file, with or without its 31-byte header (the
 * reader proper starts behind it). Records are read one by one until the
 * clean end or the first refusal, which must be damaged data (1006). Each
 * record read is written again and must give back exactly the bytes it
 * was read from: the writer and the reader agree on every form and limit.
 * The input is copied into a block of its own size, so ASan sees any read
 * past its end. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "install/undo/UndoStore.h"
#include "kettle/KErr.h"

namespace {

struct Memory {
    const uint8_t *data;
    size_t size, at;
};

int readMemory(void *context, void *buffer, uint32_t count, uint32_t *got)
{
    Memory *m = (Memory *)context;
    size_t n = m->size - m->at < count ? m->size - m->at : count;
    if (n)
        memcpy(buffer, m->data + m->at, n);
    m->at += n;
    *got = (uint32_t)n;
    return 1;
}

int writeString(void *context, const void *data, uint32_t count)
{
    ((std::string *)context)->append((const char *)data, count);
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> own(data, data + size);
    Memory m = {own.data(), size, 0};
    if (undoIsHeader(own.data(), size))
        m.at = UNDO_HEADER_SIZE;
    UndoInput in = {readMemory, &m};
    for (;;) {
        size_t start = m.at;
        UndoFields fields;
        if (!undoReadFields(&in, &fields)) {
            if (KErrGetCode() != UNDO_ERR_DAMAGED)
                __builtin_trap();
            return 0;
        }
        if (!fields.type) {
            if (m.at != size)
                __builtin_trap();
            return 0;
        }
        std::string again;
        UndoOutput out = {writeString, &again};
        if (!undoWriteFields(&out, &fields) || again.size() != m.at - start ||
            memcmp(again.data(), own.data() + start, again.size()))
            __builtin_trap();
        undoFreeFields(&fields);
    }
}
