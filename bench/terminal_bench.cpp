// The terminal front-end's picture: one frame of a changing 256-colour
// picture painted at terminal sizes people use, as symbols and as sixels;
// and the bytes one step of the zoom cursor sends in each image protocol.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "app/program.h"
#include "app/viewer.h"
#include "crt/console.h"
#include "host/terminal/terminal_draw.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/video.h"

namespace {

// Rings of the 64 DAC colours (i, 0, 63 - i) around the middle: edges in
// every direction, as a rendered view has.
pc::Frame Picture(int width, int height) {
  pc::Frame f;
  f.text = false;
  f.width = static_cast<uint16_t>(width);
  f.height = static_cast<uint16_t>(height);
  f.pixels.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      f.pixels[size_t(y) * width + x] = static_cast<uint8_t>(int(std::hypot(x - width / 2, y - height / 2)) / 4 % 64);
  for (int i = 0; i < 64; ++i) {
    f.dac[size_t(i) * 3] = static_cast<uint8_t>(i);
    f.dac[size_t(i) * 3 + 2] = static_cast<uint8_t>(63 - i);
  }
  return f;
}

// Arguments: picture width, height, terminal columns, rows; graphics.
void Paint(benchmark::State& state, host::TerminalGraphics graphics) {
  pc::Frame frame = Picture(int(state.range(0)), int(state.range(1)));
  host::TerminalPainter painter(graphics, host::TerminalColours::Truecolor);
  painter.Resize(int(state.range(2)), int(state.range(3)), 10, 20);
  size_t bytes = 0;
  uint8_t colour = 0;
  for (auto _ : state) {
    // A line across the middle changes each time, so each paint draws.
    for (int x = 0; x < frame.width; ++x) frame.pixels[size_t(frame.height / 2) * frame.width + x] = colour;
    colour = static_cast<uint8_t>((colour + 1) % 64);
    std::string out;
    painter.Paint(frame, &out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}

// The downscale alone, to libchafa's working size at 200 x 60 and 80 x 25.
void BM_KeepLinesDownscale(benchmark::State& state) {
  host::RgbImage image{640, 480, std::vector<uint8_t>(640 * 480 * 3, 40)};
  for (auto _ : state) {
    host::RgbImage out = host::KeepLinesDownscale(image, 480, int(state.range(0)), int(state.range(1)));
    benchmark::DoNotOptimize(out.rgb.data());
  }
}
BENCHMARK(BM_KeepLinesDownscale)->Args({528, 200})->Args({1600, 480})->Unit(benchmark::kMillisecond);

void BM_Symbols(benchmark::State& state) { Paint(state, host::TerminalGraphics::Symbols); }
void BM_Sixel(benchmark::State& state) { Paint(state, host::TerminalGraphics::Sixel); }

BENCHMARK(BM_Symbols)->Args({640, 480, 80, 25})->Args({640, 480, 200, 60})->Args({1280, 1024, 200, 60})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sixel)->Args({640, 480, 80, 25})->Args({1280, 1024, 200, 60})->Unit(benchmark::kMillisecond);

// The viewer as a person sees it after r and Space: the start view rendered,
// the zoom cursor on it.
class Viewer {
 public:
  Viewer() : bind_(machine_) {
    app::ResetState();
    crt::InitConsole();
    app::StartUp();
    app::Execute(app::cmRender);
    app::Execute(app::cmCursor);
  }
  ~Viewer() { app::ShutDown(); }
  pc::Frame Snapshot() { return machine_.video().Snapshot(); }

 private:
  pc::Machine machine_;
  pc::ScopedBind bind_;
};

// Bytes of one cursor step (eight right, eight back left) after the whole picture,
// in a terminal of 80 x 25 cells of 16 x 32 pixels (tmux's, say): "step" a
// step, "whole" the picture, "share" the one of the other.
void CursorStep(benchmark::State& state, host::TerminalGraphics graphics) {
  Viewer viewer;
  host::TerminalPainter painter(graphics, host::TerminalColours::Truecolor);
  painter.Resize(80, 25, 16, 32);
  std::string out;
  painter.Paint(viewer.Snapshot(), &out);
  const size_t whole = out.size();
  size_t bytes = 0;
  int steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    app::Execute(steps++ / 8 % 2 == 0 ? app::cmRC : app::cmLC);
    pc::Frame frame = viewer.Snapshot();
    state.ResumeTiming();
    out.clear();
    painter.Paint(frame, &out);
    bytes += out.size();
  }
  double step = double(bytes) / double(state.iterations());
  state.counters["step"] = step;
  state.counters["whole"] = double(whole);
  state.counters["share"] = step / double(whole);
}
void BM_KittyCursorStep(benchmark::State& state) { CursorStep(state, host::TerminalGraphics::Kitty); }
void BM_SixelCursorStep(benchmark::State& state) { CursorStep(state, host::TerminalGraphics::Sixel); }
BENCHMARK(BM_KittyCursorStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixelCursorStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
