/* Strings, word lists, hex text and the rectangle test. */
#include "install/engine/MiscSupp.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <string>

// Exercises the small text helpers, the hex parser and the rectangle test with ordinary, boundary
// and refused inputs. The parser and the copying functions return blocks that the caller owns, and
// the tests hand them back through release. Refused input gives NULL, mostly checked together with
// error code 87.
static void release(void *p)
{
    KMemFree(p, "test", __LINE__, 0);
}

TEST(MiscSupp, ParseHexBytes)
{
    static const struct {
        const char *text;
        int ok;
        // A std::string with an explicit length, because the expected bytes may include a zero.
        std::string bytes;
    } cases[] = {
        {"01 ff 7A", 1, std::string("\x01\xff\x7a", 3)},
        {"01ff7a", 1, std::string("\x01\xff\x7a", 3)},
        {"\t00\t 0A  ", 1, std::string("\x00\x0a", 2)},
        {"abc", 1, "\xab"},
        {"", 1, ""},
        {"0 1", 0, ""},
        {"0\t1", 0, ""},
        {"0x12", 0, ""},
        {"12,34", 0, ""},
        {"1g", 0, ""},
        {"12\n", 0, ""},
    };
    // Spaces and tabs may stand between pairs but not inside one, so "0 1" is refused. A lone last
    // digit is dropped: "abc" gives the single byte AB. Empty text succeeds with a count of 0 and
    // a block that still has to be released.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t count = 77;
        KErrSetCode(0);
        uint8_t *bytes = parseHexBytes(c.text, &count);
        EXPECT_EQ(c.ok, bytes != NULL);
        if (bytes) {
            EXPECT_EQ(c.bytes, std::string((const char *)bytes, count));
            release(bytes);
        } else {
            EXPECT_EQ(77u, count);
            EXPECT_EQ(87u, KErrGetCode());
        }
    }
}

TEST(MiscSupp, ParseHexBytesLimit)
{
    std::string most, tooMany;
    for (int i = 0; i < 4096; i++)
        most += "5a";
    tooMany = most + "00";
    uint32_t count = 0;
    // 4096 bytes is the limit. The odd digit added here makes no byte, so it still fits, while one
    // more full pair is refused.
    uint8_t *bytes = parseHexBytes((most + "1").c_str(), &count);
    ASSERT_TRUE(bytes != NULL);
    EXPECT_EQ(4096u, count);
    EXPECT_EQ(0x5a, bytes[4095]);
    release(bytes);
    EXPECT_TRUE(parseHexBytes(tooMany.c_str(), &count) == NULL);
    EXPECT_TRUE(parseHexBytes(NULL, &count) == NULL);
    EXPECT_TRUE(parseHexBytes("00", NULL) == NULL);
}

TEST(MiscSupp, HexDigitValue)
{
    // Includes the neighbours of the digit ranges, such as '/' and ':' around 0 to 9. 0xC1 is 'A'
    // with the high bit set and must not pass as 10.
    static const struct {
        int c;
        unsigned value;
    } cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15}, {'G', 255}, {'g', 255},
                 {'/', 255}, {':', 255}, {'@', 255}, {'`', 255}, {0, 255}, {0xC1, 255}};
    for (const auto &c : cases)
        EXPECT_EQ(c.value, hexDigitValue(c.c)) << "character " << c.c;
}

TEST(MiscSupp, Strings)
{
    char *s = copyString("hola");
    EXPECT_STREQ("hola", s);
    release(s);
    s = copyStringOrNone("");
    EXPECT_STREQ("", s);
    release(s);
    // Shows that copyStringOrNone accepts NULL without touching the last error, whereas copyString
    // reports 87.
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(copyStringOrNone(NULL) == NULL);
    EXPECT_EQ(0xdeadbeefu, GetLastError()) << "no text is no error";
    EXPECT_TRUE(copyString(NULL) == NULL);
    EXPECT_EQ(87u, KErrGetCode());

    // The third argument goes between the other two. It may be NULL, which joins them directly;
    // the first two may not.
    s = concat3("C:\\Juegos", "Gloamhold", "\\");
    EXPECT_STREQ("C:\\Juegos\\Gloamhold", s);
    release(s);
    s = concat3("ab", "cd", NULL);
    EXPECT_STREQ("abcd", s);
    release(s);
    EXPECT_TRUE(concat3(NULL, "x", "y") == NULL);
    EXPECT_TRUE(concat3("x", NULL, "y") == NULL);
    EXPECT_EQ(87u, KErrGetCode());
}

TEST(MiscSupp, WordLists)
{
    // An empty word ends the list. wordListBytes leaves that last zero out: 4 + 4 = 8, so the copy
    // is compared over 9 bytes to include it.
    static const char list[] = "uno\0dos\0\0";
    static const char empty[] = "\0";
    EXPECT_STREQ("dos", nextWord(list));
    EXPECT_STREQ("", nextWord(nextWord(list)));
    EXPECT_EQ(8u, wordListBytes(list));
    EXPECT_EQ(0u, wordListBytes(empty));
    char *copy = copyWordList(list);
    EXPECT_EQ(std::string(list, 9), std::string(copy, 9));
    release(copy);
    copy = copyWordList(empty);
    EXPECT_EQ(0, copy[0]);
    release(copy);
    EXPECT_TRUE(copyWordList(NULL) == NULL);
    EXPECT_EQ(87u, KErrGetCode());
}

TEST(MiscSupp, PointInRect)
{
    // All four edges belong to the rectangle: x = 30 is inside, 31 is not.
    static const struct {
        int x, y, in;
    } cases[] = {{10, 20, 1}, {30, 40, 1}, {20, 30, 1}, {9, 30, 0}, {31, 30, 0}, {20, 19, 0}, {20, 41, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(c.in, pointInRect(c.x, c.y, 10, 20, 30, 40)) << c.x << "," << c.y;
}
