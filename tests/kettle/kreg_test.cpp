/* Registry settings: the root path and KRegLoadValue's search order, value
 * types and string conversion. The test key sits beside "Internal" so that
 * the allocator's modes stay off. */
#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>
#include <string>

#include "kettle/KReg.h"
#include "kettle/KErr.h"
#include "KettleTest.h"
#include "support/RegExact.h"

// Checks KRegRootPath against buffers of several sizes, and KRegLoadValue against values planted
// in the user's and the machine's hive. For each row of the main table both test keys are deleted,
// store writes the row's values, and the result, the output and the last error are compared.
// Outputs and error codes are preset to marker values, so that a call that leaves them alone can
// be seen. The tests write to HKEY_LOCAL_MACHINE as well, so they need the rights for it.
#define TEST_KEY_NAME "KRegTest"
// Adjacent literals join here, so SETTINGS_ROOT must be a string literal. KRegLoadValue gets the
// bare name, the helpers get the whole path.
#define TEST_KEY      SETTINGS_ROOT TEST_KEY_NAME

static const uint32_t kSentinel = 0x5EED0004u;
static const uint32_t kUntouched = 0xA5A5A5A5u;

TEST(KRegRootPath, CopiesTheRootPath)
{
    const char *root = "Software\\Harrowby Entertainment\\";
    const size_t len = strlen(root);
    char buf[64];

    memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(1, KRegRootPath(buf, sizeof buf));
    EXPECT_STREQ(root, buf);

    memset(buf, 0x55, sizeof buf);
    EXPECT_EQ(1, KRegRootPath(buf, len + 1)) << "exactly enough room";
    EXPECT_STREQ(root, buf);

    /* One byte short: a cut path would name another key. */
    memset(buf, 0x55, sizeof buf);
    KErrSetCode(kSentinel);
    EXPECT_EQ(0, KRegRootPath(buf, len));
    EXPECT_EQ((uint32_t)ERROR_INSUFFICIENT_BUFFER, KErrGetCode());
    // A size of len leaves room for len - 1 characters and the terminator; the cut copy is still a
    // valid string.
    EXPECT_EQ(std::string(root, len - 1), buf);
    EXPECT_EQ(0x55, (uint8_t)buf[len]) << "nothing written past the size";

    KErrSetCode(kSentinel);
    EXPECT_EQ(0, KRegRootPath(NULL, 10));
    EXPECT_EQ(KERR_INVALID_PARAMETER, KErrGetCode());
    memset(buf, 0x55, sizeof buf);
    KErrSetCode(kSentinel);
    EXPECT_EQ(0, KRegRootPath(buf, 0));
    EXPECT_EQ(KERR_INVALID_PARAMETER, KErrGetCode());
    // With size 0 there is no room even for a terminator, so the first byte must stay.
    EXPECT_EQ(0x55, (uint8_t)buf[0]);
}

/* A value as one hive holds it: none, or type and bytes. */
struct Stored {
    DWORD type;           /* REG_NONE: the value is absent */
    const void *data;
    DWORD size;
};

static const DWORD kFive = 5, kNine = 9;
static const BYTE kBinary[] = {1, 2, 3, 4};
static const BYTE kShortDword[] = {0x34, 0x12};
// Split in two because \034 in a single literal would be read as one octal escape. With the
// compiler's own NUL the seven bytes end in the double NUL of a multi-string.
static const char kMulti[] = "12\0" "34\0";
// sizeof counts the terminator, so s must be a literal: "0x10" is stored as 5 bytes.
#define SZ(s) {REG_SZ, s, sizeof s}
#define DW(v) {REG_DWORD, &v, sizeof v}
#define NONE  {REG_NONE, NULL, 0}

static std::string g_longString(300, '7');
static std::string g_unterminated = std::string(254, '0') + "7";   /* octal, 255 bytes, no NUL */
/* 256 bytes without a NUL fill the query buffer; one more is too long. */
static std::string g_fullUnterminated = std::string(255, '0') + "7";
// The one nonzero digit comes last in these strings, so a lost final byte would read as 0 instead
// of 7.
static std::string g_overUnterminated = std::string(256, '0') + "7";

/* Stored as given, byte for byte: the read-back size shows it. */
static bool store(HKEY root, const Stored &s, bool keyAnyway)
{
    if (s.type != REG_NONE) {
        DWORD stored = regStoreExactAt(root, TEST_KEY, "Setting", s.type, s.data, s.size);
        EXPECT_EQ(s.size, stored) << "the value holds what the case names";
        return stored == s.size;
    }
    // Creates the key through a different value, which gives the case of a key that exists without
    // "Setting".
    if (keyAnyway)
        regSetDword(root, TEST_KEY, "Other", 1);
    return true;
}

