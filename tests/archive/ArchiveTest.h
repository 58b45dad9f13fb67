/* Helpers of the archive tests: test data of the kinds archives hold, and
 * output buffers with a poisoned guard zone behind the room a call is
 * given. Header only: every *_test.cpp of this folder is a source of the
 * test program. */
#ifndef TESTS_ARCHIVE_ARCHIVETEST_H
#define TESTS_ARCHIVE_ARCHIVETEST_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#define GUARD_SIZE   64
#define POISON_BYTE  0xA5
#define TEST_PI      3.14159265358979323846
#define TEST_RATE    22050.0

/* room bytes of poison followed by GUARD_SIZE more. */
struct GuardedBuffer {
    std::vector<uint8_t> bytes;
    uint32_t room;
    explicit GuardedBuffer(uint32_t r) : bytes(r + GUARD_SIZE, POISON_BYTE), room(r) {}
    uint8_t *data() { return bytes.data(); }
    bool guardIntact() const
    {
        for (size_t i = room; i < bytes.size(); i++)
            if (bytes[i] != POISON_BYTE)
                return false;
        return true;
    }
};

/* Deterministic bytes without structure. */
static inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        v[i] = (uint8_t)(seed >> 16);
    }
    return v;
}

/* Installer-like text in the ANSI code page: Spanish and English lines
 * with CR LF. */
static inline std::vector<uint8_t> textBytes(size_t n)
{
    static const char *const lines[] = {
        "Instalando los archivos del juego en el disco duro.\r\n",
        "Inserte el disco 2 en la unidad de CD-ROM y pulse Aceptar.\r\n",
        "No hay espacio suficiente en la unidad de destino.\r\n",
        "\xBF\x44\x65sea cancelar la instalaci\xF3n? Los cambios se deshar\xE1n.\r\n",
        "Copying files to the selected folder, please wait.\r\n",
        "[Setup]\r\nTarget=C:\\Archivos de programa\\Gloamhold\r\n",
    };
    std::vector<uint8_t> v;
    for (size_t i = 0; v.size() < n; i = (i * 7 + 3) % 6)
        v.insert(v.end(), lines[i], lines[i] + strlen(lines[i]));
    v.resize(n);
    return v;
}

/* A sine wave of 16-bit little-endian samples; with two channels the
 * second has its own frequency and amplitude. */
static inline std::vector<uint8_t> sineBytes(size_t samplesPerChannel, int channels)
{
    std::vector<uint8_t> v;
    for (size_t i = 0; i < samplesPerChannel; i++)
        for (int c = 0; c < channels; c++) {
            double freq = c ? 660.0 : 440.0, amp = c ? 8000.0 : 12000.0;
            int s = (int)lround(amp * sin(2.0 * TEST_PI * freq * (double)i / TEST_RATE));
            v.push_back((uint8_t)s);
            v.push_back((uint8_t)((unsigned)s >> 8));
        }
    return v;
}

/* A tone and then as long a silence: sound as sectors of game audio hold
 * it, which every method of a chain packs further. */
static inline std::vector<uint8_t> toneThenSilenceBytes(size_t samplesPerChannel, int channels)
{
    std::vector<uint8_t> v = sineBytes(samplesPerChannel / 2, channels);
    v.resize(samplesPerChannel * 2 * channels, 0);
    return v;
}

static inline int sampleAt(const uint8_t *p, size_t i)
{
    return (int16_t)(uint16_t)(p[2 * i] | (p[2 * i + 1] << 8));
}

/* Largest and root mean square difference of two sample buffers. */
struct SampleError {
    int maxError;
    double rms;
};

static inline SampleError sampleError(const uint8_t *a, const uint8_t *b, size_t samples)
{
    SampleError e = {0, 0.0};
    double sum = 0;
    for (size_t i = 0; i < samples; i++) {
        int d = sampleAt(a, i) - sampleAt(b, i);
        d = d < 0 ? -d : d;
        if (d > e.maxError)
            e.maxError = d;
        sum += (double)d * d;
    }
    e.rms = samples ? sqrt(sum / (double)samples) : 0.0;
    return e;
}

#endif
