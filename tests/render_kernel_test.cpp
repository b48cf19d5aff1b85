// The row kernels: the certified double kernels' bounds (AVX2 and portable)
// checked step by step against the 80-bit orbit, their colours against
// PointColour, and the choice of kernel.
//
// VORLENTA_LONG_EXACTNESS=N runs the exactness tests on N random views per
// radius at 640 x 480 instead of one at 320 x 240, and prints the points
// checked and the share handed back to the 80-bit loop per radius; it also
// takes the cycle check's views to 1280 x 1024.
#include <gtest/gtest.h>

#include <fenv.h>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "app/mandelbrot.h"
#include "app/render.h"
#include "app/render_kernel.h"
#include "pc/extended.h"
#include "pc/runtime.h"

using namespace pc::extended_literals;

namespace {

// Angles for boundary points: double's accuracy is plenty for placing them.
pc::Extended Cos(pc::Extended t) { return std::cos(static_cast<double>(t)); }
pc::Extended Sin(pc::Extended t) { return std::sin(static_cast<double>(t)); }

using app::certified::TraceStep;

// ---- views and their points ----

struct Grid {
  std::vector<pc::Extended> xs, ys;
};

Grid GridOfView(int16_t port_x, int16_t port_y, pc::Extended x, pc::Extended y, pc::Extended radius) {
  app::DRadius = static_cast<int16_t>(port_y / 2);
  app::Kxy = static_cast<pc::Extended>(port_x / 2) / app::DRadius;
  app::tMandelbrot view;
  view.Init(x, y, 1.0_ext / radius);
  Grid g;
  EXPECT_TRUE(app::GridCoordinates(app::GridOf(view, port_x, port_y, 1), g.xs, g.ys));
  return g;
}

constexpr pc::Extended kDeepX = -0.743643887037151_ext, kDeepY = 0.131825904205330_ext;

struct Reference {
  const char* what;
  int16_t port_x, port_y;
  pc::Extended x, y, radius;
};

constexpr Reference kReferenceViews[] = {
    {"whole set 640x480", 639, 479, -0.5_ext, 0.0_ext, 2.0_ext},
    {"whole set 1280x1024", 1279, 1023, -0.5_ext, 0.0_ext, 2.0_ext},
    {"deep 640x480", 639, 479, kDeepX, kDeepY, 0.001_ext},
    {"deep 1280x1024", 1279, 1023, kDeepX, kDeepY, 0.001_ext},
};

// A point where the colour changes from 0 to escaping, to the last bit:
// bisection along a ray from an interior point.
void BoundaryPoint(std::mt19937_64& rng, pc::Extended& bx, pc::Extended& by) {
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  const pc::Extended t = angle(rng);
  const pc::Extended ox = (rng() & 1) ? 0.0_ext : -1.0_ext;  // main cardioid or period-2 bulb
  pc::Extended in = 0.0_ext, out = 2.5_ext;
  for (int i = 0; i < 80; ++i) {
    const pc::Extended mid = (in + out) / 2.0_ext;
    if (app::PointColour(ox + mid * Cos(t), mid * Sin(t)) == 0) in = mid; else out = mid;
  }
  bx = ox + in * Cos(t);
  by = in * Sin(t);
}

// Runs work(thread, first, end) over [0, n) on several threads, each with
// the FPU traps on as the render workers have them.
template <class Work>
void OnThreads(size_t n, Work work) {
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      pc::EnableFpuTraps();
      work(t, n * t / threads, n * (t + 1) / threads);
      pc::DisableFpuTraps();
    });
  }
  for (auto& th : pool) th.join();
}

// Each test once per certified kernel.
class CertifiedKernel : public ::testing::TestWithParam<app::RowKernel> {
 protected:
  void SetUp() override {
    if (!app::SetRowKernel(GetParam())) GTEST_SKIP() << "the CPU has no AVX2 and FMA";
  }
  void TearDown() override {
    app::certified::SetBoundScaleForTest(1.0f);
    app::SetRowKernel(app::DefaultRowKernel(nullptr, app::CpuRunsCertifiedKernel()));
  }
};

// ---- the bound, step by step ----

struct Point {
  pc::Extended cx, cy;
};

struct BoundCheck {
  uint64_t points = 0, steps = 0;
  uint64_t violations = 0;      // |X - D| > E or |s_x - s| > E
  uint64_t wrong_decisions = 0; // the kernel went on or escaped where the 80-bit loop did not
  double worst_distance = 0.0;  // max |X - D| / E
  double worst_margin = 0.0;    // max |s_x - s| / E
};

