/* Loading and drawing the screen records on surfaces: button bitmaps out
 * of the setup archive of a fake install disc (all three required, all of
 * the normal one's size), sounds through the media cache, texts laid out
 * with the font of their slot, and the pixels buttons and texts put into
 * a target surface. */
#include "tests/screens/ScreensTest.h"
#include "tests/disc/FakeDisc.h"

#include "install/visual/FontSlots.h"
#include "install/visual/MediaEx.h"

#include <string>

/* An 8-bit BMP of w x h pixels, all of palette index fill (rows bottom-up,
 * padded to 4 bytes; a grey ramp as its colour table). */
static std::string bmp8(int w, int h, uint8_t fill)
{
    int pitch = (w + 3) & ~3;
    uint32_t bits = 14 + 40 + 1024, size = bits + pitch * h;
    std::string f;
    auto le = [&f](uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            f += (char)(v >> (8 * i));
    };
    f += "BM";
    le(size, 4), le(0, 4), le(bits, 4);
    le(40, 4), le(w, 4), le(h, 4), le(1, 2), le(8, 2), le(0, 4), le(pitch * h, 4), le(0, 4), le(0, 4);
    le(256, 4), le(0, 4);
    for (int i = 0; i < 256; i++)
        le(i * 0x010101u, 4);
    f += std::string((size_t)pitch * h, (char)fill);
    return f;
}

/* A font of the codes 'a' to 'c': each glyph one pixel of shade 1, advance
 * 2; height 4. */
static std::string dotFont()
{
    std::string f = {0, 0, 0, 0, 'a', 'c', 4, 4};
    for (int i = 0; i < 3; i++)
        f += std::string("\x14\0\0\0", 4);
    f += std::string("\x01\x01\x00\x00\x01", 5);
    return f;
}

class ScreensDrawn : public Screens {
protected:
    std::string dir;
    void SetUp() override
    {
        Screens::SetUp();
        resetDiscState();
        KFileSetReadErrorMode(KFILE_READ_ERRORS_RETURN);
        const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fakeDiscDir(std::string("draw-") + t->name());
        writeArchive(dir + "\\setup.qar", {{"n.bmp", bmp8(4, 3, 100)},
                                           {"t.bmp", bmp8(4, 3, 101)},
                                           {"p.bmp", bmp8(4, 3, 102)},
                                           {"wide.bmp", bmp8(5, 3, 103)},
                                           {"tall.bmp", bmp8(4, 4, 104)},
                                           {"toque.wav", "RIFF-toque"},
                                           {"font\\dot.fnt", dotFont()}});
        writePlainFile(dir + "\\ghdata.qar", "data");
        useDisc(dir);
    }
    void TearDown() override
    {
        freeFontSlots();
        destroySymbols();
        mediaCacheFreeAll();
        resetDiscState();
        Screens::TearDown();
    }
    TItem *item(const std::string &body)
    {
        EXPECT_EQ(1, runScript("screen m { item { " + body + " } }"));
        return screenNamed("m")->items;
    }
};

TEST_F(ScreensDrawn, ButtonImagesRequired)
{
    static const struct {
        const char *button;
        const char *message;
    } cases[] = {
        {"touched = t.bmp; pressed = p.bmp;", "Button missing image for normal state."},
        {"normal = n.bmp; pressed = p.bmp;", "Button missing image for touched state."},
        {"normal = n.bmp; touched = t.bmp;", "Button missing image for pressed state."},
        {"", "Button missing image for normal state."},
        {"normal = n.bmp; touched = wide.bmp; pressed = p.bmp;",
         "Button image for touched state differs in size from image for normal state."},
        {"normal = n.bmp; touched = t.bmp; pressed = tall.bmp;",
         "Button image for pressed state differs in size from image for normal state."},
    };
    for (const auto &c : cases) {
        TItem *i = item(std::string("button { ") + c.button + " }");
        EXPECT_EXIT(
            {
                uiScriptAnswers({IDOK});
                itemLoad(i);
            },
            ::testing::ExitedWithCode(1), fatalShown(c.message))
            << c.button;
        destroySymbols();
        declareTemplates();
    }
}

