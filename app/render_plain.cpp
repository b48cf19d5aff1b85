/*
 * Computes a view point by point on the calling thread, into a colour buffer or straight onto the
 * screen. GridOf turns view, viewport and block size into a start, a step and counts; both paths
 * walk that grid and take each colour from PointColour. The screen path tests for Esc after each
 * row.
 */
#include "app/render_plain.h"

#include "crt/console.h"
#include "app/mandelbrot.h"
#include "keyboard/keyboard.h"
#include "pc/extended.h"
#include "svga/svga.h"

namespace app {

using namespace crt;

void PlainColours(const tMandelbrot& view, int16_t port_x, int16_t port_y, uint8_t q, uint8_t* out) {
  const RenderGrid g = GridOf(view, port_x, port_y, q);
  pc::Extended y = g.y0;
  for (int r = 0; r < g.rows; ++r) {
    pc::Extended x = g.x0;
    for (int k = 0; k < g.cols; ++k) {
      *out++ = PointColour(x, y);
      // Repeated addition rounds at every column, so g.x0 + k * g.step could give other bits and
      // another colour.
      x = x + g.step;
    }
    y = y - g.step;
  }
}

bool EscPressed() {
  if (!KeyPressed()) return false;
  return keyboard::KeyWord() == keyboard::kbEsc;
}

bool PlainRows(const RenderGrid& g, int first_row, pc::Extended y) {
  const int16_t width = static_cast<int16_t>(svga::GetPortX + 1);
  const int16_t q = static_cast<int16_t>(g.q);
  for (int r = first_row; r < g.rows; ++r) {
    // With q 4, row 3 starts at 12 and its progress line lies at 16, where row 4 starts.
    const int16_t top = static_cast<int16_t>(r * q);
    // The progress line marks the row being computed; the next row covers it.
    svga::HLine(0, static_cast<int16_t>(top + q), width, 0);
    pc::Extended x = g.x0;
    int16_t left = 0;
    for (int k = 0; k < g.cols; ++k) {
      const uint8_t colour = PointColour(x, y);
      if (q == 1) {
        svga::PutPixel(static_cast<int16_t>(k), top, colour);
      } else {
        svga::Bar(left, top, q, q, colour);
      }
      left = static_cast<int16_t>(left + q);
      x = x + g.step;
    }
    y = y - g.step;
    if (EscPressed()) return false;
  }
  return true;
}

void ShowPlain(const tMandelbrot& view) {
  const RenderGrid g = GridOf(view, svga::GetPortX, svga::GetPortY, RenderQuality);
  PlainRows(g, 0, g.y0);
}

}  // namespace app
