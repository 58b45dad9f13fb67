/* The font loader and the text drawing on arbitrary input.
 *
 * Input: byte 0 the x and byte 1 the y of the text, bytes 2-3 (little-
 * endian) the length of the text, which is the input's last bytes (cut to
 * what there is); the bytes between are the font file. A font is refused
 * with 1006 or loads; a loaded one measures and draws the text and then
 * every code of its range into a canvas with a clip inside it, wrapped in
 * guard bytes. ASan and UBSan watch every access; the guard and the pixels
 * outside the clip must stay as they were. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "install/visual/Fonts.h"
#include "kettle/KErr.h"

namespace {

const int kWidth = 64, kHeight = 48, kPitch = 67;
const int kLeft = 3, kTop = 2, kRight = 58, kBottom = 44;
const uint8_t kBackground = 0xAA, kGuard = 0x55;

void drawAndCheck(int x, int y, const char *text)
{
    std::vector<uint8_t> mem((size_t)(kHeight + 2) * kPitch, kGuard);
    for (int r = 0; r < kHeight; r++)
        memset(&mem[(size_t)(r + 1) * kPitch], kBackground, kWidth);
    PixelBuffer b = {&mem[kPitch], kWidth, kHeight, kPitch};
    fontSetClip(kLeft, kTop, kRight, kBottom);
    int width;
    int measured = fontTextWidth(text, &width, nullptr);
    int drawn = fontDrawText(&b, x, y, text);
    if (measured != drawn || (measured && width < 0))
        __builtin_trap();
    for (size_t i = 0; i < mem.size(); i++) {
        int r = (int)(i / kPitch) - 1, c = (int)(i % kPitch);
        bool inCanvas = r >= 0 && r < kHeight && c < kWidth;
        bool inClip = r >= kTop && r <= kBottom && c >= kLeft && c <= kRight;
        if (!inCanvas && mem[i] != kGuard)
            __builtin_trap();
        if (inCanvas && !inClip && mem[i] != kBackground)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    int x = data[0] - 8, y = data[1] - 8;
    size_t textSize = data[2] | (size_t)data[3] << 8;
    if (textSize > size - 4)
        textSize = size - 4;
    size_t fontSize = size - 4 - textSize;
    /* The font in a block of its own, so that ASan sees its exact end. */
    std::vector<uint8_t> file(data + 4, data + 4 + fontSize);
    std::string text((const char *)data + 4 + fontSize, textSize);

    KErrSetCode(0);
    Font *font = fontFromBuffer(file.empty() ? (const uint8_t *)"" : file.data(), (uint32_t)fontSize);
    if (!font) {
        if (KErrGetCode() != 1006u)
            __builtin_trap();
        return 0;
    }
    fontSelect(font);
    fontResetColours();
    fontSetColour(2 + data[0] % 6);
    drawAndCheck(x, y, text.c_str());
    std::string all;
    for (unsigned c = font->first; c <= font->last; c++)
        if (c != 0 && c != 12)
            all += (char)c;
    drawAndCheck(kLeft, kTop, all.c_str());
    fontFree(font);
    return 0;
}
