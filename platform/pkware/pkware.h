/* pkware: this project's implementation of the PKWARE Data Compression
 * Library's implode and explode calls, speaking the DCL "implode" stream
 * format (binary and ASCII literal modes, dictionaries of 1024, 2048 and
 * 4096 bytes), so that sectors imploded by other tools explode here.
 *
 * Both calls pull input through read_buf and push output through write_buf;
 * the work area is the caller's (its size is fixed by the library).
 *
 * Portable: no operating-system header. */
#ifndef PLATFORM_PKWARE_H
#define PLATFORM_PKWARE_H

#define CMP_BINARY  0   /* literals coded as raw bytes */
#define CMP_ASCII   1   /* literals Huffman-coded for text */

#define CMP_NO_ERROR          0
#define CMP_INVALID_DICTSIZE  1
#define CMP_INVALID_MODE      2
#define CMP_BAD_DATA          3
#define CMP_ABORT             4

#define CMP_BUFFER_SIZE  36312u   /* implode's work area */
#define EXP_BUFFER_SIZE  12596u   /* explode's work area */

/* Copies up to *size bytes into buf; returns the count (0 at the end). */
typedef unsigned int (*PkReadFn)(char *buf, unsigned int *size, void *param);
/* Takes *size bytes from buf. */
typedef void (*PkWriteFn)(char *buf, unsigned int *size, void *param);

/* Compresses everything read_buf delivers into one complete implode stream
 * (ending with the end-of-stream code) through write_buf. *type is
 * CMP_BINARY or CMP_ASCII, *dictSize 1024, 2048 or 4096. */
unsigned int implode(PkReadFn read_buf, PkWriteFn write_buf, char *work_buf, void *param,
                     unsigned int *type, unsigned int *dictSize);

/* Decompresses one implode stream. Returns CMP_NO_ERROR, or CMP_BAD_DATA
 * for a damaged stream (what was decoded before the damage has been
 * written), CMP_INVALID_MODE / CMP_INVALID_DICTSIZE for a bad header. */
unsigned int explode(PkReadFn read_buf, PkWriteFn write_buf, char *work_buf, void *param);

#endif
