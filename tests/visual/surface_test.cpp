/* Surfaces and bitmap loading against the real GDI: 8-bit top-down
 * sections padded to 4 bytes a row, pictures out of the disc's archives
 * through the media cache, each pixel read back through the section's bits
 * and through GetPixel. */
#include "tests/visual/VisualTest.h"

using namespace kbmptest;

/* The index of pixel (x, y) in the hand-made pictures: every index occurs,
 * and neighbours in a row and in a column differ. */
static uint8_t indexAt(int x, int y)
{
    return (uint8_t)(x * 7 + y * 31 + 1);
}

/* Colour k: red k, green 255 - k, blue 5k + 2. Distinct entries. */
static std::vector<KBMPCOLOR> testColours()
{
    std::vector<KBMPCOLOR> c(256);
    for (int k = 0; k < 256; k++)
        c[k] = KBMPCOLOR{(uint8_t)k, (uint8_t)(255 - k), (uint8_t)(5 * k + 2), 0};
    return c;
}

static Bytes testRows(int width, int height)
{
    Bytes rows((size_t)width * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            rows[(size_t)y * width + x] = indexAt(x, y);
    return rows;
}

enum Format { BMP, PCX, TGA };

/* An 8-bit picture of the format, of testRows and testColours. The PCX
 * line is padded to an even length as PCX writers do; the TGA is stored
 * top down with a 24-bit colour map. */
static Bytes makePicture(Format format, int width, int height)
{
    Bytes rows = testRows(width, height);
    std::vector<KBMPCOLOR> colours = testColours();
    if (format == BMP)
        return makeBmp(BmpSpec{width, height, 8, colours, rows});
    if (format == PCX) {
        uint32_t line = (uint32_t)(width + 1) & ~1u;
        Bytes lines((size_t)line * height, 0xEE);
        for (int y = 0; y < height; y++)
            memcpy(&lines[(size_t)y * line], &rows[(size_t)y * width], width);
        return makePcx(PcxSpec{width, height, 1, line, lines, colours});
    }
    TgaSpec t{};
    t.type = 1;
    t.mapType = 1;
    t.bits = 8;
    t.descriptor = 0x20;
    t.width = (uint16_t)width;
    t.height = (uint16_t)height;
    t.mapLength = 256;
    t.mapBits = 24;
    for (const KBMPCOLOR &c : colours) {
        t.map.push_back(c.blue);
        t.map.push_back(c.green);
        t.map.push_back(c.red);
    }
    t.pixels = rows;
    return makeTga(t);
}

static const char *formatName(Format f)
{
    return f == BMP ? "bmp" : f == PCX ? "pcx" : "tga";
}

/* Every pixel at its place in the section, the padding behind each row 0,
 * and the same pixels through the surface's context. */
static void expectPixels(const Surface &s, int width, int height)
{
    ASSERT_EQ(width, s.width);
    ASSERT_EQ(height, s.height);
    int pitch = pixelsPitch(width);
    DIBSECTION ds;
    ASSERT_EQ((int)sizeof ds, GetObjectA(s.bitmap, sizeof ds, &ds));
    ASSERT_EQ(pitch, ds.dsBm.bmWidthBytes);
    ASSERT_EQ((void *)s.pixels, ds.dsBm.bmBits);
    RGBQUAD table[256];
    ASSERT_EQ(256u, GetDIBColorTable(s.dc, 0, 256, table));
    int wrong = 0, dirty = 0, wrongColour = 0;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < pitch; x++) {
            uint8_t got = s.pixels[(size_t)y * pitch + x];
            if (x >= width) {
                dirty += got != 0;
                continue;
            }
            wrong += got != indexAt(x, y);
            const RGBQUAD &c = table[indexAt(x, y)];
            wrongColour += GetPixel(s.dc, x, y) != RGB(c.rgbRed, c.rgbGreen, c.rgbBlue);
        }
    }
    EXPECT_EQ(0, wrong) << "pixels off their places";
    EXPECT_EQ(0, dirty) << "padding bytes not 0";
    EXPECT_EQ(0, wrongColour) << "GetPixel disagrees with the bits";
    EXPECT_EQ(CLR_INVALID, GetPixel(s.dc, width, 0)) << "the section is exactly the picture's width";
}

/* Widths around a multiple of 4 (pad 0 to 3), a single column and 37 x 23,
 * in each format. */
