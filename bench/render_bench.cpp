// The renderer's colour computation, plain sequential loop against the
// program's renderer (the pool with all the CPUs it may use, then with 2), on
// the views that matter: the whole set and a boundary-heavy view, each at two
// sizes. The "kernel" rows compare the row kernels on one thread: the 80-bit
// one, the certified double one in AVX2 and in portable code (with the share
// of points they handed back). At the end tables of the ratios plain / fast
// and 80-bit / certified.
// The "show" pair renders the whole set at 1280 x 1024 on a virtual PC,
// drawing included, as a key press in the program does it. The "cycles"
// rows render views inside bulbs and minibrots, and the whole set and the
// boundary view at both ends of the depths, on one thread and on all, with
// the exact cycle check off (the kernels as they were without it) and on;
// their table gives the ratio off / on.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/mandelbrot.h"
#include "app/program.h"
#include "app/render.h"
#include "app/render_kernel.h"
#include "app/render_plain.h"
#include "pc/cpu.h"
#include "pc/extended.h"
#include "pc/machine.h"
#include "svga/svga.h"

namespace {

using namespace pc::extended_literals;

struct View {
  const char* name;
  int16_t port_x, port_y;
  pc::Extended x, y, radius;
};

const View kViews[] = {
    {"whole_640x480", 639, 479, -0.5_ext, 0.0_ext, 2.0_ext},
    {"whole_1280x1024", 1279, 1023, -0.5_ext, 0.0_ext, 2.0_ext},
    {"boundary_640x480", 639, 479, -0.743643887037151_ext, 0.131825904205330_ext, 0.001_ext},
    {"boundary_1280x1024", 1279, 1023, -0.743643887037151_ext, 0.131825904205330_ext, 0.001_ext},
};

constexpr pc::Extended kMini39X = -0.743642301657885946111_ext, kMini39Y = 0.131826519812594723492_ext;
constexpr pc::Extended kDeepX = -0.743643887037151_ext, kDeepY = 0.131825904205330_ext;

// Where orbits cycle, and where they do not.
const View kCycleViews[] = {
    {"bulb3_1e-2", 639, 479, -0.1226_ext, 0.7449_ext, 1e-2_ext},
    {"bulb3_1e-4", 639, 479, -0.1226_ext, 0.7449_ext, 1e-4_ext},
    {"mini3_1e-3", 639, 479, -1.7549_ext, 0.0_ext, 1e-3_ext},
    {"mini39_1e-10", 639, 479, kMini39X, kMini39Y, 1e-10_ext},
    {"mini39_1e-13", 639, 479, kMini39X, kMini39Y, 1e-13_ext},
    {"whole_640x480", 639, 479, -0.5_ext, 0.0_ext, 2.0_ext},
    {"whole_1280x1024", 1279, 1023, -0.5_ext, 0.0_ext, 2.0_ext},
    {"deep_1e-3", 639, 479, kDeepX, kDeepY, 1e-3_ext},
    {"deep_1e-15", 639, 479, kDeepX, kDeepY, 1e-15_ext},
};

constexpr const char* kShowView = "show_1280x1024";

// The 80-bit loop's rows: the x87's, or the software type's in a build with it.
constexpr const char* kLoop = pc::kNativeExtended ? "x87" : "soft";

app::tMandelbrot Prepare(const View& v) {
  app::DRadius = static_cast<int16_t>(v.port_y / 2);
  app::Kxy = static_cast<pc::Extended>(v.port_x / 2) / app::DRadius;
  app::tMandelbrot m;
  m.Init(v.x, v.y, 1.0_ext / v.radius);
  return m;
}

void Plain(benchmark::State& state, const View* v) {
  const app::tMandelbrot m = Prepare(*v);
  std::vector<uint8_t> out(static_cast<size_t>(v->port_x + 1) * (v->port_y + 1));
  for (auto _ : state) {
    app::PlainColours(m, v->port_x, v->port_y, 1, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["threads"] = 1;
}

void Fast(benchmark::State& state, const View* v) {
  const unsigned threads = static_cast<unsigned>(state.range(0));
  app::SetRenderThreads(threads);
  const app::tMandelbrot m = Prepare(*v);
  const app::RenderGrid g = app::GridOf(m, v->port_x, v->port_y, 1);
  std::vector<uint8_t> out(static_cast<size_t>(g.rows) * g.cols);
  for (auto _ : state) {
    app::ComputeColours(g, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["threads"] = app::RenderThreads();
  app::SetRenderThreads(0);
}

// The renderer's colours with the cycle check off or on.
void Cycles(benchmark::State& state, const View* v, bool on) {
  app::SetCycleCheck(on ? app::CycleCheck::kAdaptive : app::CycleCheck::kOff);
  Fast(state, v);
  app::SetCycleCheck(app::CycleCheck::kAdaptive);
}

// One row kernel on the bench's thread: the colours of every row, the grid's
// coordinates worked out beforehand.
void Kernel(benchmark::State& state, const View* v, app::RowKernel kernel) {
  if (!app::SetRowKernel(kernel)) {
    state.SkipWithError("the CPU has no AVX2 and FMA");
    return;
  }
  const app::tMandelbrot m = Prepare(*v);
  const app::RenderGrid g = app::GridOf(m, v->port_x, v->port_y, 1);
  std::vector<pc::Extended> xs, ys;
  app::GridCoordinates(g, xs, ys);
  std::vector<uint8_t> out(static_cast<size_t>(g.rows) * g.cols);
  app::TakeKernelCounts();
  for (auto _ : state) {
    for (int r = 0; r < g.rows; ++r) app::ComputeRow(xs.data(), g.cols, ys[r], out.data() + static_cast<size_t>(r) * g.cols);
    benchmark::DoNotOptimize(out.data());
  }
  const app::KernelCounts c = app::TakeKernelCounts();
  const double iterated = static_cast<double>(c.certified + c.handed_back + c.x87_only);
  if (kernel != app::RowKernel::kX87 && iterated > 0)
    state.counters["handed_back_%"] = 100.0 * static_cast<double>(c.handed_back) / iterated;
  state.counters["threads"] = 1;
  app::SetRowKernel(app::DefaultRowKernel(nullptr, app::CpuRunsCertifiedKernel()));
}

// Keeps each run's time so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With repetitions, the median stands for the view; other aggregates are not times.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const std::string name = r.run_name.str();
      times_[name] = r.GetAdjustedRealTime();
      threads_[name] = r.counters.count("threads") ? r.counters.at("threads").value : 0;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\n%-22s %8s %12s %12s %10s\n", "view", "threads", "plain ms", "fast ms", "plain/fast");
    std::vector<std::string> views;
    for (const View& v : kViews) views.push_back(v.name);
    views.push_back(kShowView);
    for (const std::string& view : views) {
      auto p = times_.find("plain/" + view + "/real_time");
      if (p == times_.end()) continue;
      for (const auto& [name, t] : times_) {
        if (name.rfind("fast/" + view + "/", 0) != 0) continue;
        std::printf("%-22s %8.0f %12.2f %12.2f %10.1f\n", view.c_str(), threads_.at(name), p->second, t,
                    p->second / t);
      }
    }
    std::printf("\n%-22s %10s %10s %12s %12s %14s\n", "view, one thread", "80-bit ms", "AVX2 ms", "portable ms",
                "80-bit/AVX2", "80-bit/portable");
    for (const std::string& view : views) {
      auto x = times_.find(std::string("kernel/") + kLoop + "/" + view + "/real_time");
      if (x == times_.end()) continue;
      auto ms = [&](const char* kernel) {
        auto c = times_.find(std::string("kernel/") + kernel + "/" + view + "/real_time");
        return c == times_.end() ? 0.0 : c->second;
      };
      const double avx2 = ms("certified"), portable = ms("portable");
      std::printf("%-22s %10.2f %10.2f %12.2f %12.2f %14.2f\n", view.c_str(), x->second, avx2, portable,
                  avx2 > 0 ? x->second / avx2 : 0.0, portable > 0 ? x->second / portable : 0.0);
    }
    std::printf("\n%-22s %8s %12s %12s %10s\n", "view", "threads", "off ms", "on ms", "off/on");
    for (const View& v : kCycleViews) {
      for (const auto& [name, off] : times_) {
        const std::string prefix = std::string("cycles/off/") + v.name + "/";
        if (name.rfind(prefix, 0) != 0) continue;
        auto on = times_.find("cycles/on/" + name.substr(std::string("cycles/off/").size()));
        if (on == times_.end()) continue;
        std::printf("%-22s %8.0f %12.2f %12.2f %10.2f\n", v.name, threads_.at(name), off, on->second, off / on->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> threads_;
};

}  // namespace

// Show on a PC in the 1280 x 1024 mode: colours, progress lines, every
// PutPixel through the window and the keyboard poll after each row.
void ShowOnPc(benchmark::State& state, bool plain) {
  pc::Machine machine;
  pc::ScopedBind bind(machine);
  app::ResetState();
  svga::OpenSVGA(0x107);
  app::SetViewScale();
  app::tMandelbrot m;
  m.Init(app::DefX, app::DefY, app::DefMag);
  for (auto _ : state) {
    if (plain)
      app::ShowPlain(m);
    else
      m.Show();
  }
  state.counters["threads"] = plain ? 1 : app::RenderThreads();
  svga::CloseSVGA();
}

int main(int argc, char** argv) {
  const int all = static_cast<int>(app::RenderThreads());
  for (const View& v : kViews) {
    benchmark::RegisterBenchmark((std::string("plain/") + v.name).c_str(), Plain, &v)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("fast/") + v.name).c_str(), Fast, &v)
        ->Arg(all)
        ->Arg(2)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (const View& v : kViews) {
    for (auto [name, kernel] : {std::pair{kLoop, app::RowKernel::kX87}, std::pair{"certified", app::RowKernel::kCertified},
                                std::pair{"portable", app::RowKernel::kPortable}}) {
      benchmark::RegisterBenchmark((std::string("kernel/") + name + "/" + v.name).c_str(), Kernel, &v, kernel)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  for (const View& v : kCycleViews) {
    for (bool on : {false, true}) {
      benchmark::RegisterBenchmark((std::string("cycles/") + (on ? "on/" : "off/") + v.name).c_str(), Cycles, &v, on)
          ->Arg(1)
          ->Arg(all)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::RegisterBenchmark((std::string("plain/") + kShowView).c_str(), ShowOnPc, true)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark((std::string("fast/") + kShowView + "/all").c_str(), ShowOnPc, false)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
