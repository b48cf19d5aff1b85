// The view of the set and its renderer.
//
// The picture is defined by the plain sequential escape-time loop; Show
// produces exactly its pixels, its row order, its progress line and its
// keyboard poll after each row or band, but computes the colours ahead on
// every core.
#pragma once

#include <cstdint>

#include "pc/extended.h"

namespace app {

using namespace pc::extended_literals;

inline constexpr pc::Extended DefX = -0.5_ext;
inline constexpr pc::Extended DefY = 0.0_ext;
inline constexpr pc::Extended DefMag = 0.5_ext;
inline constexpr int C = 255;                      // most iteration steps per point
inline constexpr pc::Extended kEscapeSquare = 100.0_ext;  // escape once |z|^2 exceeds it

inline constexpr uint8_t kBestQuality = 1;  // every pixel computed

// The module's variables in one value-initialised record: a reset is one assignment.
struct MandelbrotState {
  int16_t DRadius = 0;
  pc::Extended Kxy = 0.0_ext;
  uint8_t RenderQuality = kBestQuality;
};
extern MandelbrotState mandelbrot_state;
inline int16_t& DRadius = mandelbrot_state.DRadius;  // pixels one Radius spans vertically: GetPortY div 2
inline pc::Extended& Kxy = mandelbrot_state.Kxy;      // (GetMaxX div 2) / DRadius
inline uint8_t& RenderQuality = mandelbrot_state.RenderQuality;  // block size: 1, 2, 4, 8, 16 or 32

inline void ResetMandelbrotState() { mandelbrot_state = MandelbrotState{}; }

// DRadius and Kxy from the viewport of the mode opened last.
void SetViewScale();

struct tMandelbrot {
  pc::Extended PosX;     // real part of the centre
  pc::Extended PosY;     // imaginary part of the centre (up the screen)
  pc::Extended Radius;   // half the view height in plane units
  pc::Extended Magnify;  // 1 / Radius
  pc::Extended Delta;    // one pixel in plane units: Radius / DRadius

  void Init(pc::Extended X, pc::Extended Y, pc::Extended Mag);
  void Show();
  void SetPos(pc::Extended DX, pc::Extended DY);
  void SetScale(pc::Extended F);
  void Done();
};

// The escape-time colour of one plane point: 0, or 2 to 255.
uint8_t PointColour(pc::Extended cx, pc::Extended cy);

// Whether a view with this centre and radius can be set up and rendered in
// the 80-bit range: edges, pixel size, reciprocal and squared coordinates all
// finite. The prompts and the cursor's zoom refuse views that are not.
bool ViewFits(pc::Extended PosX, pc::Extended PosY, pc::Extended Radius);

// The same for a magnification typed in place of a radius (Radius = 1 / Mag).
bool MagnifyFits(pc::Extended PosX, pc::Extended PosY, pc::Extended Mag);

// Whether the view would still fit after SetPos(DX, DY) or SetScale(F); both
// work out the answer without raising a floating-point trap.
bool MovedViewFits(const tMandelbrot& view, pc::Extended DX, pc::Extended DY);
bool ScaledViewFits(const tMandelbrot& view, pc::Extended F);
// The same for SetPos(DX, DY) and then SetScale(F): applying a cursor frame.
bool FrameViewFits(const tMandelbrot& view, pc::Extended DX, pc::Extended DY, pc::Extended F);

}  // namespace app
