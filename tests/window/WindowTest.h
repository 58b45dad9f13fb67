/* The window tests' fake install disc and fixture.
 *
 * The disc (a folder on the CD-ROM drive E:) holds setup.qar, made with the
 * archive writer, with a small visual script and everything it names, all
 * built by hand here:
 *   fondo.bmp   160 x 120, pixel (x, y) of index 100 + (3x + 5y) mod 90
 *   otra.bmp    160 x 120, all index 190
 *   a?.bmp, b?.bmp, c?.bmp, d?.bmp  8 x 6 plates, one index per state:
 *               a 1/2/3, b 4/5/6, c 7/8/9, d 40/41/42 (normal/touched/pressed)
 *   font\font32.fnt, font16.fnt, font10.fnt  the codes a to c, each one
 *               pixel of shade 1 at the pen, advance 2, height 4
 * Every bitmap carries the same colour table, 256 distinct colours
 * (paletteColour), so a window pixel read back names its palette index. */
#ifndef TESTS_WINDOW_WINDOWTEST_H
#define TESTS_WINDOW_WINDOWTEST_H

#include <windows.h>
#include <gtest/gtest.h>

#include "tests/disc/FakeDisc.h"
#include "tests/window/UserInput.h"

#include <functional>
#include <string>

/* The colour of palette index i in every fixture bitmap. */
inline COLORREF paletteColour(int i)
{
    return RGB(i, 255 - i, (i * 37) & 255);
}

/* An 8-bit BMP of w x h pixels, index pixel(x, y), rows bottom-up padded
 * to 4 bytes, with the fixture's colour table. */
inline std::string bmp8(int w, int h, const std::function<int(int, int)> &pixel)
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
    for (int i = 0; i < 256; i++) {
        COLORREF c = paletteColour(i);
        le(GetBValue(c) | GetGValue(c) << 8 | GetRValue(c) << 16, 4);
    }
    for (int y = h - 1; y >= 0; y--) {
        for (int x = 0; x < w; x++)
            f += (char)pixel(x, y);
        f += std::string(pitch - w, '\0');
    }
    return f;
}

inline std::string plainBmp(int w, int h, int index)
{
    return bmp8(w, h, [index](int, int) { return index; });
}

inline int backgroundIndex(int x, int y)
{
    return 100 + (3 * x + 5 * y) % 90;
}

/* Codes 'a' to 'c', each glyph one pixel of shade 1; height 4. */
inline std::string dotFont()
{
    std::string f = {0, 0, 0, 0, 'a', 'c', 4, 4};
    for (int i = 0; i < 3; i++)
        f += std::string("\x14\0\0\0", 4);
    f += std::string("\x01\x01\x00\x00\x01", 5);
    return f;
}

#define WINDOW_BG_WIDTH  160
#define WINDOW_BG_HEIGHT 120
/* The marker file item c's condition looks for. */
#define WINDOW_MARKER "C:\\ventana-marca.txt"

/* The script of the disc. Screen "main": item a (hotkey a, sounds, a text
 * "abc" under its plate, touch event nop, press event "screen otra"),
 * item b (hotkey b, press event back), item c shown only while the marker
 * file exists (hotkey c). Screen "otra" with item d. */
inline std::string windowScript()
{
    return "screen main\r\n{\r\n"
           "  title = \"Principal\";\r\n"
           "  background = fondo.bmp;\r\n"
           "  item {\r\n"
           "    hotkey = a; touchsound = toque.wav; presssound = pulsa.wav;\r\n"
           "    button { normal = an.bmp; touched = at.bmp; pressed = ap.bmp; location = 4, 4; }\r\n"
           "    text { text = \"abc\"; location = 4, 30; }\r\n"
           "    touchevent = nop;\r\n"
           "    pressevent = screen otra;\r\n"
           "  }\r\n"
           "  item {\r\n"
           "    hotkey = b;\r\n"
           "    button { normal = bn.bmp; touched = bt.bmp; pressed = bp.bmp; location = 30, 4; }\r\n"
           "    touchevent = unfinished;\r\n"
           "    pressevent = back;\r\n"
           "  }\r\n"
           "  item {\r\n"
           "    condition = exists file \"" WINDOW_MARKER "\";\r\n"
           "    hotkey = c;\r\n"
           "    button { normal = cn.bmp; touched = ct.bmp; pressed = cp.bmp; location = 4, 60; }\r\n"
           "    pressevent = nop;\r\n"
           "  }\r\n"
           "}\r\n"
           "screen otra\r\n{\r\n"
           "  background = otra.bmp;\r\n"
           "  item {\r\n"
           "    hotkey = d;\r\n"
           "    button { normal = dn.bmp; touched = dt.bmp; pressed = dp.bmp; location = 50, 50; }\r\n"
           "    pressevent = back;\r\n"
           "  }\r\n"
           "}\r\n";
}

/* The files of setup.qar; extra files are added (or replace) by name. */
inline FileList windowDiscFiles(const FileList &extra = {})
{
    FileList files = {
        {"setupdat\\setup.vis", windowScript()},
        {"fondo.bmp", bmp8(WINDOW_BG_WIDTH, WINDOW_BG_HEIGHT, backgroundIndex)},
        {"otra.bmp", plainBmp(WINDOW_BG_WIDTH, WINDOW_BG_HEIGHT, 190)},
        {"toque.wav", "RIFF-toque"},
        {"pulsa.wav", "RIFF-pulsa"},
        {"font\\font32.fnt", dotFont()},
        {"font\\font16.fnt", dotFont()},
        {"font\\font10.fnt", dotFont()},
    };
    const char *plates = "abcd";
    const int first[] = {1, 4, 7, 40};
    for (int p = 0; p < 4; p++)
        for (int s = 0; s < 3; s++)
            files.push_back({std::string(1, plates[p]) + "ntp"[s] + ".bmp", plainBmp(8, 6, first[p] + s)});
    for (const auto &e : extra) {
        bool replaced = false;
        for (auto &f : files)
            if (f.first == e.first)
                f.second = e.second, replaced = true;
        if (!replaced)
            files.push_back(e);
    }
    return files;
}

/* Makes the disc folder dir: setup.qar with files, and ghdata.qar. */
inline void writeWindowDisc(const std::string &dir, const FileList &files)
{
    writeArchive(dir + "\\setup.qar", files, 64);
    writePlainFile(dir + "\\ghdata.qar", "data");
}

#endif
