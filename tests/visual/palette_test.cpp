/* The program's palette against the real GDI: creation, the static-colour
 * rule on a palette display, the window surface's colour table, selecting
 * and restoring. */
#include "tests/visual/VisualTest.h"

/* Colours that differ from every system colour at the reserved places and
 * from each other: red i, green 255 - i, blue 3i + 1. */
static std::vector<PALETTEENTRY> programColours()
{
    std::vector<PALETTEENTRY> e(256);
    for (int i = 0; i < 256; i++)
        e[i] = PALETTEENTRY{(BYTE)i, (BYTE)(255 - i), (BYTE)(3 * i + 1), 0};
    return e;
}

static bool sameColour(const PALETTEENTRY &a, const PALETTEENTRY &b)
{
    return a.peRed == b.peRed && a.peGreen == b.peGreen && a.peBlue == b.peBlue;
}

/* The run got the display it asked for: 8 bits with 20 reserved colours,
 * or true colour without a palette. */
TEST(Display, IsTheKindAsked)
{
    HDC dc = GetDC(NULL);
    bool palette = (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0;
    int bits = GetDeviceCaps(dc, BITSPIXEL), reserved = GetDeviceCaps(dc, NUMRESERVED);
    ReleaseDC(NULL, dc);
    EXPECT_EQ(paletteDisplay(), palette) << "bits " << bits << ", GH_VISUAL_DISPLAY "
                                         << (getenv("GH_VISUAL_DISPLAY") ? getenv("GH_VISUAL_DISPLAY") : "unset");
    if (palette) {
        EXPECT_EQ(8, bits);
        EXPECT_EQ(20, reserved);
    } else {
        EXPECT_GT(bits, 8);
    }
}

TEST_F(VisualTest, CreateNeedsWindowAndNoPalette)
{
    HPALETTE first = palHandle();
    std::vector<PALETTEENTRY> e = paletteEntries();
    for (int i = 0; i < 256; i++)
        EXPECT_TRUE(sameColour(e[i], PALETTEENTRY{0, 0, 0, 0}) && !e[i].peFlags) << "entry " << i;

    KErrSetCode(0);
    pal_create();
    EXPECT_EQ(87u, KErrGetCode()) << "a second palette";
    EXPECT_EQ(first, palHandle());

    palDelete();
    EXPECT_TRUE(palHandle() == NULL);
    mainWindow = NULL;
    KErrSetCode(0);
    pal_create();
    EXPECT_EQ(87u, KErrGetCode()) << "no main window";
    EXPECT_TRUE(palHandle() == NULL);
    mainWindow = testWindow();
    pal_create();
    EXPECT_TRUE(palHandle() != NULL);
}

TEST_F(VisualTest, SetEntriesNeedsPaletteWindowAndEntries)
{
    std::vector<PALETTEENTRY> colours = programColours();
    KErrSetCode(0);
    pal_set_entries(NULL);
    EXPECT_EQ(87u, KErrGetCode());

    mainWindow = NULL;
    KErrSetCode(0);
    pal_set_entries(colours.data());
    EXPECT_EQ(87u, KErrGetCode()) << "no main window";
    EXPECT_TRUE(sameColour(PALETTEENTRY{0, 0, 0, 0}, paletteEntries()[100])) << "palette untouched";

    mainWindow = testWindow();
    palDelete();
    KErrSetCode(0);
    pal_set_entries(colours.data());
    EXPECT_EQ(87u, KErrGetCode()) << "no palette";
}

/* True colour: the entries as given. A palette display: the system's
 * colours at 0-9 and 246-255 (flags 0), the program's with PC_NOCOLLAPSE
 * in between. The window surface's colour table follows either way. */
TEST_F(VisualTest, StaticColourRule)
{
    createSurface(&windowSurface, 16, 16);
    std::vector<PALETTEENTRY> colours = programColours();
    colours[5].peFlags = PC_RESERVED;  /* dropped on a palette display */
    pal_set_entries(colours.data());

    HDC dc = GetDC(mainWindow);
    std::vector<PALETTEENTRY> system(256);
    UINT systemCount = GetSystemPaletteEntries(dc, 0, 256, system.data());
    ReleaseDC(mainWindow, dc);

    std::vector<PALETTEENTRY> got = paletteEntries();
    std::vector<RGBQUAD> table = colourTable(windowSurface);
    for (int i = 0; i < 256; i++) {
        SCOPED_TRACE("entry " + std::to_string(i));
        if (!paletteDisplay()) {
            EXPECT_TRUE(sameColour(colours[i], got[i]));
            EXPECT_EQ(colours[i].peFlags, got[i].peFlags);
        } else if (i < 10 || i >= 246) {
            ASSERT_EQ(256u, systemCount);
            EXPECT_FALSE(sameColour(colours[i], system[i])) << "the fixture must differ from the system here";
            EXPECT_TRUE(sameColour(system[i], got[i]));
            EXPECT_EQ(0, got[i].peFlags);
        } else {
            EXPECT_TRUE(sameColour(colours[i], got[i]));
            EXPECT_EQ(PC_NOCOLLAPSE, got[i].peFlags);
        }
        EXPECT_EQ(got[i].peRed, table[i].rgbRed);
        EXPECT_EQ(got[i].peGreen, table[i].rgbGreen);
        EXPECT_EQ(got[i].peBlue, table[i].rgbBlue);
        EXPECT_EQ(0, table[i].rgbReserved);
    }
}

/* Selected into a context not as background and realised; restoring puts
 * the context's previous palette back. Realising for a window leaves its
 * context as it was. */
TEST_F(VisualTest, SelectRestoreRealise)
{
    std::vector<PALETTEENTRY> colours = programColours();
    pal_set_entries(colours.data());
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ before = GetCurrentObject(dc, OBJ_PAL);
    HPALETTE previous = palSelect(dc);
    EXPECT_EQ(before, (HGDIOBJ)previous);
    EXPECT_EQ((HGDIOBJ)palHandle(), GetCurrentObject(dc, OBJ_PAL));
    palRestore(dc, previous);
    EXPECT_EQ(before, GetCurrentObject(dc, OBJ_PAL));
    DeleteDC(dc);

    palRealizeWindow(mainWindow);
    HDC window = GetDC(mainWindow);
    EXPECT_NE((HGDIOBJ)palHandle(), GetCurrentObject(window, OBJ_PAL));
    ReleaseDC(mainWindow, window);

    palDelete();
    dc = CreateCompatibleDC(NULL);
    EXPECT_TRUE(palSelect(dc) == NULL) << "no palette: nothing selected";
    EXPECT_EQ(before, GetCurrentObject(dc, OBJ_PAL));
    DeleteDC(dc);
}
