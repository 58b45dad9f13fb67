/* Opening documents and web addresses ("browse", "askreg"). In the
 * throw-away Wine prefix the tests own the file associations: "http",
 * ".ghdoc" and ".htm" open actions_child.exe, which records how it was
 * started; ".ghnone" has no association, so the shell cannot open it and
 * the web browser (the ".htm" program) gets it instead. */
#include "tests/actions/ActionsTest.h"
#include "resources/resource.h"

namespace {

bool haveThrowAwayPrefix()
{
    return GetEnvironmentVariableA("GH_WINEPREFIX", NULL, 0) > 0;
}

void setCommand(const std::string &key, const std::string &value)
{
    HKEY h;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &h,
                                             NULL))
        << key;
    RegSetValueExA(h, NULL, 0, REG_SZ, (const BYTE *)value.c_str(), (DWORD)value.size() + 1);
    RegCloseKey(h);
}

struct Associations : ::testing::Environment {
    void SetUp() override
    {
        if (!haveThrowAwayPrefix())
            return;
        std::string open = "\"" + probeExe() + "\" \"%1\"";
        setCommand("http\\shell\\open\\command", open);
        setCommand(".ghdoc", "GhTestDocument");
        setCommand("GhTestDocument\\shell\\open\\command", open);
        setCommand(".htm", "GhTestBrowser");
        setCommand("GhTestBrowser\\shell\\open\\command", open);
        RegDeleteKeyA(HKEY_CLASSES_ROOT, ".ghnone");
    }
};
::testing::Environment *const associations = ::testing::AddGlobalTestEnvironment(new Associations);

std::string windowsFile(const char *name)
{
    char dir[MAX_PATH];
    GetWindowsDirectoryA(dir, sizeof dir);
    return std::string(dir) + "\\" + name;
}

class Documents : public ActionsTest {
protected:
    std::string dir;
    void SetUp() override
    {
        ActionsTest::SetUp();
        if (!haveThrowAwayPrefix())
            GTEST_SKIP() << "changes file associations: only in a throw-away Wine prefix";
        dir = discDir();
        writePlainFile(dir + "\\manual.ghdoc", "manual");
        writePlainFile(dir + "\\notas.ghnone", "notas");
        DeleteFileA(windowsFile("bin-temp.htm").c_str());
    }
    /* The message of a document that could not be opened. */
    static void expectCannotOpen(const std::string &argument)
    {
        ASSERT_EQ(1u, shownWithCaption("Error"));
        const UiShown &d = uiShown().back();
        EXPECT_EQ(std::string("Imposible ver las p\xe1ginas Web solicitadas.\nVisita la p\xe1gina Web de Harrowby "
                              "Entertainment: ") + MAKER_WEB_SITE + "\nLa p\xe1gina a visitar era: \n" + argument +
                      "\n",
                  d.text(IDC_MESSAGE_TEXT));
    }
};

/* A web address is opened as it stands, hidden, without a file lookup
 * (which could not find it). */
TEST_F(Documents, WebAddressOpensUnchanged)
{
    uiScriptAnswers({});
    const char url[] = "http://www.harrowby.example/gloamhold/registro.html";
    EXPECT_EQ(1, runAction(ACTION_BROWSE, url));
    auto rec = probeRecord();
    ASSERT_FALSE(rec.empty()) << "the handler of http was not started";
    EXPECT_NE(std::string::npos, rec["cmdline"].find(url)) << rec["cmdline"];
    EXPECT_EQ("0", rec["show"]);
    EXPECT_TRUE(uiShown().empty());
}

/* A document is looked for on the disc set: named on a drive that does
 * not hold it, it is opened where it is found. */
TEST_F(Documents, DocumentIsFoundOnTheDiscs)
{
    uiScriptAnswers({});
    std::string named = "D:" + dir.substr(2) + "\\manual.ghdoc";
    EXPECT_EQ(1, runAction(ACTION_BROWSE, named.c_str()));
    auto rec = probeRecord();
    ASSERT_FALSE(rec.empty());
    EXPECT_NE(std::string::npos, rec["cmdline"].find(dir + "\\manual.ghdoc")) << rec["cmdline"];
    EXPECT_EQ("0", rec["show"]);
    EXPECT_TRUE(uiShown().empty());
}

/* What the shell cannot open goes to the web browser, found through the
 * association of an empty bin-temp.htm in the Windows folder, shown
 * normally; the file is gone afterwards. */
TEST_F(Documents, BrowserTakesWhatTheShellCannotOpen)
{
    uiScriptAnswers({});
    std::string path = dir + "\\notas.ghnone";
    EXPECT_EQ(1, runAction(ACTION_BROWSE, path.c_str()));
    auto rec = probeRecord();
    ASSERT_FALSE(rec.empty()) << "the browser was not started";
    EXPECT_NE(std::string::npos, rec["cmdline"].find(path)) << rec["cmdline"];
    EXPECT_EQ("1", rec["show"]);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(windowsFile("bin-temp.htm").c_str()));
    EXPECT_TRUE(uiShown().empty());
}

/* A bin-temp.htm that was there before is somebody else's: it still
 * names the browser, and it stays as it was. */
TEST_F(Documents, ExistingBinTempIsLeftAlone)
{
    writePlainFile(windowsFile("bin-temp.htm"), "<html>suyo</html>");
    uiScriptAnswers({});
    std::string path = dir + "\\notas.ghnone";
    EXPECT_EQ(1, runAction(ACTION_BROWSE, path.c_str()));
    EXPECT_FALSE(probeRecord().empty());
    EXPECT_EQ("<html>suyo</html>", readPlainFile(windowsFile("bin-temp.htm")));
    DeleteFileA(windowsFile("bin-temp.htm").c_str());
}

TEST_F(Documents, MissingDocumentShowsMessage)
{
    uiScriptAnswers({IDOK});
    EXPECT_EQ(0, runAction(ACTION_BROWSE, "\\docs\\nada.ghdoc"));
    expectCannotOpen("\\docs\\nada.ghdoc");
    EXPECT_TRUE(probeRecord(200).empty());
}

/* "askreg": No does nothing and succeeds; Yes opens the address; Yes
 * with an address that cannot be opened fails after the message. */
TEST_F(Documents, AskRegister)
{
    const char url[] = "http://www.harrowby.example/registro";
    uiScriptAnswers({IDNO});
    EXPECT_EQ(1, runAction(ACTION_ASKREG, url));
    EXPECT_EQ(1u, uiShown().size());
    EXPECT_TRUE(probeRecord(500).empty());

    probeArm();
    uiScriptAnswers({IDYES});
    EXPECT_EQ(1, runAction(ACTION_ASKREG, url));
    EXPECT_NE(std::string::npos, probeRecord()["cmdline"].find(url));

    uiScriptAnswers({IDYES, IDOK});
    EXPECT_EQ(0, runAction(ACTION_ASKREG, "registro\\nada.ghdoc"));
    ASSERT_EQ(2u, uiShown().size());
    expectCannotOpen("registro\\nada.ghdoc");
}

}  // namespace
