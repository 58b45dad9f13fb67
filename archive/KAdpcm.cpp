#include "kettle/KPortable.h"

#include "archive/KAdpcm.h"

#include <stddef.h>

#define ADPCM_HEADER      2       /* the 0 byte and the shift */
#define ADPCM_MAX_INDEX   (KADPCM_STEPS - 1)
#define ADPCM_SIGN        0x40    /* of a code byte below 0x80 */
#define ADPCM_MAG_BITS    6       /* magnitude bits 0..5 */
#define ADPCM_ADJUST_MASK 0x1F
#define ADPCM_JUMP_GAIN   4       /* error reduction that pays for an index jump */
#define ADPCM_MAX_JUMPS   ((ADPCM_MAX_INDEX + KADPCM_STEP_JUMP - 1) / KADPCM_STEP_JUMP)

/* The IMA ADPCM step sizes. */
static const int kAdpcmStep[KADPCM_STEPS] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767,
};

/* Index change after a code byte, by its low 5 bits: a code without its
 * largest magnitude bit (bit 0) shrinks the step, the others grow it by how
 * much of the range they used. */
static const int kAdpcmIndexAdjust[32] = {
    -1, 0, -1, 4, -1, 2, -1, 6, -1, 1, -1, 5, -1, 3, -1, 7,
    -1, 1, -1, 5, -1, 3, -1, 7, -1, 2, -1, 4, -1, 6, -1, 8,
};

struct AdpcmChannel {
    int index;
    int last;
};

static int clampIndex(int index)
{
    return index < 0 ? 0 : index > ADPCM_MAX_INDEX ? ADPCM_MAX_INDEX : index;
}

static int clampSample(int v)
{
    return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

/* Any shift byte is accepted; shifting a step (below 2^15) by 15 or more
   leaves nothing, and larger shifts must not reach the shift operator. */
static int stepBase(int step, int shift)
{
    return shift < 15 ? step >> shift : 0;
}

/* The sample a code byte below 0x80 gives from state c. */
static int codeSample(const AdpcmChannel *c, int code, int shift)
{
    int step = kAdpcmStep[c->index];
    int delta = stepBase(step, shift);
    for (int k = 0; k < ADPCM_MAG_BITS; k++)
        if (code & (1 << k))
            delta += step >> k;
    return clampSample((code & ADPCM_SIGN) ? c->last - delta : c->last + delta);
}

static void applyCode(AdpcmChannel *c, int code, int shift)
{
    c->last = codeSample(c, code, shift);
    c->index = clampIndex(c->index + kAdpcmIndexAdjust[code & ADPCM_ADJUST_MASK]);
}

static int readSample(const uint8_t *p)
{
    return (int16_t)(uint16_t)(p[0] | (p[1] << 8));
}

static void writeSample(uint8_t *p, int v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)((unsigned)v >> 8);
}

int KAdpcmDecode(uint8_t *out, uint32_t room, const uint8_t *in, uint32_t size, int channels,
                 uint32_t *written)
{
    *written = 0;
    if (channels < 1 || channels > KADPCM_MAX_CHANNELS)
        return 0;
    uint32_t header = ADPCM_HEADER + 2u * (uint32_t)channels;
    if (size < header)
        return 0;
    int shift = in[1];
    AdpcmChannel ch[KADPCM_MAX_CHANNELS];
    uint32_t n = 0;
    for (int i = 0; i < channels; i++) {
        ch[i].index = KADPCM_START_INDEX;
        ch[i].last = readSample(in + ADPCM_HEADER + 2 * i);
        if (room - n >= 2) {
            writeSample(out + n, ch[i].last);
            n += 2;
        }
    }
    int turn = 0;
    for (uint32_t pos = header; pos < size && room - n >= 2; pos++) {
        int b = in[pos];
        AdpcmChannel *c = &ch[turn];
        if (b < KADPCM_REPEAT) {
            applyCode(c, b, shift);
            writeSample(out + n, c->last);
            n += 2;
        } else if (b == KADPCM_REPEAT) {
            c->index = clampIndex(c->index - 1);
            writeSample(out + n, c->last);
            n += 2;
        } else if (b == KADPCM_STEP_UP) {
            c->index = clampIndex(c->index + KADPCM_STEP_JUMP);
            continue;
        } else if (b == KADPCM_STEP_DOWN) {
            c->index = clampIndex(c->index - KADPCM_STEP_JUMP);
            continue;
        }
        turn = (turn + 1) % channels;
    }
    *written = n;
    return 1;
}

