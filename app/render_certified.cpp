// The certified row kernel: PointColour's colours computed in double with
// AVX2, eight points at a time, each colour proven to be the 80-bit loop's;
// a point it cannot prove goes back to that loop. Built on x86-64 only, with
// -mavx2 -mfma -ffp-contract=off -frounding-math, run only where the CPU has
// both; render_certified_portable.cpp serves the other CPUs.
//
// ---- why every colour it writes is PointColour's ----
//
// X_n: PointColour's orbit of c = (cx, cy), 80 bits, to nearest, v = 2^-64.
// D_n: this kernel's orbit of cd = (double(cx), double(cy)), both converted to
// nearest, every double operation rounded upward (MXCSR), u = 2^-53. A result
// rounded up errs by less than 2u|exact| (or 2^-1074 if subnormal) and is
// never below the exact value. |.| is the Euclidean norm; Nd = |D|^2.
//
// A step from D: A = dr*dr, B = di*di, s = A + B, di' = fma(dr + dr, di, cyd),
// dr' = (A - B) + cxd. PointColour's step is the same in 80 bits with
// 2*(xr*xi) + cy for the imaginary part; its escape sum is s_x = a + b.
//
// Invariant: E_n >= |X_n - D_n|. E_0 = 0, as X_0 = D_0 = 0.
//
// rho = sqrt(float(s)), both rounded up: rho >= sqrt(s) >= |D|, so |X| <= rho + E
// and Nd, |X|^2 <= M := s + 2 rho E + E^2.
//
// One step's rounding, term by term:
//   double, real part (A, B, A - B, + cxd):  (2u + 2u(1+2u) + 2u(1+2u)^2) Nd + 2u|cxd|
//   double, imaginary (dr*di, + cyd; fused
//     as here it is only 2u Nd):             (2u + 2u(1+2u)) Nd + 2u|cyd|
//   so |r_d| <= 10.001u Nd + 2u(|cxd| + |cyd|);
//   80 bits, the same count at v for 2u:     |r_x| <= 5.001v |X|^2 + 1.001v(|cx| + |cy|)
//   |c - cd| <= u(|cxd| + |cyd|) + 2^-1074   (to nearest), and |cx| <= |cxd|(1 + u) + 2^-1075
//   |X^2 - D^2| = |X - D||X + D| <= E(2 rho + E)
// so |X' - D'| <= E(2 rho + E) + (10.001u + 5.001v) M + (3.001u)(|cxd| + |cyd|) + 2^-1000,
// the last term covering the subnormal errors (at most 8 of 2^-1074 in double,
// and those of 80 bits, far smaller).
//
// The escape sums: |s_x - s| <= |s_x - |X|^2| + ||X|^2 - Nd| + |Nd - s|
//   <= (2v + v^2)|X|^2 + E(2 rho + E) + (4u + 4u^2) Nd <= E(2 rho + E) + (4.001u + 2.001v) M.
//
// The bound is carried in float, every operation rounded up, every term >= 0:
//   E' = fma(E, fma(E, c1, rho*c2), fma(k2, float(s), Kc))
//   k2 = 11u            >= 10.001u + 5.001v (and >= 4.001u + 2.001v)
//   c1 = 1 + 2^-23      >= 1 + k2 (the next float above 1), c2 = 2 c1
//   Kc = float(k3 (|cxd| + |cyd|)) + 2^-100, k3 = 3.125u >= 3.001u
// hence E' >= E(2 rho + E) + k2 M + Kc: the invariant holds for X', D', and
// E' >= |s_x - s|.
//
// Decisions: if s + E' <= 100 (rounded up; in float, then again in double),
// s_x <= 100 and both go on. If s > 100 + E' (rounded up), s_x > 100 and both
// escape at this step. Otherwise the point is uncertain: the 80-bit loop
// computes it from the start. 255 steps gone on: colour 0 for both.
//
// Range: only |cxd|, |cyd| <= 256 enter. A step starts from D = cd (|D| <= 363)
// or from a D that went on (s + E <= 100), so s <= 1.4e5, E <= 100, |D'| <= 1.4e5
// and E' <= 1e5: no overflow, NaN or float out of range, hence no trap. A lane
// without a point holds c = 0 and z = 0, which stays 0.
//
// ---- cycles ----
//
// A lane's state is (D, E); c and Kc are fixed for its point, so the next
// state is a function of the state: D' of D, and E' = F_D(E), where F_D is
// nondecreasing in E (every operand of its operations is >= 0 and rounding
// upward is monotone). Each decision is monotone too: a larger E' can only
// turn "goes on" into something else. Suppose the state after step n has
// D_n equal, bit for bit, to D_t of an earlier step t, and E_n <= E_t. Then
// D repeats D_t .. D_{n-1} for ever, and by induction each later E is at most
// the one a period earlier, so each later decision compares the same s with a
// bound no larger than at a step that went on: it goes on too, up to step 255,
// and the kernel's colour is 0, proven above. The kernel can end the point
// there. E usually still grows towards its fixed point when D first repeats,
// so E_n > E_t; raising a lane's E is always sound (it bounds the distance all
// the same), so then E is doubled and taken as the checkpoint's, and the next
// repeat, a period later, succeeds once the doubled E lies above the fixed
// point (F_D contracts over a period when the cycle attracts).
//
// Relies on: IEEE double and float rounding as MXCSR says, flush-to-zero and
// denormals-are-zero off, the x87 at 64-bit precision and rounding to nearest
// (Row checks these and hands back the whole row otherwise), the operation
// list above (built with -ffp-contract=off: no other fusions), no -ffast-math.
#include "app/render_kernel.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include "app/mandelbrot.h"

