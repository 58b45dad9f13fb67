#include "kettle/KPortable.h"
#include "install/undo/FileCipher.h"
#include "kettle/KErr.h"

#define PIECE_WORDS (CIPHER_PIECE / 2u)
#define SUBKEYS (CIPHER_ROUNDS * PIECE_WORDS)

uint16_t cipherMul(uint16_t a, uint16_t b)
{
    uint32_t x = a ? a : 65536u, y = b ? b : 65536u;
    uint32_t r = (uint32_t)(((uint64_t)x * y) % 65537u);
    return (uint16_t)(r == 65536u ? 0 : r);
}

/* The inverse modulo 65537 (a prime), b^(65535). */
static uint16_t mulInverse(uint16_t b)
{
    uint64_t base = b ? b : 65536u, r = 1;
    for (uint32_t e = 65535u; e; e >>= 1) {
        if (e & 1)
            r = r * base % 65537u;
        base = base * base % 65537u;
    }
    return (uint16_t)(r == 65536u ? 0 : r);
}

static void schedule(const char *key, uint16_t *z)
{
    const uint8_t *k = (const uint8_t *)key;
    size_t m = strlen(key);
    uint16_t x = 1;
    for (uint32_t j = 0; j < SUBKEYS; j++) {
        uint16_t t = (uint16_t)((((uint32_t)k[j % m] << 8) | (j & 0xFFu)) ^ 0xB7E1u);
        x = (uint16_t)(cipherMul((uint16_t)(x ^ t), (uint16_t)(0x9E37u + j)) + k[(j + 1) % m]);
        z[j] = x;
    }
}

static uint32_t fnv1a(const uint8_t *p, uint32_t n)
{
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

static void loadWords(const uint8_t *p, uint16_t *w)
{
    for (uint32_t i = 0; i < PIECE_WORDS; i++)
        w[i] = (uint16_t)(p[2 * i] | (p[2 * i + 1] << 8));
}

static void storeWords(const uint16_t *w, uint8_t *p)
{
    for (uint32_t i = 0; i < PIECE_WORDS; i++) {
        p[2 * i] = (uint8_t)w[i];
        p[2 * i + 1] = (uint8_t)(w[i] >> 8);
    }
}

static void put32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static uint32_t get32(const uint8_t *p)
{
    return p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint32_t cipherLength(uint32_t n)
{
    uint64_t padded = ((uint64_t)n + CIPHER_PIECE - 1) / CIPHER_PIECE * CIPHER_PIECE + CIPHER_TRAILER;
    return padded > 0xFFFFFFFFu ? 0 : (uint32_t)padded;
}

int fileEncipher(uint8_t *data, uint32_t n, uint32_t size, const char *key)
{
    if (!data || !key || !*key || !cipherLength(n) || size != cipherLength(n)) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    uint32_t body = size - CIPHER_TRAILER;
    uint32_t check = fnv1a(data, n);
    memset(data + n, 0, body - n);
    uint16_t z[SUBKEYS], w[PIECE_WORDS], prev[PIECE_WORDS] = {0};
    schedule(key, z);
    for (uint32_t at = 0; at < body; at += CIPHER_PIECE) {
        loadWords(data + at, w);
        for (uint32_t i = 0; i < PIECE_WORDS; i++)
            w[i] ^= prev[i];
        for (uint32_t r = 0; r < CIPHER_ROUNDS; r++) {
            for (uint32_t i = 0; i < PIECE_WORDS; i++)
                w[i] = cipherMul(w[i], z[r * PIECE_WORDS + i]);
            for (uint32_t i = 1; i < PIECE_WORDS; i++)
                w[i] = (uint16_t)(w[i] + w[i - 1]);
            w[0] = (uint16_t)(w[0] + w[PIECE_WORDS - 1]);
        }
        memcpy(prev, w, sizeof prev);
        storeWords(w, data + at);
    }
    put32(data + body, n);
    put32(data + body + 4, check);
    return 1;
}

int fileDecipher(uint8_t *data, uint32_t size, const char *key, uint32_t *n)
{
    if (!data || !key || !*key || !n) {
        KErrSetCode(KERR_INVALID_PARAMETER);
        return 0;
    }
    if (size < CIPHER_TRAILER || (size - CIPHER_TRAILER) % CIPHER_PIECE) {
        KErrSetCode(1006u);
        return 0;
    }
    uint32_t body = size - CIPHER_TRAILER;
    uint32_t length = get32(data + body), check = get32(data + body + 4);
    if (length > body || cipherLength(length) != size) {
        KErrSetCode(1006u);
        return 0;
    }
    uint16_t z[SUBKEYS], w[PIECE_WORDS], prev[PIECE_WORDS] = {0}, here[PIECE_WORDS];
    schedule(key, z);
    for (uint32_t j = 0; j < SUBKEYS; j++)
        z[j] = mulInverse(z[j]);
    for (uint32_t at = 0; at < body; at += CIPHER_PIECE) {
        loadWords(data + at, w);
        memcpy(here, w, sizeof here);
        for (uint32_t r = CIPHER_ROUNDS; r-- > 0;) {
            w[0] = (uint16_t)(w[0] - w[PIECE_WORDS - 1]);
            for (uint32_t i = PIECE_WORDS - 1; i >= 1; i--)
                w[i] = (uint16_t)(w[i] - w[i - 1]);
            for (uint32_t i = 0; i < PIECE_WORDS; i++)
                w[i] = cipherMul(w[i], z[r * PIECE_WORDS + i]);
        }
        for (uint32_t i = 0; i < PIECE_WORDS; i++)
            w[i] ^= prev[i];
        memcpy(prev, here, sizeof prev);
        storeWords(w, data + at);
    }
    if (fnv1a(data, length) != check) {
        KErrSetCode(1006u);
        return 0;
    }
    *n = length;
    return 1;
}
