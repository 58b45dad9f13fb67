/* The buffer forms of implode and explode: the read callback takes from a
 * memory block, the write callback fills another up to its room. */
#include "kettle/KPortable.h"

#include "platform/pkware/pkware.h"

#include <string.h>

namespace {

// Both callbacks reach this through param. srcUsed never passes srcLength and written never passes
// room, so the subtractions below cannot wrap.
struct Buffers {
    const unsigned char *src;
    unsigned int srcLength, srcUsed;
    unsigned char *dst;
    unsigned int room, written;
    int overflow;
};

unsigned int readBuffer(char *buf, unsigned int *size, void *param)
{
    Buffers *b = (Buffers *)param;
    // Once the source is used up this gives 0, which implode and explode take as the end of the
    // input.
    unsigned int n = b->srcLength - b->srcUsed;
    if (n > *size)
        n = *size;
    memcpy(buf, b->src + b->srcUsed, n);
    b->srcUsed += n;
    return n;
}

void writeBuffer(char *buf, unsigned int *size, void *param)
{
    Buffers *b = (Buffers *)param;
    unsigned int n = *size;
    // With room 10, written 8 and 4 bytes offered, 2 are stored and overflow is set for good;
    // later calls store nothing.
    if (n > b->room - b->written) {
        n = b->room - b->written;
        b->overflow = 1;
    }
    if (n != 0)     /* dst may be null when room is 0 */
        memcpy(b->dst + b->written, buf, n);
    b->written += n;
}

} // namespace

unsigned int implodeBuffer(const void *src, unsigned int srcLength, void *dst, unsigned int room,
                           char *work_buf, unsigned int type, unsigned int dictSize,
                           unsigned int *written, int *overflow)
{
    Buffers b = {(const unsigned char *)src, srcLength, 0, (unsigned char *)dst, room, 0, 0};
    // A full dst shows only in overflow, not in the result. A rejected type or dictSize returns
    // before any callback, leaving written 0.
    unsigned int result = implode(readBuffer, writeBuffer, work_buf, &b, &type, &dictSize);
    *written = b.written;
    if (overflow)
        *overflow = b.overflow;
    return result;
}

unsigned int explodeBuffer(const void *src, unsigned int srcLength, void *dst, unsigned int room,
                           char *work_buf, unsigned int *written, int *overflow)
{
    unsigned int result = explodeDirect(src, srcLength, dst, room, written);
    if (result != PK_DIRECT_OVERFLOW) {
        if (overflow)
            *overflow = 0;
        return result;
    }
    // Decoding restarts at the first source byte and refills dst from its beginning; work_buf is
    // used only on this path.
    Buffers b = {(const unsigned char *)src, srcLength, 0, (unsigned char *)dst, room, 0, 0};
    result = explode(readBuffer, writeBuffer, work_buf, &b);
    *written = b.written;
    if (overflow)
        *overflow = b.overflow;
    return result;
}
