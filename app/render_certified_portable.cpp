// The certified row kernel in portable code, for every CPU the AVX2 build
// does not serve: PointColour's colours computed in double, four points at a
// time in GCC vector extensions, each colour proven to be the 80-bit loop's;
// a point it cannot prove goes back to that loop. It needs no rounding mode
// but the default one, so it runs wherever double is IEEE binary64. Built
// with -ffp-contract=off (no fusions but those written: here none) and
// -fno-math-errno (sqrt is the instruction).
//
// ---- why every colour it writes is PointColour's ----
//
// X_n: PointColour's orbit of c = (cx, cy), 80 bits, to nearest, v = 2^-64.
// D_n: this kernel's orbit of cd = (double(cx), double(cy)), every double
// operation rounded to nearest, u = 2^-53: fl(x) = x(1 + d) + h, |d| <= u,
// |h| <= 2^-1075 (subnormal results only), and x <= y gives fl(x) <= fl(y).
// |.| is the Euclidean norm; Nd = |D|^2.
//
// A step from D: A = dr*dr, B = di*di, s = A + B, t = dr*di,
// di' = (t + t) + cyd, dr' = (A - B) + cxd, rho = sqrt(s),
// E' = (E*c1 + rho*c2)*E + (k2*s + Kc), Kc = (|cxd| + |cyd|)*k3 + 2^-100
// (per point). PointColour's step is the same in 80 bits with 2*(xr*xi) + cy
// for the imaginary part; its escape sum is s_x = a + b.
//
// Invariant: E_n >= |X_n - D_n|. E_0 = 0, as X_0 = D_0 = 0; E_n >= Kc >=
// 2^-100 for n >= 1, as no term is negative and rounding is monotone.
//
// One step's rounding (t + t is exact):
//   double, real part (A, B, A - B, + cxd):  (u + u(1+u) + u(1+u)^2) Nd + u|cxd|
//   double, imaginary (t, + cyd):            (u + u(1+u)) Nd + u|cyd|
//   so |r_d| <= 5.001u Nd + u(|cxd| + |cyd|) + 2^-1071;
//   80 bits, the same count at v:            |r_x| <= 5.001v |X|^2 + 1.001v(|cx| + |cy|)
//   |c - cd| <= u(|cx| + |cy|) + 2^-1074, and |cx| <= |cxd|(1 + 1.001u) + 2^-1075
//   |X^2 - D^2| = |X - D||X + D| <= E(2|D| + E)
// so |X' - D'| <= E(2|D| + E) + 5.001u Nd + 5.001v |X|^2 + 2.003u(|cxd| + |cyd|) + 2^-1069.
//
// What the computed s and rho say of D: s >= (1-u)^2 Nd - 2^-1074 and
// rho >= (1-u) sqrt(s), so Nd <= (1 + 2.001u)s + 2^-1073 and
// |D| <= (1 + 2.002u)rho + 2^-536. With |X|^2 <= (|D| + E)^2 and
// E 2^-536 <= E^2 2^-436 (E = 0 or E >= 2^-100):
//   |X' - D'| <= (1 + 5.001v + 2^-436) E^2 + 2(1 + 2.002u)(1 + 5.001v) rho E
//                + 5.01u s + 2.003u(|cxd| + |cyd|) + 2^-1068.
//
// The escape sums: |s_x - s| <= |s_x - |X|^2| + ||X|^2 - Nd| + |Nd - s|
//   <= 2.001v |X|^2 + E(2|D| + E) + 2.001u Nd + 2^-1073, below the same bound.
//
// E' in double: no term is negative, and a sum or product of terms that are
// not is rounded to at least (1 - u) of itself, less 2^-1075. Along E' each
// term goes through at most four roundings, Kc's (|cxd| + |cyd|) term through
// five, 2^-100 through three; what the subnormal cases lose (E <= 1.1e5
// times 2^-1075 a few times) is far below 2^-100 u. So with
//   c1 = 1 + 2^-50   (1 + 8u)(1 - u)^4 >= 1 + 5.001v + 2^-436
//   c2 = 2 + 2^-49   (2 + 16u)(1 - u)^4 >= 2(1 + 2.002u)(1 + 5.001v)
//   k2 = 5.25u       5.25u (1 - u)^4 >= 5.01u
//   k3 = 2.25u       2.25u (1 - u)^5 >= 2.003u
// E' >= |X' - D'| (the invariant holds for X', D') and E' >= |s_x - s|.
//
// Decisions: if s + E' < 100 (computed: the rounding is monotone, so the
// exact sum is below 100 too), s_x < 100 and both go on. If s - E' > 100
// (computed), s_x > 100 and both escape at this step. Otherwise the point is
// uncertain: the 80-bit loop computes it from the start. 255 steps gone on:
// colour 0 for both.
//
// Range: only |cxd|, |cyd| <= 256 enter. A step starts from D = 0 or from a D
// that went on (s, E < 100), so |D'| < 464, s' < 2.2e5, rho < 470 and
// E'' < 1.1e5: no overflow, NaN or trap. A lane without a point holds c = 0,
// Kc = 0, z = 0 and E = 0, which stay 0.
//
// Cycles: as in the AVX2 kernel (render_certified.cpp), a state (D, E) whose
// D has the bits of a checkpoint's and whose E is no larger proves the point
// never escapes: rounding to nearest is monotone and no term of E' is
// negative, so E' is nondecreasing in E and each later decision goes on as
// the one a period earlier did. Doubling E is exact and always sound.
//
// Relies on: IEEE double rounding to nearest, subnormal operands and results
// kept (no flush to zero), the 80-bit type at 64-bit precision rounding to
// nearest (PortableRow checks all three by their results and hands back the
// whole row otherwise), the operation list above (-ffp-contract=off), no
// -ffast-math.
#include <climits>
#include <cmath>
#include <cstdint>