/* The best code byte for target from state c: the error it leaves, and the
   byte in *code. Only magnitude bits below the shift are used; the repeat
   byte is a candidate too, as it leaves the sample exactly as it was. */
static int bestCode(const AdpcmChannel *c, int target, int shift, int *code)
{
    int best = target - c->last;
    best = best < 0 ? -best : best;
    *code = KADPCM_REPEAT;
    int count = 1 << shift;
    for (int m = 0; m < count && best; m++)
        for (int sign = 0; sign <= ADPCM_SIGN; sign += ADPCM_SIGN) {
            int err = codeSample(c, m | sign, shift) - target;
            err = err < 0 ? -err : err;
            if (err < best) {
                best = err;
                *code = m | sign;
            }
        }
    return best;
}

/* The error left after moving the index by jump first. */
static int errorAfterJump(const AdpcmChannel *c, int jump, int target, int shift)
{
    AdpcmChannel t = *c;
    t.index = clampIndex(t.index + jump);
    int code;
    return bestCode(&t, target, shift, &code);
}

uint32_t KAdpcmEncode(uint8_t *out, uint32_t room, const uint8_t *in, uint32_t size, int channels,
                      int shift)
{
    if (!out || !in || channels < 1 || channels > KADPCM_MAX_CHANNELS || shift < KADPCM_MIN_SHIFT ||
        shift > KADPCM_MAX_SHIFT || (size & 1))
        return 0;
    uint32_t samples = size / 2;
    uint32_t header = ADPCM_HEADER + 2u * (uint32_t)channels;
    if (samples < (uint32_t)channels || room < header)
        return 0;
    out[0] = 0;
    out[1] = (uint8_t)shift;
    AdpcmChannel ch[KADPCM_MAX_CHANNELS];
    for (int i = 0; i < channels; i++) {
        ch[i].index = KADPCM_START_INDEX;
        ch[i].last = readSample(in + 2 * i);
        writeSample(out + ADPCM_HEADER + 2 * i, ch[i].last);
    }
    uint32_t n = header;
    for (uint32_t i = (uint32_t)channels; i < samples; i++) {
        AdpcmChannel *c = &ch[i % (uint32_t)channels];
        int target = readSample(in + 2 * i);
        int code;
        int err = bestCode(c, target, shift, &code);
        /* A jump of the index pays for its extra byte when the error is
           beyond the reach of the largest code (twice the step: a sudden
           edge), or when the jump cuts the error to less than a quarter (a
           step far too large after an edge). Smaller gains are left to the
           index adjustment, which costs nothing. A jump up either reaches
           the top index or cuts the error, and a jump down cuts it; the
           count is bounded all the same. */
        for (int jumps = 0; err && jumps < ADPCM_MAX_JUMPS; jumps++) {
            int jump = 0;
            if (c->index < ADPCM_MAX_INDEX &&
                (err > kAdpcmStep[c->index] * 2 ||
                 errorAfterJump(c, KADPCM_STEP_JUMP, target, shift) * ADPCM_JUMP_GAIN < err))
                jump = KADPCM_STEP_JUMP;
            else if (c->index > 0 && errorAfterJump(c, -KADPCM_STEP_JUMP, target, shift) * ADPCM_JUMP_GAIN < err)
                jump = -KADPCM_STEP_JUMP;
            if (!jump)
                break;
            if (n >= room)
                return 0;
            out[n++] = jump > 0 ? KADPCM_STEP_UP : KADPCM_STEP_DOWN;
            c->index = clampIndex(c->index + jump);
            err = bestCode(c, target, shift, &code);
        }
        if (n >= room)
            return 0;
        out[n++] = (uint8_t)code;
        if (code == KADPCM_REPEAT)
            c->index = clampIndex(c->index - 1);
        else
            applyCode(c, code, shift);
    }
    return n;
}