// The 80-bit orbit next to the kernel's traced one: PointColour's operations.
void CheckPoint(const Point& p, TraceStep* trace, BoundCheck& r) {
  if (!(pc::Abs(p.cx) <= app::certified::kRange && pc::Abs(p.cy) <= app::certified::kRange)) return;
  const int n = app::certified::Trace(static_cast<double>(p.cx), static_cast<double>(p.cy), trace);
  pc::Extended zr = 0.0_ext, zi = 0.0_ext;
  ++r.points;
  for (int k = 0; k < n; ++k) {
    const TraceStep& t = trace[k];
    const pc::Extended a = zr * zr;
    const pc::Extended b = zi * zi;
    const pc::Extended sx = a + b;
    zi = 2.0_ext * (zr * zi) + p.cy;
    zr = (a - b) + p.cx;
    const pc::Extended bound = t.bound;
    const pc::Extended margin = pc::Abs(sx - t.s);
    const pc::Extended dr = zr - t.dr, di = zi - t.di;
    // Squared, so that no square root is needed in 80 bits.
    const pc::Extended distance2 = dr * dr + di * di;
    r.violations += (margin > bound) + (distance2 > bound * bound);
    r.worst_margin = std::max(r.worst_margin, static_cast<double>(margin / bound));
    r.worst_distance = std::max(r.worst_distance, std::sqrt(static_cast<double>(distance2 / (bound * bound))));
    const bool x87_escapes = sx > app::kEscapeSquare;
    r.wrong_decisions += (t.verdict == app::certified::kGoesOn && x87_escapes) ||
                         (t.verdict == app::certified::kEscapes && !x87_escapes);
    ++r.steps;
  }
}

std::vector<Point> BoundPoints() {
  std::vector<Point> points;
  auto add = [&](const Grid& g) {
    for (pc::Extended y : g.ys)
      for (pc::Extended x : g.xs) points.push_back({x, y});
  };
  // Many short orbits, and long ones near the boundary at every depth the
  // kernel takes.
  add(GridOfView(1279, 1023, -0.5_ext, 0.0_ext, 2.0_ext));
  add(GridOfView(319, 239, kDeepX, kDeepY, 0.001_ext));
  std::mt19937_64 rng(15);
  for (pc::Extended r = 1e-2_ext; r >= 1e-12_ext; r /= 10.0_ext) {
    pc::Extended bx, by;
    BoundaryPoint(rng, bx, by);
    add(GridOfView(159, 119, bx, by, r));
  }
  return points;
}

BoundCheck CheckBound(const std::vector<Point>& points) {
  std::vector<BoundCheck> parts(8);
  OnThreads(points.size(), [&](unsigned t, size_t first, size_t end) {
    std::vector<TraceStep> trace(app::C);
    for (size_t i = first; i < end; ++i) CheckPoint(points[i], trace.data(), parts[t]);
  });
  BoundCheck all;
  for (const BoundCheck& p : parts) {
    all.points += p.points;
    all.steps += p.steps;
    all.violations += p.violations;
    all.wrong_decisions += p.wrong_decisions;
    all.worst_distance = std::max(all.worst_distance, p.worst_distance);
    all.worst_margin = std::max(all.worst_margin, p.worst_margin);
  }
  return all;
}

TEST_P(CertifiedKernel, BoundHoldsAtEveryStepAndHalfOfItIsCaught) {
  // Colours alone would not show a bound too small: a wrong colour needs a
  // decision within the missing part. Each step's distance and escape sum do.
  const std::vector<Point> points = BoundPoints();
  ASSERT_GE(points.size(), 1000000u);

  const BoundCheck proven = CheckBound(points);
  std::printf("proven bound: %llu points, %llu steps, worst |X-D|/E %.3f, worst |s_x-s|/E %.3f\n",
              static_cast<unsigned long long>(proven.points), static_cast<unsigned long long>(proven.steps),
              proven.worst_distance, proven.worst_margin);
  EXPECT_GE(proven.points, 1000000u);
  EXPECT_EQ(proven.violations, 0u);
  EXPECT_EQ(proven.wrong_decisions, 0u);

  app::certified::SetBoundScaleForTest(0.5f);
  const BoundCheck halved = CheckBound(points);
  std::printf("halved bound: %llu violations, worst |X-D|/E %.3f\n",
              static_cast<unsigned long long>(halved.violations), halved.worst_distance);
  EXPECT_GT(halved.violations, 0u) << "the check cannot tell a bound half too small";
}