#include "app/mandelbrot.h"
#include "app/render_kernel.h"
#include "pc/extended.h"

namespace app::certified {

namespace {

// ---- the bound's constants (see above) ----

constexpr double kC1 = 1.0 + 0x1p-50;
constexpr double kC2 = 2.0 + 0x1p-49;
constexpr double kK2 = 0x1.5p-51;  // 5.25u
constexpr double kK3 = 0x1.2p-52;  // 2.25u
constexpr double kFloor = 0x1p-100;
constexpr double kEscape = static_cast<double>(kEscapeSquare);  // 100, exact
constexpr double kRangeD = static_cast<double>(kRange);

constexpr int kLanes = 4;
using Lanes = double __attribute__((vector_size(kLanes * sizeof(double))));
using Mask = int64_t __attribute__((vector_size(kLanes * sizeof(int64_t))));
using Bits = Mask;  // a double's bits, lane by lane

struct Consts {
  double k2, k3, floor;
};

// Scale 1 leaves them exact.
Consts MakeConsts() {
  const double scale = BoundScale();
  return {kK2 * scale, kK3 * scale, kFloor * scale};
}

double KcOf(double cxd, double cyd, const Consts& k) { return (std::fabs(cxd) + std::fabs(cyd)) * k.k3 + k.floor; }

struct Orbit {
  Lanes dr, di, e;
};

struct Points {
  Lanes cx, cy, kc;
};

// One step of every lane; s gets the escape sums of the iterates that came
// in, on the lanes whose s + E' < 100: they go on.
[[gnu::always_inline]] inline void Step(Orbit& z, const Points& c, const Consts& k, Lanes& s, Mask& on) {
  const Lanes a = z.dr * z.dr, b = z.di * z.di;
  s = a + b;
  const Lanes t = z.dr * z.di;
  z.di = (t + t) + c.cy;
  z.dr = (a - b) + c.cx;
  Lanes rho;
  for (int l = 0; l < kLanes; ++l) rho[l] = __builtin_sqrt(s[l]);
  z.e = (z.e * kC1 + rho * kC2) * z.e + (k.k2 * s + c.kc);
  on = (s + z.e) < kEscape;
}

bool AllOn(const Mask& on) {
  int64_t all = on[0];
  for (int l = 1; l < kLanes; ++l) all &= on[l];
  return all != 0;
}

// ---- the row ----

struct RowPoints {
  double cxd[kMaxRow];
  double kc[kMaxRow];
  int index[kMaxRow];  // the point's place in the row
  int count = 0;
};

// Every this many steps the lanes may save their state, as in the AVX2 kernel.
constexpr int kCheckpointEvery = 32;

bool SameBits(double a, double b) { return __builtin_bit_cast(int64_t, a) == __builtin_bit_cast(int64_t, b); }

bool AnyOn(const Mask& m) {
  int64_t any = m[0];
  for (int l = 1; l < kLanes; ++l) any |= m[l];
  return any != 0;
}

// Colours into out; uncertain points appended to back. With kCycles, points
// whose state repeats end as above, counted in cycled.
template <bool kCycles>
int RunRow(RowPoints& p, double cyd, uint8_t* out, int* back, int nb, int& cycled) {
  const Consts k = MakeConsts();
  for (int j = 0; j < p.count; ++j) p.kc[j] = KcOf(p.cxd[j], cyd, k);

  int point[kLanes];  // index into the row's points; -1 for none
  int start[kLanes];  // step count when the point started
  Points c{};
  Orbit z{};
  int next = 0, steps = 0, live = 0;
  // Lane l takes the next point, or none: then c = 0 and it stays at z = 0.
  auto take = [&](int l) {
    z.dr[l] = z.di[l] = z.e[l] = 0.0;
    if (next < p.count) {
      point[l] = next;
      start[l] = steps;
      live |= 1 << l;
      c.cx[l] = p.cxd[next];
      c.cy[l] = cyd;
      c.kc[l] = p.kc[next];
      ++next;
    } else {
      point[l] = -1;
      start[l] = 0;
      live &= ~(1 << l);
      c.cx[l] = c.cy[l] = c.kc[l] = 0.0;
    }
  };
  auto next_limit = [&] {
    int limit = -1;
    for (int l = 0; l < kLanes; ++l)
      if ((live >> l & 1) && (limit < 0 || start[l] + C < limit)) limit = start[l] + C;
    return limit;
  };
  for (int l = 0; l < kLanes; ++l) take(l);
  // The lanes' checkpoints; a lane without one holds a NaN's bits for dr.
  Orbit ck{};
  const double no_state = __builtin_nan("");
  for (int l = 0; l < kLanes; ++l) ck.dr[l] = no_state;
  int saved_at[kLanes] = {};
  int save = kCycles ? kCheckpointEvery : INT_MAX;  // the next step count at which the checkpoints are saved
  int runs_out = next_limit();  // the next step count at which a lane runs out of steps
  int limit = runs_out < save ? runs_out : save;

  while (live != 0) {
    Lanes s;
    Mask on;
    Step(z, c, k, s, on);
    ++steps;
    bool repeat = false;
    if constexpr (kCycles) repeat = AnyOn((Bits)z.dr == (Bits)ck.dr);  // a vector cast keeps the bits
    if (__builtin_expect(AllOn(on) && !repeat && steps != limit, 1)) continue;
    const Mask escapes = (s - z.e) > kEscape;
    for (int l = 0; l < kLanes; ++l) {
      if (!(live >> l & 1)) continue;
      bool repeated = false;
      if (kCycles && on[l] && steps - start[l] != C && SameBits(z.dr[l], ck.dr[l]) && SameBits(z.di[l], ck.di[l])) {
        if (z.e[l] <= ck.e[l]) {
          repeated = true;
          ++cycled;
        } else {
          z.e[l] = z.e[l] + z.e[l];
          ck.e[l] = z.e[l];
        }
      }
      if (on[l] && steps - start[l] != C && !repeated) continue;
      // An uncertain point's colour is written over by the 80-bit loop.
      const int i = p.index[point[l]];
      out[i] = static_cast<uint8_t>(escapes[l] ? steps - start[l] : 0);
      back[nb] = i;
      nb += !escapes[l] & !on[l];
      take(l);
      ck.dr[l] = no_state;  // its new point has no checkpoint yet
    }
    if (kCycles && steps == save) {
      for (int l = 0; l < kLanes; ++l) {
        const bool has = !SameBits(ck.dr[l], no_state);
        if ((live >> l & 1) && (!has || steps - saved_at[l] >= saved_at[l] - start[l])) {
          ck.dr[l] = z.dr[l];
          ck.di[l] = z.di[l];
          ck.e[l] = z.e[l];
          saved_at[l] = steps;
        }
      }
      save += kCheckpointEvery;
    }
    // A point taken now runs out after every other: the limit moves only
    // when it was reached.
    if (steps == runs_out) runs_out = next_limit();
    limit = runs_out < save ? runs_out : save;
  }
  return nb;
}

// Whether the arithmetic is as the argument needs, told by results the
// compiler cannot fold: double to nearest (1 +- 2^-60 is 1 only so), with
// subnormals kept, and the 80-bit type at 64 bits (1 + 2^-63 exact) to
// nearest.
bool ModesAsTheArgumentNeeds() {
  volatile double one = 1.0, small = 0x1p-60, subnormal = 0x1p-1070, last = 0x1p-63, smaller = 0x1p-66;
  const pc::Extended x_one(one), x_last(last), x_small(smaller);
  return one + small == one && one - small == one && subnormal * one != 0.0 && x_one + x_last != x_one &&
         x_one + x_small == x_one && x_one - x_small == x_one;
}

}  // namespace

int PortableRow(const double* xd, int* todo, int count, double cyd, uint8_t* out, bool cycles, int& cycled) {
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
  return cycles ? RunRow<true>(p, cyd, out, todo, nb, cycled) : RunRow<false>(p, cyd, out, todo, nb, cycled);
}

int PortableTrace(double cxd, double cyd, TraceStep* steps) {
  const Consts k = MakeConsts();
  Points c{};
  c.cx[0] = cxd;
  c.cy[0] = cyd;
  c.kc[0] = KcOf(cxd, cyd, k);
  Orbit z{};
  for (int n = 0; n < C; ++n) {
    Lanes s;
    Mask on;
    Step(z, c, k, s, on);
    TraceStep& r = steps[n];
    r.dr = z.dr[0];
    r.di = z.di[0];
    r.s = s[0];
    r.bound = z.e[0];
    r.verdict = kGoesOn;
    if (!on[0]) {
      r.verdict = (s[0] - z.e[0]) > kEscape ? kEscapes : kUncertain;
      return n + 1;
    }
  }
  return C;
}

}  // namespace app::certified
