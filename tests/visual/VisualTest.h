/* The visual tests' fixture: a plain hidden window of the test's own as the
 * main window, a fresh palette for every test, the fake disc of the disc
 * tests with setup.qar holding the test's pictures, and the kind of display
 * the run was started on. */
#ifndef TESTS_VISUAL_VISUALTEST_H
#define TESTS_VISUAL_VISUALTEST_H

#include "tests/disc/FakeDisc.h"
#include "tests/kbmp/KBmpTest.h"
#include "install/shell/Dialogs.h"
#include "install/visual/MediaEx.h"
#include "install/visual/PalWork.h"

#include <stdlib.h>
#include <string.h>

#include <string>

/* The runs set GH_VISUAL_DISPLAY to "palette" (an 8-bit X display) or
 * "truecolour"; the tests check against what was asked for, so that a run
 * that did not get its display fails instead of testing the other case.
 * Unset (a run by hand): what the display is. */
inline bool paletteDisplay()
{
    const char *kind = getenv("GH_VISUAL_DISPLAY");
    if (kind)
        return !strcmp(kind, "palette");
    HDC dc = GetDC(NULL);
    bool palette = (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0;
    ReleaseDC(NULL, dc);
    return palette;
}

/* A top-level window that is never shown, made once per process. */
inline HWND testWindow()
{
    static HWND window;
    if (!window) {
        WNDCLASSA wc;
        memset(&wc, 0, sizeof wc);
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(NULL);
        wc.lpszClassName = "VisualTestWindow";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "VisualTestWindow", "visual", WS_OVERLAPPED, 0, 0, 200, 100, NULL, NULL,
                                 GetModuleHandleA(NULL), NULL);
    }
    return window;
}

inline std::string bytesOf(const kbmptest::Bytes &b)
{
    return std::string(b.begin(), b.end());
}

class VisualTest : public DiscTest {
protected:
    std::string dir;
    void SetUp() override
    {
        DiscTest::SetUp();
        mainWindow = testWindow();
        ASSERT_TRUE(mainWindow != NULL);
        palDelete();
        pal_create();
        ASSERT_TRUE(palHandle() != NULL);
        dir = discDir();
        writePlainFile(dir + "\\ghdata.qar", "data");
    }
    void TearDown() override
    {
        freeSurface(&windowSurface);
        palDelete();
        mediaCacheFreeAll();
        DiscTest::TearDown();
    }
    /* setup.qar of the disc holds these files. */
    void useFiles(const FileList &files)
    {
        writeArchive(dir + "\\setup.qar", files, 4096);
        useDisc(dir);
    }
    static std::vector<PALETTEENTRY> paletteEntries()
    {
        std::vector<PALETTEENTRY> e(256);
        EXPECT_EQ(256u, GetPaletteEntries(palHandle(), 0, 256, e.data()));
        return e;
    }
    static std::vector<RGBQUAD> colourTable(const Surface &s)
    {
        std::vector<RGBQUAD> t(256);
        EXPECT_EQ(256u, GetDIBColorTable(s.dc, 0, 256, t.data()));
        return t;
    }
};

#endif
