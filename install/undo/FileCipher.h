/* FileCipher: the cipher of files packed enciphered into an archive on the
 * user's disk ("encryptfile" entries of a file block). The key is the word
 * the script gives with the entry; the program carries none.
 *
 * Enciphered layout, for data of length n (the file's bytes and the NUL of
 * its read):
 *
 *   offset        size   content
 *   0             P      the data and zero padding, P = n rounded up to a
 *                        multiple of 64, enciphered in 64-byte pieces
 *   P             4      n, little-endian
 *   P + 4         4      FNV-1a (32 bits) of the n plain bytes,
 *                        little-endian: tells a wrong key or damage
 *
 * A piece is 32 words of 16 bits, little-endian. Before its rounds a piece
 * is XORed word by word with the enciphered piece before it (the first
 * with zeros), so equal pieces do not show. Each of the 8 rounds then
 *   1. multiplies word i by subkey z[32r + i] modulo 65537 (a word or key
 *      of 0 stands for 65536, so every step has an inverse);
 *   2. adds each word to the next, w[i] += w[i - 1] for i = 1..31, and
 *      then w[0] += w[31] (all modulo 65536).
 * The 256 subkeys come from the key's bytes k[0..m-1]: x = 1, and for
 * j = 0..255
 *   t = ((k[j mod m] << 8) | (j & 0xFF)) ^ 0xB7E1
 *   x = (mul(x ^ t, 0x9E37 + j) + k[(j + 1) mod m]) mod 65536
 *   z[j] = x
 * with mul the multiplication modulo 65537 of step 1. */
#ifndef UNDO_FILECIPHER_H
#define UNDO_FILECIPHER_H

#include <stdint.h>

#define CIPHER_PIECE   64u
#define CIPHER_TRAILER 8u
#define CIPHER_ROUNDS  8u

/* The enciphered length of n bytes: n rounded up to a multiple of 64,
 * plus the trailer; 0 when it does not fit 32 bits. */
uint32_t cipherLength(uint32_t n);

/* Enciphers the n bytes at data in place; data holds size bytes, which
 * must be cipherLength(n). A null argument, an empty key or a wrong size
 * gives 87 and 0. */
int fileEncipher(uint8_t *data, uint32_t n, uint32_t size, const char *key);
/* The reverse: deciphers size bytes in place and gives the data's length
 * in *n. 0 with 1006 when the trailer does not fit or the check word
 * differs (a wrong key or damaged data); 87 for null arguments. */
int fileDecipher(uint8_t *data, uint32_t size, const char *key, uint32_t *n);

/* Multiplication modulo 65537, 0 standing for 65536. */
uint16_t cipherMul(uint16_t a, uint16_t b);

#endif
