/*
 * Checks the Mandelbrot arithmetic in 80-bit floating point, from the colour of one point to the
 * grid of points a view is drawn from. A tMandelbrot holds centre, Magnify, Radius and Delta;
 * GridOf turns it into a start, a step and counts, and GridCoordinates lists the x and y values
 * that PointColour takes. DRadius and Kxy are globals describing the screen, so tests set them
 * before Init. Many comparisons are exact on purpose, since the order of rounding is part of the
 * result. The last tests check that views out of range are refused before any arithmetic traps.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "app/mandelbrot.h"
#include "app/render.h"
#include "pc/extended.h"
#include "pc/runtime.h"
#include "test_pc.h"

using namespace pc::extended_literals;

namespace {

using app::PointColour;

struct ColourCase {
  const char* what;
  pc::Extended cx, cy;
  // The step at which the point escaped, or 0 if it never did.
  int colour;
};

TEST(PointColour, EscapeSteps) {
  // Step n tests the iterate that came into it, and escape means a squared size above 100. For c =
  // 1, step 4 sees 5 (25, no escape) and step 5 sees 26 (676), so the colour is 5. For c = 10,
  // step 2 sees exactly 100 and goes on, and step 3 sees 110, giving 3.
  const ColourCase cases[] = {
      {"default centre, inside", -0.5_ext, 0.0_ext, 0},
      {"origin", 0.0_ext, 0.0_ext, 0},
      {"period-2 cycle", -1.0_ext, 0.0_ext, 0},
      {"|c|^2 just over 100", 10.000000001_ext, 0.0_ext, 2},
      {"|c|^2 over 100 on the imaginary axis", 0.0_ext, -11.0_ext, 2},
      {"large c", 1e300_ext, -1e300_ext, 2},
      // |z1|^2 is exactly 100: not an escape, the next step is.
      {"|z1|^2 exactly 100, real", 10.0_ext, 0.0_ext, 3},
      {"|z1|^2 exactly 100, 6+8i", 6.0_ext, 8.0_ext, 3},
      {"|z1|^2 exactly 100, imaginary", 0.0_ext, 10.0_ext, 3},
      {"c = 1: 0, 1, 2, 5, 26", 1.0_ext, 0.0_ext, 5},
      {"c = -2, edge of the set", -2.0_ext, 0.0_ext, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(PointColour(c.cx, c.cy), c.colour) << c.what;
}

TEST(PointColour, ColourOneNeverOccurs) {
  // Each step's test looks at the iterate that came into it; z0 = 0 never escapes.
  for (pc::Extended x = -20.0_ext; x <= 20.0_ext; x += 0.37_ext)
    for (pc::Extended y = -20.0_ext; y <= 20.0_ext; y += 0.41_ext) EXPECT_NE(PointColour(x, y), 1);
}

class MandelbrotView : public PcTest {
 protected:
  void SetUp() override {
    // Integer division gives 239 here and 319 below; the cast comes after the halving, so Kxy is
    // 319 / 239, about 1.3347. Both must be set before Init, whose Delta is Radius / DRadius.
    app::DRadius = 479 / 2;
    app::Kxy = static_cast<pc::Extended>(639 / 2) / app::DRadius;
  }
};

TEST_F(MandelbrotView, StartUpViewOn640x480) {
  app::tMandelbrot m;
  m.Init(app::DefX, app::DefY, app::DefMag);
  EXPECT_EQ(app::DRadius, 239);
  EXPECT_EQ(app::Kxy, 319.0_ext / 239.0_ext);
  EXPECT_EQ(m.Radius, 2.0_ext);
  EXPECT_EQ(m.Delta, 2.0_ext / 239.0_ext);

  // The port is given by its highest pixel numbers, so 639 and 479 make 640 columns and 480 rows.
  const app::RenderGrid g = app::GridOf(m, 639, 479, 1);
  std::vector<pc::Extended> xs, ys;
  ASSERT_TRUE(app::GridCoordinates(g, xs, ys));
  ASSERT_EQ(xs.size(), 640u);
  ASSERT_EQ(ys.size(), 480u);
  EXPECT_EQ(xs[0], -0.5_ext - 2.0_ext * (319.0_ext / 239.0_ext));
  EXPECT_NEAR(static_cast<double>(xs[0]), -3.16946, 1e-5);
  // The last column is one step past the mirror image of the first: 639 steps are taken where
  // twice 319 would be symmetric, so 2.16946 becomes 2.17782. The last row overshoots -2 in the
  // same way.
  EXPECT_NEAR(static_cast<double>(xs[639]), 2.17782, 1e-5);
  EXPECT_EQ(ys[0], 2.0_ext);
  EXPECT_NEAR(static_cast<double>(ys[479]), -2.00837, 1e-5);
}

TEST_F(MandelbrotView, CoordinatesAreSteppedNotMultiplied) {
  app::tMandelbrot m;
  m.Init(app::DefX, app::DefY, app::DefMag);
  const app::RenderGrid g = app::GridOf(m, 639, 479, 1);
  std::vector<pc::Extended> xs, ys;
  ASSERT_TRUE(app::GridCoordinates(g, xs, ys));
  // Adds Delta again and again, as the grid must. x0 + k * Delta rounds differently, and the exact
  // comparison would fail.
  pc::Extended x = g.x0;
  for (size_t k = 0; k < xs.size(); ++k, x = x + m.Delta) ASSERT_EQ(xs[k], x) << k;
  pc::Extended y = g.y0;
  for (size_t r = 0; r < ys.size(); ++r, y = y - m.Delta) ASSERT_EQ(ys[r], y) << r;
}

TEST_F(MandelbrotView, SetPosAndSetScaleKeepTheInvariants) {
  app::tMandelbrot m;
  m.Init(app::DefX, app::DefY, app::DefMag);
  m.SetPos(0.0_ext, 0.0_ext);
  EXPECT_EQ(m.PosX, -0.5_ext);
  EXPECT_EQ(m.PosY, 0.0_ext);

  // Half a viewport moves the centre to the right and top edges.
  m.SetPos(0.5_ext, 0.5_ext);
  // SetPos takes fractions of the full view: 0.5 of a width of 2 * Radius * Kxy moves the centre
  // by 2 * Kxy, and half the height of 4 moves it up by 2.
  EXPECT_EQ(m.PosX, -0.5_ext + 2.0_ext * app::Kxy);
  EXPECT_EQ(m.PosY, 2.0_ext);
  EXPECT_EQ(m.Radius, 2.0_ext);

  // The factor multiplies Magnify, 0.5 * 5 = 2.5, and Radius and Delta follow from it as 0.4 and
  // 0.4 / 239. The centre stays put.
  m.SetScale(5.0_ext);
  EXPECT_EQ(m.Magnify, 2.5_ext);
  EXPECT_EQ(m.Radius, 1.0_ext / 2.5_ext);
  EXPECT_EQ(m.Delta, m.Radius / 239);
  EXPECT_EQ(m.PosY, 2.0_ext);

  // A radius typed in directly is recomputed from Magnify by SetScale(1).
  m.Radius = 0.3_ext;
  m.Magnify = 1.0_ext / 0.3_ext;
  m.SetScale(1.0_ext);
  EXPECT_EQ(m.Magnify, 1.0_ext / 0.3_ext);
  // Written as a double reciprocal because two roundings need not give back exactly 0.3.
  EXPECT_EQ(m.Radius, 1.0_ext / (1.0_ext / 0.3_ext));
  EXPECT_EQ(m.Delta, m.Radius / 239);
}

struct BlockCase {
  // Highest pixel numbers, one less than the width and height.
  int16_t port_x, port_y;
  uint8_t q;
  // Blocks needed to cover the port, with a partial block counted whole: 200 rows in blocks of 32
  // are 6.25, so 7.
  int cols, rows;
};

TEST_F(MandelbrotView, DraftBlockCounts) {
  const BlockCase cases[] = {
      {639, 479, 32, 20, 15}, {319, 199, 32, 10, 7}, {639, 479, 1, 640, 480},
      {319, 199, 2, 160, 100}, {639, 479, 16, 40, 30}, {1279, 1023, 32, 40, 32},
  };
  app::tMandelbrot m;
  m.Init(app::DefX, app::DefY, app::DefMag);
  for (const auto& c : cases) {
    const app::RenderGrid g = app::GridOf(m, c.port_x, c.port_y, c.q);
    EXPECT_EQ(g.cols, c.cols) << c.port_x << " q " << int(c.q);
    EXPECT_EQ(g.rows, c.rows) << c.port_y << " q " << int(c.q);
  }
}

TEST_F(MandelbrotView, DraftPointsSitAtBlockCentres) {
  app::tMandelbrot m;
  m.Init(app::DefX, app::DefY, app::DefMag);
  const app::RenderGrid g = app::GridOf(m, 639, 479, 4);
  // A block of 4 pixels steps by 4 * 2 / 239, about 0.0335. The first point lies half of that in
  // from the top left corner, whereas with blocks of one pixel it is the corner itself.
  const pc::Extended s = (4 * m.Radius) / app::DRadius;
  EXPECT_EQ(g.step, s);
  EXPECT_EQ(g.x0, (m.PosX - m.Radius * app::Kxy) + s / 2.0_ext);
  EXPECT_EQ(g.y0, (m.PosY + m.Radius) - s / 2.0_ext);
}

// ---- the 80-bit range ----

struct FitCase {
  const char* what;
  pc::Extended x, y, radius;
  bool fits;
};

TEST(ViewFits, Range) {
  const pc::Extended inf = INFINITY;
  // The largest 80-bit value is about 1.19e4932, so 1e2400 can be squared and 1e2500 cannot. Very
  // small radii fail on the reciprocal instead: a quarter of the smallest normal number is
  // 2^-16384, and 2^16384 is just too large. The sign of the radius does not matter.
  const FitCase cases[] = {
      {"start-up view", -0.5_ext, 0.0_ext, 2.0_ext, true},
      {"deep zoom", -0.743643887037151_ext, 0.131825904205330_ext, 1e-4000_ext, true},
      {"smallest normal radius", 0.0_ext, 0.0_ext, pc::kExtendedMin, true},
      {"huge view", 1e2400_ext, -1e2400_ext, 1e2400_ext, true},
      {"negative radius", 0.0_ext, 0.0_ext, -2.0_ext, true},
      {"radius 0", 0.0_ext, 0.0_ext, 0.0_ext, false},
      {"subnormal radius: reciprocal overflows", 0.0_ext, 0.0_ext, pc::kExtendedMin / 4, false},
      {"radius so large that squares overflow", 0.0_ext, 0.0_ext, 1e2500_ext, false},
      {"centre so far that squares overflow", 1e2500_ext, 0.0_ext, 1.0_ext, false},
      {"centre far up", 0.0_ext, -1e3000_ext, 1.0_ext, false},
      {"infinite centre", inf, 0.0_ext, 1.0_ext, false},
      {"not a number", 0.0_ext, NAN, 1.0_ext, false},
      {"infinite radius", 0.0_ext, 0.0_ext, inf, false},
  };
  for (const auto& c : cases) EXPECT_EQ(app::ViewFits(c.x, c.y, c.radius), c.fits) << c.what;
}

TEST(ViewFits, MagnifyAndStepsDecideWithoutTrapping) {
  // With traps on, an overflow or a division by zero would stop the test, so the checks must reach
  // false without carrying out the operation they warn about.
  pc::EnableFpuTraps();
  EXPECT_TRUE(app::MagnifyFits(-0.5_ext, 0.0_ext, 0.5_ext));
  EXPECT_FALSE(app::MagnifyFits(-0.5_ext, 0.0_ext, 0.0_ext));
  EXPECT_FALSE(app::MagnifyFits(-0.5_ext, 0.0_ext, 1e-4940_ext));  // subnormal: 1/Mag overflows
  EXPECT_FALSE(app::MagnifyFits(-0.5_ext, 0.0_ext, 1e-2500_ext));  // radius too large
  EXPECT_TRUE(app::MagnifyFits(-0.5_ext, 0.0_ext, 1e4000_ext));

  // This test has no fixture to set the screen globals, and the move check below needs Kxy.
  app::DRadius = 239;
  app::Kxy = 319.0_ext / 239.0_ext;
  app::tMandelbrot m;
  m.Init(-0.5_ext, 0.0_ext, 1e4900_ext);
  EXPECT_TRUE(app::ScaledViewFits(m, 5.0_ext));
  // 1e4900 * 1e100 would be 1e5000, while the factor 5 above stays below the limit.
  EXPECT_FALSE(app::ScaledViewFits(m, 1e100_ext));    // Magnify would overflow
  EXPECT_FALSE(app::ScaledViewFits(m, 0.0_ext));
  m.Init(-0.5_ext, 0.0_ext, 1e-2400_ext);
  // Magnify would become 1e-2500, which is representable, but Radius would be 1e2500, whose square
  // is not.
  EXPECT_FALSE(app::ScaledViewFits(m, 1e-100_ext));   // Radius would leave the range
  EXPECT_TRUE(app::MovedViewFits(m, 0.5_ext, -0.5_ext));
  // The centre starts just under 2^8000, about 1.74e2408, with a radius of 1e2407. Half a view to
  // the right adds about 1.33e2407 and takes it to 1.83e2408.
  m.Init(1.7e2408_ext, 0.0_ext, 1e-2407_ext);
  EXPECT_FALSE(app::MovedViewFits(m, 0.5_ext, 0.0_ext));  // the centre walks out of the range
  // Trapping is a setting of the FPU and not of the test, so it would stay on for the tests that
  // follow. The checks above use EXPECT, so a failure does not skip this line.
  pc::DisableFpuTraps();
}

TEST(ViewFits, AFittingViewRendersWithoutTrapping) {
  // The far corners of the largest fitting view: every square and step stays
  // finite, and such points stop at step 2.
  pc::EnableFpuTraps();
  app::DRadius = 99;  // 320 x 200: the widest Kxy
  app::Kxy = 159.0_ext / 99.0_ext;
  app::tMandelbrot m;
  // The magnification 2^-8000 gives a radius of 2^8000, as large as the centre's own coordinates.
  m.Init(0x1p8000_ext, -0x1p8000_ext, 0x1p-8000_ext);
  ASSERT_TRUE(app::ViewFits(m.PosX, m.PosY, m.Radius));
  for (uint8_t q : {1, 32}) {
    const app::RenderGrid g = app::GridOf(m, 319, 199, q);
    std::vector<pc::Extended> xs, ys;
    ASSERT_TRUE(app::GridCoordinates(g, xs, ys));
    // The farthest x is about 2.6 * 2^8000, whose square is near 2^16003 and still below the
    // overflow at 2^16384.
    for (pc::Extended x : {xs.front(), xs.back()})
      for (pc::Extended y : {ys.front(), ys.back()}) EXPECT_EQ(PointColour(x, y), 2);
  }
  pc::DisableFpuTraps();
}

}  // namespace
