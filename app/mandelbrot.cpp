// The view of the set: its fields, the colour of one point, and the range
// check that keeps every view inside what 80-bit arithmetic can render.
#include "app/mandelbrot.h"

#include <cfloat>
#include <cmath>

#include "app/render.h"
#include "svga/svga.h"

namespace app {

MandelbrotState mandelbrot_state;

void SetViewScale() {
  DRadius = static_cast<int16_t>(svga::GetPortY / 2);
  Kxy = static_cast<long double>(svga::GetMaxX / 2) / DRadius;
}

void tMandelbrot::Init(long double X, long double Y, long double Mag) {
  PosX = X;
  PosY = Y;
  Magnify = Mag;
  Radius = 1.0L / Mag;
  Delta = Radius / DRadius;
}

void tMandelbrot::Show() { ShowView(*this); }

void tMandelbrot::SetPos(long double DX, long double DY) {
  PosX = ((Radius * Kxy) * DX) * 2.0L + PosX;
  PosY = (Radius * DY) * 2.0L + PosY;
}

void tMandelbrot::SetScale(long double F) {
  Magnify = Magnify * F;
  Radius = 1.0L / Magnify;
  Delta = Radius / DRadius;
}

void tMandelbrot::Done() {}

uint8_t PointColour(long double cx, long double cy) {
  long double zr = 0.0L;
  long double zi = 0.0L;
  for (int k = 1; k <= C; ++k) {
    const long double a = zr * zr;
    const long double b = zi * zi;
    zi = 2.0L * (zr * zi) + cy;
    zr = (a - b) + cx;
    if (a + b > kEscapeSquare) return static_cast<uint8_t>(k);
  }
  return 0;
}

// ---- the 80-bit range of a view ----
//
// A view fits when its centre and radius are finite, the radius is a normal
// number (so 1 / Radius is finite) and centre and radius are at most 2^8000.
// Every plane coordinate a render reaches then lies within a few times 2^8000
// of zero, whatever the resolution (Kxy is at most 1.61) and block size: the
// squares, the cross term and the next iterate stay below 2^16100, far from
// the 80-bit limit of 2^16384. Such a point has |c|^2 > 100 and stops at step
// 2 with no trap, so a render of a fitting view never traps. The limit does
// not depend on the mode or the block size, so changing either later keeps a
// fitting view fitting.

namespace {

constexpr long double kViewLimit = 0x1p8000L;
constexpr int kViewLimitExp = 8000;
// A fraction of the viewport that a cursor could give is far below this.
constexpr long double kMoveLimit = 0x1p64L;

bool Within(long double v, long double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

}  // namespace

bool ViewFits(long double PosX, long double PosY, long double Radius) {
  if (!Within(PosX, kViewLimit) || !Within(PosY, kViewLimit) || !Within(Radius, kViewLimit)) return false;
  return std::fabs(Radius) >= LDBL_MIN;
}

bool MagnifyFits(long double PosX, long double PosY, long double Mag) {
  // 1 / Mag must be a normal number no larger than the limit.
  if (!std::isfinite(Mag) || Mag == 0.0L) return false;
  const long double m = std::fabs(Mag);
  if (m < 1.0L / kViewLimit || m > 1.0L / LDBL_MIN) return false;
  return ViewFits(PosX, PosY, 1.0L / Mag);
}

bool MovedViewFits(const tMandelbrot& view, long double DX, long double DY) {
  if (!Within(DX, kMoveLimit) || !Within(DY, kMoveLimit)) return false;
  if (!ViewFits(view.PosX, view.PosY, view.Radius) || !Within(Kxy, kMoveLimit)) return false;
  // Every term is bounded now, so the move itself cannot overflow.
  tMandelbrot moved = view;
  moved.SetPos(DX, DY);
  return ViewFits(moved.PosX, moved.PosY, moved.Radius);
}

bool ScaledViewFits(const tMandelbrot& view, long double F) {
  if (!std::isfinite(F) || F == 0.0L) return false;
  if (!std::isfinite(view.Magnify) || view.Magnify == 0.0L) return false;
  // The exponent of the product is within one of the exponents' sum; check it
  // before multiplying so that an overflowing product is never formed.
  const int e = std::ilogb(view.Magnify) + std::ilogb(F);
  if (e > LDBL_MAX_EXP - 4 || e < -kViewLimitExp - 4) return false;
  return MagnifyFits(view.PosX, view.PosY, view.Magnify * F);
}

bool FrameViewFits(const tMandelbrot& view, long double DX, long double DY, long double F) {
  if (!MovedViewFits(view, DX, DY)) return false;
  tMandelbrot moved = view;
  moved.SetPos(DX, DY);
  return ScaledViewFits(moved, F);
}

}  // namespace app
