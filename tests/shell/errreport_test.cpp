/* Error texts, error dialogs, install-error reporting and the disk-space
 * messages, with the real dialogs answered by the UI driver. */
#include <windows.h>
#include <gtest/gtest.h>

#include "install/shell/ErrReport.h"
#include "install/shell/LOGFILE.h"
#include "install/shell/ShellText.h"
#include "install/engine/FileUtil.h"
#include "kettle/KErr.h"
#include "kettle/KMem.h"
#include "resources/resource.h"
#include "support/UiDriver.h"

#include <string>

// Checks what the user sees and what the log keeps when the installer reports errors, and how
// paths are joined. A dialog test queues button answers with uiScriptAnswers, makes the call, then
// reads captions and control texts from uiShown. logText takes a copy of the log from logCopy and
// frees it once it is in a string. The ErrReport fixture begins each test with an empty log and
// stopOnError at 1, and calls that end the process run under EXPECT_EXIT.
static std::string logText()
{
    char *copy = logCopy();
    std::string s = copy;
    KMemFree(copy, "test", __LINE__, 0);
    return s;
}

class ErrReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        logReset();
        // With 1, reportInstallError shows its dialog. A test that wants the silent path sets 0
        // itself, and the next SetUp puts 1 back.
        stopOnError = 1;
    }
    void TearDown() override { uiScriptStop(); }
};

TEST_F(ErrReport, ErrorTextOfFileNotFound)
{
    char buf[GH_TEXT_SIZE], sys[GH_TEXT_SIZE];
    // The expected text is fetched at run time because it depends on the language of the system.
    // IGNORE_INSERTS is needed since no arguments are passed for placeholders.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, 2,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), sys, sizeof sys, NULL);
    std::string expected = std::string("Error 0x00000002:  ") + sys;
    // System messages end in a line break, which errorText drops.
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
        expected.pop_back();
    // Set after the FormatMessageA call above, so that a change can only come from errorText,
    // which must keep the last error for its caller.
    SetLastError(0xdeadbeef);
    // The result is the buffer passed in, which lets later tests use the call inside an
    // expression.
    EXPECT_EQ(buf, errorText(2, buf));
    EXPECT_EQ(expected, buf);
    EXPECT_EQ(0xdeadbeefu, GetLastError());
}

TEST_F(ErrReport, ErrorTextOfUnknownCodes)
{
    // Both codes fall back to the same fixed text after eight hex digits. It has 48 characters, so
    // it fits the 64 bytes of expected.
    static const uint32_t codes[] = {0x2FFFFFFFu, KERR_NOT_INITIALIZED};
    for (uint32_t code : codes) {
        char buf[GH_TEXT_SIZE], expected[64];
        sprintf(expected, "Error 0x%08X:  Unknown or unrecognized error", code);
        EXPECT_STREQ(expected, errorText(code, buf)) << std::hex << code;
    }
}

TEST_F(ErrReport, BuildErrorText)
{
    char out[GH_TEXT_SIZE], codeText[GH_TEXT_SIZE];
    SetLastError(1234);
    // The text has three parts: the string resource with its arguments filled in, the text of code
    // 5, and the source with its line in parentheses.
    ASSERT_TRUE(buildErrorText("install\\engine\\DiskUndo", 497, 5, out, IDS_INSERT_CD, "Instalar"));
    EXPECT_EQ(std::string("Inserta el CD \"Instalar\".\n") + errorText(5, codeText) +
                  "\n(install\\engine\\DiskUndo:497)",
              out);
    EXPECT_EQ(1234u, GetLastError());

    // With code 0 the error text and the source position are both left out.
    ASSERT_TRUE(buildErrorText("FileUtil", 30, 0, out, IDS_PATH_TOO_LONG));
    EXPECT_STREQ("La ruta especificada es demasiado larga.", out);

    KErrSetCode(0);
    // A NULL source is refused even with code 0, where it would not be printed.
    EXPECT_FALSE(buildErrorText(NULL, 1, 0, out, IDS_PATH_TOO_LONG));
    EXPECT_EQ(87u, KErrGetCode());
}

TEST_F(ErrReport, SizeText)
{
    // Sizes below 4096 are shown in kilobytes and from there on in megabytes, rounded down:
    // 1048575 / 1024 is just under 1024 and gives 1023. Only 1 takes the singular.
    static const struct {
        uint32_t kb;
        const char *text;
    } cases[] = {
        {0, "0 kilobytes"},        {1, "1 kilobyte"},         {2, "2 kilobytes"},
        {4095, "4095 kilobytes"},  {4096, "4 megabytes"},     {1048575, "1023 megabytes"},
        {1048576, "1024 megabytes"}, {1024 * 1024 + 1023, "1024 megabytes"},
    };
    for (const auto &c : cases) {
        char out[64];
        EXPECT_STREQ(c.text, sizeText(c.kb, out, sizeof out)) << c.kb;
    }
    // The text needs 14 characters and a NUL. When it does not fit, the result is NULL and not a
    // shortened text.
    char tiny[8];
    EXPECT_TRUE(sizeText(4095, tiny, sizeof tiny) == NULL);
}

