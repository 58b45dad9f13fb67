/* The in-memory installation log and where it is written. */
#include <windows.h>
#include <gtest/gtest.h>

#include "install/shell/ErrReport.h"
#include "install/shell/LOGFILE.h"
#include "install/script/STable.h"
#include "install/shell/ShellText.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "resources/resource.h"
#include "support/UiDriver.h"

#include <string>

// Exercises one process-wide log, so the tests start it afresh with logReset or logBeginRun before
// they measure it. The Log tests check the text in memory and a write to a given path. LogWrite
// then makes the earlier destinations fail one by one to see which file logWrite falls back to.
// LogRun builds on that fixture and runs logBeginRun to logEndRun with scripted dialog answers,
// comparing the finished file byte for byte. The small helpers turn the log or a file into a
// std::string for those comparisons.
static std::string logText()
{
    char *copy = logCopy();
    std::string s = copy;
    KMemFree(copy, "test", __LINE__, 0);
    return s;
}

// Returns the bytes unconverted, so CR LF pairs stay visible to the tests. A file that cannot be
// opened gives "<missing>", which differs from the empty string of an empty file. At most 65536
// bytes are read.
static std::string readFile(const char *path)
{
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return "<missing>";
    char buf[65536];
    DWORD n = 0;
    ReadFile(h, buf, sizeof buf, &n, NULL);
    CloseHandle(h);
    return std::string(buf, n);
}

