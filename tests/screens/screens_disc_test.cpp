/* The statements of the visual script that reach the disc: the "fonts"
 * section loads font files out of the setup archive of a fake install disc,
 * and a top-level event closes the disc archive once the message loop
 * runs. */
#include "tests/screens/ScreensTest.h"
#include "tests/disc/FakeDisc.h"

#include "install/visual/FontSlots.h"
#include "install/visual/MediaEx.h"

#include <string>

/* A font file of one glyph per code from 'a' to 'c', height h. */
static std::string tinyFont(uint8_t height)
{
    std::string f = {0, 0, 0, 0, 'a', 'c', 6, (char)height};
    for (int i = 0; i < 3; i++)
        f += std::string("\x14\0\0\0", 4);
    f += std::string("\x02\x00\x00\x00", 4);
    return f;
}

class ScreensOnDisc : public Screens {
protected:
    std::string dir;
    void SetUp() override
    {
        Screens::SetUp();
        resetDiscState();
        KFileSetReadErrorMode(KFILE_READ_ERRORS_RETURN);
        const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fakeDiscDir(std::string("screens-") + t->name());
        writeArchive(dir + "\\setup.qar", {{"font\\f10.fnt", tinyFont(10)}, {"font\\f20.fnt", tinyFont(20)},
                                           {"font\\roto.fnt", "no es una fuente"}});
        writePlainFile(dir + "\\ghdata.qar", "data");
        useDisc(dir);
    }
    void TearDown() override
    {
        freeFontSlots();
        mediaCacheFreeAll();
        resetDiscState();
        Screens::TearDown();
    }
};

TEST_F(ScreensOnDisc, FontsSection)
{
    uiScriptAnswers({});
    EXPECT_EQ(1, runScript("fonts { SMALL = font\\f10.fnt; big = font\\f20.fnt; }"));
    ASSERT_TRUE(fontForSlot(FONT_SLOT_SMALL) != NULL);
    ASSERT_TRUE(fontForSlot(FONT_SLOT_BIG) != NULL);
    EXPECT_EQ(10, fontForSlot(FONT_SLOT_SMALL)->height);
    EXPECT_EQ(20, fontForSlot(FONT_SLOT_BIG)->height);
    EXPECT_TRUE(fontForSlot(FONT_SLOT_MED) == NULL);
    /* A later section replaces the slot's font. */
    EXPECT_EQ(1, runScript("fonts { small = font\\f20.fnt; }"));
    EXPECT_EQ(20, fontForSlot(FONT_SLOT_SMALL)->height);
    EXPECT_TRUE(uiShown().empty());
}

TEST_F(ScreensOnDisc, FontsSectionErrors)
{
    EXPECT_SCRIPT_FATAL("fonts {\n med = font\\falta.fnt; }", 2, "unable to open file (font\\falta.fnt).",
                        "missing font");
    EXPECT_SCRIPT_FATAL("fonts { med font\\f10.fnt; }", 1, "unexpected token.", "no =");
    scriptTexts["main"] = "fonts { med = font\\roto.fnt; }";
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            runScript(scriptTexts["main"]);
        },
        ::testing::ExitedWithCode(1), fatalShown("Error:  font\\roto.fnt is not a valid font file."));
}

/* Once the message loop runs, the disc archive is closed after each
 * top-level event, so that the disc may be changed; before, it stays. */
TEST_F(ScreensOnDisc, TopLevelEventClosesTheDiscArchive)
{
    uiScriptAnswers({});
    ensureDiscArchive();
    ASSERT_TRUE(isDiscArchiveOpen());
    EXPECT_EQ(1, runScript("event = nop;"));
    EXPECT_TRUE(isDiscArchiveOpen());
    closeAfterEvent = 1;
    actionResults = {0};
    EXPECT_EQ(0, runScript("event = nop;"));
    EXPECT_FALSE(isDiscArchiveOpen()) << "also after a failed event";
    EXPECT_TRUE(uiShown().empty());
}