TEST_F(ScreensDrawn, LoadAndDraw)
{
    uiScriptAnswers({});
    ASSERT_TRUE(setFontSlot(FONT_SLOT_MED, "font\\dot.fnt"));
    TItem *i = item("touchsound = toque.wav; button { normal = n.bmp; touched = t.bmp; pressed = p.bmp; "
                    "location = 2, 1; } text { text = \"a<b>c\"; align = right; location = 19, 10; normal = "
                    "normal; touched = button; pressed = grayed; }");
    itemLoad(i);
    EXPECT_EQ(1, i->loaded);
    EXPECT_EQ(ITEM_NOT_DRAWN, i->drawState);
    EXPECT_EQ(mediaCacheLoad("toque.wav", NULL), i->touchSoundData);
    EXPECT_TRUE(i->touchSound == NULL) << "the name is freed once loaded";
    TButton *b = i->buttons;
    EXPECT_EQ(4, b->width);
    EXPECT_EQ(3, b->height);
    EXPECT_TRUE(b->normalImage == NULL && b->touchedImage == NULL && b->pressedImage == NULL);
    TText *t = i->texts;
    EXPECT_EQ(13, t->left);
    EXPECT_EQ(19, t->right);
    EXPECT_EQ(14, t->bottom);

    Surface target = {};
    createSurface(&target, 20, 20);
    memset(target.pixels, 7, (size_t)pixelsPitch(20) * 20);
    static const struct {
        int state;
        uint8_t button;
        uint8_t a, b, c;  /* the dots of the text's three letters */
    } cases[] = {
        {ITEM_NORMAL, 100, 11, 19, 11},   /* normal (2): 10 + 1; "<" switches to button (3) */
        {ITEM_TOUCHED, 101, 19, 19, 19},  /* button (3) throughout */
        {ITEM_PRESSED, 102, 35, 35, 35},  /* grayed (5) stays grayed */
    };
    fontResetColours();
    for (const auto &c : cases) {
        ObjRect r;
        buttonDraw(b, &target, c.state, &r);
        EXPECT_EQ((std::vector<int32_t>{2, 1, 6, 4}), (std::vector<int32_t>{r.left, r.top, r.right, r.bottom}));
        const uint8_t *row = target.pixels + pixelsPitch(20) * 1;
        EXPECT_EQ(7, row[1]) << c.state;
        EXPECT_EQ(c.button, row[2]) << c.state;
        EXPECT_EQ(c.button, row[5]) << c.state;
        EXPECT_EQ(7, row[6]) << c.state;
        textDraw(t, &target, c.state, &r);
        EXPECT_EQ((std::vector<int32_t>{13, 10, 19, 14}), (std::vector<int32_t>{r.left, r.top, r.right, r.bottom}));
        row = target.pixels + pixelsPitch(20) * 10;
        EXPECT_EQ(c.a, row[13]) << c.state;
        EXPECT_EQ(c.b, row[15]) << c.state;
        EXPECT_EQ(c.c, row[17]) << c.state;
    }
    freeSurface(&target);

    /* Loading again does nothing; destroying frees the surfaces. */
    Surface *normal = b->normal;
    itemLoad(i);
    EXPECT_EQ(normal, b->normal);
    std::vector<void *> surfaces = {b->normal, b->touched, b->pressed};
    destroySymbols();
    EXPECT_EQ(0u, stillAllocated(surfaces));
    EXPECT_TRUE(uiShown().empty());
}

/* A bitmap that cannot be read asks the main window to close; loading goes
 * on with the other states. */
TEST_F(ScreensDrawn, UnreadableBitmap)
{
    uiScriptAnswers({});
    TItem *i = item("button { normal = falta.bmp; touched = wide.bmp; pressed = p.bmp; }");
    itemLoad(i);
    TButton *b = i->buttons;
    EXPECT_TRUE(b->normal && b->normal->bitmap == NULL);
    EXPECT_TRUE(b->touched && b->touched->bitmap != NULL) << "no size to compare with";
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, NULL, WM_CLOSE, WM_CLOSE, PM_REMOVE));
}
