#include <gtest/gtest.h>

#include <fenv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/mandelbrot.h"
#include "app/render.h"
#include "app/render_plain.h"
#include "pc/runtime.h"
#include "test_pc.h"

namespace {

// ---- the fast colours against the plain loop ----

struct Mode {
  int16_t port_x, port_y;
};

struct ViewCase {
  const char* what;
  long double x, y, radius;
  uint8_t q;
};

constexpr Mode kModes[] = {{639, 479}, {319, 199}};

constexpr ViewCase kViews[] = {
    {"whole set", -0.5L, 0.0L, 2.0L, 1},
    {"boundary-heavy", -0.743643887037151L, 0.131825904205330L, 0.001L, 1},
    {"mostly interior", -0.2L, 0.1L, 0.3L, 1},
    {"bulb and neck", -0.76L, 0.0L, 0.05L, 1},
    {"cusp", 0.25L, 0.0L, 1e-3L, 1},
    {"draft 4", -0.5L, 0.0L, 2.0L, 4},
    {"draft 32, boundary", -0.743643887037151L, 0.131825904205330L, 0.01L, 32},
};

void SetScale(const Mode& m) {
  app::DRadius = static_cast<int16_t>(m.port_y / 2);
  app::Kxy = static_cast<long double>(m.port_x / 2) / app::DRadius;
}

TEST(RenderColours, MatchThePlainLoopPixelForPixel) {
  for (const Mode& mode : kModes) {
    SetScale(mode);
    for (const ViewCase& v : kViews) {
      app::tMandelbrot view;
      view.Init(v.x, v.y, 1.0L / v.radius);
      const app::RenderGrid g = app::GridOf(view, mode.port_x, mode.port_y, v.q);
      std::vector<uint8_t> plain(static_cast<size_t>(g.rows) * g.cols, 0xEE);
      std::vector<uint8_t> fast(plain.size(), 0xDD);
      app::PlainColours(view, mode.port_x, mode.port_y, v.q, plain.data());
      app::ComputeColours(g, fast.data());
      int differ = 0;
      for (size_t i = 0; i < plain.size(); ++i) differ += plain[i] != fast[i];
      EXPECT_EQ(differ, 0) << v.what << " on " << mode.port_x + 1 << "x" << mode.port_y + 1;
    }
  }
}

}  // namespace
