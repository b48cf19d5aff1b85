// The stages a run waits for besides the colours, each next to what the
// machine allows for the same work in the same run: booting the PC against
// mapping its memory, drawing a 1280 x 1024 picture through the window (pixel
// by pixel, and row by row as the renderer does) against memcpy of the rows,
// and the pixel dump against one buffered stream writing the same bytes.
// bench/stages.sh puts these next to whole runs of the program.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/dump.h"
#include "app/grid.h"
#include "app/mandelbrot.h"
#include "app/render.h"
#include "bench/screen.h"
#include "pc/cpu.h"
#include "pc/extended.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/video.h"
#include "svga/svga.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280;
constexpr int kHeight = 1024;

// The start view's colours at 1280 x 1024, as the renderer hands them over.
const std::vector<uint8_t>& Picture() {
  static const std::vector<uint8_t> colours = [] {
    app::DRadius = static_cast<int16_t>((kHeight - 1) / 2);
    app::Kxy = static_cast<pc::Extended>((kWidth - 1) / 2) / app::DRadius;
    app::tMandelbrot m;
    m.Init(app::DefX, app::DefY, app::DefMag);
    const app::RenderGrid g = app::GridOf(m, kWidth - 1, kHeight - 1, 1);
    std::vector<uint8_t> out(static_cast<size_t>(g.rows) * g.cols);
    app::ComputeColours(g, out.data());
    return out;
  }();
  return colours;
}

// A fresh folder as the current directory, for the dump's file.
class WorkDir {
 public:
  WorkDir() {
    char tmpl[] = "/tmp/vorlenta-bench-XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  ~WorkDir() {
    fs::current_path(old_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

 private:
  fs::path dir_, old_;
};

void BM_Boot(benchmark::State& state) {
  for (auto _ : state) {
    pc::Machine machine;
    benchmark::DoNotOptimize(&machine);
  }
}
BENCHMARK(BM_Boot)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: the PC's memory and video memory mapped, zeroed by the kernel.
void BM_BootFloor(benchmark::State& state) {
  const size_t bytes = pc::kMemorySize + pc::Config{}.video_memory_bytes;
  for (auto _ : state) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    benchmark::DoNotOptimize(p);
    munmap(p, bytes);
  }
}
BENCHMARK(BM_BootFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DrawPixelByPixel(benchmark::State& state) {
  const std::vector<uint8_t>& colours = Picture();
  Screen screen;
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        svga::PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), colours[size_t{kWidth} * y + x]);
    benchmark::DoNotOptimize(screen.vram());
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_DrawPixelByPixel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawRows(benchmark::State& state) {
  const std::vector<uint8_t>& colours = Picture();
  Screen screen;
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y)
      svga::PutPixels(0, static_cast<int16_t>(y), kWidth, colours.data() + size_t{kWidth} * y);
    benchmark::DoNotOptimize(screen.vram());
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_DrawRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyRows(benchmark::State& state) {
  const std::vector<uint8_t>& colours = Picture();
  Screen screen;
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(screen.vram() + size_t{kWidth} * y, colours.data() + size_t{kWidth} * y, kWidth);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_MemcpyRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The renderer's colours of the start view at 640 x 480 on the default pool:
// one part of the whole run's floor.
void BM_Colours640x480(benchmark::State& state) {
  app::DRadius = static_cast<int16_t>(479 / 2);
  app::Kxy = static_cast<pc::Extended>(639 / 2) / app::DRadius;
  app::tMandelbrot m;
  m.Init(app::DefX, app::DefY, app::DefMag);
  const app::RenderGrid g = app::GridOf(m, 639, 479, 1);
  std::vector<uint8_t> out(static_cast<size_t>(g.rows) * g.cols);
  for (auto _ : state) {
    app::ComputeColours(g, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Colours640x480)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Dump(benchmark::State& state) {
  const std::vector<uint8_t>& colours = Picture();
  WorkDir dir;
  Screen screen;
  std::memcpy(screen.vram(), colours.data(), colours.size());
  for (auto _ : state) app::SaveBitMap();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(app::kDumpFileName)));
}
BENCHMARK(BM_Dump)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the dump's bytes, written with one buffered stream.
void BM_BufferedWrite(benchmark::State& state) {
  const std::vector<uint8_t>& colours = Picture();
  WorkDir dir;
  std::string bytes;
  {
    Screen screen;
    std::memcpy(screen.vram(), colours.data(), colours.size());
    app::SaveBitMap();
    std::ifstream in(app::kDumpFileName, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (auto _ : state) {
    std::FILE* f = std::fopen("copy.txt", "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_BufferedWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
