/* The dispatcher: every action code with the screen stack and the seams
 * replaced by recorders, symbols and sounds for real. */
#include "tests/actions/ActionsTest.h"
#include "install/script/STable.h"
#include "kettle/KMem.h"

namespace {

class Actions : public ActionsTest {};

/* The actions whose work lies elsewhere: what each one calls, in order,
 * and its result, for the answers of the parts it calls. */
TEST_F(Actions, CallsOfEachCode)
{
    static const struct {
        const char *name;
        int code;
        const char *argument;
        FakeAnswers answers;
        int result;
        const char *calls;
    } cases[] = {
        {"nop", ACTION_NOP, NULL, {}, 1, ""},
        {"screen", ACTION_SCREEN, "opciones", {}, 1, "push(opciones) loadTop build realize(all)"},
        {"back", ACTION_BACK, NULL, {}, 1, "pop build realize(all)"},
        {"iscript", ACTION_ISCRIPT, "setupdat\\check.iss", {}, 1, "install(setupdat\\check.iss,0)"},
        {"iscript failing", ACTION_ISCRIPT, "setupdat\\check.iss", {0, 0}, 0, "install(setupdat\\check.iss,0)"},
        {"install, nothing changed", ACTION_INSTALL, "setupdat\\full.iss", {0, 1}, 1,
         "install(setupdat\\full.iss,1) build"},
        {"install, items changed", ACTION_INSTALL, "setupdat\\full.iss", {1, 1}, 1,
         "install(setupdat\\full.iss,1) build realize(all)"},
        {"install failing", ACTION_INSTALL, "setupdat\\full.iss", {1, 0}, 0, "install(setupdat\\full.iss,1)"},
        {"directx", ACTION_DIRECTX, NULL, {}, 1, "directx"},
        {"directx declined", ACTION_DIRECTX, NULL, {0, 1, 1, 0}, 1, "directx"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uiScriptAnswers({});
        seen.clear();
        answers = c.answers;
        EXPECT_EQ(c.result, runAction(c.code, c.argument));
        EXPECT_EQ(c.calls, seen);
        EXPECT_TRUE(uiShown().empty());
    }
}

/* "quit" stops the sound and asks the main window to close. */
TEST_F(Actions, QuitStopsSoundAndClosesMainWindow)
{
    MSG msg;
    while (PeekMessageA(&msg, mainWindow, WM_CLOSE, WM_CLOSE, PM_REMOVE))
        ;
    EXPECT_EQ(1, runAction(ACTION_QUIT, NULL));
    EXPECT_EQ("stopSound", seen);
    ASSERT_TRUE(PeekMessageA(&msg, mainWindow, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    EXPECT_EQ(mainWindow, msg.hwnd);
}

TEST_F(Actions, UnfinishedShowsItsBox)
{
    uiScriptAnswers({IDOK});
    EXPECT_EQ(1, runAction(ACTION_UNFINISHED, NULL));
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_EQ("Unfinished", uiShown()[0].caption);
    EXPECT_NE(std::string::npos, uiShown()[0].allText().find("|This feature is not yet implemented."));
}

/* A part the build lacks is named in the "Unfinished" box and fails the
 * action with 50; the video actions stop the sound first. */
TEST_F(Actions, MissingPartsFailWithTheirName)
{
    static const struct {
        int code;
        const char *argument, *calls, *text;
    } cases[] = {
        {ACTION_DIRECTX, NULL, "", "DirectX setup is not available in this build."},
        {ACTION_SCREEN, "opciones", "", "The screen stack is not available in this build."},
        {ACTION_BACK, NULL, "", "The screen stack is not available in this build."},
        {ACTION_PLAYFLIC, "video\\intro.smk\0\0", "stopSound", "The Smacker video player is not available"},
        {ACTION_PLAYBINK, "video\\intro.bik\0\0", "stopSound", "The Bink video player is not available"},
    };
    seams.runDirectX = NULL;
    actionScreens = ActionScreens();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        uiScriptAnswers({IDOK});
        seen.clear();
        KErrSetCode(0);
        EXPECT_EQ(0, runAction(c.code, c.argument));
        EXPECT_EQ(KERR_NOT_SUPPORTED, KErrGetCode());
        EXPECT_EQ(c.calls, seen);
        ASSERT_EQ(1u, uiShown().size());
        EXPECT_EQ("Unfinished", uiShown()[0].caption);
        EXPECT_NE(std::string::npos, uiShown()[0].allText().find(c.text)) << uiShown()[0].allText();
    }
}

/* Every action that takes an argument fails with 87 without one, and
 * touches nothing. */
TEST_F(Actions, MissingArgumentIs87)
{
    static const int codes[] = {ACTION_SCREEN, ACTION_LICENSE, ACTION_ASKREG, ACTION_DOREADME, ACTION_ISCRIPT,
                                ACTION_VSCRIPT, ACTION_INSTALL, ACTION_ASSIGN, ACTION_INC, ACTION_EXEC,
                                ACTION_EXECWAIT, ACTION_EXECMODAL, ACTION_BROWSE, ACTION_PLAYSOUND,
                                ACTION_PLAYSOUND_NOINTERRUPT, ACTION_PLAYFLIC, ACTION_PLAYBINK};
    uiScriptAnswers({});
    for (int code : codes) {
        SCOPED_TRACE(code);
        KErrSetCode(0);
        EXPECT_EQ(0, runAction(code, NULL));
        EXPECT_EQ(87u, KErrGetCode());
    }
    EXPECT_EQ("", seen);
    EXPECT_TRUE(uiShown().empty());
}

/* "exec" needs at least a directory and a program. */
TEST_F(Actions, ExecWithoutProgramIs87)
{
    uiScriptAnswers({});
    for (const std::string &list : {wordList({}), wordList({"C:\\juego"})}) {
        KErrSetCode(0);
        EXPECT_EQ(0, runAction(ACTION_EXEC, list.c_str()));
        EXPECT_EQ(87u, KErrGetCode());
    }
    EXPECT_TRUE(uiShown().empty());
}

TEST_F(Actions, UnknownCodeIsFatal)
{
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            runAction(7, "algo");
        },
        ::testing::ExitedWithCode(1), "UI shown: ERROR\\|.*Unknown action \\(7, algo\\)\\.");
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            runAction(99, NULL);
        },
        ::testing::ExitedWithCode(1), "Unknown action \\(99, \\)\\.");
}