TEST(KRegLoadValue, ReadsTheUserThenTheMachine)
{
    // A binary, multi-string or expandable value ends the search: the binary one returns 1, leaves
    // the output alone and hides the machine's 9. A value over 256 bytes is passed over instead,
    // so the machine's 9 is used. The short DWORD gives 0x1234, its upper half cleared rather than
    // left at the preset.
    static const struct {
        const char *name;
        Stored user;
        bool userKey;      /* HKCU key exists even without the value */
        Stored machine;
        int result;
        uint32_t value;    /* expected *out; kUntouched where unchanged */
        DWORD lastError;   /* expected system last error on failure */
    } cases[] = {
        {"user wins", DW(kFive), true, DW(kNine), 1, 5, 0},
        {"user key without the value", NONE, true, DW(kNine), 1, 9, 0},
        {"no user key", NONE, false, DW(kNine), 1, 9, 0},
        {"machine only key, no value", NONE, false, NONE, 0, kUntouched, ERROR_FILE_NOT_FOUND},
        {"nowhere", NONE, false, NONE, 0, kUntouched, ERROR_FILE_NOT_FOUND},
        {"hex string", SZ("0x10"), true, NONE, 1, 16, 0},
        {"upper-case hex", SZ("0X1f"), true, NONE, 1, 31, 0},
        {"octal string", SZ("010"), true, NONE, 1, 8, 0},
        {"octal stops at 8", SZ("08"), true, NONE, 1, 0, 0},
        {"digits then letters", SZ("12abc"), true, NONE, 1, 12, 0},
        {"leading blanks", SZ("  42"), true, NONE, 1, 42, 0},
        {"largest", SZ("4294967295"), true, NONE, 1, 0xFFFFFFFFu, 0},
        {"no digits", SZ("abc"), true, NONE, 1, 0, 0},
        {"empty string", SZ(""), true, NONE, 1, 0, 0},
        {"string from the machine", NONE, true, SZ("0x20"), 1, 32, 0},
        {"binary", {REG_BINARY, kBinary, sizeof kBinary}, true, DW(kNine), 1, kUntouched, 0},
        {"multi-string", {REG_MULTI_SZ, kMulti, sizeof kMulti}, true, NONE, 1, kUntouched, 0},
        {"expandable string", {REG_EXPAND_SZ, "17", 3}, true, NONE, 1, kUntouched, 0},
        {"short DWORD", {REG_DWORD, kShortDword, sizeof kShortDword}, true, NONE, 1, 0x1234, 0},
        {"long user value", {REG_SZ, g_longString.c_str(), 301}, true, DW(kNine), 1, 9, 0},
        /* The error is the machine's, where the search ended. */
        {"long value only", {REG_SZ, g_longString.c_str(), 301}, true, NONE, 0, kUntouched, ERROR_FILE_NOT_FOUND},
        {"string without terminator", {REG_SZ, g_unterminated.data(), 255}, true, NONE, 1, 7, 0},
        {"string without terminator filling the buffer", {REG_SZ, g_fullUnterminated.data(), 256}, true,
         DW(kNine), 1, 7, 0},
        {"string without terminator one byte too long", {REG_SZ, g_overUnterminated.data(), 257}, true,
         DW(kNine), 1, 9, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both hives are cleared first, or a value from the previous row could answer for an
        // absent one.
        regDeleteKey(HKEY_CURRENT_USER, TEST_KEY);
        regDeleteKey(HKEY_LOCAL_MACHINE, TEST_KEY);
        if (!store(HKEY_CURRENT_USER, c.user, c.userKey) ||
            !store(HKEY_LOCAL_MACHINE, c.machine, strstr(c.name, "machine only") != NULL))
            continue;

        uint32_t out = kUntouched;
        KErrSetCode(kSentinel);
        // Preset so that ERROR_FILE_NOT_FOUND on failure must come from this call.
        SetLastError(kSentinel);
        EXPECT_EQ(c.result, KRegLoadValue(TEST_KEY_NAME, "Setting", &out));
        EXPECT_EQ(c.value, out);
        EXPECT_EQ(kSentinel, KErrGetCode()) << "registry errors stay out of the library's code";
        if (!c.result) {
            EXPECT_EQ(c.lastError, GetLastError());
        }
    }
    regDeleteKey(HKEY_CURRENT_USER, TEST_KEY);
    regDeleteKey(HKEY_LOCAL_MACHINE, TEST_KEY);
}

TEST(KRegLoadValue, BadArguments)
{
    // A valid value is in place, so a result of 0 can only stem from the argument under test.
    regSetDword(HKEY_CURRENT_USER, TEST_KEY, "Setting", 5);
    std::string longKey(300, 'k');
    uint32_t out = kUntouched;
    static uint32_t *const kNoOut = NULL;
    const struct { const char *name; const char *key; const char *value; uint32_t *out; } cases[] = {
        {"null key", NULL, "Setting", &out},
        {"empty key", "", "Setting", &out},
        {"null value", TEST_KEY_NAME, NULL, &out},
        {"empty value", TEST_KEY_NAME, "", &out},
        {"null out", TEST_KEY_NAME, "Setting", kNoOut},
        {"key path over 260 characters", longKey.c_str(), "Setting", &out},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        out = kUntouched;
        KErrSetCode(kSentinel);
        EXPECT_EQ(0, KRegLoadValue(c.key, c.value, c.out));
        EXPECT_EQ(KERR_INVALID_PARAMETER, KErrGetCode());
        EXPECT_EQ(kUntouched, out);
    }
    regDeleteKey(HKEY_CURRENT_USER, TEST_KEY);
}