namespace app::certified {

namespace {

// ---- the bound's constants (see above) ----

constexpr float kK2 = 0x1.6p-50f;        // 11u
constexpr double kK3 = 0x1.9p-52;        // 3.125u
constexpr float kC1 = 0x1.000002p0f;     // 1 + 2^-23
constexpr float kFloor = 0x1p-100f;
constexpr double kEscape = static_cast<double>(kEscapeSquare);  // 100, exact

constexpr uint32_t kMxcsrRounding = 0x6000;
constexpr uint32_t kMxcsrRoundUp = 0x4000;
constexpr uint32_t kMxcsrFlushToZero = 0x8000;
constexpr uint32_t kMxcsrDenormalsAreZero = 0x0040;
constexpr uint16_t kX87PrecisionAndRounding = 0x0F00;
constexpr uint16_t kX87Extended = 0x0300;  // 64-bit precision, to nearest

constexpr double kRangeD = static_cast<double>(kRange);
constexpr int kLanes = 8;

struct Consts {
  __m256 k2, c1, c2, escape_f;
  __m256d escape;
  double k3;
  float floor;
};

// Read once per row; under upward rounding scale 1 leaves them exact.
Consts MakeConsts() {
  const float scale = BoundScale();
  Consts k;
  k.k2 = _mm256_set1_ps(kK2 * scale);
  k.c1 = _mm256_set1_ps(kC1);
  k.c2 = _mm256_set1_ps(2.0f * kC1);
  k.escape_f = _mm256_set1_ps(static_cast<float>(kEscape));
  k.escape = _mm256_set1_pd(kEscape);
  k.k3 = kK3 * scale;
  k.floor = kFloor * scale;
  return k;
}

// Kc of a point; under upward rounding.
float KcOf(double cxd, double cyd, const Consts& k) {
  const double t = std::fabs(cxd) + std::fabs(cyd);
  return static_cast<float>(t * k.k3) + k.floor;
}

// ---- one step of eight lanes ----

struct Orbit {
  __m256d dr0, di0, dr1, di1;  // lanes 0-3 and 4-7
  __m256 e;                    // the bound, all eight lanes
};

struct Points {
  __m256d cx0, cy0, cx1, cy1;
  __m256 kc;
};

struct Sums {
  __m256d s0, s1;  // escape sums of the iterates that came in
};

// Returns the lanes whose s + E' may exceed 100.
[[gnu::always_inline]] inline int Step(Orbit& z, const Points& c, const Consts& k, Sums& s) {
  const __m256d a0 = _mm256_mul_pd(z.dr0, z.dr0), b0 = _mm256_mul_pd(z.di0, z.di0);
  const __m256d a1 = _mm256_mul_pd(z.dr1, z.dr1), b1 = _mm256_mul_pd(z.di1, z.di1);
  s.s0 = _mm256_add_pd(a0, b0);
  s.s1 = _mm256_add_pd(a1, b1);
  z.di0 = _mm256_fmadd_pd(_mm256_add_pd(z.dr0, z.dr0), z.di0, c.cy0);
  z.di1 = _mm256_fmadd_pd(_mm256_add_pd(z.dr1, z.dr1), z.di1, c.cy1);
  z.dr0 = _mm256_add_pd(_mm256_sub_pd(a0, b0), c.cx0);
  z.dr1 = _mm256_add_pd(_mm256_sub_pd(a1, b1), c.cx1);
  const __m256 sf = _mm256_set_m128(_mm256_cvtpd_ps(s.s1), _mm256_cvtpd_ps(s.s0));
  const __m256 rho = _mm256_sqrt_ps(sf);
  z.e = _mm256_fmadd_ps(z.e, _mm256_fmadd_ps(z.e, k.c1, _mm256_mul_ps(rho, k.c2)), _mm256_fmadd_ps(k.k2, sf, c.kc));
  const __m256 sw = _mm256_add_ps(sf, z.e);
  return _mm256_movemask_ps(_mm256_cmp_ps(sw, k.escape_f, _CMP_GT_OQ));
}

struct Decisions {
  int goes_on;  // s + E' <= 100
  int escapes;  // s > 100 + E'
};

[[gnu::always_inline]] inline Decisions Decide(const Sums& s, __m256 e, const Consts& k) {
  const __m256d e0 = _mm256_cvtps_pd(_mm256_castps256_ps128(e));
  const __m256d e1 = _mm256_cvtps_pd(_mm256_extractf128_ps(e, 1));
  Decisions d;
  d.goes_on = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_add_pd(s.s0, e0), k.escape, _CMP_LE_OQ)) |
              _mm256_movemask_pd(_mm256_cmp_pd(_mm256_add_pd(s.s1, e1), k.escape, _CMP_LE_OQ)) << 4;
  d.escapes = _mm256_movemask_pd(_mm256_cmp_pd(s.s0, _mm256_add_pd(k.escape, e0), _CMP_GT_OQ)) |
              _mm256_movemask_pd(_mm256_cmp_pd(s.s1, _mm256_add_pd(k.escape, e1), _CMP_GT_OQ)) << 4;
  return d;
}

