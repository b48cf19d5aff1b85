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
//
// Every kernel ends a point whose state repeats exactly, inside bulbs and
// minibrots, where otherwise every point costs all 255 steps.
#include <atomic>
#include "pc/bit_compat.h"
#include <climits>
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

// ---- cycles ----
//
// PointColour's step is a function of the 80-bit state (zr, zi) alone, c
// fixed: the same bits in give the same bits out, and the escape test reads
// only the state. So when a point's state after step n has the bits of its
// state after an earlier step s, its orbit runs through z_s .. z_{n-1} for
// ever, every one of which passed the escape test: it never escapes, colour 0.
// The comparison is of bits, not values: == would take +0 for -0 (a state
// with a zero part, which the step can map to different bits when cy is a
// zero too) and would never find a NaN; bit equality needs no such argument.
//
// Each lane keeps one checkpoint, the state at the last multiple of
// kCheckpointEvery steps of the loop's counter; every step compares with it,
// which finds a cycle of up to kCheckpointEvery steps once it has begun. The
// checkpoints fall at the same counts for both lanes, so saving them is one
// event the branch predictor learns, not one per point. The comparison that
// runs every step is of the real part as a double (the x87 stores it without
// leaving the registers): equal 80-bit states give equal doubles, so it
// misses no repeat, and the rare match is checked on all 80 bits of both parts.

constexpr int kCheckpointEvery = 64;

// Rows whose coordinates are all within this take the cycle check: no orbit
// that far out cycles, and within it every state the loop reaches before it
// escapes (at most (100 + |c|)^2 + |c|) converts to double without overflow.
constexpr pc::Extended kCycleRange = 4.0_ext;

// The cheap per-step comparison's key of a state: its real part.
inline uint64_t KeyOf(pc::Extended zr) {
  // The x87's asm is checked even where the branch is discarded, so the
  // choice is the preprocessor's.
#if !VORLENTA_SOFT_EXTENDED
#if defined(__clang__)
  // clang takes no x87 stack clobber (the ThreadSanitizer build): the
  // same rounding to double, by conversion.
  return std::bit_cast<uint64_t>(static_cast<double>(zr));
#else
  // fstl: rounds the top of the stack to double in memory and leaves it
  // there, where a conversion in C++ would copy the value first.
  double d;
  __asm__("fld %1\n\tfstpl %0" : "=m"(d) : "f"(zr) : "st(7)");
  return std::bit_cast<uint64_t>(d);
#endif
#else
  const pc::ExtendedBits b = pc::BitsOf(zr);
  return b.significand ^ b.sign_exponent;
#endif
}

// The bits of a state's part. The copy goes through an empty asm so that the
// loop's variables stay in registers; only the copy is stored.
inline pc::ExtendedBits ExactBits(pc::Extended v) {
#if !VORLENTA_SOFT_EXTENDED
  pc::Extended copy;
  __asm__("" : "=t"(copy) : "0"(v));
  return pc::BitsOf(copy);
#else
  return pc::BitsOf(v);
#endif
}

// No state has this key: the bits of a NaN, which no state in range is.
constexpr uint64_t kNoCheckpoint = ~uint64_t{0};

struct Checkpoint {
  uint64_t key = kNoCheckpoint;
  pc::ExtendedBits r, i;

  void Save(pc::Extended zr, pc::Extended zi) {
    key = KeyOf(zr);
    r = ExactBits(zr);
    i = ExactBits(zi);
  }
  // Whether (zr, zi), whose key matched, is the saved state.
  bool Holds(pc::Extended zr, pc::Extended zi) const { return ExactBits(zr) == r && ExactBits(zi) == i; }
};

inline int NextCheckpoint(int k) { return (k / kCheckpointEvery + 1) * kCheckpointEvery; }

// Whether the row's points could take the cycle check; the columns run one way.
bool RowInCycleRange(const pc::Extended* xs, int count, pc::Extended cy) {
  if (count == 0) return false;
  const pc::Extended largest = pc::Max(pc::Max(pc::Abs(xs[0]), pc::Abs(xs[count - 1])), pc::Abs(cy));
  return largest <= kCycleRange;
}

