// The view of the set: its fields, the colour of one point, and the range
// check that keeps every view inside what 80-bit arithmetic can render.
#include "app/mandelbrot.h"


#include "app/render.h"
#include "pc/extended.h"
#include "svga/svga.h"

namespace app {

using namespace pc::extended_literals;

MandelbrotState mandelbrot_state;

void SetViewScale() {
  DRadius = static_cast<int16_t>(svga::GetPortY / 2);
  Kxy = static_cast<pc::Extended>(svga::GetMaxX / 2) / DRadius;
}

void tMandelbrot::Init(pc::Extended X, pc::Extended Y, pc::Extended Mag) {
  PosX = X;
  PosY = Y;
  Magnify = Mag;
  Radius = 1.0_ext / Mag;
  Delta = Radius / DRadius;
}

void tMandelbrot::Show() { ShowView(*this); }

void tMandelbrot::SetPos(pc::Extended DX, pc::Extended DY) {
  PosX = ((Radius * Kxy) * DX) * 2.0_ext + PosX;
  PosY = (Radius * DY) * 2.0_ext + PosY;
}

void tMandelbrot::SetScale(pc::Extended F) {
  Magnify = Magnify * F;
  Radius = 1.0_ext / Magnify;
  Delta = Radius / DRadius;
}

void tMandelbrot::Done() {}

uint8_t PointColour(pc::Extended cx, pc::Extended cy) {
  pc::Extended zr = 0.0_ext;
  pc::Extended zi = 0.0_ext;
  for (int k = 1; k <= C; ++k) {
    const pc::Extended a = zr * zr;
    const pc::Extended b = zi * zi;
    zi = 2.0_ext * (zr * zi) + cy;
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

constexpr pc::Extended kViewLimit = 0x1p8000_ext;
constexpr int kViewLimitExp = 8000;
// A fraction of the viewport that a cursor could give is far below this.
constexpr pc::Extended kMoveLimit = 0x1p64_ext;

bool Within(pc::Extended v, pc::Extended limit) { return pc::IsFinite(v) && pc::Abs(v) <= limit; }

}  // namespace

bool ViewFits(pc::Extended PosX, pc::Extended PosY, pc::Extended Radius) {
  if (!Within(PosX, kViewLimit) || !Within(PosY, kViewLimit) || !Within(Radius, kViewLimit)) return false;
  return pc::Abs(Radius) >= pc::kExtendedMin;
}

bool MagnifyFits(pc::Extended PosX, pc::Extended PosY, pc::Extended Mag) {
  // 1 / Mag must be a normal number no larger than the limit.
  if (!pc::IsFinite(Mag) || Mag == 0.0_ext) return false;
  const pc::Extended m = pc::Abs(Mag);
  if (m < 1.0_ext / kViewLimit || m > 1.0_ext / pc::kExtendedMin) return false;
  return ViewFits(PosX, PosY, 1.0_ext / Mag);
}

bool MovedViewFits(const tMandelbrot& view, pc::Extended DX, pc::Extended DY) {
  if (!Within(DX, kMoveLimit) || !Within(DY, kMoveLimit)) return false;
  if (!ViewFits(view.PosX, view.PosY, view.Radius) || !Within(Kxy, kMoveLimit)) return false;
  // Every term is bounded now, so the move itself cannot overflow.
  tMandelbrot moved = view;
  moved.SetPos(DX, DY);
  return ViewFits(moved.PosX, moved.PosY, moved.Radius);
}

bool ScaledViewFits(const tMandelbrot& view, pc::Extended F) {
  if (!pc::IsFinite(F) || F == 0.0_ext) return false;
  if (!pc::IsFinite(view.Magnify) || view.Magnify == 0.0_ext) return false;
  // The exponent of the product is within one of the exponents' sum; check it
  // before multiplying so that an overflowing product is never formed.
  const int e = pc::ILogB(view.Magnify) + pc::ILogB(F);
  if (e > pc::kExtendedMaxExp - 4 || e < -kViewLimitExp - 4) return false;
  return MagnifyFits(view.PosX, view.PosY, view.Magnify * F);
}

bool FrameViewFits(const tMandelbrot& view, pc::Extended DX, pc::Extended DY, pc::Extended F) {
  if (!MovedViewFits(view, DX, DY)) return false;
  tMandelbrot moved = view;
  moved.SetPos(DX, DY);
  return ScaledViewFits(moved, F);
}

}  // namespace app