// All ones in the lanes whose bit is set.
__m256d LaneMask(int bits) {
  const __m256i sel = _mm256_setr_epi64x(1, 2, 4, 8);
  const __m256i b = _mm256_and_si256(_mm256_set1_epi64x(bits), sel);
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(b, sel));
}

__m256 LaneMask8(int bits) {
  const __m256i sel = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  const __m256i b = _mm256_and_si256(_mm256_set1_epi32(bits), sel);
  return _mm256_castsi256_ps(_mm256_cmpeq_epi32(b, sel));
}

// Clears z and the bound in the lanes whose bit is set.
void Reset(Orbit& z, int bits) {
  const __m256d m0 = LaneMask(bits), m1 = LaneMask(bits >> 4);
  z.dr0 = _mm256_andnot_pd(m0, z.dr0);
  z.di0 = _mm256_andnot_pd(m0, z.di0);
  z.dr1 = _mm256_andnot_pd(m1, z.dr1);
  z.di1 = _mm256_andnot_pd(m1, z.di1);
  z.e = _mm256_andnot_ps(LaneMask8(bits), z.e);
}

// ---- cycles ----


// Every this many steps of the loop's counter the lanes may save their state:
// a lane without a checkpoint always, one with a checkpoint once it is at
// least as old as the checkpoint's point was when it was saved, so the gaps
// grow like Brent's powers of two (32, then 32 to 64, then doubling) and a
// cycle as long as the gap is found once it has begun. One event for all
// lanes, at fixed counts, costs the loop far less than one per lane.
constexpr int kCheckpointEvery = 32;