TEST_F(ErrReport, ReportWithoutStopOnErrorOnlyLogs)
{
    stopOnError = 0;
    uiScriptAnswers({});
    // 1 lets the install go on and 0 cancels it. The log gets the message with CR LF line ends and
    // a blank line after it.
    EXPECT_EQ(1, reportInstallError(IDD_ERROR, "no se pudo copiar"));
    EXPECT_TRUE(uiShown().empty());
    EXPECT_EQ("no se pudo copiar\r\n\r\n", logText());
    EXPECT_FALSE(logIsClean());
}

TEST_F(ErrReport, ReportWithStopOnErrorShowsDialog)
{
    uiScriptAnswers({IDOK});
    // The last error has to survive the whole dialog, so the caller can still read it afterwards.
    SetLastError(42);
    EXPECT_EQ(0, reportInstallError(IDD_ERROR, "no se pudo copiar"));
    EXPECT_EQ(42u, GetLastError());
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_EQ("Error", uiShown()[0].caption);
    // The line about the cancelled install is added for the dialog only; the log keeps the bare
    // message.
    EXPECT_EQ("no se pudo copiar\n\nInstalaci\xf3n cancelada.", uiShown()[0].text(IDC_ERROR_TEXT));
    EXPECT_EQ("no se pudo copiar\r\n\r\n", logText());
}

TEST_F(ErrReport, ErrorDialogButtons)
{
    // OK gives 1 here even for IDD_ERROR, while reportInstallError returns 0 after the same dialog
    // and button, so the two results must not be mixed up.
    static const struct {
        int dialog;
        int button;
        int result;
    } cases[] = {
        {IDD_ERROR, IDOK, 1},
        {IDD_DATA_FILE_ERROR, IDOK, 1},
        {IDD_DATA_FILE_ERROR, IDCANCEL, 0},
        {IDD_ACCESS_DENIED, IDCANCEL, 0},
        {IDD_ACCESS_DENIED, IDOK, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "dialog " << c.dialog << " button " << c.button);
        uiScriptAnswers({c.button});
        EXPECT_EQ(c.result, errorDialog(c.dialog, "E:\\ghdata.qar"));
        ASSERT_EQ(1u, uiShown().size());
        EXPECT_EQ("E:\\ghdata.qar", uiShown()[0].text(IDC_ERROR_TEXT));
    }
}

TEST_F(ErrReport, ErrorDialogWithCode)
{
    char codeText[GH_TEXT_SIZE];
    uiScriptAnswers({IDOK});
    // The source is cut to its last part, LinkUndo, whereas buildErrorText prints the path as
    // given.
    errorDialogWithCode(IDD_ERROR, "No se pudo crear el enlace.", 1, 5, "install\\engine\\LinkUndo", 95);
    ASSERT_EQ(1u, uiShown().size());
    /* Static controls keep the LF line ends as given. */
    EXPECT_EQ(std::string("No se pudo crear el enlace.\n") + errorText(5, codeText) + "\n(LinkUndo:95)",
              uiShown()[0].text(IDC_ERROR_TEXT));
}

TEST_F(ErrReport, NotEnoughSpace)
{
    // The shortfall is required less available, but at least 1: 1000 - 1000 still shows 1
    // kilobyte. 900000 - 100 = 899900 kilobytes is 878.8 megabytes, shown as 878. IDOK returns 1
    // and the other two buttons return 0.
    static const struct {
        uint32_t required, available;
        const char *shortfall;
        int button, result;
    } cases[] = {
        {1000, 999, "1 kilobyte", IDOK, 1},
        {1000, 1000, "1 kilobyte", IDOK, 1},
        {1000, 500, "500 kilobytes", IDC_CONTINUE_ANYWAY, 0},
        {900000, 100, "878 megabytes", IDCANCEL, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.required << " needed, " << c.available << " free");
        // Emptied for each case, so that the search for the drive's line cannot be met by the
        // entry of an earlier case.
        logReset();
        uiScriptAnswers({c.button});
        EXPECT_EQ(c.result, notEnoughSpace('C', c.required, c.available));
        ASSERT_EQ(1u, uiShown().size());
        std::string text = uiShown()[0].text(IDC_ERROR_TEXT);
        EXPECT_NE(std::string::npos, text.find(std::string("Espacio que falta:\t") + c.shortfall)) << text;
        EXPECT_NE(std::string::npos, text.find("unidad C:")) << text;
        EXPECT_TRUE(logIsClean()) << "the space report is logged as information";
        EXPECT_NE(std::string::npos, logText().find("la unidad C: necesita")) << logText();
    }
}

