/* KAdpcm: the ADPCM codec of compressed archive sectors, for 16-bit
 * little-endian samples in one channel or two interleaved channels.
 *
 * Stream layout:
 *     0  1  0
 *     1  1  shift s (the encoder writes 3, 4 or 5)
 *     2  2  starting sample of channel 0 (signed, little-endian), which is
 *           also the first output sample of that channel
 *    (4  2  starting sample of channel 1, two channels only)
 *     then one code byte after another, each for the next channel in turn
 *     (channel 0 first), except where a byte below says otherwise.
 *
 * Each channel keeps a step index (starting at 44) into the IMA ADPCM step
 * table and its last sample. A code byte b:
 *   0x00-0x7F  delta = (step >> s) + (step >> k) for each bit k of 0..5 set
 *              in b; bit 6 set subtracts delta from the last sample, else it
 *              is added; the sum is limited to 16 bits and output; the index
 *              moves by kAdpcmIndexAdjust[b & 0x1F], limited to 0..88.
 *   0x80       index - 1; the last sample is output again.
 *   0x81       index + 8; no output, the next byte is for the same channel.
 *   0x82       index - 8; no output, the next byte is for the same channel.
 *   0x83-0xFF  skipped (the channel turn advances).
 *
 * The encoder uses the magnitude bits 0..s-1 only, so a smaller shift gives
 * fewer distinct code bytes (coarser sound, packs better afterwards), and
 * step >> s rounds to the middle of the quantisation interval.
 *
 * Portable: no operating-system header. */
#ifndef ARCHIVE_KADPCM_H
#define ARCHIVE_KADPCM_H

#include <stdint.h>

#define KADPCM_MAX_CHANNELS  2
#define KADPCM_STEPS         89      /* entries of the step table */
#define KADPCM_START_INDEX   44
#define KADPCM_MIN_SHIFT     3       /* shifts the encoder accepts */
#define KADPCM_MAX_SHIFT     5

#define KADPCM_REPEAT        0x80    /* control code bytes */
#define KADPCM_STEP_UP       0x81
#define KADPCM_STEP_DOWN     0x82
#define KADPCM_STEP_JUMP     8       /* index change of STEP_UP / STEP_DOWN */

/* Encodes size bytes of samples (channels 1 or 2, shift
 * KADPCM_MIN_SHIFT..KADPCM_MAX_SHIFT) into out. Returns the stream length,
 * or 0 when the stream does not fit in room, size is odd, there is not a
 * starting sample for every channel, or an argument is out of range. The
 * decoded stream has exactly size bytes. */
uint32_t KAdpcmEncode(uint8_t *out, uint32_t room, const uint8_t *in, uint32_t size, int channels,
                      int shift);

/* Decodes a stream of size bytes into out, writing whole samples only and
 * never more than room bytes; stops at the end of the input or when fewer
 * than 2 bytes of room are left. Sets *written and returns 1; returns 0
 * (with *written 0) when the input is shorter than its header or channels
 * is not 1 or 2. */
int KAdpcmDecode(uint8_t *out, uint32_t room, const uint8_t *in, uint32_t size, int channels,
                 uint32_t *written);

#endif