// Each step compares the bits of every lane's new dr with its checkpoint's,
// which equal states share; the rare match is checked on the whole state.
[[gnu::always_inline]] inline int RealPartsMatch(const Orbit& z, const Orbit& c) {
  const __m256i lo = _mm256_cmpeq_epi64(_mm256_castpd_si256(z.dr0), _mm256_castpd_si256(c.dr0));
  const __m256i hi = _mm256_cmpeq_epi64(_mm256_castpd_si256(z.dr1), _mm256_castpd_si256(c.dr1));
  return _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_or_si256(lo, hi)));
}

// A lane without a checkpoint holds a NaN's bits for dr, which no state has.
void Unsave(Orbit& c, int bits) {
  const __m256d nan = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  c.dr0 = _mm256_blendv_pd(c.dr0, nan, LaneMask(bits));
  c.dr1 = _mm256_blendv_pd(c.dr1, nan, LaneMask(bits >> 4));
}

// a in the lanes whose bit is clear, b in the others.
Orbit Blend(const Orbit& a, const Orbit& b, int bits) {
  const __m256d m0 = LaneMask(bits), m1 = LaneMask(bits >> 4);
  return {_mm256_blendv_pd(a.dr0, b.dr0, m0), _mm256_blendv_pd(a.di0, b.di0, m0), _mm256_blendv_pd(a.dr1, b.dr1, m1),
          _mm256_blendv_pd(a.di1, b.di1, m1), _mm256_blendv_ps(a.e, b.e, LaneMask8(bits))};
}

// The lanes whose state has the checkpoint's bits.
int SameState(const Orbit& z, const Orbit& c) {
  auto same = [](__m256d a, __m256d b) { return _mm256_cmpeq_epi64(_mm256_castpd_si256(a), _mm256_castpd_si256(b)); };
  const __m256i lo = _mm256_and_si256(same(z.dr0, c.dr0), same(z.di0, c.di0));
  const __m256i hi = _mm256_and_si256(same(z.dr1, c.dr1), same(z.di1, c.di1));
  return _mm256_movemask_pd(_mm256_castsi256_pd(lo)) | _mm256_movemask_pd(_mm256_castsi256_pd(hi)) << 4;
}

// ---- the row ----

struct RowPoints {
  double cxd[kMaxRow];
  float kc[kMaxRow];
  int index[kMaxRow];  // the point's place in the row
  int count = 0;
};

// Kc of every point; under upward rounding.
void KcOfAll(RowPoints& p, double cyd, const Consts& k) {
  const __m256d sign = _mm256_set1_pd(-0.0), k3 = _mm256_set1_pd(k.k3);
  const __m256d ay = _mm256_set1_pd(std::fabs(cyd));
  const __m128 floor = _mm_set1_ps(k.floor);
  int j = 0;
  for (; j + 4 <= p.count; j += 4) {
    const __m256d t = _mm256_add_pd(_mm256_andnot_pd(sign, _mm256_loadu_pd(p.cxd + j)), ay);
    _mm_storeu_ps(p.kc + j, _mm_add_ps(_mm256_cvtpd_ps(_mm256_mul_pd(t, k3)), floor));
  }
  for (; j < p.count; ++j) p.kc[j] = KcOf(p.cxd[j], cyd, k);
}

// One lane selected, for lanes 0-7: in the low half, the high half, as floats.
struct OneLane {
  __m256d lo, hi;
  __m256 f;
};

OneLane OneLaneMask(int l) {
  return {LaneMask(1 << l), LaneMask(1 << l >> 4), LaneMask8(1 << l)};
}

// What the lanes hold besides the orbit.
struct LaneTable {
  int point[kLanes];  // index into the row's points; -1 for none
  int start[kLanes];  // step count when the point started
};