// ---- the 80-bit loop ----

// One point carried on alone from (zr, zi) after `steps` of its steps, k the
// loop's counter (where its checkpoints fall).
template <bool kCycles>
uint8_t Alone(pc::Extended zr, pc::Extended zi, pc::Extended cx, pc::Extended cy, int steps, int k, Checkpoint cp,
              int& cycled) {
  int save = NextCheckpoint(k);
  while (steps < C) {
    const pc::Extended a2 = zr * zr, b2 = zi * zi;
    zi = 2.0_ext * (zr * zi) + cy;
    zr = (a2 - b2) + cx;
    ++steps;
    if (a2 + b2 > kEscapeSquare) return static_cast<uint8_t>(steps);
    if constexpr (kCycles) {
      ++k;
      if (KeyOf(zr) == cp.key && cp.Holds(zr, zi)) {
        ++cycled;
        return 0;
      }
      if (k == save) {
        cp.Save(zr, zi);
        save += kCheckpointEvery;
      }
    }
  }
  return 0;
}

// The colours of the points todo[0..left) of the row; cycled counts the
// points ended by a repeat.
template <bool kCycles>
void X87Points(const pc::Extended* xs, const int* todo, int left, pc::Extended cy, uint8_t* out, int& cycled) {
  if (left == 0) return;
  // Lanes A and B: each point remembers the step count it started at, so one
  // counter serves both and one rarely taken branch covers every event.
  int next = 0;
  if (left == 1) {
    out[todo[0]] = Alone<kCycles>(0.0_ext, 0.0_ext, xs[todo[0]], cy, 0, 0, Checkpoint{}, cycled);
    return;
  }
  int ia = todo[next++];
  int ib = todo[next++];
  pc::Extended ar = 0.0_ext, ai = 0.0_ext, acx = xs[ia];
  pc::Extended br = 0.0_ext, bi = 0.0_ext, bcx = xs[ib];
  Checkpoint acp, bcp;
  int k = 0;       // steps taken by the loop
  int a_start = 0; // k when lane A's point started
  int b_start = 0;
  int save = kCycles ? kCheckpointEvery : INT_MAX;  // the next k at which the checkpoints are saved
  int limit = C;   // the next k at which a lane runs out of steps or the checkpoints are saved
  if (save < limit) limit = save;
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
    bool a_key = false, b_key = false;
    if constexpr (kCycles) {
      a_key = KeyOf(ar) == acp.key;
      b_key = KeyOf(br) == bcp.key;
    }
    if (__builtin_expect(!(a_out | b_out | (k == limit) | a_key | b_key), 1)) continue;
    // An escape is decided on the state before the step, so it comes first.
    const bool a_cycles = a_key && !a_out && acp.Holds(ar, ai);
    const bool b_cycles = b_key && !b_out && bcp.Holds(br, bi);
    cycled += a_cycles + b_cycles;
    if (a_out || a_cycles || k == a_start + C) {
      out[ia] = a_out ? static_cast<uint8_t>(k - a_start) : 0;
      if (next < left) {
        ia = todo[next++];
        ar = ai = 0.0_ext;
        acx = xs[ia];
        a_start = k;
        acp.key = kNoCheckpoint;
      } else {
        a_live = false;
      }
    }
    if (b_out || b_cycles || k == b_start + C) {
      out[ib] = b_out ? static_cast<uint8_t>(k - b_start) : 0;
      if (next < left) {
        ib = todo[next++];
        br = bi = 0.0_ext;
        bcx = xs[ib];
        b_start = k;
        bcp.key = kNoCheckpoint;
      } else {
        b_live = false;
      }
    }
    if (!a_live || !b_live) break;
    if (kCycles && k == save) {
      acp.Save(ar, ai);
      bcp.Save(br, bi);
      save += kCheckpointEvery;
    }
    limit = (a_start < b_start ? a_start : b_start) + C;
    if (save < limit) limit = save;
  }
  if (!a_live && !b_live) return;
  // One point is left: carry it on alone from where it stands.
  if (a_live) {
    out[ia] = Alone<kCycles>(ar, ai, acx, cy, k - a_start, k, acp, cycled);
  } else {
    out[ib] = Alone<kCycles>(br, bi, bcx, cy, k - b_start, k, bcp, cycled);
  }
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

