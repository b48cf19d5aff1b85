// The row kernels behind ComputeRow: the 80-bit two-point loop, and the
// certified double-precision one in two builds: AVX2 and FMA where the CPU
// has them (x86-64), portable code everywhere else.
//
// All give PointColour's colours. A certified kernel iterates in double and
// carries, per point, a bound on how far the 80-bit orbit can be from its
// own; a point whose escape decision the bound cannot settle goes back to the
// 80-bit loop, which computes it from the start.
#pragma once

#include <cstdint>

#include "pc/extended.h"

namespace app {

using namespace pc::extended_literals;

// kCertified is the AVX2 build of the certified kernel, kPortable the build
// that runs on any target.
enum class RowKernel : uint8_t { kX87, kCertified, kPortable };

// The kernel a process starts with: the AVX2 one when the CPU can run it, the
// portable one otherwise, unless the VORLENTA_KERNEL value (nullptr when
// unset) is "x87" or "portable".
RowKernel DefaultRowKernel(const char* env_value, bool cpu_has_avx2_fma);
// Whether a VORLENTA_KERNEL value is x87, portable or certified (or unset, or empty);
// another one is warned of on standard error when the kernel is first chosen.
bool KnownKernelName(const char* env_value);

// Whether this CPU has AVX2 and FMA (never, but on x86-64).
bool CpuRunsCertifiedKernel();

// The kernel ComputeRow uses; set it only between renders (benchmarks and
// tests compare them). False, and no change, when the CPU cannot run it.
RowKernel ActiveRowKernel();
bool SetRowKernel(RowKernel kernel);

// Whether the kernels end a point whose orbit repeats exactly: on rows near
// where the last rows had such points (the default), on every row (for the
// tests), or off (for the benchmarks, to measure what it saves). Set it only
// between renders.
enum class CycleCheck : uint8_t { kOff, kAdaptive, kAlways };
CycleCheck CycleCheckMode();
void SetCycleCheck(CycleCheck mode);

// A row's points that ComputeRow iterates go to the kernels at most this many
// at a time.
inline constexpr int kMaxRow = 2048;

// Points that ComputeRow iterated, counted once per row since the last call:
// certified in double, handed back to the 80-bit loop (uncertain, or outside
// the certified range), and given to the 80-bit loop from the start (rows too
// fine for double, or the 80-bit kernel chosen); and of all these, those
// ended by the cycle check.
struct KernelCounts {
  uint64_t certified = 0;
  uint64_t handed_back = 0;
  uint64_t x87_only = 0;
  uint64_t cycled = 0;
};
KernelCounts TakeKernelCounts();

namespace certified {

// The largest |coordinate| the certified kernels take.
inline constexpr pc::Extended kRange = 256.0_ext;

// Colours of the points todo[0..count) of a row into out, xd[i] being
// double(xs[i]) and cyd double(cy); the points it cannot certify, and those
// outside kRange, are moved to the front of todo and their number returned.
// Avx2Row only on a CPU with AVX2 and FMA. With cycles, a point whose double
// orbit repeats with a bound that cannot grow is certified as never escaping,
// and counted in cycled.
int Avx2Row(const double* xd, int* todo, int count, double cyd, uint8_t* out, bool cycles, int& cycled);
int PortableRow(const double* xd, int* todo, int count, double cyd, uint8_t* out, bool cycles, int& cycled);

// ---- for the tests of the bound ----

enum Verdict : uint8_t { kGoesOn = 0, kEscapes = 1, kUncertain = 2 };

// One step of a traced orbit: D_n and the bound E_n >= |X_n - D_n|, where X
// is PointColour's orbit; s is the escape sum of D_{n-1}, which E_n also
// bounds the 80-bit escape sum's distance from; the kernel's decision.
struct TraceStep {
  double dr, di, s, bound;
  Verdict verdict;
};

// The active certified kernel's own steps for one point of (double(cx),
// double(cy)), |cx|, |cy| <= kRange, until it decides or has taken 255 steps;
// returns the steps taken.
int Trace(double cxd, double cyd, TraceStep* steps);
int Avx2Trace(double cxd, double cyd, TraceStep* steps);
int PortableTrace(double cxd, double cyd, TraceStep* steps);

// Multiplies the bound's rounding terms by scale (1 is the proven bound); a
// test shows that half of it is caught. Only between renders.
void SetBoundScaleForTest(float scale);
float BoundScale();

}  // namespace certified
}  // namespace app
