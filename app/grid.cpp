#include "app/grid.h"

#include <cstddef>

#include "app/mandelbrot.h"
#include "pc/extended.h"

namespace app {

using namespace pc::extended_literals;

RenderGrid GridOf(const tMandelbrot& view, int16_t port_x, int16_t port_y, uint8_t q) {
  RenderGrid g;
  g.q = q;
  if (q <= 1) {
    g.q = 1;
    g.x0 = view.PosX - (view.Radius * Kxy);
    g.y0 = view.PosY + view.Radius;
    g.step = view.Delta;
    g.cols = port_x < 0 ? 0 : port_x + 1;
    g.rows = port_y < 0 ? 0 : port_y + 1;
    return g;
  }
  const pc::Extended s = (q * view.Radius) / DRadius;
  g.x0 = (view.PosX - (view.Radius * Kxy)) + s / 2.0_ext;
  g.y0 = (view.PosY + view.Radius) - s / 2.0_ext;
  g.step = s;
  // Truncating division, as the loop bounds are written.
  g.cols = port_x / q < 0 ? 0 : port_x / q + 1;
  g.rows = port_y / q < 0 ? 0 : port_y / q + 1;
  return g;
}

bool GridCoordinates(const RenderGrid& g, std::vector<pc::Extended>& xs, std::vector<pc::Extended>& ys) {
  // The plain loop also takes one step past the last column and row; that
  // step must not overflow either. Held, so an overflow is seen, not trapped.
  xs.resize(static_cast<size_t>(g.cols));
  ys.resize(static_cast<size_t>(g.rows));
  const pc::HeldExceptions held;
  pc::Extended x = g.x0;
  for (int k = 0; k < g.cols; ++k) {
    xs[k] = x;
    x = x + g.step;
  }
  pc::Extended y = g.y0;
  for (int r = 0; r < g.rows; ++r) {
    ys[r] = y;
    y = y - g.step;
  }
  pc::Materialize(x);
  pc::Materialize(y);
  return held.Raised(pc::kFpuTrapped) == 0;
}

}  // namespace app