// True for a folder as well as a file, since only the attributes are asked for.
static bool exists(const char *path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

TEST(Log, AppendNormalisesLineEnds)
{
    // CR is dropped wherever it stands and each LF becomes CR LF. So "a\r\rb\n\n" loses both CRs
    // and ends as "ab\r\n\r\n", and a lone "\r" leaves nothing.
    static const struct {
        const char *in, *out;
    } cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\r\rb\n\n", "ab\r\n\r\n"},
        {"\r", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        logReset();
        EXPECT_TRUE(logAppend(c.in));
        EXPECT_EQ(c.out, logText()) << c.in;
        // Holds even for the "" and "\r" rows, which add no bytes: the flag records that an append
        // took place, not that the log has text.
        EXPECT_FALSE(logIsClean()) << "any append clears the clean flag";
    }
}

TEST(Log, NullTextIsInvalidParameter)
{
    logReset();
    // Clears the code first, so the 87 (ERROR_INVALID_PARAMETER) can only come from the call
    // below.
    KErrSetCode(0);
    EXPECT_FALSE(logAppend(NULL));
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_TRUE(logIsClean());
}

TEST(Log, GrowsAcrossManyAppends)
{
    logReset();
    std::string expected;
    // The 3000 lines come to 31890 bytes: 10890 digits, plus 5 for "line " and 2 for CR LF on each
    // line. The expected text swaps each LF for CR LF, so the stored length must count the added
    // CRs.
    for (int i = 0; i < 3000; i++) {
        char line[64];
        sprintf(line, "line %d\n", i);
        logAppend(line);
        expected += std::string(line, strlen(line) - 1) + "\r\n";
    }
    EXPECT_EQ(expected.size(), logLength());
    EXPECT_EQ(expected, logText());
}

TEST(Log, PrintfLimit)
{
    logReset();
    std::string big(3000, 'y');
    logPrintf("%s", big.c_str());
    // One formatted call keeps at most 1023 characters; the rest of the 3000 is cut off and the
    // call does not fail.
    EXPECT_EQ(1023u, logLength());
}

TEST(Log, HeaderClock)
{
    // Covers the 12-hour clock's edges: hour 0 prints as 12am, 12 stays 12pm and 13 becomes 1pm.
    // One-digit hours are padded with a space, which keeps the header's length fixed; expectHeader
    // relies on that.
    static const struct {
        WORD hour, minute;
        const char *text;
    } cases[] = {
        {12, 5, "Log created 12-30-2026 at 12:05pm.\n\n"},
        {0, 5, "Log created 12-30-2026 at 12:05am.\n\n"},
        {9, 7, "Log created 12-30-2026 at  9:07am.\n\n"},
        {23, 59, "Log created 12-30-2026 at 11:59pm.\n\n"},
        {13, 0, "Log created 12-30-2026 at  1:00pm.\n\n"},
    };
    for (const auto &c : cases) {
        SYSTEMTIME t = {};
        t.wYear = 2026;
        t.wMonth = 12;
        t.wDay = 30;
        t.wHour = c.hour;
        t.wMinute = c.minute;
        char buf[GH_TEXT_SIZE];
        logHeaderFor(&t, buf, sizeof buf);
        EXPECT_STREQ(c.text, buf);
    }
}

TEST(Log, WriteToReplacesAndCleanLogWritesNothing)
{
    const char *path = "C:\\log-write-to.txt";
    DeleteFileA(path);
    logReset();
    // Having nothing to write counts as success, so the return value alone does not tell whether a
    // file was made.
    EXPECT_TRUE(logWriteTo(path));
    EXPECT_FALSE(exists(path)) << "a clean log is not written";

    logAppend("uno\n");
    EXPECT_TRUE(logWriteTo(path));
    EXPECT_EQ("uno\r\n", readFile(path));
    logReset();
    logAppend("dos\n");
    EXPECT_TRUE(logWriteTo(path));
    // Had the second write appended, the file would hold "uno\r\ndos\r\n".
    EXPECT_EQ("dos\r\n", readFile(path));

    KErrSetCode(0);
    EXPECT_FALSE(logWriteTo(NULL));
    EXPECT_EQ(87u, KErrGetCode());
    EXPECT_FALSE(logWriteTo("C:\\no-such-dir\\x.log"));
    DeleteFileA(path);
}

/* The four places, each tried when the one before fails. */
class LogWrite : public ::testing::Test {
protected:
    // TEMP belongs to the whole process, so the tests that change it need the old value put back
    // in TearDown.
    char savedTemp[MAX_PATH] = "";
    char windowsLog[MAX_PATH] = "";
    void SetUp() override
    {
        GetEnvironmentVariableA("TEMP", savedTemp, sizeof savedTemp);
        GetWindowsDirectoryA(windowsLog, sizeof windowsLog);
        strcat(windowsLog, "\\Gloamhold_Inst.log");
        CreateDirectoryA("C:\\logs", NULL);
        // Files left by an earlier run would make a failed write look like a good one, so they go
        // before the test as well as after it.
        clean();
        logReset();
        logAppend("un problema\n");
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("TEMP", savedTemp);
        defineStringSymbol("instlogpath", "");
        // DeleteFileA does not remove folders, so the one WindowsDirectoryLast creates needs its
        // own call. Left in place, it would block the drive root for later tests.
        RemoveDirectoryA("C:\\Gloamhold_Inst.log");
        clean();
    }
    void clean()
    {
        DeleteFileA("C:\\logs\\Gloamhold_Inst.log");
        DeleteFileA("C:\\Gloamhold_Inst.log");
        DeleteFileA("C:\\tmpdir\\Gloamhold_Inst.log");
        DeleteFileA(windowsLog);
    }
};

TEST_F(LogWrite, SymbolDirectoryFirst)
{
    defineStringSymbol("instlogpath", "C:\\logs");
    EXPECT_TRUE(logWrite());
    EXPECT_EQ("un problema\r\n", readFile("C:\\logs\\Gloamhold_Inst.log"));
}

TEST_F(LogWrite, TempWhenSymbolUndefined)
{
    CreateDirectoryA("C:\\tmpdir", NULL);
    SetEnvironmentVariableA("TEMP", "C:\\tmpdir");
    EXPECT_TRUE(logWrite());
    EXPECT_TRUE(exists("C:\\tmpdir\\Gloamhold_Inst.log"));
}

TEST_F(LogWrite, DriveRootWhenTempIsMissing)
{
    // Both earlier places name folders that do not exist, so each fails when the file is opened
    // and the search moves on.
    defineStringSymbol("instlogpath", "C:\\no-such-logs");
    SetEnvironmentVariableA("TEMP", "C:\\no-such-temp");
    EXPECT_TRUE(logWrite());
    EXPECT_EQ("un problema\r\n", readFile("C:\\Gloamhold_Inst.log"));
}

TEST_F(LogWrite, WindowsDirectoryLast)
{
    SetEnvironmentVariableA("TEMP", "C:\\no-such-temp");
    /* A folder of the log's name makes the drive root fail. */
    ASSERT_TRUE(CreateDirectoryA("C:\\Gloamhold_Inst.log", NULL));
    EXPECT_TRUE(logWrite());
    EXPECT_EQ("un problema\r\n", readFile(windowsLog));
}

/* A whole run, as the progress dialog drives it. */
class LogRun : public LogWrite {
protected:
    void SetUp() override
    {
        LogWrite::SetUp();
        defineStringSymbol("instlogpath", "C:\\logs");
    }
    void TearDown() override
    {
        // Ends the dialog script before the base class clears up, the reverse of the order in
        // which they were set up.
        uiScriptStop();
        LogWrite::TearDown();
    }
};

/* Every line of the file, the last included, ends with one CR LF. */
static void expectCrLfLines(const std::string &file)
{
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ("\r\n", file.substr(file.size() - 2)) << "the last line ends too: " << file;
    for (size_t i = 0; i < file.size(); i++) {
        if (file[i] == '\n') {
            EXPECT_TRUE(i > 0 && file[i - 1] == '\r') << "bare LF at " << i << ": " << file;
        }
        if (file[i] == '\r') {
            EXPECT_TRUE(i + 1 < file.size() && file[i + 1] == '\n') << "bare CR at " << i << ": " << file;
        }
    }
}

static void expectHeader(const std::string &file)
{
    /* "Log created MM-DD-YYYY at HH:MMxm.\r\n\r\n" */
    ASSERT_GE(file.size(), 38u);
    // The fixed part is 12 characters, the date 10, " at " 4 and the time 7, so the full stop sits
    // at index 33. With the two line ends the header is 38 bytes, and the run's own text starts
    // there.
    EXPECT_EQ(0u, file.find("Log created ")) << file;
    EXPECT_EQ(".\r\n\r\n", file.substr(33, 5)) << file;
}

TEST_F(LogRun, SuccessWritesCompleted)
{
    // Also discards the "un problema" line that the fixture's SetUp appended; otherwise the log
    // would not be clean and the file would not match.
    logBeginRun();
    EXPECT_TRUE(logIsClean()) << "the header alone is not worth writing";
    uiScriptAnswers({});
    logEndRun(NULL, 0, 0);
    EXPECT_TRUE(uiShown().empty());
    std::string file = readFile("C:\\logs\\Gloamhold_Inst.log");
    expectHeader(file);
    EXPECT_EQ("Instalaci\xf3n completada.\r\n", file.substr(38)) << file;
    expectCrLfLines(file);
}

TEST_F(LogRun, ProblemShowsWarningWithDetails)
{
    logBeginRun();
    // With the flag at 0 the problem goes into the log and the run carries on. The flag is global,
    // so it is set back to 1 for the tests that follow.
    stopOnError = 0;
    reportInstallError(IDD_ERROR, "no se pudo copiar E:\\a.dat");
    stopOnError = 1;
    // The warning's Aceptar button has the id IDCANCEL, so this answer accepts it.
    uiScriptAnswers({IDCANCEL});
    logEndRun(NULL, 0, 0);
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_EQ("Advertencia", uiShown()[0].caption);
    std::string details = uiShown()[0].text(IDC_DETAILS_EDIT);
    EXPECT_NE(std::string::npos, details.find("no se pudo copiar E:\\a.dat\r\n")) << details;
    std::string file = readFile("C:\\logs\\Gloamhold_Inst.log");
    expectHeader(file);
    // The problem's text follows the header directly, and no "completada" line is added after it.
    EXPECT_EQ("no se pudo copiar E:\\a.dat\r\n\r\n", file.substr(38)) << file;
    expectCrLfLines(file);
}

TEST_F(LogRun, FailureAppendsCancelled)
{
    logBeginRun();
    uiScriptAnswers({});
    // The second argument marks a failed run: the log is written with the "cancelada" line and no
    // warning is shown.
    logEndRun(NULL, 1, 0);
    EXPECT_TRUE(uiShown().empty());
    std::string file = readFile("C:\\logs\\Gloamhold_Inst.log");
    expectHeader(file);
    EXPECT_EQ("Instalaci\xf3n cancelada.\r\n", file.substr(38)) << file;
    expectCrLfLines(file);
}

TEST_F(LogRun, CancelledWritesNothing)
{
    logBeginRun();
    logAppend("algo\n");
    // The third argument marks a cancelled run. The append has already made the log worth writing,
    // so it is this argument that keeps the file from being made.
    logEndRun(NULL, 0, 1);
    EXPECT_FALSE(exists("C:\\logs\\Gloamhold_Inst.log"));
}
