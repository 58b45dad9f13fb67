/* Surface work, native build.
 *
 * Composing a screen: a 640 x 480 background copied whole into the
 * composite surface, then ten 120 x 40 buttons copied onto it, all with
 * pixelsCopy; against memcpy of the same bytes, once as one call per block
 * (the background whole, each button whole) and once as one call per row
 * of each block, which is what a copy between padded rows has to do. Bytes
 * per second count every byte copied (307200 + 10 x 4800). Which of the
 * two memcpy forms is faster depends on the C library's strategy for the
 * sizes (string moves for large blocks, vector loops for short rows).
 *
 * Decoding a 640 x 480 8-bit picture with KBmpDecodeImage, as bitmap and as
 * PCX: bytes per second count the decoded pixels. The picture is a soft
 * gradient with speckles on one pixel in four, so that the PCX runs are of
 * mixed length as in painted screens. */
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "install/visual/Pixels.h"
#include "kbmp/KBmpTest.h"
#include "kettle/KBmp.h"

namespace {

const int kScreenWidth = 640, kScreenHeight = 480;
const int kButtonWidth = 120, kButtonHeight = 40, kButtons = 10;
const size_t kComposedBytes =
    (size_t)kScreenWidth * kScreenHeight + (size_t)kButtons * kButtonWidth * kButtonHeight;

struct Owned {
    std::vector<uint8_t> bytes;
    PixelBuffer buffer;
    Owned(int w, int h, uint8_t seed) : bytes((size_t)w * h)
    {
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = (uint8_t)(seed + i * 13 + i / 640);
        buffer = PixelBuffer{bytes.data(), w, h, w};
    }
};

/* Two columns of five buttons, as a menu lays them out. */
void buttonPlace(int i, int32_t *x, int32_t *y)
{
    *x = 60 + (i / 5) * 400;
    *y = 60 + (i % 5) * 80;
}

void BM_ComposeWithPixelsCopy(benchmark::State &state)
{
    Owned background(kScreenWidth, kScreenHeight, 1), composite(kScreenWidth, kScreenHeight, 2);
    std::vector<Owned> buttons;
    for (int i = 0; i < kButtons; i++)
        buttons.emplace_back(kButtonWidth, kButtonHeight, (uint8_t)(3 + i));
    for (auto _ : state) {
        pixelsCopy(&composite.buffer, 0, 0, &background.buffer, 0, 0, kScreenWidth, kScreenHeight);
        for (int i = 0; i < kButtons; i++) {
            int32_t x, y;
            buttonPlace(i, &x, &y);
            pixelsCopy(&composite.buffer, x, y, &buttons[i].buffer, 0, 0, kButtonWidth, kButtonHeight);
        }
        benchmark::DoNotOptimize(composite.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kComposedBytes);
}

void BM_ComposeWithMemcpyBlocks(benchmark::State &state)
{
    Owned background(kScreenWidth, kScreenHeight, 1), composite(kScreenWidth, kScreenHeight, 2);
    std::vector<Owned> buttons;
    for (int i = 0; i < kButtons; i++)
        buttons.emplace_back(kButtonWidth, kButtonHeight, (uint8_t)(3 + i));
    const size_t buttonBytes = (size_t)kButtonWidth * kButtonHeight;
    for (auto _ : state) {
        memcpy(composite.bytes.data(), background.bytes.data(), background.bytes.size());
        for (int i = 0; i < kButtons; i++)
            memcpy(composite.bytes.data() + (size_t)i * 20000, buttons[i].bytes.data(), buttonBytes);
        benchmark::DoNotOptimize(composite.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kComposedBytes);
}

void BM_ComposeWithMemcpyRows(benchmark::State &state)
{
    Owned background(kScreenWidth, kScreenHeight, 1), composite(kScreenWidth, kScreenHeight, 2);
    std::vector<Owned> buttons;
    for (int i = 0; i < kButtons; i++)
        buttons.emplace_back(kButtonWidth, kButtonHeight, (uint8_t)(3 + i));
    /* Sizes the compiler cannot see, so that each row is a call of the C
       library's memcpy as in pixelsCopy, not an inlined string move. */
    size_t screenRow = kScreenWidth, buttonRow = kButtonWidth;
    benchmark::DoNotOptimize(screenRow);
    benchmark::DoNotOptimize(buttonRow);
    for (auto _ : state) {
        for (int y = 0; y < kScreenHeight; y++)
            memcpy(&composite.bytes[(size_t)y * kScreenWidth], &background.bytes[(size_t)y * kScreenWidth],
                   screenRow);
        for (int i = 0; i < kButtons; i++) {
            int32_t x, y;
            buttonPlace(i, &x, &y);
            for (int row = 0; row < kButtonHeight; row++)
                memcpy(&composite.bytes[(size_t)(y + row) * kScreenWidth + x],
                       &buttons[i].bytes[(size_t)row * kButtonWidth], buttonRow);
        }
        benchmark::DoNotOptimize(composite.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kComposedBytes);
}

kbmptest::Bytes screenRows()
{
    kbmptest::Bytes rows((size_t)kScreenWidth * kScreenHeight);
    uint32_t seed = 12345;
    for (int y = 0; y < kScreenHeight; y++)
        for (int x = 0; x < kScreenWidth; x++) {
            seed = seed * 1103515245u + 12345u;
            uint8_t v = (uint8_t)(x / 10 + y / 12);
            if ((seed >> 16) % 4 == 0)
                v = (uint8_t)(seed >> 24);
            rows[(size_t)y * kScreenWidth + x] = v;
        }
    return rows;
}

std::vector<KBMPCOLOR> greyColours()
{
    std::vector<KBMPCOLOR> c(256);
    for (int k = 0; k < 256; k++)
        c[k] = KBMPCOLOR{(uint8_t)k, (uint8_t)k, (uint8_t)k, 0};
    return c;
}

void decode(benchmark::State &state, const kbmptest::Bytes &file)
{
    std::vector<uint8_t> pixels((size_t)kScreenWidth * kScreenHeight);
    std::vector<KBMPCOLOR> palette(256);
    for (auto _ : state) {
        int ok = KBmpDecodeImage(KBMP_KIND_DETECT, file.data(), (uint32_t)file.size(), palette.data(),
                                 pixels.data(), (uint32_t)pixels.size(), NULL, NULL, NULL);
        if (!ok) {
            state.SkipWithError("the picture did not decode");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)pixels.size());
}

void BM_DecodeBmp(benchmark::State &state)
{
    decode(state, kbmptest::makeBmp(kbmptest::BmpSpec{kScreenWidth, kScreenHeight, 8, greyColours(), screenRows()}));
}

void BM_DecodePcx(benchmark::State &state)
{
    decode(state, kbmptest::makePcx(kbmptest::PcxSpec{kScreenWidth, kScreenHeight, 1, (uint32_t)kScreenWidth,
                                                      screenRows(), greyColours()}));
}

}  // namespace

BENCHMARK(BM_ComposeWithPixelsCopy);
BENCHMARK(BM_ComposeWithMemcpyBlocks);
BENCHMARK(BM_ComposeWithMemcpyRows);
BENCHMARK(BM_DecodeBmp);
BENCHMARK(BM_DecodePcx);

BENCHMARK_MAIN();
