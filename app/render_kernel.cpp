// The row kernel: the escape-time colours of one row of points, exact to the
// plain loop, computed as fast as the CPU allows.
//
// The interior shortcuts come first. The certified double kernel takes the
// other points, in AVX2 where the CPU has AVX2 and FMA (render_certified.cpp),
// in portable code elsewhere (render_certified_portable.cpp), and hands back
// those whose colour it cannot prove; the 80-bit loop below computes what is
// left.
//
// The 80-bit loop iterates two points together: each step of one point waits
// on the x87's multiply latency, and the other point's independent step fills
// that wait. Each point still goes through exactly the plain loop's operations
// in the plain loop's order, so its colour is bit for bit the same.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/mandelbrot.h"
#include "app/render.h"
#include "app/render_kernel.h"
#include "pc/extended.h"

namespace app {

using namespace pc::extended_literals;

namespace {

// ---- interior shortcuts ----
//
// Points inside the main cardioid or the period-2 bulb never escape: colour 0
// without iterating. Evaluated in 80-bit arithmetic the tests can misjudge a
// point within about 1e-19 of the boundary, so such a point may be called
// inside when it lies just outside. That cannot change a colour: the nearest
// points outside that escape within 255 steps lie about 1e-6 outside the
// cardioid (near its cusp and the necks of its bulbs) and 1e-4 outside the
// bulb; every point closer than that has colour 0 anyway. The box test comes
// first so that far-off coordinates are never squared (no overflow).

constexpr pc::Extended kCardioidLeft = -0.76_ext;
constexpr pc::Extended kCardioidRight = 0.38_ext;
constexpr pc::Extended kCardioidHalfHeight = 0.66_ext;
constexpr pc::Extended kBulbCentre = -1.0_ext;
constexpr pc::Extended kBulbRadius = 0.25_ext;

bool InMainCardioid(pc::Extended x, pc::Extended y) {
  if (x < kCardioidLeft || x > kCardioidRight || pc::Abs(y) > kCardioidHalfHeight) return false;
  const pc::Extended u = x - 0.25_ext;
  const pc::Extended p = u * u + y * y;
  return p * (p + u) < 0.25_ext * (y * y);
}

// Both boxes lie within these, with room for a double's rounding.
constexpr double kShortcutsLeft = static_cast<double>(kBulbCentre - kBulbRadius) - 0x1p-20;
constexpr double kShortcutsRight = static_cast<double>(kCardioidRight) + 0x1p-20;

bool InPeriod2Bulb(pc::Extended x, pc::Extended y) {
  const pc::Extended u = x - kBulbCentre;
  if (pc::Abs(u) > kBulbRadius || pc::Abs(y) > kBulbRadius) return false;
  return u * u + y * y < kBulbRadius * kBulbRadius;
}

// ---- the 80-bit loop ----

// The colours of the points todo[0..left) of the row.
void X87Points(const pc::Extended* xs, const int* todo, int left, pc::Extended cy, uint8_t* out) {
  if (left == 0) return;
  // Lanes A and B: each point remembers the step count it started at, so one
  // counter serves both and one rarely taken branch covers every event.
  int next = 0;
  if (left == 1) {
    out[todo[0]] = PointColour(xs[todo[0]], cy);
    return;
  }
  int ia = todo[next++];
  int ib = todo[next++];
  pc::Extended ar = 0.0_ext, ai = 0.0_ext, acx = xs[ia];
  pc::Extended br = 0.0_ext, bi = 0.0_ext, bcx = xs[ib];
  int k = 0;       // steps taken by the loop
  int a_start = 0; // k when lane A's point started
  int b_start = 0;
  int limit = C;   // the next k at which a lane runs out of steps
  bool a_live = true, b_live = true;
  for (;;) {
    // Lane A's step, then lane B's: the two chains are independent, so the
    // processor overlaps them, and each needs few x87 registers at a time.
    const pc::Extended a2 = ar * ar, b2 = ai * ai;
    ai = 2.0_ext * (ar * ai) + cy;
    ar = (a2 - b2) + acx;
    const bool a_out = a2 + b2 > kEscapeSquare;
    const pc::Extended c2 = br * br, d2 = bi * bi;
    bi = 2.0_ext * (br * bi) + cy;
    br = (c2 - d2) + bcx;
    const bool b_out = c2 + d2 > kEscapeSquare;
    ++k;
    if (__builtin_expect(!(a_out | b_out | (k == limit)), 1)) continue;
    if (a_out || k == a_start + C) {
      out[ia] = a_out ? static_cast<uint8_t>(k - a_start) : 0;
      if (next < left) {
        ia = todo[next++];
        ar = ai = 0.0_ext;
        acx = xs[ia];
        a_start = k;
      } else {
        a_live = false;
      }
    }
    if (b_out || k == b_start + C) {
      out[ib] = b_out ? static_cast<uint8_t>(k - b_start) : 0;
      if (next < left) {
        ib = todo[next++];
        br = bi = 0.0_ext;
        bcx = xs[ib];
        b_start = k;
      } else {
        b_live = false;
      }
    }
    if (!a_live || !b_live) break;
    limit = (a_start < b_start ? a_start : b_start) + C;
  }
  if (!a_live && !b_live) return;
  // One point is left: carry it on alone from where it stands.
  int steps = k - b_start;
  if (a_live) {
    ib = ia;
    br = ar;
    bi = ai;
    bcx = acx;
    steps = k - a_start;
  }
  while (steps < C) {
    const pc::Extended c2 = br * br, d2 = bi * bi;
    bi = 2.0_ext * (br * bi) + cy;
    br = (c2 - d2) + bcx;
    ++steps;
    if (c2 + d2 > kEscapeSquare) {
      out[ib] = static_cast<uint8_t>(steps);
      return;
    }
  }
  out[ib] = 0;
}

// ---- choosing the kernel ----

bool DetectCertifiedCpu() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

std::atomic<float> bound_scale{1.0f};

RowKernel KernelOfEnvironment() {
  const char* wanted = std::getenv("VORLENTA_KERNEL");
  const RowKernel kernel = DefaultRowKernel(wanted, CpuRunsCertifiedKernel());
  // A misspelt name would otherwise pass unnoticed as the default.
  if (!KnownKernelName(wanted)) {
    const char* name = kernel == RowKernel::kX87 ? "x87" : kernel == RowKernel::kPortable ? "portable" : "certified";
    std::fprintf(stderr, "vorlenta: VORLENTA_KERNEL=%s is not x87, portable or certified; using the %s kernel\n",
                 wanted, name);
  }
  return kernel;
}

std::atomic<RowKernel>& Active() {
  static std::atomic<RowKernel> kernel{KernelOfEnvironment()};
  return kernel;
}

struct Counts {
  std::atomic<uint64_t> certified{0}, handed_back{0}, x87_only{0};
};
Counts counts;

// Below this spacing, relative to the row's largest coordinate, neighbouring
// points are a few double units apart: most of them could not be certified.
constexpr pc::Extended kFinestRelativeStep = 0x1p-48_ext;

// Whether the certified kernel may take the row: every coordinate within the
// range its argument covers (the columns run one way, so the ends tell), and
// points far enough apart for double. A coordinate beyond double's range
// would overflow, with the traps on, before the kernel could refuse it.
bool RowSuitsDouble(const pc::Extended* xs, int count, pc::Extended cy) {
  if (count < 2) return false;
  const pc::Extended largest = pc::Max(pc::Max(pc::Abs(xs[0]), pc::Abs(xs[count - 1])), pc::Abs(cy));
  if (!(largest <= certified::kRange)) return false;
  const pc::Extended step = pc::Abs(xs[1] - xs[0]);
  return step >= kFinestRelativeStep * largest;
}

}  // namespace

RowKernel DefaultRowKernel(const char* env_value, bool cpu_has_avx2_fma) {
  if (env_value != nullptr && std::strcmp(env_value, "x87") == 0) return RowKernel::kX87;
  if (env_value != nullptr && std::strcmp(env_value, "portable") == 0) return RowKernel::kPortable;
  return cpu_has_avx2_fma ? RowKernel::kCertified : RowKernel::kPortable;
}

bool KnownKernelName(const char* env_value) {
  return env_value == nullptr || *env_value == 0 || std::strcmp(env_value, "x87") == 0 ||
         std::strcmp(env_value, "portable") == 0 || std::strcmp(env_value, "certified") == 0;
}

bool CpuRunsCertifiedKernel() {
  static const bool cpu = DetectCertifiedCpu();
  return cpu;
}

RowKernel ActiveRowKernel() { return Active().load(std::memory_order_relaxed); }

bool SetRowKernel(RowKernel kernel) {
  if (kernel == RowKernel::kCertified && !CpuRunsCertifiedKernel()) return false;
  Active().store(kernel, std::memory_order_relaxed);
  return true;
}

namespace certified {

int Trace(double cxd, double cyd, TraceStep* steps) {
  return ActiveRowKernel() == RowKernel::kCertified ? Avx2Trace(cxd, cyd, steps) : PortableTrace(cxd, cyd, steps);
}

void SetBoundScaleForTest(float scale) { bound_scale.store(scale, std::memory_order_relaxed); }
float BoundScale() { return bound_scale.load(std::memory_order_relaxed); }

}  // namespace certified

KernelCounts TakeKernelCounts() {
  KernelCounts c;
  c.certified = counts.certified.exchange(0, std::memory_order_relaxed);
  c.handed_back = counts.handed_back.exchange(0, std::memory_order_relaxed);
  c.x87_only = counts.x87_only.exchange(0, std::memory_order_relaxed);
  return c;
}

__attribute__((noinline)) void ComputeRow(const pc::Extended* xs, int count, pc::Extended cy, uint8_t* out) {
  const RowKernel kernel = ActiveRowKernel();
  const bool certified = kernel != RowKernel::kX87 && count <= kMaxRow && RowSuitsDouble(xs, count, cy);
  double xd[kMaxRow];  // the certified kernel's coordinates
  if (certified)
    for (int k = 0; k < count; ++k) xd[k] = static_cast<double>(xs[k]);

  // Which points need iterating: the shortcuts fill the others in. With the
  // double coordinates at hand, points well clear of both boxes skip them.
  int todo[kMaxRow];
  int left = 0;
  const bool row_can_hit = pc::Abs(cy) <= kCardioidHalfHeight;
  for (int k = 0; k < count; ++k) {
    const bool may_hit = row_can_hit && (!certified || (xd[k] >= kShortcutsLeft && xd[k] <= kShortcutsRight));
    if (may_hit && (InMainCardioid(xs[k], cy) || InPeriod2Bulb(xs[k], cy))) {
      out[k] = 0;
    } else if (left < kMaxRow) {
      todo[left++] = k;
    } else {
      out[k] = PointColour(xs[k], cy);
    }
  }
  if (left == 0) return;
  if (certified) {
    const double cyd = static_cast<double>(cy);
    const int back = kernel == RowKernel::kCertified ? certified::Avx2Row(xd, todo, left, cyd, out)
                                                     : certified::PortableRow(xd, todo, left, cyd, out);
    counts.certified.fetch_add(static_cast<uint64_t>(left - back), std::memory_order_relaxed);
    counts.handed_back.fetch_add(static_cast<uint64_t>(back), std::memory_order_relaxed);
    left = back;
  } else {
    counts.x87_only.fetch_add(static_cast<uint64_t>(left), std::memory_order_relaxed);
  }
  X87Points(xs, todo, left, cy, out);
}

}  // namespace app