/* "assign" and "inc" change the symbols and nothing else: the screen is
 * not rebuilt. */
TEST_F(Actions, AssignAndIncChangeSymbols)
{
    defineStringSymbol("ghnombre", "antes");
    int32_t *cell = (int32_t *)KMemAlloc(sizeof *cell, "test", __LINE__, 0);
    *cell = 0;
    ASSERT_TRUE(symSet("ghcuenta", SYM_INTEGER, cell) != NULL);

    std::string assignText = wordList({"ghnombre", "Juan P\xe9rez"});
    EXPECT_EQ(1, runAction(ACTION_ASSIGN, assignText.c_str()));
    EXPECT_STREQ("Juan P\xe9rez", findStringSymbolValue("ghnombre"));

    std::string assignNumber = wordList({"ghcuenta", "41"});
    std::string inc = wordList({"ghcuenta"});
    EXPECT_EQ(1, runAction(ACTION_ASSIGN, assignNumber.c_str()));
    EXPECT_EQ(1, runAction(ACTION_INC, inc.c_str()));
    EXPECT_EQ(42, *(int32_t *)symValue(symFind("ghcuenta")));
    EXPECT_EQ("", seen);
}

TEST_F(Actions, AssignToUndeclaredSymbolIsFatal)
{
    std::string list = wordList({"ghnadie", "1"});
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            runAction(ACTION_ASSIGN, list.c_str());
        },
        ::testing::ExitedWithCode(1), "undefined symbol \\(ghnadie\\)");
}

class PlaySound : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        std::string dir = discDir();
        writeArchive(dir + "\\setup.qar", {{"sonidos\\clic.wav", "RIFF-clic"}});
        writePlainFile(dir + "\\ghdata.qar", "data");
        useDisc(dir);
    }
};

/* The sound comes from the media cache and is played owned by the player,
 * interruptible for 48, not for 49. */
TEST_F(PlaySound, PlaysCachedDataOwned)
{
    uiScriptAnswers({});
    const char *cached = mediaCacheLoad("sonidos\\clic.wav", NULL);
    ASSERT_TRUE(cached != NULL);
    EXPECT_EQ(1, runAction(ACTION_PLAYSOUND, "sonidos\\clic.wav"));
    EXPECT_EQ("sound(1,1)", seen);
    EXPECT_EQ(cached, soundData);
    seen.clear();
    EXPECT_EQ(1, runAction(ACTION_PLAYSOUND_NOINTERRUPT, "SONIDOS\\Clic.wav"));
    EXPECT_EQ("sound(0,1)", seen);
    EXPECT_EQ(cached, soundData);
    EXPECT_TRUE(uiShown().empty());
}

/* A sound that cannot be loaded or played is no failure of the action;
 * cached data stays in the cache. */
TEST_F(PlaySound, FailuresAreSilent)
{
    uiScriptAnswers({});
    EXPECT_EQ(1, runAction(ACTION_PLAYSOUND, "sonidos\\nada.wav"));
    EXPECT_EQ("", seen);
    answers.playSound = 0;
    EXPECT_EQ(1, runAction(ACTION_PLAYSOUND, "sonidos\\clic.wav"));
    EXPECT_EQ("sound(1,1)", seen);
    EXPECT_TRUE(mediaCacheIsCached(soundData));
    EXPECT_EQ(soundData, mediaCacheLoad("sonidos\\clic.wav", NULL));
    EXPECT_TRUE(uiShown().empty());
}

TEST_F(PlaySound, MissingPlayerIsNamed)
{
    uiScriptAnswers({IDOK});
    seams.playSound = NULL;
    EXPECT_EQ(0, runAction(ACTION_PLAYSOUND, "sonidos\\clic.wav"));
    ASSERT_EQ(1u, uiShown().size());
    EXPECT_NE(std::string::npos, uiShown()[0].allText().find("The sound player is not available"));
}

}  // namespace

namespace {

/* A visual script that cannot be read fails the action. */
TEST_F(Actions, VscriptOfMissingScriptFails)
{
    uiScriptAnswers({IDOK, IDOK, IDOK});
    EXPECT_EQ(0, runAction(ACTION_VSCRIPT, "setupdat\\nada.vis"));
}

}  // namespace