TEST_F(VisualTest, LoadBitmapPlacesEveryPixel)
{
    static const struct {
        int width, height;
    } sizes[] = {{37, 23}, {38, 5}, {39, 4}, {40, 3}, {1, 7}, {4, 1}};
    FileList files;
    for (Format f : {BMP, PCX, TGA})
        for (const auto &s : sizes)
            files.push_back({std::string("pics\\") + formatName(f) + "_" + std::to_string(s.width) + "x" +
                                 std::to_string(s.height),
                             bytesOf(makePicture(f, s.width, s.height))});
    useFiles(files);
    pal_set_entries((const PALETTEENTRY *)testColours().data());
    for (const auto &file : files) {
        SCOPED_TRACE(file.first);
        Surface s;
        memset(&s, 0, sizeof s);
        int32_t w = 0, h = 0, d = 0;
        ASSERT_TRUE(bitmapInfo(file.first.c_str(), &w, &h, &d));
        EXPECT_EQ(8, d);
        ASSERT_TRUE(loadBitmap(&s, file.first.c_str(), 0));
        expectPixels(s, w, h);
        freeSurface(&s);
    }
}

/* A surface's colours come from the palette as it stood when it was made;
 * with the flag the picture's colours become the palette's and the window
 * surface's, without it the palette stays as it was. */
TEST_F(VisualTest, LoadBitmapSetsPaletteOnlyWithFlag)
{
    std::vector<KBMPCOLOR> colours = testColours();
    std::vector<KBMPCOLOR> other(256);
    for (int k = 0; k < 256; k++)
        other[k] = KBMPCOLOR{(uint8_t)(k ^ 0x55), (uint8_t)k, (uint8_t)(k * 3), 0};
    Bytes second = makeBmp(BmpSpec{37, 23, 8, other, testRows(37, 23)});
    useFiles({{"first.pcx", bytesOf(makePicture(PCX, 37, 23))}, {"second.bmp", bytesOf(second)}});

    ASSERT_TRUE(loadBitmap(&windowSurface, "first.pcx", 1));
    std::vector<PALETTEENTRY> set = paletteEntries();
    std::vector<RGBQUAD> table = colourTable(windowSurface);
    for (int i = 0; i < 256; i++) {
        SCOPED_TRACE("entry " + std::to_string(i));
        bool own = !paletteDisplay() || (i >= 10 && i < 246);
        if (own) {
            EXPECT_EQ(colours[i].red, set[i].peRed);
            EXPECT_EQ(colours[i].green, set[i].peGreen);
            EXPECT_EQ(colours[i].blue, set[i].peBlue);
        }
        EXPECT_EQ(set[i].peRed, table[i].rgbRed);
        EXPECT_EQ(set[i].peBlue, table[i].rgbBlue);
    }
    expectPixels(windowSurface, 37, 23);

    Surface s;
    memset(&s, 0, sizeof s);
    ASSERT_TRUE(loadBitmap(&s, "second.bmp", 0));
    std::vector<PALETTEENTRY> after = paletteEntries();
    EXPECT_EQ(0, memcmp(set.data(), after.data(), 256 * sizeof set[0])) << "the palette changed without the flag";
    std::vector<RGBQUAD> own = colourTable(s);
    EXPECT_EQ(0, memcmp(table.data(), own.data(), 256 * sizeof table[0]))
        << "a new surface has the palette's colours, not the file's";
    freeSurface(&s);
}

/* All surfaces share the palette's colour table, so a BitBlt between them
 * copies the indices as they are, also for entries of the same colour
 * (a converting copy would send them all to the first of their colour). */
TEST_F(VisualTest, BlitBetweenSurfacesIsPlainCopy)
{
    std::vector<KBMPCOLOR> twice(256);
    for (int k = 0; k < 256; k++)
        twice[k] = KBMPCOLOR{(uint8_t)(k % 64 * 4), (uint8_t)(k % 64), 200, 0};
    Bytes background = makeBmp(BmpSpec{40, 30, 8, twice, Bytes(40 * 30, 0)});
    useFiles({{"back.bmp", bytesOf(background)}, {"button.tga", bytesOf(makePicture(TGA, 37, 23))}});
    ASSERT_TRUE(loadBitmap(&windowSurface, "back.bmp", 1));
    Surface button;
    memset(&button, 0, sizeof button);
    ASSERT_TRUE(loadBitmap(&button, "button.tga", 0));
    ASSERT_TRUE(BitBlt(windowSurface.dc, 2, 3, 37, 23, button.dc, 0, 0, SRCCOPY));
    GdiFlush();
    int wrong = 0;
    for (int y = 0; y < 23; y++)
        for (int x = 0; x < 37; x++)
            wrong += windowSurface.pixels[(size_t)(y + 3) * 40 + x + 2] != indexAt(x, y);
    EXPECT_EQ(0, wrong);
    freeSurface(&button);
}