// Under upward rounding. Colours into out; uncertain points appended to back.
// With kCycles, points whose state repeats end as above, counted in cycled.
template <bool kCycles>
[[gnu::noinline]] int RunRow(RowPoints& p, double cyd, uint8_t* out, int* back, int nb, int& cycled) {
  const Consts k = MakeConsts();
  KcOfAll(p, cyd, k);

  LaneTable t;
  OneLane lane[kLanes];
  for (int l = 0; l < kLanes; ++l) lane[l] = OneLaneMask(l);
  const __m256d cy = _mm256_set1_pd(cyd);
  Points c{_mm256_setzero_pd(), cy, _mm256_setzero_pd(), cy, _mm256_setzero_ps()};
  int next = 0, steps = 0, live = 0;
  // Lane l takes the next point, or none: then c = 0 and it stays at z = 0.
  auto take = [&](int l) __attribute__((always_inline)) {
    const OneLane& m = lane[l];
    if (next < p.count) {
      t.point[l] = next;
      t.start[l] = steps;
      live |= 1 << l;
      const __m256d x = _mm256_set1_pd(p.cxd[next]);
      c.cx0 = _mm256_blendv_pd(c.cx0, x, m.lo);
      c.cx1 = _mm256_blendv_pd(c.cx1, x, m.hi);
      c.kc = _mm256_blendv_ps(c.kc, _mm256_set1_ps(p.kc[next]), m.f);
      ++next;
    } else {
      t.point[l] = -1;
      t.start[l] = 0;
      live &= ~(1 << l);
      c.cx0 = _mm256_andnot_pd(m.lo, c.cx0);
      c.cx1 = _mm256_andnot_pd(m.hi, c.cx1);
      c.cy0 = _mm256_andnot_pd(m.lo, c.cy0);
      c.cy1 = _mm256_andnot_pd(m.hi, c.cy1);
      c.kc = _mm256_andnot_ps(m.f, c.kc);
    }
  };
  auto next_limit = [&] {
    int limit = -1;
    for (int l = 0; l < kLanes; ++l)
      if ((live >> l & 1) && (limit < 0 || t.start[l] + C < limit)) limit = t.start[l] + C;
    return limit;
  };
  for (int l = 0; l < kLanes; ++l) take(l);
  Orbit z{_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_ps()};
  Orbit ck = z;  // the lanes' checkpoints
  Unsave(ck, 0xFF);
  int saved = 0;  // lanes whose checkpoint is their point's
  int saved_at[kLanes] = {};  // step count of each lane's checkpoint
  int save = kCycles ? kCheckpointEvery : INT_MAX;  // the next step count at which the checkpoints are saved
  int runs_out = next_limit();  // the next step count at which a lane runs out of steps
  int limit = runs_out < save ? runs_out : save;

  while (live != 0) {
    Sums s;
    int flagged = Step(z, c, k, s);
    if constexpr (kCycles) flagged |= RealPartsMatch(z, ck);
    ++steps;
    if (__builtin_expect(flagged == 0 && steps != limit, 1)) continue;
    const Decisions d = Decide(s, z.e, k);
    int ended = ~d.goes_on & 0xFF;  // only flagged lanes: float sums bound the double ones
    if (steps == runs_out)
      for (int l = 0; l < kLanes; ++l)
        if ((live >> l & 1) && steps - t.start[l] == C) ended |= 1 << l;
    int repeated = 0;  // lanes that went on into a state whose checkpoint dominates it
    if constexpr (kCycles) {
      const int same = SameState(z, ck) & saved & ~ended;
      if (same != 0) {
        const int bounded = _mm256_movemask_ps(_mm256_cmp_ps(z.e, ck.e, _CMP_LE_OQ));
        repeated = same & bounded;
        const __m256 raise = LaneMask8(same & ~bounded);
        z.e = _mm256_blendv_ps(z.e, _mm256_add_ps(z.e, z.e), raise);
        ck.e = _mm256_blendv_ps(ck.e, z.e, raise);
        cycled += __builtin_popcount(repeated);
      }
    }
    ended |= repeated;
    for (int bits = ended; bits != 0; bits &= bits - 1) {
      const int l = __builtin_ctz(bits);
      const int q = t.point[l];
      if (q >= 0) {
        // Without branches: which way a point ends is as good as random. An
        // uncertain point's colour is written over by the 80-bit loop.
        const int i = p.index[q];
        const bool escapes = d.escapes >> l & 1;
        out[i] = static_cast<uint8_t>(escapes ? steps - t.start[l] : 0);
        back[nb] = i;
        nb += !escapes & !(d.goes_on >> l & 1);
      }
      take(l);
    }
    Reset(z, ended);
    if constexpr (kCycles) {
      // A lane's new point has no checkpoint until the next save.
      saved &= ~ended;
      Unsave(ck, ended);
      if (steps == save) {
        int now = 0;
        for (int l = 0; l < kLanes; ++l) {
          const bool due = !(saved >> l & 1) || steps - saved_at[l] >= saved_at[l] - t.start[l];
          if ((live >> l & 1) && due) {
            now |= 1 << l;
            saved_at[l] = steps;
          }
        }
        saved |= now;
        ck = Blend(ck, z, now);
        save += kCheckpointEvery;
      }
    }
    // A point taken now runs out after every other: the limit moves only
    // when it was reached.
    if (steps == runs_out) runs_out = next_limit();
    limit = runs_out < save ? runs_out : save;
  }
  return nb;
}



