// The zoom flight: its curve, its path, the text it types and the views it
// refuses, checked against the program's own parser, range and grid.
#include "host/movie/flight.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/grid.h"
#include "app/mandelbrot.h"
#include "crt/console_number.h"
#include "pc/extended.h"

namespace {

using host::movie::View;

// Checks the flight between two views, each a centre and a radius, from its timing to the text
// typed at the prompts. Ease turns time into progress, ViewAt turns progress into a view, and
// FlightViews does both for a whole run of frames. Expected values come from closed formulas or
// from the program's own parser, range test and grid, so the flight code cannot drift away from
// what the program accepts. The values assume the 80-bit long double.
const View kDeep{-0.743643887037151L, 0.131825904205330L, 0.001L};

TEST(FlightCurve, StartsAndStopsAtRestWithASteadyMiddle) {
  EXPECT_EQ(host::movie::Ease(0.0L), 0.0L);
  EXPECT_EQ(host::movie::Ease(1.0L), 1.0L);
  long double last = 0.0L;
  for (int k = 1; k <= 1000; ++k) {
    const long double t = k / 1000.0L, s = host::movie::Ease(t);
    ASSERT_GT(s, last) << t;
    // The curve is symmetric: progress at t and at 1 - t add up to 1, so braking mirrors the
    // start.
    ASSERT_NEAR(static_cast<double>(s + host::movie::Ease(1.0L - t)), 1.0, 1e-15) << t;
    last = s;
  }
  // The rate: 0 at both ends, then constant through the middle.
  const long double h = 1e-4L;
  EXPECT_LT(host::movie::Ease(h) / h, 1e-3L);
  EXPECT_LT((1.0L - host::movie::Ease(1.0L - h)) / h, 1e-3L);
  // The average rate over the whole flight is 1, so the middle has to run faster, at 1.25, to make
  // up for the slow ends.
  const long double mid_rate = (host::movie::Ease(0.45L) - host::movie::Ease(0.35L)) / 0.1L;
  EXPECT_NEAR(static_cast<double>(mid_rate), 1.25, 1e-12);
  EXPECT_NEAR(static_cast<double>((host::movie::Ease(0.75L) - host::movie::Ease(0.25L)) / 0.5L), 1.25, 1e-12);
}

TEST(FlightPath, EndsExactlyOnBothViewsAndZoomsExponentially) {
  const int n = 60;
  const std::vector<View> views = host::movie::FlightViews(host::movie::kStartView, kDeep, n);
  ASSERT_EQ(views.size(), static_cast<size_t>(n));
  // Exact equality, not nearness: the first and last frames must be the views asked for, free of
  // rounding.
  EXPECT_EQ(views.front(), host::movie::kStartView);
  EXPECT_EQ(views.back(), kDeep);
  for (int k = 0; k < n; ++k) {
    // Dividing by n - 1 puts the last frame at time 1. The radius is then 2 * (0.001 / 2)^s, about
    // 0.045 at half progress.
    const long double s = host::movie::Ease(static_cast<long double>(k) / (n - 1));
    const long double want = 2.0L * std::pow(kDeep.radius / 2.0L, s);
    EXPECT_NEAR(static_cast<double>(views[k].radius / want), 1.0, 1e-15) << k;
  }
}

TEST(FlightPath, OnePointOfThePlaneKeepsItsPlaceOnTheScreen) {
  struct Case {
    View from, to;
  };
  const Case cases[] = {
      {host::movie::kStartView, kDeep},                      // in
      {kDeep, host::movie::kStartView},                      // out
      {{0.25L, 0.5L, 1e-3L}, {0.2500001L, 0.5L, 0.999e-3L}},  // nearly equal radii
  };
  for (const Case& c : cases) {
    const long double k = c.to.radius / c.from.radius;
    // Solves (f - from) / from.radius = (f - to) / to.radius for the point f that both views show
    // at the same place. In the third case k is 0.999 and fx is 0.2501, a tenth of a radius right
    // of the centre. Equal radii would divide by zero, so they have their own test.
    const long double fx = (c.to.x - k * c.from.x) / (1.0L - k), fy = (c.to.y - k * c.from.y) / (1.0L - k);
    const long double px0 = (fx - c.from.x) / c.from.radius, py0 = (fy - c.from.y) / c.from.radius;
    for (int i = 1; i < 10; ++i) {
      const View v = host::movie::ViewAt(c.from, c.to, i / 10.0L);
      EXPECT_NEAR(static_cast<double>((fx - v.x) / v.radius), static_cast<double>(px0), 1e-9) << i;
      EXPECT_NEAR(static_cast<double>((fy - v.y) / v.radius), static_cast<double>(py0), 1e-9) << i;
    }
  }
}

TEST(FlightPath, EqualRadiiPanAndExtremeRadiiStayFinite) {
  // With equal radii no point keeps its place, so the centre moves in a straight line and halfway
  // is the mean of both.
  const View a{-1.0L, 0.0L, 0.5L}, b{1.0L, 2.0L, 0.5L};
  const View half = host::movie::ViewAt(a, b, 0.5L);
  EXPECT_EQ(half.x, 0.0L);
  EXPECT_EQ(half.y, 1.0L);
  EXPECT_EQ(half.radius, 0.5L);
  // The radii differ by a factor of 2^24380, beyond the range of long double, so simply dividing
  // one by the other would overflow or vanish to 0.
  const View huge{0.0L, 0.0L, 0x1p8000L}, tiny{0.0L, 0.0L, LDBL_MIN * 4};
  for (const auto& [from, to] : {std::pair{huge, tiny}, std::pair{tiny, huge}}) {
    for (int i = 0; i <= 10; ++i) {
      const View v = host::movie::ViewAt(from, to, i / 10.0L);
      ASSERT_TRUE(std::isfinite(v.radius) && v.radius > 0.0L) << i;
      ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << i;
    }
  }
}

// What the pilot types, the program's prompt reads back as the very value.
TEST(FlightText, TypedNumbersReadBackExactlyInTheProgram) {
  const long double values[] = {-0.5L, 0.0L, 2.0L, 0.001L, kDeep.x, kDeep.y, 1.0L / 3.0L, 0x1p8000L,
                                LDBL_MIN, 1e-4000L, -1.2345678901234567891e300L, 0x1p-16445L};
  for (long double v : values) {
    const std::string text = host::movie::TypedNumber(v);
    EXPECT_EQ(text.find('+'), std::string::npos) << text;
    std::optional<pc::Extended> back = crt::ParseRealToken(text);
    ASSERT_TRUE(back) << text;
    // Compares bit patterns, which is stricter than comparing values. The list includes the
    // smallest denormal, 2^-16445, and 1/3, which has no finite decimal form.
    EXPECT_EQ(pc::BitsOf(*back), pc::BitsOf(pc::FromLongDouble(v))) << text;
  }
  EXPECT_EQ(host::movie::TypedNumber(-0.5L), "-0.5");
  EXPECT_EQ(host::movie::ViewText(host::movie::kStartView), "-0.5 0 2");
}

TEST(FlightText, ParsesViewsAsThePromptsWouldAndNamesWhatIsWrong) {
  View v;
  std::string why;
  // Leading, trailing and repeated blanks and a tab are all accepted as separators.
  ASSERT_TRUE(host::movie::ParseView(" -0.743643887037151  0.131825904205330\t1e-3 ", &v, &why)) << why;
  EXPECT_EQ(v, kDeep);
  ASSERT_TRUE(host::movie::ParseView("+.5 -2. 3E+2", &v, &why)) << why;
  EXPECT_EQ(v, (View{0.5L, -2.0L, 300.0L}));
  struct Case {
    const char* text;
    const char* why;
  };
  const Case refused[] = {
      {"1 2", "three numbers"},
      {"1 2 3 4", "three numbers"},
      {"abc 0 1", "'abc' is not a number"},
      {"0 1,5 1", "'1,5' is not a number"},
      {"0 0 1.2.3", "radius '1.2.3'"},
      {"0 0 1e", "'1e' is not a number"},
      {"0 0 1e99999", "'1e99999' is not a number"},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(host::movie::ParseView(c.text, &v, &why)) << c.text;
    // Looks for a fragment, so the rest of the message can change freely. A number too large to
    // represent is refused as not a number.
    EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
  }
}

TEST(FlightLimits, ThePromptsRangeIsTheProgramsWithPositiveRadii) {
  const View views[] = {
      {0.0L, 0.0L, 1.0L},          {0x1p8000L, 0.0L, 1.0L},    {0x1p8001L, 0.0L, 1.0L},
      {0.0L, -0x1p8001L, 1.0L},    {0.0L, 0.0L, 0x1p8000L},    {0.0L, 0.0L, 0x1p8001L},
      {0.0L, 0.0L, LDBL_MIN},      {0.0L, 0.0L, LDBL_MIN / 2}, {0.0L, 0.0L, 0.0L},
      {0.0L, 0.0L, -1.0L},
  };
  for (const View& v : views) {
    std::string why;
    // The program's own range test is the reference, with the added rule that a radius must be
    // above 0. The views sit on either side of each limit, such as 2^8000 and 2^8001.
    const bool program =
        app::ViewFits(pc::FromLongDouble(v.x), pc::FromLongDouble(v.y), pc::FromLongDouble(v.radius)) && v.radius > 0.0L;
    EXPECT_EQ(host::movie::PromptsTake(v, &why), program) << host::movie::ViewText(v);
    if (!program) {
      EXPECT_FALSE(why.empty());
    }
  }
}

// Within the limit the program's own grid puts every pixel within one pixel
// of where the view says it lies; well beyond it, it does not.
TEST(FlightLimits, PrecisionIsWhereTheProgramsGridStillHoldsTheView) {
  const host::movie::MovieSize& size = *host::movie::FindMovieSize("640x480");
  // Integer division gives 239, half the picture's height in pixels. This and Kxy are globals, so
  // the values outlast the test.
  app::DRadius = 479 / 2;
  app::Kxy = static_cast<pc::Extended>(639 / 2) / app::DRadius;
  auto worst_drift = [](const View& v) {
    app::tMandelbrot m;
    m.PosX = pc::FromLongDouble(v.x);
    m.PosY = pc::FromLongDouble(v.y);
    m.Radius = pc::FromLongDouble(v.radius);
    m.Magnify = 1 / m.Radius;
    m.Delta = m.Radius / app::DRadius;
    const app::RenderGrid g = app::GridOf(m, 639, 479, 1);
    std::vector<pc::Extended> xs, ys;
    EXPECT_TRUE(app::GridCoordinates(g, xs, ys));
    // Drift is the distance between a grid coordinate and x0 + k * Delta, divided by Delta to give
    // pixels.
    long double worst = 0.0L;
    for (size_t k = 0; k < xs.size(); ++k)
      worst = std::max(worst, pc::ToLongDouble(pc::Abs(xs[k] - (g.x0 + k * m.Delta)) / m.Delta));
    return worst;
  };
  std::string why;
  // At a radius of 5e-15 a pixel is about 2.1e-17 wide, while long doubles near 0.74 lie about
  // 5.4e-20 apart. The limit is cautious, so the drift below is shown at a much smaller radius
  // than the refused 1e-15.
  const View within{kDeep.x, kDeep.y, 5e-15L}, beyond{kDeep.x, kDeep.y, 1e-15L};
  EXPECT_TRUE(host::movie::WithinPrecision(kDeep, size, &why)) << why;
  EXPECT_TRUE(host::movie::WithinPrecision(within, size, &why)) << why;
  EXPECT_LE(worst_drift(within), 1.0L);
  EXPECT_FALSE(host::movie::WithinPrecision(beyond, size, &why));
  EXPECT_NE(why.find("a radius of at least 4.2e-15"), std::string::npos) << why;
  EXPECT_GT(worst_drift({kDeep.x, kDeep.y, 2.5e-16L}), 1.0L);
  // Near 0 the coordinates are as fine as the pixels.
  EXPECT_TRUE(host::movie::WithinPrecision({0.0L, 0.0L, 1e-300L}, size, &why)) << why;
}

TEST(FlightSizes, TheResolutionMenusEntries) {
  // Stops the test on a null result, since the next line dereferences it. Lookup accepts a capital
  // X and gives null for sizes not on the menu.
  ASSERT_NE(host::movie::FindMovieSize("320x200"), nullptr);
  EXPECT_EQ(host::movie::FindMovieSize("320x200")->menu_entry, 1);
  EXPECT_EQ(host::movie::FindMovieSize("1280X1024")->menu_entry, 6);
  EXPECT_EQ(host::movie::FindMovieSize("1600x1200"), nullptr);
  EXPECT_EQ(host::movie::FindMovieSize("640x481"), nullptr);
}

}  // namespace