std::atomic<CycleCheck> cycle_check{CycleCheck::kAdaptive};

// The adaptive check's memory of the rows this thread computed: how many
// since one in which the check ended at least one point in kWorthIt of those
// iterated. Below that share the check costs the row more than it saves.
constexpr int kProbeEvery = 16;
constexpr int kWorthIt = 16;
thread_local int rows_without_cycles = 0;

// Whether this row takes the check: where the last row had enough cycles,
// and every kProbeEvery-th row to look again. Rows far from any bulb or
// minibrot, or crossing only small ones, then pay for it on one row in
// kProbeEvery.
bool RowTakesCycleCheck(const pc::Extended* xs, int count, pc::Extended cy) {
  const CycleCheck mode = CycleCheckMode();
  if (mode == CycleCheck::kOff || !RowInCycleRange(xs, count, cy)) return false;
  return mode == CycleCheck::kAlways || rows_without_cycles % kProbeEvery == 0;
}

void NoteCycles(bool checked, int cycled, int iterated);

struct Counts {
  std::atomic<uint64_t> certified{0}, handed_back{0}, x87_only{0}, cycled{0};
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

CycleCheck CycleCheckMode() { return cycle_check.load(std::memory_order_relaxed); }
void SetCycleCheck(CycleCheck mode) { cycle_check.store(mode, std::memory_order_relaxed); }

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
  c.cycled = counts.cycled.exchange(0, std::memory_order_relaxed);
  return c;
}

namespace {

void NoteCycles(bool checked, int cycled, int iterated) {
  const bool worth_it = checked && cycled > 0 && cycled * kWorthIt >= iterated;
  rows_without_cycles = worth_it ? 0 : rows_without_cycles + 1;
  if (cycled > 0) counts.cycled.fetch_add(static_cast<uint64_t>(cycled), std::memory_order_relaxed);
}

}  // namespace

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
  const bool cycles = RowTakesCycleCheck(xs, count, cy);
  int cycled = 0;
  const bool row_can_hit = pc::Abs(cy) <= kCardioidHalfHeight;
  for (int k = 0; k < count; ++k) {
    const bool may_hit = row_can_hit && (!certified || (xd[k] >= kShortcutsLeft && xd[k] <= kShortcutsRight));
    if (may_hit && (InMainCardioid(xs[k], cy) || InPeriod2Bulb(xs[k], cy))) {
      out[k] = 0;
    } else if (left < kMaxRow) {
      todo[left++] = k;
    } else {
      out[k] = cycles ? Alone<true>(0.0_ext, 0.0_ext, xs[k], cy, 0, 0, Checkpoint{}, cycled) : PointColour(xs[k], cy);
    }
  }
  if (left == 0) {
    NoteCycles(cycles, cycled, left);
    return;
  }
  const int iterated = left;
  if (certified) {
    const double cyd = static_cast<double>(cy);
    const int back = kernel == RowKernel::kCertified ? certified::Avx2Row(xd, todo, left, cyd, out, cycles, cycled)
                                                     : certified::PortableRow(xd, todo, left, cyd, out, cycles, cycled);
    counts.certified.fetch_add(static_cast<uint64_t>(left - back), std::memory_order_relaxed);
    counts.handed_back.fetch_add(static_cast<uint64_t>(back), std::memory_order_relaxed);
    left = back;
  } else {
    counts.x87_only.fetch_add(static_cast<uint64_t>(left), std::memory_order_relaxed);
  }
  if (cycles) {
    X87Points<true>(xs, todo, left, cy, out, cycled);
  } else {
    X87Points<false>(xs, todo, left, cy, out, cycled);
  }
  NoteCycles(cycles, cycled, iterated);
}

}  // namespace app