/* The ImageMagick fixtures (8-bit BMP, PCX and TGA, 37 x 23): the colour
 * shown at every pixel is the pattern's. The TGA is labelled bottom up
 * and therefore shows the pattern upside down. On a palette display the
 * static places show the system's colours; only the others are compared. */
TEST_F(VisualTest, LoadBitmapImageMagickFixtures)
{
    static const struct {
        const char *file;
        bool flipped;
    } fixtures[] = {{"bmp8.bmp", false}, {"pcx8.pcx", false}, {"tga8.tga", true}};
    FileList files;
    for (const auto &f : fixtures) {
        Bytes b;
        ASSERT_TRUE(readFile(besideProgram(std::string("data\\") + f.file), b)) << f.file;
        files.push_back({std::string("fixtures\\") + f.file, bytesOf(b)});
    }
    useFiles(files);
    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE(files[i].first);
        ASSERT_TRUE(loadBitmap(&windowSurface, files[i].first.c_str(), 1));
        ASSERT_EQ(kFixtureWidth, windowSurface.width);
        ASSERT_EQ(kFixtureHeight, windowSurface.height);
        int compared = 0, wrong = 0;
        for (int y = 0; y < kFixtureHeight; y++)
            for (int x = 0; x < kFixtureWidth; x++) {
                uint8_t index = windowSurface.pixels[(size_t)y * pixelsPitch(kFixtureWidth) + x];
                if (paletteDisplay() && (index < 10 || index >= 246))
                    continue;
                uint8_t rgb[3];
                paletteColour(x, fixtures[i].flipped ? kFixtureHeight - 1 - y : y, rgb);
                compared++;
                wrong += GetPixel(windowSurface.dc, x, y) != RGB(rgb[0], rgb[1], rgb[2]);
            }
        EXPECT_EQ(0, wrong);
        EXPECT_GT(compared, kFixtureWidth * kFixtureHeight / 3) << "too few pixels compared";
        freeSurface(&windowSurface);
    }
}

/* Not an 8-bit picture: the program stops, naming the file. */
TEST_F(VisualTest, TrueColourBitmapIsFatal)
{
    Bytes b;
    ASSERT_TRUE(readFile(besideProgram("data\\bmp24.bmp"), b));
    useFiles({{"pics\\back24.bmp", bytesOf(b)}});
    int32_t w, h, d;
    ASSERT_TRUE(bitmapInfo("pics\\back24.bmp", &w, &h, &d));
    ASSERT_EQ(24, d);
    EXPECT_EXIT(
        {
            uiScriptAnswers({IDOK});
            Surface s;
            memset(&s, 0, sizeof s);
            loadBitmap(&s, "pics\\back24.bmp", 1);
        },
        ::testing::ExitedWithCode(1), "UI shown: ERROR\\|.*\\|Error:  pics.back24.bmp is not an 8-bit color bitmap.\n");
}

/* Missing, unrecognised, damaged: false, no section left behind, the
 * palette untouched, nothing shown. */
TEST_F(VisualTest, UnreadableBitmapsFail)
{
    Bytes bmp = makePicture(BMP, 37, 23);
    Bytes cut(bmp.begin(), bmp.begin() + 1100);
    Bytes huge = bmp;
    put32(huge, 18, 100000); /* width */
    useFiles({{"cut.bmp", bytesOf(cut)},
              {"huge.bmp", bytesOf(huge)},
              {"text.tga", "\x01\x02 not a picture"},
              {"short.bmp", "B"}});
    uiScriptAnswers({});
    static const struct {
        const char *name;
        uint32_t code;
    } cases[] = {{"missing.bmp", 2}, {"cut.bmp", KBMP_ERROR_INVALID}, {"huge.bmp", KBMP_ERROR_INVALID},
                 {"text.tga", KBMP_ERROR_INVALID}, {"short.bmp", KBMP_ERROR_INVALID}, {NULL, 87}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        Surface s;
        memset(&s, 0, sizeof s);
        KErrSetCode(0);
        EXPECT_FALSE(loadBitmap(&s, c.name, 1));
        EXPECT_EQ(c.code, KErrGetCode());
        EXPECT_TRUE(s.bitmap == NULL && s.dc == NULL && s.pixels == NULL);
    }
    for (const PALETTEENTRY &e : paletteEntries())
        EXPECT_TRUE(!e.peRed && !e.peGreen && !e.peBlue);
    EXPECT_TRUE(uiShown().empty());
}

