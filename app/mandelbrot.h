// The view of the set and its renderer.
//
// The picture is defined by the plain sequential escape-time loop; Show
// produces exactly its pixels, its row order, its progress line and its
// keyboard poll after each row or band, but computes the colours ahead on
// every core.
#pragma once

#include <cstdint>

namespace app {

inline constexpr long double DefX = -0.5L;
inline constexpr long double DefY = 0.0L;
inline constexpr long double DefMag = 0.5L;
inline constexpr int C = 255;                      // most iteration steps per point
inline constexpr long double kEscapeSquare = 100.0L;  // escape once |z|^2 exceeds it

inline constexpr uint8_t kBestQuality = 1;  // every pixel computed

// The module's variables in one value-initialised record: a reset is one assignment.
struct MandelbrotState {
  int16_t DRadius = 0;
  long double Kxy = 0.0L;
  uint8_t RenderQuality = kBestQuality;
};
extern MandelbrotState mandelbrot_state;
inline int16_t& DRadius = mandelbrot_state.DRadius;  // pixels one Radius spans vertically: GetPortY div 2
inline long double& Kxy = mandelbrot_state.Kxy;      // (GetMaxX div 2) / DRadius
inline uint8_t& RenderQuality = mandelbrot_state.RenderQuality;  // block size: 1, 2, 4, 8, 16 or 32

inline void ResetMandelbrotState() { mandelbrot_state = MandelbrotState{}; }

// DRadius and Kxy from the viewport of the mode opened last.
void SetViewScale();

struct tMandelbrot {
  long double PosX;     // real part of the centre
  long double PosY;     // imaginary part of the centre (up the screen)
  long double Radius;   // half the view height in plane units
  long double Magnify;  // 1 / Radius
  long double Delta;    // one pixel in plane units: Radius / DRadius

  void Init(long double X, long double Y, long double Mag);
  void Show();
  void SetPos(long double DX, long double DY);
  void SetScale(long double F);
  void Done();
};

// The escape-time colour of one plane point: 0, or 2 to 255.
uint8_t PointColour(long double cx, long double cy);

// Whether a view with this centre and radius can be set up and rendered in
// the 80-bit range: edges, pixel size, reciprocal and squared coordinates all
// finite. The prompts and the cursor's zoom refuse views that are not.
bool ViewFits(long double PosX, long double PosY, long double Radius);

// The same for a magnification typed in place of a radius (Radius = 1 / Mag).
bool MagnifyFits(long double PosX, long double PosY, long double Mag);

// Whether the view would still fit after SetPos(DX, DY) or SetScale(F); both
// work out the answer without raising a floating-point trap.
bool MovedViewFits(const tMandelbrot& view, long double DX, long double DY);
bool ScaledViewFits(const tMandelbrot& view, long double F);
// The same for SetPos(DX, DY) and then SetScale(F): applying a cursor frame.
bool FrameViewFits(const tMandelbrot& view, long double DX, long double DY, long double F);

}  // namespace app
