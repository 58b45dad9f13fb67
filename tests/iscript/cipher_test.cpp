/* The cipher of enciphered archive entries: its multiplication, a
 * known-answer vector, round trips over lengths and keys, and the check
 * that tells a wrong key. */
#include "install/undo/FileCipher.h"
#include "kettle/KErr.h"

#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Checks the file cipher from its 16-bit multiplication and buffer sizing up to whole buffers
// enciphered and deciphered in place. Callers size the buffer with cipherLength, put the plain
// bytes at its start and pass both lengths to fileEncipher; fileDecipher then needs only the full
// size and gives the plain length back. Expected bytes are written as hex text, which the helper
// here turns into a vector.
static std::vector<uint8_t> fromHex(const char *hex)
{
    std::vector<uint8_t> out;
    // Testing both digits keeps the step of two from jumping past the terminator; an odd last
    // digit is dropped.
    for (; hex[0] && hex[1]; hex += 2) {
        unsigned v;
        sscanf(hex, "%2x", &v);
        out.push_back((uint8_t)v);
    }
    return out;
}

// Products are taken modulo 65537, with 0 standing for 65536. So 2 * 32769 = 65538 gives 1, and 0
// times 2 is -2, which is 65535.
TEST(Cipher, Multiplication)
{
    EXPECT_EQ(1, cipherMul(0, 0)) << "65536 * 65536 = (-1)(-1)";
    EXPECT_EQ(1, cipherMul(2, 32769));
    EXPECT_EQ(0, cipherMul(1, 0)) << "65536 stays 65536";
    EXPECT_EQ(6, cipherMul(2, 3));
    EXPECT_EQ((uint16_t)(65537 - 2), cipherMul(0, 2)) << "-1 * 2";
}

// The length is rounded up to whole 64-byte pieces, plus an 8-byte trailer: 65 bytes take 128 + 8
// = 136. Rounding 0xFFFFFFF0 up passes 32 bits, and 0 reports that.
TEST(Cipher, Lengths)
{
    EXPECT_EQ(8u, cipherLength(0));
    EXPECT_EQ(72u, cipherLength(1));
    EXPECT_EQ(72u, cipherLength(64));
    EXPECT_EQ(136u, cipherLength(65));
    EXPECT_EQ(0u, cipherLength(0xFFFFFFF0u)) << "does not fit";
}

/* Worked out apart from this code from the layout and the key schedule
 * its header describes. */
TEST(Cipher, KnownAnswers)
{
    static const struct {
        std::string plain;
        const char *key;
        const char *hex;
    } cases[] = {
        {std::string("abc\0", 4), "k",
         "6dc8385f3291a813c7d92f32ece50c55af28c77aef08a8844800d428403a3c2c057cc923a2fb17c090dc42ab6f4596"
         "39ed40017c267098d021926029c90d80440400000051dc336a"},
        {[] {
             std::string s;
             // Seventy bytes run over into a second piece, so this case also covers what carries
             // from one piece to the next.
             for (int i = 0; i < 70; i++)
                 s += (char)i;
             return s;
         }(),
         "Gloamhold",
         "48e9da67da7a768ff44f972ef7d53703e6e542b3a9ffecdfc45599f08d534ae9d4bf451d5b8f22c08e89122ca7015034"
         "48beeaa0f5f9aa2265b5869d5c2306af4334fb24a23bb658853de2d887d455bdd12494bb23ba01ddccd3fca969889040"
         "a1d93e1ec4621d8744763731456eb03dd5a188074fd3146cf8d93fc6a3f30c6c460000001ecddb3c"},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> want = fromHex(c.hex);
        uint32_t n = (uint32_t)c.plain.size(), size = cipherLength(n);
        ASSERT_EQ(want.size(), size) << c.key;
        std::vector<uint8_t> data(size, 0xCC);  /* the padding is zeroed */
        memcpy(data.data(), c.plain.data(), n);
        ASSERT_TRUE(fileEncipher(data.data(), n, size, c.key));
        EXPECT_TRUE(data == want) << c.key;
        uint32_t back = 0;
        ASSERT_TRUE(fileDecipher(data.data(), size, c.key, &back));
        EXPECT_EQ(n, back);
        EXPECT_EQ(0, memcmp(data.data(), c.plain.data(), n)) << c.key;
    }
}

TEST(Cipher, RoundTripsAndWrongKeys)
{
    static const char *const keys[] = {"k", "Gloamhold", "\xff\xfe\x01", "a much longer key than one piece of data holds"};
    int counted = 0;
    for (const char *key : keys)
        for (uint32_t n = 0; n <= 200; n += (n < 70 ? 1 : 13)) {
            uint32_t size = cipherLength(n);
            std::vector<uint8_t> plain(n), data(size);
            for (uint32_t i = 0; i < n; i++)
                plain[i] = (uint8_t)(i * 31 + n);
            memcpy(data.data(), plain.data(), n);
            ASSERT_TRUE(fileEncipher(data.data(), n, size, key));
            // Very short data could encipher to itself by chance, one byte in about 256 cases, so
            // only longer data must differ.
            if (n >= 8) {
                EXPECT_NE(0, memcmp(data.data(), plain.data(), n)) << key << " " << n;
            }
            // Deciphering works in place, so the wrong key gets a copy and the right key still
            // finds the enciphered bytes.
            std::vector<uint8_t> wrong = data;
            uint32_t back = 0;
            /* Empty data has nothing a key could change. */
            if (n) {
                EXPECT_FALSE(fileDecipher(wrong.data(), size, "wrong key", &back)) << key << " " << n;
            }
            ASSERT_TRUE(fileDecipher(data.data(), size, key, &back)) << key << " " << n;
            EXPECT_EQ(n, back);
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), data.begin())) << key << " " << n;
            counted++;
        }
    EXPECT_GT(counted, 300);
}

/* Equal pieces do not encipher alike. */
TEST(Cipher, EqualPiecesDiffer)
{
    // Two pieces of zeros under one key: any difference between the halves comes from their
    // position or the chaining, not from the data.
    std::vector<uint8_t> data(cipherLength(128), 0);
    ASSERT_TRUE(fileEncipher(data.data(), 128, (uint32_t)data.size(), "k"));
    EXPECT_NE(0, memcmp(data.data(), data.data() + 64, 64));
}

TEST(Cipher, BadArguments)
{
    uint8_t buf[72] = {0};
    uint32_t n;
    EXPECT_FALSE(fileEncipher(buf, 1, 72, ""));
    EXPECT_EQ(87u, GetLastError());
    // One byte needs cipherLength(1) = 72, so 71 is refused.
    EXPECT_FALSE(fileEncipher(buf, 1, 71, "k"));
    EXPECT_FALSE(fileEncipher(NULL, 1, 72, "k"));
    EXPECT_FALSE(fileDecipher(buf, 71, "k", &n)) << "not pieces and trailer";
    EXPECT_EQ(1006u, GetLastError());
    // In 72 bytes the trailer starts at 64, after a single piece that holds at most 64 plain
    // bytes.
    buf[64] = 200;  /* a length the data cannot hold */
    EXPECT_FALSE(fileDecipher(buf, 72, "k", &n));
    EXPECT_FALSE(fileDecipher(buf, 72, "k", NULL));
}