// ---- colours against PointColour ----

struct Exactness {
  uint64_t points = 0, differ = 0, modes_changed = 0;
};

// The floating-point control registers, status flags left out: what a
// kernel must leave as it found it.
#if defined(__x86_64__)
constexpr uint32_t kMxcsrFlags = 0x3F;
constexpr uint32_t kMxcsrFlushToZero = 0x8000;
constexpr uint32_t kMxcsrDenormalsAreZero = 0x0040;
constexpr uint16_t kX87Precision = 0x0300;
constexpr uint16_t kX87Precision53 = 0x0200;

uint16_t X87Control() {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void SetX87Control(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

uint64_t FpControl() { return uint64_t{_mm_getcsr() & ~kMxcsrFlags} << 16 | X87Control(); }
void SetFpControl(uint64_t control) {
  _mm_setcsr(static_cast<uint32_t>(control >> 16));
  SetX87Control(static_cast<uint16_t>(control));
}
#elif defined(__aarch64__)
constexpr uint64_t kFpcrFlushToZero = uint64_t{1} << 24;

uint64_t FpControl() { return __builtin_aarch64_get_fpcr64(); }
void SetFpControl(uint64_t control) { __builtin_aarch64_set_fpcr64(control); }
#else
uint64_t FpControl() { return static_cast<uint64_t>(fegetround()); }
void SetFpControl(uint64_t control) { fesetround(static_cast<int>(control)); }
#endif

// Every row of the grid through ComputeRow, every point through PointColour.
Exactness CheckColours(const Grid& g) {
  std::vector<Exactness> parts(8);
  OnThreads(g.ys.size(), [&](unsigned t, size_t first, size_t end) {
    std::vector<uint8_t> row(g.xs.size());
    Exactness& e = parts[t];
    const uint64_t control = FpControl();
    for (size_t r = first; r < end; ++r) {
      app::ComputeRow(g.xs.data(), static_cast<int>(g.xs.size()), g.ys[r], row.data());
      e.modes_changed += FpControl() != control;
      for (size_t k = 0; k < g.xs.size(); ++k) e.differ += row[k] != app::PointColour(g.xs[k], g.ys[r]);
      e.points += g.xs.size();
    }
  });
  Exactness all;
  for (const Exactness& p : parts) {
    all.points += p.points;
    all.differ += p.differ;
    all.modes_changed += p.modes_changed;
  }
  return all;
}

TEST_P(CertifiedKernel, ColoursArePointColoursOnTheReferenceViews) {
  app::TakeKernelCounts();
  for (const Reference& v : kReferenceViews) {
    const Exactness e = CheckColours(GridOfView(v.port_x, v.port_y, v.x, v.y, v.radius));
    EXPECT_EQ(e.differ, 0u) << v.what;
    EXPECT_EQ(e.modes_changed, 0u) << v.what << ": rounding or trap masks left changed";
  }
  const app::KernelCounts c = app::TakeKernelCounts();
  EXPECT_GT(c.certified, 10 * c.handed_back) << "the certified kernel did the work";
}

TEST_P(CertifiedKernel, ColoursArePointColoursNearTheBoundaryAtEveryRadius) {
  const char* long_run = std::getenv("VORLENTA_LONG_EXACTNESS");
  const int views = long_run != nullptr ? std::max(1, std::atoi(long_run)) : 1;
  const int16_t port_x = long_run != nullptr ? 639 : 319, port_y = long_run != nullptr ? 479 : 239;
  std::mt19937_64 rng(1015);
  uint64_t total = 0;
  app::TakeKernelCounts();
  pc::Extended radius = 1.0_ext;
  for (int e = 0; e <= 17; ++e, radius /= 10.0_ext) {
    uint64_t points = 0;
    for (int i = 0; i < views; ++i) {
      pc::Extended bx, by;
      BoundaryPoint(rng, bx, by);
      const Exactness x = CheckColours(GridOfView(port_x, port_y, bx, by, radius));
      ASSERT_EQ(x.differ, 0u) << "radius 1e-" << e << " at (" << static_cast<double>(bx) << ", "
                              << static_cast<double>(by) << ")";
      EXPECT_EQ(x.modes_changed, 0u);
      points += x.points;
    }
    const app::KernelCounts c = app::TakeKernelCounts();
    const double iterated = static_cast<double>(c.certified + c.handed_back + c.x87_only);
    if (long_run != nullptr)
      std::printf("radius 1e-%02d: %llu points, %.4f %% handed back, %.2f %% 80-bit only\n", e,
                  static_cast<unsigned long long>(points), 100.0 * static_cast<double>(c.handed_back) / iterated,
                  100.0 * static_cast<double>(c.x87_only) / iterated);
    total += points;
  }
  if (long_run != nullptr) std::printf("%llu points checked\n", static_cast<unsigned long long>(total));
}

TEST_P(CertifiedKernel, ModesTheArgumentDoesNotCoverHandTheRowBack) {
  // Rounding other than to nearest, subnormals flushed, or the x87 at double
  // precision: the whole row goes to the 80-bit loop, whose colours are
  // PointColour's under the same modes.
  const Grid g = GridOfView(319, 239, kDeepX, kDeepY, 0.001_ext);
  const pc::Extended cy = g.ys[100];
  std::vector<uint8_t> row(g.xs.size());
  const uint64_t saved = FpControl();
  struct Case {
    const char* what;
    void (*set)(uint64_t saved);
  };
  std::vector<Case> cases = {
      {"rounding toward zero", [](uint64_t) { fesetround(FE_TOWARDZERO); }},
#if defined(__x86_64__)
      {"flush to zero", [](uint64_t c) { _mm_setcsr(static_cast<uint32_t>(c >> 16) | kMxcsrFlushToZero); }},
      {"denormals are zero", [](uint64_t c) { _mm_setcsr(static_cast<uint32_t>(c >> 16) | kMxcsrDenormalsAreZero); }},
#elif defined(__aarch64__)
      {"flush to zero", [](uint64_t c) { SetFpControl(c | kFpcrFlushToZero); }},
#endif
  };
#if defined(__x86_64__)
  // Only the x87's own 80-bit arithmetic follows its precision control.
  if (pc::kNativeExtended)
    cases.push_back({"x87 at double precision",
                     [](uint64_t c) { SetX87Control(static_cast<uint16_t>((c & ~kX87Precision) | kX87Precision53)); }});
#endif
  for (const Case& m : cases) {
    m.set(saved);
    app::TakeKernelCounts();
    app::ComputeRow(g.xs.data(), static_cast<int>(g.xs.size()), cy, row.data());
    const app::KernelCounts c = app::TakeKernelCounts();
    int differ = 0;
    for (size_t k = 0; k < g.xs.size(); ++k) differ += row[k] != app::PointColour(g.xs[k], cy);
    SetFpControl(saved);
    EXPECT_EQ(c.certified, 0u) << m.what;
    EXPECT_GT(c.handed_back, 0u) << m.what;
    EXPECT_EQ(differ, 0) << m.what;
  }
}

TEST_P(CertifiedKernel, RowsTooFineForDoubleGoToThe80BitLoop) {
  const Grid g = GridOfView(319, 239, kDeepX, kDeepY, 1e-14_ext);
  std::vector<uint8_t> row(g.xs.size());
  app::TakeKernelCounts();
  app::ComputeRow(g.xs.data(), static_cast<int>(g.xs.size()), g.ys[0], row.data());
  const app::KernelCounts c = app::TakeKernelCounts();
  EXPECT_EQ(c.certified + c.handed_back, 0u);
  EXPECT_GT(c.x87_only, 0u);
}

// Rows outside what the argument covers: beyond double's range a conversion
// would overflow, and with the traps on that ends the worker.
TEST_P(CertifiedKernel, RowsBeyondItsRangeGoToThe80BitLoopWithTheTrapsOn) {
  struct Case {
    const char* what;
    pc::Extended x0, step, cy;
  };
  const Case cases[] = {
      {"beyond double", 1e400_ext, 1e397_ext, 1e400_ext},
      {"columns beyond the range", -300.0_ext, 2.0_ext, 0.5_ext},
      {"a row beyond the range", -1.5_ext, 0.01_ext, 300.0_ext},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<pc::Extended> xs(300);
    pc::Extended x = c.x0;
    for (pc::Extended& v : xs) {
      v = x;
      x = x + c.step;
    }
    std::vector<uint8_t> row(xs.size());
    app::KernelCounts counts;
    OnThreads(1, [&](unsigned t, size_t, size_t) {
      if (t != 0) return;
      app::TakeKernelCounts();
      app::ComputeRow(xs.data(), static_cast<int>(xs.size()), c.cy, row.data());
      counts = app::TakeKernelCounts();
    });
    EXPECT_EQ(counts.certified + counts.handed_back, 0u);
    for (size_t k = 0; k < xs.size(); ++k) EXPECT_EQ(row[k], app::PointColour(xs[k], c.cy)) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, CertifiedKernel,
                         ::testing::Values(app::RowKernel::kCertified, app::RowKernel::kPortable),
                         [](const ::testing::TestParamInfo<app::RowKernel>& info) {
                           return info.param == app::RowKernel::kCertified ? "Avx2" : "Portable";
                         });

// ---- the cycle check ----

constexpr pc::Extended kMini39X = -0.743642301657885946111_ext, kMini39Y = 0.131826519812594723492_ext;

// Views inside bulbs and minibrots, where orbits cycle, and views where none do.
constexpr Reference kCycleViews[] = {
    {"period-3 bulb 1e-2", 639, 479, -0.1226_ext, 0.7449_ext, 1e-2_ext},
    {"period-3 bulb 1e-4", 639, 479, -0.1226_ext, 0.7449_ext, 1e-4_ext},
    {"real-axis minibrot 1e-3", 639, 479, -1.7549_ext, 0.0_ext, 1e-3_ext},
    {"period-39 minibrot 1e-10", 639, 479, kMini39X, kMini39Y, 1e-10_ext},
    {"period-39 minibrot 1e-13", 639, 479, kMini39X, kMini39Y, 1e-13_ext},
    {"whole set", 639, 479, -0.5_ext, 0.0_ext, 2.0_ext},
    {"deep 1e-3", 639, 479, kDeepX, kDeepY, 1e-3_ext},
    {"deep 1e-15", 639, 479, kDeepX, kDeepY, 1e-15_ext},
};

// Centres of components other than the two the shortcuts cover: the
// period-3 bulb, the real-axis minibrot, the period-4 bulb on the period-2
// bulb, a period-5 bulb and the period-39 minibrot.
constexpr Point kComponentCentres[] = {
    {-0.1226_ext, 0.7449_ext}, {-1.7549_ext, 0.0_ext}, {-1.3107_ext, 0.0_ext}, {-0.5043_ext, 0.5629_ext}, {kMini39X, kMini39Y},
};

// A point where the colour changes from 0 to escaping along a ray from the
// centre, found by bisection to the last bit; reach is beyond the component.
void ComponentBoundaryPoint(std::mt19937_64& rng, const Point& centre, pc::Extended reach, pc::Extended& bx,
                            pc::Extended& by) {
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  const pc::Extended t = angle(rng);
  pc::Extended in = 0.0_ext, out = reach;
  for (int i = 0; i < 100; ++i) {
    const pc::Extended mid = (in + out) / 2.0_ext;
    if (app::PointColour(centre.cx + mid * Cos(t), centre.cy + mid * Sin(t)) == 0) in = mid; else out = mid;
  }
  bx = centre.cx + in * Cos(t);
  by = centre.cy + in * Sin(t);
}

// PointColour's colours of a grid, row after row.
std::vector<uint8_t> PlainColoursOf(const Grid& g) {
  std::vector<uint8_t> colours(g.xs.size() * g.ys.size());
  OnThreads(g.ys.size(), [&](unsigned, size_t first, size_t end) {
    for (size_t r = first; r < end; ++r)
      for (size_t k = 0; k < g.xs.size(); ++k) colours[r * g.xs.size() + k] = app::PointColour(g.xs[k], g.ys[r]);
  });
  return colours;
}

// Points of the grid whose ComputeRow colour is not the plain one.
uint64_t Differences(const Grid& g, const std::vector<uint8_t>& plain) {
  std::atomic<uint64_t> differ{0};
  OnThreads(g.ys.size(), [&](unsigned, size_t first, size_t end) {
    std::vector<uint8_t> row(g.xs.size());
    uint64_t d = 0;
    for (size_t r = first; r < end; ++r) {
      app::ComputeRow(g.xs.data(), static_cast<int>(g.xs.size()), g.ys[r], row.data());
      for (size_t k = 0; k < g.xs.size(); ++k) d += row[k] != plain[r * g.xs.size() + k];
    }
    differ += d;
  });
  return differ;
}

const char* KernelName(app::RowKernel k) {
  return k == app::RowKernel::kX87 ? "80-bit" : k == app::RowKernel::kCertified ? "AVX2" : "portable";
}

// The cycle check on every row, each kernel in turn.
class CycleCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    kernels_.push_back(app::RowKernel::kX87);
    kernels_.push_back(app::RowKernel::kPortable);
    if (app::CpuRunsCertifiedKernel()) kernels_.push_back(app::RowKernel::kCertified);
    app::SetCycleCheck(app::CycleCheck::kAlways);
  }
  void TearDown() override {
    app::SetCycleCheck(app::CycleCheck::kAdaptive);
    app::SetRowKernel(app::DefaultRowKernel(nullptr, app::CpuRunsCertifiedKernel()));
  }
  std::vector<app::RowKernel> kernels_;
};

TEST_F(CycleCheck, ColoursArePointColoursInsideBulbsAndMinibrotsAndWhereNothingCycles) {
  const bool long_run = std::getenv("VORLENTA_LONG_EXACTNESS") != nullptr;
  for (const Reference& v : kCycleViews) {
    for (int size = 0; size < (long_run ? 2 : 1); ++size) {
      const Grid g = size == 0 ? GridOfView(v.port_x, v.port_y, v.x, v.y, v.radius)
                               : GridOfView(1279, 1023, v.x, v.y, v.radius);
      const std::vector<uint8_t> plain = PlainColoursOf(g);
      for (app::RowKernel kernel : kernels_) {
        app::SetRowKernel(kernel);
        app::TakeKernelCounts();
        EXPECT_EQ(Differences(g, plain), 0u) << v.what << ", " << g.xs.size() << " wide, " << KernelName(kernel);
        const app::KernelCounts c = app::TakeKernelCounts();
        // Inside the period-3 bulb every point cycles within the steps.
        if (v.x == -0.1226_ext) {
          EXPECT_GT(c.cycled, plain.size() / 2) << v.what << ", " << KernelName(kernel);
        }
        if (v.x == kDeepX) {
          EXPECT_EQ(c.cycled, 0u) << v.what << ", " << KernelName(kernel);
        }
      }
    }
  }
}

TEST_F(CycleCheck, ColoursArePointColoursNearBulbAndMinibrotBoundariesAtEveryRadius) {
  const char* long_run = std::getenv("VORLENTA_LONG_EXACTNESS");
  const int views = long_run != nullptr ? std::max(1, std::atoi(long_run)) : 1;
  const int16_t port_x = long_run != nullptr ? 639 : 159, port_y = long_run != nullptr ? 479 : 119;
  std::mt19937_64 rng(2025);
  uint64_t total = 0, cycled = 0;
  app::TakeKernelCounts();
  for (const Point& centre : kComponentCentres) {
    // The period-39 minibrot spans about 1e-6.
    const pc::Extended reach = centre.cx == kMini39X ? 1e-5_ext : 0.3_ext;
    pc::Extended radius = 1e-2_ext;
    for (int e = 2; e <= 17; ++e, radius /= 10.0_ext) {
      for (int i = 0; i < views; ++i) {
        pc::Extended bx, by;
        ComponentBoundaryPoint(rng, centre, reach, bx, by);
        const Grid g = GridOfView(port_x, port_y, bx, by, radius);
        const std::vector<uint8_t> plain = PlainColoursOf(g);
        for (app::RowKernel kernel : kernels_) {
          app::SetRowKernel(kernel);
          ASSERT_EQ(Differences(g, plain), 0u) << "radius 1e-" << e << " at (" << static_cast<double>(bx) << ", "
                                               << static_cast<double>(by) << "), " << KernelName(kernel);
          total += plain.size();
        }
      }
    }
    cycled += app::TakeKernelCounts().cycled;
  }
  // Next to a boundary most orbits settle too slowly to repeat, but some do.
  EXPECT_GT(cycled, 1000u) << "the views have points that cycle";
  if (long_run != nullptr)
    std::printf("%llu points checked, %llu ended by a repeat\n", static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(cycled));
}

// Rows made to trip a check that cuts corners. On the diagonals |cy| = |cx|
// the real part repeats, (cx^2 - cy^2) + cx = cx exactly, while the imaginary
// part moves on, and on the imaginary axis the imaginary part repeats; the
// points escape within a few steps, many times over in a row, so a lane meets
// its checkpoint at every step count and its next point, the same one, comes
// by the last point's checkpoint. The row's first points are there only to
// space the columns as the certified kernel needs.
TEST_F(CycleCheck, PartsThatRepeatAloneAndCheckpointsOfTheLastPointAreNoCycle) {
  struct Case {
    const char* what;
    pc::Extended cx, cy;
  };
  const Case cases[] = {
      {"diagonal", 1.0_ext, 1.0_ext},           {"anti-diagonal", -0.75_ext, 0.75_ext},  {"diagonal, far out", 1.25_ext, -1.25_ext},
      {"imaginary axis", 0.0_ext, 1.5_ext},     {"imaginary axis, low", 0.0_ext, -1.1_ext},
      {"a long orbit, many times", -0.75_ext, 0.0625_ext},
  };
  for (const Case& c : cases) {
    std::vector<pc::Extended> xs = {c.cx - 0.5_ext, c.cx - 0.25_ext};
    xs.resize(1500, c.cx);
    const uint8_t expected = app::PointColour(c.cx, c.cy);
    ASSERT_NE(expected, 0) << c.what;
    for (app::RowKernel kernel : kernels_) {
      app::SetRowKernel(kernel);
      std::vector<uint8_t> row(xs.size());
      OnThreads(1, [&](unsigned t, size_t, size_t) {
        if (t == 0) app::ComputeRow(xs.data(), static_cast<int>(xs.size()), c.cy, row.data());
      });
      int differ = 0;
      for (size_t k = 2; k < xs.size(); ++k) differ += row[k] != expected;
      EXPECT_EQ(differ, 0) << c.what << ", " << KernelName(kernel) << ": colour " << int(expected);
    }
  }
}

TEST(CycleCheckModes, TheAdaptiveCheckFindsTheCyclesOfABulbAndOffFindsNone) {
  const Grid g = GridOfView(319, 239, -0.1226_ext, 0.7449_ext, 1e-4_ext);
  std::vector<uint8_t> row(g.xs.size());
  for (app::CycleCheck mode : {app::CycleCheck::kAdaptive, app::CycleCheck::kOff}) {
    app::SetCycleCheck(mode);
    app::TakeKernelCounts();
    for (pc::Extended y : g.ys) app::ComputeRow(g.xs.data(), static_cast<int>(g.xs.size()), y, row.data());
    const uint64_t cycled = app::TakeKernelCounts().cycled;
    if (mode == app::CycleCheck::kOff) {
      EXPECT_EQ(cycled, 0u);
    } else {
      EXPECT_GT(cycled, g.xs.size() * g.ys.size() * 9 / 10);
    }
  }
  app::SetCycleCheck(app::CycleCheck::kAdaptive);
}

// ---- which kernel ----

TEST(RowKernelChoice, Avx2WhereTheCpuHasItPortableElseUnlessAskedFor) {
  struct Case {
    const char* env;
    bool cpu;
    app::RowKernel kernel;
  };
  const Case cases[] = {
      {nullptr, true, app::RowKernel::kCertified},
      {"", true, app::RowKernel::kCertified},
      {"x87", true, app::RowKernel::kX87},
      {"certified", true, app::RowKernel::kCertified},
      {"portable", true, app::RowKernel::kPortable},
      {nullptr, false, app::RowKernel::kPortable},
      {"certified", false, app::RowKernel::kPortable},
      {"x87", false, app::RowKernel::kX87},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::DefaultRowKernel(c.env, c.cpu), c.kernel) << (c.env ? c.env : "unset") << " " << c.cpu;
}

TEST(RowKernelChoice, TheX87KernelMatchesPointColourToo) {
  app::SetRowKernel(app::RowKernel::kX87);
  const Grid g = GridOfView(319, 239, kDeepX, kDeepY, 0.01_ext);
  std::vector<uint8_t> row(g.xs.size());
  app::TakeKernelCounts();
  int differ = 0;
  for (size_t r = 0; r < g.ys.size(); r += 7) {
    app::ComputeRow(g.xs.data(), static_cast<int>(g.xs.size()), g.ys[r], row.data());
    for (size_t k = 0; k < g.xs.size(); ++k) differ += row[k] != app::PointColour(g.xs[k], g.ys[r]);
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(app::TakeKernelCounts().certified, 0u);
  app::SetRowKernel(app::DefaultRowKernel(nullptr, app::CpuRunsCertifiedKernel()));
}

}  // namespace
