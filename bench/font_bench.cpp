/* Text drawing speed, native build: a Spanish text of 2000 characters
 * (code page 1252) drawn with word wrap into a 640-pixel-wide 8-bit buffer
 * in DejaVu Sans at 16 pixels as mkfont makes it. Counts glyphs per second
 * (the characters that paint a glyph; spaces and control codes not
 * counted). The whole text fits the buffer, so every glyph is drawn. */
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "install/visual/Fonts.h"

namespace {

const char kParagraph[] =
    "El programa de instalaci\xC3\xB3n copiar\xC3\xA1 Gloamhold en tu disco duro. "
    "Antes de continuar, cierra todas las aplicaciones que est\xC3\xA9n abiertas. "
    "\xC2\xBF" "Quieres instalar tambi\xC3\xA9n los v\xC3\xAD" "deos y la m\xC3\xBAsica? "
    "Necesitar\xC3\xA1s espacio suficiente en la unidad elegida; si no lo hay, "
    "libera espacio y pulsa \xC2\xAB" "Aceptar\xC2\xBB para volver a intentarlo. "
    "\xC2\xA1" "Gracias por elegir nuestro juego! La compa\xC3\xB1\xC3\xAD" "a te desea "
    "una aventura inolvidable en las monta\xC3\xB1" "as del norte. ";

/* UTF-8 of the Latin-1 range to code page 1252, which agrees with it there. */
std::string toCp1252(const char *utf8)
{
    std::string out;
    for (const unsigned char *p = (const unsigned char *)utf8; *p; p++) {
        if (*p == 0xC2 || *p == 0xC3) {
            out += (char)(((*p & 0x03) << 6) | (p[1] & 0x3F));
            p++;
        } else {
            out += (char)*p;
        }
    }
    return out;
}

std::string spanishText(size_t length)
{
    std::string para = toCp1252(kParagraph), text;
    while (text.size() < length)
        text += para;
    text.resize(length);
    return text;
}

void BM_DrawWrappedText(benchmark::State &state)
{
    std::ifstream in(GH_BENCH_FONT, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Font *font = fontFromBuffer(file.data(), (uint32_t)file.size());
    if (!font) {
        state.SkipWithError("cannot load " GH_BENCH_FONT);
        return;
    }
    fontSelect(font);
    fontResetColours();
    std::string text = spanishText(2000);
    long glyphs = 0;
    for (unsigned char c : text)
        glyphs += c != ' ';
    const int width = 640, height = 1000;
    std::vector<uint8_t> pixels((size_t)width * height, 0);
    PixelBuffer target = {pixels.data(), width, height, width};
    fontSetClip(20, 0, 619, height - 1);
    for (auto _ : state) {
        fontDrawText(&target, 20, 0, text.c_str());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * glyphs);
    state.counters["glyphs"] = (double)glyphs;
    fontFree(font);
}
BENCHMARK(BM_DrawWrappedText);

}  // namespace

BENCHMARK_MAIN();
