// The row kernel: the escape-time colours of one row of points, exact to the
// plain loop, computed as fast as the 80-bit unit allows.
//
// Two points are iterated together in one loop: each step of one point waits
// on the x87's multiply latency, and the other point's independent step fills
// that wait. Each point still goes through exactly the plain loop's operations
// in the plain loop's order, so its colour is bit for bit the same.
#include <cmath>

#include "app/mandelbrot.h"
#include "app/render.h"

namespace app {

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

constexpr long double kCardioidLeft = -0.76L;
constexpr long double kCardioidRight = 0.38L;
constexpr long double kCardioidHalfHeight = 0.66L;
constexpr long double kBulbCentre = -1.0L;
constexpr long double kBulbRadius = 0.25L;

bool InMainCardioid(long double x, long double y) {
  if (x < kCardioidLeft || x > kCardioidRight || std::fabs(y) > kCardioidHalfHeight) return false;
  const long double u = x - 0.25L;
  const long double p = u * u + y * y;
  return p * (p + u) < 0.25L * (y * y);
}

bool InPeriod2Bulb(long double x, long double y) {
  const long double u = x - kBulbCentre;
  if (std::fabs(u) > kBulbRadius || std::fabs(y) > kBulbRadius) return false;
  return u * u + y * y < kBulbRadius * kBulbRadius;
}

// The points of a row that must be iterated; a row is at most this long.
constexpr int kMaxRow = 2048;

}  // namespace

__attribute__((noinline)) void ComputeRow(const long double* xs, int count, long double cy, uint8_t* out) {
  // Which points need iterating: the shortcuts fill the others in.
  int todo[kMaxRow];
  int left = 0;
  const bool row_can_hit = std::fabs(cy) <= kCardioidHalfHeight;
  for (int k = 0; k < count; ++k) {
    if (row_can_hit && (InMainCardioid(xs[k], cy) || InPeriod2Bulb(xs[k], cy))) {
      out[k] = 0;
    } else if (left < kMaxRow) {
      todo[left++] = k;
    } else {
      out[k] = PointColour(xs[k], cy);
    }
  }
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
  long double ar = 0.0L, ai = 0.0L, acx = xs[ia];
  long double br = 0.0L, bi = 0.0L, bcx = xs[ib];
  int k = 0;       // steps taken by the loop
  int a_start = 0; // k when lane A's point started
  int b_start = 0;
  int limit = C;   // the next k at which a lane runs out of steps
  bool a_live = true, b_live = true;
  for (;;) {
    // Lane A's step, then lane B's: the two chains are independent, so the
    // processor overlaps them, and each needs few x87 registers at a time.
    const long double a2 = ar * ar, b2 = ai * ai;
    ai = 2.0L * (ar * ai) + cy;
    ar = (a2 - b2) + acx;
    const bool a_out = a2 + b2 > kEscapeSquare;
    const long double c2 = br * br, d2 = bi * bi;
    bi = 2.0L * (br * bi) + cy;
    br = (c2 - d2) + bcx;
    const bool b_out = c2 + d2 > kEscapeSquare;
    ++k;
    if (__builtin_expect(!(a_out | b_out | (k == limit)), 1)) continue;
    if (a_out || k == a_start + C) {
      out[ia] = a_out ? static_cast<uint8_t>(k - a_start) : 0;
      if (next < left) {
        ia = todo[next++];
        ar = ai = 0.0L;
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
        br = bi = 0.0L;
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
    const long double c2 = br * br, d2 = bi * bi;
    bi = 2.0L * (br * bi) + cy;
    br = (c2 - d2) + bcx;
    ++steps;
    if (c2 + d2 > kEscapeSquare) {
      out[ib] = static_cast<uint8_t>(steps);
      return;
    }
  }
  out[ib] = 0;
}

}  // namespace app
