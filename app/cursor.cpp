// The zoom cursor. It never redraws the picture: before drawing its marks it
// saves the squares under them, and hiding puts those squares back.
#include "app/cursor.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "app/mandelbrot.h"
#include "app/screens.h"
#include "app/viewer.h"
#include "pc/extended.h"
#include "svga/svga.h"

namespace app {

using namespace pc::extended_literals;

CursorState cursor_state;

namespace {

constexpr int16_t kAperture = 16;
constexpr pc::Extended kStartMag = 5.0_ext;
constexpr uint8_t kDark = 0;    // the band around each mark
constexpr uint8_t kLight = 15;  // the mark itself
constexpr int kBand = 3;        // width of the dark band
constexpr int kHole = 5;        // square at the centre that keeps the picture
constexpr uint8_t kCornerCount = 4;
constexpr pc::Extended kLargestHalfWidth = 32767.0_ext;

// Corners in the order of the bracket sprite's images: -1 left or top, +1 right or bottom.
struct Corner {
  int sx;
  int sy;
};
constexpr Corner kCorners[kCornerCount] = {{-1, -1}, {+1, -1}, {-1, +1}, {+1, +1}};

// Screen coordinates are worked out in 32 bits and saturated: a frame many
// screens wide must land far off the screen, not wrap onto it.
int16_t Sat16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// Nearest integer, ties to even, as the coprocessor rounds by default.
int32_t Round(pc::Extended v) { return static_cast<int32_t>(pc::RoundToInteger(v)); }

// hY x Kxy, rounded; at the largest hY of 640 x 480 that is 32768, so it is
// held at the largest value the field takes.
int16_t HalfWidth(int16_t hY) {
  const pc::Extended w = std::min(hY * Kxy, kLargestHalfWidth);
  return static_cast<int16_t>(Round(w));
}

// Top-left of the (A + 2) square that a corner's bracket covers.
int32_t CornerLeft(const tCursor& c, const Corner& k) {
  return k.sx < 0 ? c.PosX - c.hX - 1 : c.PosX + c.hX - c.Aperture;
}
int32_t CornerTop(const tCursor& c, const Corner& k) {
  return k.sy < 0 ? c.PosY - c.hY - 1 : c.PosY + c.hY - c.Aperture;
}

// Whether applying the frame with scale F gives a view that fits the 80-bit
// range, judged without forming any value that could trap.
bool FrameFits(tCursor& c, pc::Extended F) {
  if (Man == nullptr) return true;
  pc::Extended X = 0, Y = 0;
  c.GetPos(X, Y);
  return FrameViewFits(*Man, X, Y, F);
}

// The frame that Move, Scale and StdScale share: the erase and the redraw
// start in the retrace; in text state the information screen shows the change.
template <class Change>
void Step(tCursor& c, Change change) {
  svga::WaitVerticalRetrace();
  c.Hide();
  change();
  c.Show();
  if (!IsGraphInstalled) ShowText();
}

}  // namespace

void tCursor::Init() {
  Aperture = kAperture;
  Mag = kStartMag;
  SprA = SprB = SprC = nullptr;
  const int16_t cross = static_cast<int16_t>(2 * Aperture + 1);
  const int16_t bracket = static_cast<int16_t>(Aperture + 2);
  svga::OpenSprite(svga::sfColorMap, 0, cross, cross, SprA);
  svga::OpenSprite(svga::sfColorMap, kCornerCount - 1, bracket, bracket, SprB);
  svga::OpenSprite(svga::sfColorMap, 0, kHole, kHole, SprC);
  PosX = static_cast<int16_t>(svga::GetPortX / 2);
  PosY = static_cast<int16_t>(svga::GetPortY / 2);
  hX = static_cast<int16_t>(Round(DRadius * Kxy / Mag));
  hY = static_cast<int16_t>(Round(DRadius / Mag));
  IsVisible = false;
}

void tCursor::ChangeVisible() {
  if (IsVisible) {
    Hide();
    IsVisible = false;
  } else {
    IsVisible = true;
    Show();
  }
}

void tCursor::Draw() {
  const int32_t A = Aperture, px = PosX, py = PosY, L = A + 2;
  const int16_t cross = Sat16(2 * A + 1), arm = Sat16(2 * A - 1);
  svga::Bar(Sat16(px - A), Sat16(py - 1), cross, kBand, kDark);
  svga::Bar(Sat16(px - 1), Sat16(py - A), kBand, cross, kDark);
  svga::HLine(Sat16(px - A + 1), Sat16(py), arm, kLight);
  svga::VLine(Sat16(px), Sat16(py - A + 1), arm, kLight);
  // Each bracket reaches inward from its corner of the frame.
  for (const Corner& k : kCorners) {
    const int16_t band_x = Sat16(px + k.sx * (hX + 1)), band_y = Sat16(py + k.sy * (hY + 1));
    const int16_t line_x = Sat16(px + k.sx * hX), line_y = Sat16(py + k.sy * hY);
    svga::Bar(band_x, band_y, Sat16(-k.sx * L), Sat16(-k.sy * kBand), kDark);
    svga::Bar(band_x, band_y, Sat16(-k.sx * kBand), Sat16(-k.sy * L), kDark);
    svga::HLine(line_x, line_y, Sat16(-k.sx * A), kLight);
    svga::VLine(line_x, line_y, Sat16(-k.sy * A), kLight);
  }
}

void tCursor::Show() {
  if (!IsVisible || !IsGraphInstalled) return;
  // Everything is saved before anything is drawn, so overlapping marks
  // still leave each buffer with the clean picture.
  svga::GetSprite(Sat16(PosX - Aperture), Sat16(PosY - Aperture), 0, SprA);
  for (uint8_t i = 0; i < kCornerCount; ++i)
    svga::GetSprite(Sat16(CornerLeft(*this, kCorners[i])), Sat16(CornerTop(*this, kCorners[i])), i, SprB);
  const int16_t hole_x = Sat16(PosX - kHole / 2), hole_y = Sat16(PosY - kHole / 2);
  svga::GetSprite(hole_x, hole_y, 0, SprC);
  Draw();
  svga::PutSprite(hole_x, hole_y, 0, SprC);
}

void tCursor::Hide() {
  if (!IsVisible || !IsGraphInstalled) return;
  svga::PutSprite(Sat16(PosX - Aperture), Sat16(PosY - Aperture), 0, SprA);
  for (uint8_t i = 0; i < kCornerCount; ++i)
    svga::PutSprite(Sat16(CornerLeft(*this, kCorners[i])), Sat16(CornerTop(*this, kCorners[i])), i, SprB);
}

void tCursor::Move(uint8_t Cmd) {
  Step(*this, [&] {
    const int16_t maxX = svga::GetPortX, maxY = svga::GetPortY;
    switch (Cmd) {
      case cmLC: if (PosX > 0) --PosX; break;
      case cmRC: if (PosX < maxX) ++PosX; break;
      case cmUC: if (PosY > 0) --PosY; break;
      case cmDC: if (PosY < maxY) ++PosY; break;
      case cmFLC: if (PosX > CurStep) PosX = Sat16(PosX - CurStep); break;
      case cmFRC: if (PosX < maxX - CurStep) PosX = Sat16(PosX + CurStep); break;
      case cmFUC: if (PosY > CurStep) PosY = Sat16(PosY - CurStep); break;
      case cmFDC: if (PosY < maxY - CurStep) PosY = Sat16(PosY + CurStep); break;
      case cmMLC: PosX = 0; break;
      case cmMRC: PosX = maxX; break;
      case cmMUC: PosY = 0; break;
      case cmMDC: PosY = maxY; break;
      default: break;
    }
  });
}

void tCursor::Scale(uint8_t Cmd) {
  Step(*this, [&] {
    // The bound keeps hY x Kxy within the 16-bit half-width.
    const int32_t U = Round(kLargestHalfWidth / Kxy);
    int32_t next = hY;
    switch (Cmd) {
      case cmMM: if (hY > Aperture) next = hY - 1; break;
      case cmMP: if (hY < U) next = hY + 1; break;
      case cmFMM: if (Aperture + CurStep < hY) next = hY - CurStep; break;
      case cmFMP: if (hY < U - CurStep) next = hY + CurStep; break;
      default: break;
    }
    if (next == hY) return;
    const pc::Extended mag = DRadius / static_cast<pc::Extended>(next);
    if (!FrameFits(*this, mag)) return;
    hY = static_cast<int16_t>(next);
    hX = HalfWidth(hY);
    Mag = mag;
  });
}

void tCursor::StdScale(uint8_t Cmd) {
  Step(*this, [&] {
    int16_t height = 0;
    pc::Extended mag = 0;
    if (Cmd >= cmMM1 && Cmd <= cmMM0) {
      const int n = Cmd - cmMM1 + 1;
      height = Sat16(Round((DRadius / 10.0_ext) * n));
      mag = 10.0_ext / n;
    } else if (Cmd >= cmMP1 && Cmd <= cmMP0) {
      const int n = Cmd - cmMP1 + 1;
      height = Sat16(Round(static_cast<pc::Extended>(DRadius) * n));
      mag = 1.0_ext / n;
    } else {
      return;
    }
    if (!FrameFits(*this, mag)) return;
    hY = height;
    hX = HalfWidth(hY);
    Mag = mag;
  });
}

void tCursor::SetPos(int16_t X, int16_t Y) {
  Hide();
  PosX = X;
  PosY = Y;
  Show();
}

void tCursor::GetPos(pc::Extended& X, pc::Extended& Y) {
  X = static_cast<pc::Extended>(PosX) / svga::GetPortX - 0.5_ext;
  Y = 0.5_ext - static_cast<pc::Extended>(PosY) / svga::GetPortY;
}

pc::Extended tCursor::GetScale() { return Mag; }

void tCursor::Done() {
  svga::CloseSprite(SprA);
  svga::CloseSprite(SprB);
  svga::CloseSprite(SprC);
}

}  // namespace app