/* Every 7th cut of each format: a cut inside the headers is no picture, a
 * cut in the pixels or the trailer either fails or, where the format lets
 * the reader stop early (PCX runs, the bitmap's rows), gives a picture of
 * the full size whose padding is clean. Nothing is fatal. */
TEST_F(VisualTest, CutPicturesSweep)
{
    FileList files;
    for (Format f : {BMP, PCX, TGA}) {
        Bytes whole = makePicture(f, 37, 23);
        for (size_t n = 1; n < whole.size(); n += 7)
            files.push_back({std::string(formatName(f)) + "\\" + std::to_string(n),
                             std::string(whole.begin(), whole.begin() + n)});
    }
    useFiles(files);
    int loaded = 0, failed = 0;
    for (const auto &file : files) {
        SCOPED_TRACE(file.first);
        Surface s;
        memset(&s, 0, sizeof s);
        if (!loadBitmap(&s, file.first.c_str(), 0)) {
            failed++;
            EXPECT_TRUE(s.bitmap == NULL && s.dc == NULL);
            continue;
        }
        loaded++;
        ASSERT_EQ(37, s.width);
        ASSERT_EQ(23, s.height);
        for (int y = 0; y < 23; y++)
            for (int x = 37; x < 40; x++)
                ASSERT_EQ(0, s.pixels[y * 40 + x]) << x << "," << y;
        freeSurface(&s);
    }
    printf("cut pictures: %d loaded, %d failed of %zu\n", loaded, failed, files.size());
    EXPECT_GT(failed, 0);
}

/* The section's layout: top down (row 0 is the top), 8 bits, rows padded
 * to 4 bytes; freeing clears the surface and may be repeated; a bad size
 * gives 87 and an empty surface. */
TEST_F(VisualTest, SurfaceLayoutAndFree)
{
    std::vector<KBMPCOLOR> colours = testColours();
    pal_set_entries((const PALETTEENTRY *)colours.data());
    Surface s;
    memset(&s, 0xA5, sizeof s);
    createSurface(&s, 37, 23);
    ASSERT_TRUE(s.bitmap && s.dc && s.pixels);
    EXPECT_EQ(37, s.width);
    EXPECT_EQ(23, s.height);
    EXPECT_EQ((HGDIOBJ)s.bitmap, GetCurrentObject(s.dc, OBJ_BITMAP));
    DIBSECTION ds;
    ASSERT_EQ((int)sizeof ds, GetObjectA(s.bitmap, sizeof ds, &ds));
    EXPECT_EQ(8, ds.dsBm.bmBitsPixel);
    EXPECT_EQ(40, ds.dsBm.bmWidthBytes);
    EXPECT_EQ(23, ds.dsBm.bmHeight);
    for (int i = 0; i < 40 * 23; i++)
        ASSERT_EQ(0, s.pixels[i]) << i;
    s.pixels[0] = 17;
    s.pixels[22 * 40 + 36] = 200;
    GdiFlush();
    auto colour = [&](int k) { return RGB(colours[k].red, colours[k].green, colours[k].blue); };
    /* 17 and 200 are program colours on either kind of display. */
    EXPECT_EQ(colour(17), GetPixel(s.dc, 0, 0)) << "the top row first";
    EXPECT_EQ(colour(200), GetPixel(s.dc, 36, 22));
    PixelBuffer b = surfacePixels(&s);
    EXPECT_EQ(s.pixels, b.pixels);
    EXPECT_EQ(37, b.width);
    EXPECT_EQ(23, b.height);
    EXPECT_EQ(40, b.pitch);

    freeSurface(&s);
    EXPECT_TRUE(s.bitmap == NULL && s.dc == NULL && s.pixels == NULL && !s.width && !s.height);
    freeSurface(&s);
    freeSurface(NULL);
    b = surfacePixels(&s);
    EXPECT_TRUE(b.pixels == NULL && !b.width && !b.pitch);

    static const struct {
        int width, height;
    } bad[] = {{0, 5}, {5, 0}, {-1, 5}, {5, -3}};
    for (const auto &c : bad) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        memset(&s, 0xA5, sizeof s);
        KErrSetCode(0);
        createSurface(&s, c.width, c.height);
        EXPECT_EQ(87u, KErrGetCode());
        EXPECT_TRUE(s.bitmap == NULL && s.dc == NULL && s.pixels == NULL);
    }
    KErrSetCode(0);
    createSurface(NULL, 4, 4);
    EXPECT_EQ(87u, KErrGetCode());
}