[[gnu::noinline]] int TraceUp(double cxd, double cyd, TraceStep* steps) {
  const Consts k = MakeConsts();
  const OneLane m = OneLaneMask(0);
  const Points c{_mm256_and_pd(m.lo, _mm256_set1_pd(cxd)), _mm256_and_pd(m.lo, _mm256_set1_pd(cyd)),
                 _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_and_ps(m.f, _mm256_set1_ps(KcOf(cxd, cyd, k)))};
  Orbit z{_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_ps()};
  for (int n = 0; n < C; ++n) {
    Sums s;
    const bool flagged = Step(z, c, k, s) & 1;
    TraceStep& r = steps[n];
    r.dr = _mm256_cvtsd_f64(z.dr0);
    r.di = _mm256_cvtsd_f64(z.di0);
    r.s = _mm256_cvtsd_f64(s.s0);
    r.bound = _mm256_cvtss_f32(z.e);
    r.verdict = kGoesOn;
    if (flagged) {
      const Decisions d = Decide(s, z.e, k);
      if (!(d.goes_on & 1)) {
        r.verdict = (d.escapes & 1) ? kEscapes : kUncertain;
        return n + 1;
      }
    }
  }
  return C;
}

// MXCSR rounding upward for the life of the object; only those bits change.
class RoundingUp {
 public:
  RoundingUp() : saved_(_mm_getcsr()) { _mm_setcsr((saved_ & ~kMxcsrRounding) | kMxcsrRoundUp); }
  ~RoundingUp() { _mm_setcsr((_mm_getcsr() & ~kMxcsrRounding) | (saved_ & kMxcsrRounding)); }
  RoundingUp(const RoundingUp&) = delete;
  RoundingUp& operator=(const RoundingUp&) = delete;

 private:
  uint32_t saved_;
};

bool ModesAsTheArgumentNeeds() {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return (cw & kX87PrecisionAndRounding) == kX87Extended && (_mm_getcsr() & (kMxcsrFlushToZero | kMxcsrDenormalsAreZero)) == 0;
}

}  // namespace

int Avx2Row(const double* xd, int* todo, int count, double cyd, uint8_t* out, bool cycles, int& cycled) {
  if (!(std::fabs(cyd) <= kRangeD) || !ModesAsTheArgumentNeeds()) return count;
  RowPoints p;
  int nb = 0;
  for (int j = 0; j < count; ++j) {
    const int i = todo[j];
    p.cxd[p.count] = xd[i];
    p.index[p.count] = i;
    const bool in_range = std::fabs(xd[i]) <= kRangeD;
    p.count += in_range;
    todo[nb] = i;  // nb <= j: already read
    nb += !in_range;
  }
  RoundingUp up;
  return cycles ? RunRow<true>(p, cyd, out, todo, nb, cycled) : RunRow<false>(p, cyd, out, todo, nb, cycled);
}

int Avx2Trace(double cxd, double cyd, TraceStep* steps) {
  RoundingUp up;
  return TraceUp(cxd, cyd, steps);
}

}  // namespace app::certified

#else  // not x86-64: never chosen, as CpuRunsCertifiedKernel is false

namespace app::certified {

int Avx2Row(const double*, int*, int count, double, uint8_t*, bool, int&) { return count; }
int Avx2Trace(double, double, TraceStep*) { return 0; }

}  // namespace app::certified

#endif
