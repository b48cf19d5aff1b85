// The window's picture work for one changed frame: the text screen drawn
// from its cells, and the scaling into a window, at the sizes a desktop of
// 1280 x 800 or 1920 x 1080 gives (largest window, full screen).
#include <benchmark/benchmark.h>

#include <vector>

#include "host/shared/screen_image.h"
#include "host/window/window_picture.h"
#include "pc/memory.h"
#include "pc/video.h"

namespace {

host::RgbImage Picture(int width, int height) {
  host::RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (size_t i = 0; i < image.rgb.size(); ++i) image.rgb[i] = uint8_t(i * 7 / 3);
  return image;
}

void BM_TextScreen(benchmark::State& state) {
  pc::Frame frame;
  frame.cells.resize(size_t{pc::kTextColumns} * pc::kTextRows * 2);
  for (size_t i = 0; i < frame.cells.size(); ++i) frame.cells[i] = uint8_t(i % 2 ? 0x1E : 'A' + i % 26);
  host::Font font;
  for (auto& row : font.rows) row = 0x5A;
  for (auto _ : state) benchmark::DoNotOptimize(host::FrameToImage(frame, font, true));
}
BENCHMARK(BM_TextScreen)->Unit(benchmark::kMicrosecond);

// Arguments: the PC's screen, then the window.
void BM_Scale(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1)), ww = int(state.range(2)), wh = int(state.range(3));
  host::RgbImage image = Picture(w, h);
  host::Scaler scaler(w, h, host::FitPicture(w, h, ww, wh));
  std::vector<uint32_t> window(size_t(ww) * wh);
  for (auto _ : state) {
    scaler.Draw(image, {0, 0, ww, wh}, window.data(), ww);
    benchmark::DoNotOptimize(window.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * scaler.to().width * scaler.to().height);
}
BENCHMARK(BM_Scale)
    ->Args({640, 400, 1064, 798})
    ->Args({320, 200, 1064, 798})
    ->Args({1280, 1024, 1064, 798})
    ->Args({640, 400, 1920, 1080})
    ->Args({320, 200, 1920, 1080})
    ->Args({1280, 1024, 1920, 1080})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
