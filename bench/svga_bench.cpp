// Drawing through the 64 KiB window on a 1280 x 1024 mode, next to plain
// memset and memcpy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/screen.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "svga/svga.h"

namespace {

// Times svga drawing calls against direct writes to the same video memory, taken as one linear
// array of 1280 bytes per row. Each benchmark builds its own Screen before the timed loop, so
// booting and the mode switch stay out of the figures, and reports bytes per iteration so that the
// rates compare directly.
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kSpriteSide = 255;  // the largest square sprite: 65,025 bytes
// Row 614 starts at 614 * 1280 = 785,920, so its pixel 512 is byte 786,432 = 12 * 65,536: the
// sprite's row there is split after 12 pixels.
constexpr int16_t kSpriteX = 500, kSpriteY = 400;  // its rows cross window boundaries

void BM_HLine(benchmark::State& state) {
  Screen screen;
  int y = 0;
  for (auto _ : state) {
    // The colour is the row's low byte, so row 300 draws in colour 44.
    svga::HLine(0, static_cast<int16_t>(y), kWidth, static_cast<uint8_t>(y));
    y = (y + 1) % kHeight;
  }
  benchmark::DoNotOptimize(screen.vram());
  state.SetBytesProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_HLine);

void BM_MemsetRow(benchmark::State& state) {
  Screen screen;
  int y = 0;
  for (auto _ : state) {
    std::memset(screen.vram() + static_cast<size_t>(y) * kWidth, y & 0xFF, kWidth);
    // Makes the stores count as seen, so the compiler can't drop a memset whose result is never
    // read.
    benchmark::ClobberMemory();
    y = (y + 1) % kHeight;
  }
  state.SetBytesProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_MemsetRow);

void BM_Bar(benchmark::State& state) {
  Screen screen;
  uint8_t colour = 0;
  // The colour changes on each pass and wraps from 255 to 0.
  for (auto _ : state) svga::Bar(0, 0, kWidth, kHeight, ++colour);
  benchmark::DoNotOptimize(screen.vram());
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Bar);

void BM_MemsetScreen(benchmark::State& state) {
  Screen screen;
  uint8_t colour = 0;
  for (auto _ : state) {
    std::memset(screen.vram(), ++colour, size_t{kWidth} * kHeight);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_MemsetScreen);

void BM_PutPixelRow(benchmark::State& state) {
  Screen screen;
  int y = 0;
  for (auto _ : state) {
    for (int x = 0; x < kWidth; ++x) svga::PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint8_t>(x));
    y = (y + 1) % kHeight;
  }
  benchmark::DoNotOptimize(screen.vram());
  state.SetBytesProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_PutPixelRow);

// Save a rectangle and put it back, as the cursor does around its marks.
void BM_SpriteSaveRestore(benchmark::State& state) {
  Screen screen;
  void* sprite = nullptr;
  // Opened once outside the loop, so only the copying is timed.
  svga::OpenSprite(svga::sfColorMap, 0, kSpriteSide, kSpriteSide, sprite);
  for (auto _ : state) {
    svga::GetSprite(kSpriteX, kSpriteY, 0, sprite);
    svga::PutSprite(kSpriteX, kSpriteY, 0, sprite);
  }
  benchmark::DoNotOptimize(screen.vram());
  svga::CloseSprite(sprite);
  // Two copies of 65,025 bytes, 130,050 per iteration.
  state.SetBytesProcessed(state.iterations() * 2 * kSpriteSide * kSpriteSide);
}
BENCHMARK(BM_SpriteSaveRestore);

void BM_MemcpySaveRestore(benchmark::State& state) {
  Screen screen;
  std::vector<uint8_t> buffer(size_t{kSpriteSide} * kSpriteSide);
  // Byte 400 * 1280 + 500 = 512,500. Rows lie 1280 bytes apart here but 255 apart in the packed
  // buffer.
  uint8_t* top_left = screen.vram() + size_t{kSpriteY} * kWidth + kSpriteX;
  for (auto _ : state) {
    for (int row = 0; row < kSpriteSide; ++row)
      std::memcpy(buffer.data() + size_t{kSpriteSide} * row, top_left + size_t{kWidth} * row, kSpriteSide);
    // Keeps the save and the restore separate; without it the copy back could be treated as
    // redundant.
    benchmark::ClobberMemory();
    for (int row = 0; row < kSpriteSide; ++row)
      std::memcpy(top_left + size_t{kWidth} * row, buffer.data() + size_t{kSpriteSide} * row, kSpriteSide);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * kSpriteSide * kSpriteSide);
}
BENCHMARK(BM_MemcpySaveRestore);

}  // namespace

BENCHMARK_MAIN();
