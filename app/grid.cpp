#include "app/grid.h"

#include <cfenv>
#include <cstddef>

#include "app/mandelbrot.h"

namespace app {

namespace {

constexpr int kTrapExceptions = FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;

}  // namespace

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
  const long double s = (q * view.Radius) / DRadius;
  g.x0 = (view.PosX - (view.Radius * Kxy)) + s / 2.0L;
  g.y0 = (view.PosY + view.Radius) - s / 2.0L;
  g.step = s;
  // Truncating division, as the loop bounds are written.
  g.cols = port_x / q < 0 ? 0 : port_x / q + 1;
  g.rows = port_y / q < 0 ? 0 : port_y / q + 1;
  return g;
}

bool GridCoordinates(const RenderGrid& g, std::vector<long double>& xs, std::vector<long double>& ys) {
  // The plain loop also takes one step past the last column and row; that
  // step must not overflow either. Held, so an overflow is seen, not trapped.
  xs.resize(static_cast<size_t>(g.cols));
  ys.resize(static_cast<size_t>(g.rows));
  fenv_t saved;
  feholdexcept(&saved);
  long double x = g.x0;
  for (int k = 0; k < g.cols; ++k) {
    xs[k] = x;
    x = x + g.step;
  }
  long double y = g.y0;
  for (int r = 0; r < g.rows; ++r) {
    ys[r] = y;
    y = y - g.step;
  }
  volatile long double past_x = x, past_y = y;
  (void)past_x;
  (void)past_y;
  const bool ok = fetestexcept(kTrapExceptions) == 0;
  fesetenv(&saved);
  return ok;
}

}  // namespace app
