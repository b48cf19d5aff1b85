// Pixels, runs, bars and the wait for the vertical retrace.
//
// Sizes are signed: a positive size reaches right (or down) from the point, a
// negative one left (or up) to it. Everything is clipped to the viewport, and
// video memory is reached only through the window-addressing step.
#include <cstring>

#include "pc/cpu.h"
#include "pc/ports.h"
#include "svga/state.h"

namespace svga {

namespace {
using pc::kInputStatusPort;
constexpr uint8_t kVerticalRetrace = 0x08;

// The display pixel of a point, or false when it lies outside the viewport.
// Rows are checked first.
inline bool ClipPoint(int16_t x, int16_t y, int16_t& xs, int16_t& ys) {
  ys = static_cast<int16_t>(y + VPShiftY);
  if (ys < VPMinY || ys > VPMaxY) return false;
  xs = static_cast<int16_t>(x + VPShiftX);
  return xs >= VPMinX && xs <= VPMaxX;
}

// The visible pixels of a row of count from (x, y) on: PutPixel and GetPixel
// clip each on its own, and those that pass are consecutive bytes, so the
// window moves where it would for them one by one.
struct RowPart {
  uint32_t address;  // of the first visible pixel
  int skipped;       // pixels before it that are left out
  uint32_t count;
};

inline bool ClipRow(int16_t x, int16_t y, int16_t count, RowPart& part) {
  const auto ys = static_cast<int16_t>(y + VPShiftY);
  if (ys < VPMinY || ys > VPMaxY || count <= 0) return false;
  const int s = x + VPShiftX;
  const int first = s < VPMinX ? VPMinX : s;
  const int end = s + count > VPMaxX + 1 ? VPMaxX + 1 : s + count;
  if (end <= first) return false;
  part = {PixelAddress(static_cast<int16_t>(first), ys), first - s, static_cast<uint32_t>(end - first)};
  return true;
}

}  // namespace

void PutPixel(int16_t x, int16_t y, uint8_t colour) {
  int16_t xs = 0, ys = 0;
  if (!ClipPoint(x, y, xs, ys)) return;
  *WindowAt(PixelAddress(xs, ys)) = colour;
}

void PutPixels(int16_t x, int16_t y, int16_t count, const uint8_t* colours) {
  RowPart part;
  if (!ClipRow(x, y, count, part)) return;
  const uint8_t* from = colours + part.skipped;
  ForRun(part.address, part.count,
         [from](uint8_t* at, uint32_t n, uint32_t done) { std::memcpy(at, from + done, n); });
}

uint8_t GetPixel(int16_t x, int16_t y) {
  int16_t xs = 0, ys = 0;
  if (!ClipPoint(x, y, xs, ys)) return 0;
  return *WindowAt(PixelAddress(xs, ys));
}

void GetPixels(int16_t x, int16_t y, int16_t count, uint8_t* colours) {
  if (count <= 0) return;
  std::memset(colours, 0, static_cast<size_t>(count));
  RowPart part;
  if (!ClipRow(x, y, count, part)) return;
  uint8_t* to = colours + part.skipped;
  ForRun(part.address, part.count, [to](uint8_t* at, uint32_t n, uint32_t done) { std::memcpy(to + done, at, n); });
}

void HLine(int16_t x, int16_t y, int16_t length, uint8_t colour) {
  auto ys = static_cast<int16_t>(y + VPShiftY);
  if (ys < VPMinY || ys > VPMaxY || length == 0) return;
  // Start column and exclusive end column, in display coordinates.
  int s = length > 0 ? x : x + length + 1;
  int e = length > 0 ? x + length : x + 1;
  s += VPShiftX;
  e += VPShiftX;
  if (e < VPMinX || s > VPMaxX) return;
  if (e > VPMaxX + 1) e = VPMaxX + 1;
  if (s < VPMinX) s = VPMinX;
  if (e <= s) return;
  ForRun(PixelAddress(static_cast<int16_t>(s), ys), static_cast<uint32_t>(e - s),
         [colour](uint8_t* at, uint32_t count, uint32_t) { std::memset(at, colour, count); });
}

void VLine(int16_t x, int16_t y, int16_t length, uint8_t colour) {
  if (length == 0) return;
  int top = y, n = length;
  if (n < 0) {
    top = y + n + 1;
    n = -n;
  }
  for (int i = 0; i < n; ++i) PutPixel(x, static_cast<int16_t>(top + i), colour);
}

void Bar(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour) {
  if (height == 0) return;
  int top = y, n = height;
  if (n < 0) {
    top = y + n + 1;
    n = -n;
  }
  for (int i = 0; i < n; ++i) HLine(x, static_cast<int16_t>(top + i), width, colour);
}

void WaitVerticalRetrace() {
  pc::cli();
  while ((pc::inb(kInputStatusPort) & kVerticalRetrace) != 0) {
  }
  while ((pc::inb(kInputStatusPort) & kVerticalRetrace) == 0) {
  }
  pc::sti();
}

}  // namespace svga