TEST_F(ErrReport, FreeSpaceUnknown)
{
    static const struct {
        int button, result;
    } cases[] = {{IDOK, 1}, {IDC_CONTINUE_ANYWAY, 0}, {IDCANCEL, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        // Without this the problem logged by the first case would keep logIsClean false for the
        // others, whatever they logged.
        logReset();
        uiScriptAnswers({c.button});
        EXPECT_EQ(c.result, freeSpaceUnknown('D', 2048));
        ASSERT_EQ(1u, uiShown().size());
        EXPECT_EQ("Espacio en disco desconocido", uiShown()[0].caption);
        // 2048 lies below the 4096 at which sizes change to megabytes.
        EXPECT_NE(std::string::npos, uiShown()[0].text(IDC_ERROR_TEXT).find("2048 kilobytes"));
        EXPECT_FALSE(logIsClean()) << "unknown free space is logged as a problem";
    }
}

TEST_F(ErrReport, MessageDialogTakesTitleFromStringTable)
{
    uiScriptAnswers({IDOK});
    messageDialogString(IDS_ERROR_TITLE, IDS_CANT_LOAD_FILES, NULL);
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_EQ("Error", uiShown()[0].caption);
    EXPECT_EQ("Imposible cargar los archivos necesarios para la instalaci\xf3n.",
              uiShown()[0].text(IDC_MESSAGE_TEXT));
}

TEST_F(ErrReport, MessageBoxFormats)
{
    uiScriptAnswers({IDOK});
    messageBox("Gloamhold", NULL, "%d archivos", 12);
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_EQ("Gloamhold", uiShown()[0].caption);
    EXPECT_NE(std::string::npos, uiShown()[0].allText().find("12 archivos"));
}

TEST_F(ErrReport, LogProblemInfoKeepsCleanLog)
{
    // The second argument marks an entry as information. An entry with 0 makes the log unclean,
    // and later information does not undo that.
    logProblem("solo informaci\xf3n", 1);
    EXPECT_TRUE(logIsClean());
    logProblem("un problema", 0);
    EXPECT_FALSE(logIsClean());
    logProblem("m\xe1s informaci\xf3n", 1);
    EXPECT_FALSE(logIsClean()) << "information does not clean a log that holds a problem";
}

/* fatal shows "ERROR" and ends the process with 1; the UI driver prints
 * what the box showed to stderr, which the death test matches. */
TEST_F(ErrReport, FatalShowsBoxAndExitsWithOne)
{
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            fatal("Error in script file %s, line %d: %s", "setup.vis", 12, "unexpected token.");
        },
        ::testing::ExitedWithCode(1), "UI shown: ERROR\\|.*setup.vis, line 12: unexpected token.");
}

TEST_F(ErrReport, FatalCutsLongTextAt255)
{
    std::string longText(600, 'x');
    // The 600 characters are cut to 255. The bar before and the line end after them make the match
    // exact, so a longer or a shorter text fails too.
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            fatal("%s", longText.c_str());
        },
        ::testing::ExitedWithCode(1), "\\|" + std::string(255, 'x') + "\n");
}

TEST_F(ErrReport, MissingDialogIsFatal)
{
    // A dialog that cannot be shown has no button to return, so errorDialog ends the process
    // through fatal and names the id.
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            errorDialog(4321, "nunca");
        },
        ::testing::ExitedWithCode(1), "ErrDlg: 4321");
}

TEST(JoinPath, Cases)
{
    static const struct {
        const char *path, *name, *result;
    } cases[] = {
        {".", "a.txt", "a.txt"},
        {".\\", "a.txt", "a.txt"},
        {"C:\\dir\\", "a.txt", "C:\\dir\\a.txt"},
        {"C:\\dir", "\\a.txt", "C:\\dir\\a.txt"},
        {"C:\\dir", "a.txt", "C:\\dir\\a.txt"},
        {"", "a.txt", "a.txt"},
        {"C:\\dir", "", "C:\\dir"},
        {"C:\\dir\\", "\\a.txt", "C:\\dir\\\\a.txt"},
    };
    for (const auto &c : cases) {
        char buf[GH_PATH_SIZE];
        strcpy(buf, c.path);
        EXPECT_TRUE(joinPath(buf, c.name, sizeof buf)) << c.path << " + " << c.name;
        EXPECT_STREQ(c.result, buf) << c.path << " + " << c.name;
    }
}

TEST(JoinPath, TooLongLeavesPathAndLogs)
{
    char buf[16];
    // This test does not use the ErrReport fixture, so it empties the log itself.
    logReset();
    strcpy(buf, "C:\\abcdefgh");        /* 11 + "\" + "abc" + NUL = 16: fits */
    EXPECT_TRUE(joinPath(buf, "abc", sizeof buf));
    EXPECT_STREQ("C:\\abcdefgh\\abc", buf);
    EXPECT_TRUE(logIsClean());

    strcpy(buf, "C:\\abcdefgh");        /* one more would need 17 bytes */
    // The path's NUL is at index 11, so the marker begins at 12, where the name would go after a
    // separator. A joinPath that wrote before checking the length would overwrite it.
    memset(buf + 12, 'P', sizeof buf - 12);
    EXPECT_FALSE(joinPath(buf, "abcd", sizeof buf));
    EXPECT_STREQ("C:\\abcdefgh", buf);
    EXPECT_EQ('P', buf[12]) << "bytes after the path are untouched";
    EXPECT_NE(std::string::npos, logText().find("La ruta especificada es demasiado larga."));
}
