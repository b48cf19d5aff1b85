/*
 * Compares the fast renderer with a plain reference loop, first on bare colour buffers and then on
 * the screen of an emulated machine. The buffer tests need only the scale globals, set before a
 * view is initialised, or no view at all for single rows. The screen tests first paint a
 * background colour that no point gets, then render and read the pixels back, so undrawn pixels
 * stand out. Abort tests queue keys before Show() starts and check how far the picture got; the
 * last test does the same for a floating-point overflow part-way down.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/mandelbrot.h"
#include "app/program.h"
#include "app/render.h"
#include "app/render_plain.h"
#include "pc/extended.h"
#include "pc/runtime.h"
#include "test_pc.h"

using namespace pc::extended_literals;

namespace {

// Angles for boundary points: double's accuracy is plenty for placing them.
pc::Extended Cos(pc::Extended t) { return std::cos(static_cast<double>(t)); }
pc::Extended Sin(pc::Extended t) { return std::sin(static_cast<double>(t)); }

// ---- the fast colours against the plain loop ----

struct Mode {
  // Highest coordinates, not sizes: 639 and 479 stand for a 640x480 picture.
  int16_t port_x, port_y;
};

struct ViewCase {
  const char* what;
  // The tests pass 1 / radius to Init as the magnification, so radius 0.001 becomes 1000.
  pc::Extended x, y, radius;
  // Side of the square blocks drawn in one colour; 1 computes each pixel.
  uint8_t q;
};

constexpr Mode kModes[] = {{639, 479}, {319, 199}};

constexpr ViewCase kViews[] = {
    {"whole set", -0.5_ext, 0.0_ext, 2.0_ext, 1},
    {"boundary-heavy", -0.743643887037151_ext, 0.131825904205330_ext, 0.001_ext, 1},
    {"mostly interior", -0.2_ext, 0.1_ext, 0.3_ext, 1},
    {"bulb and neck", -0.76_ext, 0.0_ext, 0.05_ext, 1},
    {"cusp", 0.25_ext, 0.0_ext, 1e-3_ext, 1},
    {"draft 4", -0.5_ext, 0.0_ext, 2.0_ext, 4},
    {"draft 32, boundary", -0.743643887037151_ext, 0.131825904205330_ext, 0.01_ext, 32},
};

// Mode 639x479 gives DRadius 239 and Kxy 319/239. The halving of port_x is an integer division
// made before the cast, and DRadius has to be set first because Kxy divides by it.
void SetScale(const Mode& m) {
  app::DRadius = static_cast<int16_t>(m.port_y / 2);
  app::Kxy = static_cast<pc::Extended>(m.port_x / 2) / app::DRadius;
}

TEST(RenderColours, MatchThePlainLoopPixelForPixel) {
  for (const Mode& mode : kModes) {
    SetScale(mode);
    for (const ViewCase& v : kViews) {
      app::tMandelbrot view;
      view.Init(v.x, v.y, 1.0_ext / v.radius);
      const app::RenderGrid g = app::GridOf(view, mode.port_x, mode.port_y, v.q);
      // The two buffers get different fills, so a cell that both loops leave unwritten still
      // counts as a difference.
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

TEST(RenderColours, InteriorShortcutsAgreeRightAtTheCardioidAndBulbBoundaries) {
  // Points on both sides of the main cardioid and the period-2 bulb, closer
  // than the shortcuts can judge (1e-19) and farther out, in rows of several
  // points so that both lanes of the kernel run.
  const pc::Extended kPi = 3.141592653589793238462643383279502884_ext;
  // Added to the real part only, because one row shares a single imaginary part. Thirteen points
  // make an odd row, so the two lanes cannot split it evenly.
  const pc::Extended offsets[] = {0.0_ext, 1e-19_ext, -1e-19_ext, 1e-16_ext, -1e-16_ext, 1e-12_ext, -1e-12_ext,
                                 1e-7_ext, -1e-7_ext, 1e-6_ext, 1e-5_ext, 1e-4_ext, 1e-3_ext};
  // Steps of half a degree. They hit the special points: t = 0 gives the cusp at 0.25, and t = pi
  // on the cardioid gives -0.75, where the bulb touches it at t = 0.
  constexpr int kSamples = 720;
  for (int i = 0; i < kSamples; ++i) {
    const pc::Extended t = 2.0_ext * kPi * i / kSamples;
    // Cardioid: c(t) = e^{it}/2 - e^{2it}/4; bulb: -1 + e^{it}/4.
    const pc::Extended boundary[][2] = {
        {Cos(t) / 2.0_ext - Cos(2.0_ext * t) / 4.0_ext, Sin(t) / 2.0_ext - Sin(2.0_ext * t) / 4.0_ext},
        {-1.0_ext + Cos(t) / 4.0_ext, Sin(t) / 4.0_ext},
    };
    for (const auto& b : boundary) {
      std::vector<pc::Extended> xs;
      for (pc::Extended d : offsets) xs.push_back(b[0] + d);
      std::vector<uint8_t> out(xs.size(), 0xEE);
      app::ComputeRow(xs.data(), static_cast<int>(xs.size()), b[1], out.data());
      for (size_t k = 0; k < xs.size(); ++k) {
        ASSERT_EQ(out[k], app::PointColour(xs[k], b[1])) << "t " << static_cast<double>(t) << " offset "
                                                          << static_cast<double>(offsets[k]);
      }
    }
  }
}

TEST(RenderColours, AllRowLengthsAndLaneEndings) {
  // Rows of 1 to 9 points mixing fast escapes, slow escapes and interior
  // points, so that each lane runs out first in turn.
  const pc::Extended pool[] = {3.0_ext, -0.1_ext, 0.26_ext, -0.75_ext, 0.3_ext, -1.0_ext, 0.2501_ext, 2.0_ext, -1.3_ext};
  for (int n = 1; n <= 9; ++n) {
    for (int rot = 0; rot < 9; ++rot) {
      std::vector<pc::Extended> xs;
      // Rotating the pool puts each value at each position in turn: n = 3 with rot = 7 takes
      // entries 7, 8 and 0.
      for (int k = 0; k < n; ++k) xs.push_back(pool[(k + rot) % 9]);
      std::vector<uint8_t> out(xs.size(), 0xEE);
      for (pc::Extended cy : {0.0_ext, 0.01_ext, 0.5_ext}) {
        app::ComputeRow(xs.data(), n, cy, out.data());
        for (int k = 0; k < n; ++k) ASSERT_EQ(out[k], app::PointColour(xs[k], cy)) << n << " " << rot << " " << k;
      }
    }
  }
}

}  // namespace

// ---- Show on the PC against the plain loop ----

#include "keyboard/keyboard.h"
#include "crt/console.h"
#include "key_path.h"
#include "pc/video.h"
#include "svga/svga.h"

namespace {

constexpr uint8_t kOldPicture = 1;  // the old picture: a colour no point gets

// Returns void because ASSERT_EQ needs that. The bar comes last, since its size is read from the
// mode just opened.
void OpenModeWithOldPicture(uint16_t mode) {
  app::ResetState();
  svga::OpenSVGA(mode);
  ASSERT_EQ(svga::SVGAResult, svga::grOk);
  app::SetViewScale();
  svga::Bar(0, 0, static_cast<int16_t>(svga::GetMaxX + 1), static_cast<int16_t>(svga::GetMaxY + 1), kOldPicture);
}

// One byte per pixel, row after row from the top left: in a 320-wide mode, pixel (x, y) is at y *
// 320 + x.
std::vector<uint8_t> Pixels(pc::Machine& m) { return m.video().Snapshot().pixels; }

struct ShowCase {
  const char* what;
  uint16_t mode;
  pc::Extended x, y, radius;
  uint8_t q;
};

TEST(RenderShow, DrawsWhatThePlainLoopDraws) {
  // With blocks of 32, 200 rows make six full bands and a seventh of only 8 rows, which has to be
  // clipped at the bottom edge.
  const ShowCase cases[] = {
      {"whole set, 640x480", 0x101, -0.5_ext, 0.0_ext, 2.0_ext, 1},
      {"boundary, draft 4, 640x480", 0x101, -0.743643887037151_ext, 0.131825904205330_ext, 0.001_ext, 4},
      {"draft 32 clipped, 320x200", 0x13, -0.5_ext, 0.0_ext, 2.0_ext, 32},
      {"draft 8, 320x200", 0x13, -0.2_ext, 0.1_ext, 0.3_ext, 8},
  };
  for (const ShowCase& c : cases) {
    std::vector<uint8_t> fast, plain;
    for (bool use_plain : {false, true}) {
      // Each pass gets its own machine, so the second picture cannot inherit pixels from the
      // first.
      pc::Machine m;
      pc::ScopedBind bind(m);
      OpenModeWithOldPicture(c.mode);
      // Has to follow OpenModeWithOldPicture, which resets the program's state.
      app::RenderQuality = c.q;
      app::tMandelbrot view;
      view.Init(c.x, c.y, 1.0_ext / c.radius);
      if (use_plain) app::ShowPlain(view); else view.Show();
      (use_plain ? plain : fast) = Pixels(m);
    }
    ASSERT_EQ(fast.size(), plain.size());
    int differ = 0;
    for (size_t i = 0; i < fast.size(); ++i) differ += fast[i] != plain[i];
    EXPECT_EQ(differ, 0) << c.what;
    // Equality alone would also hold if both loops left the same pixels undrawn.
    EXPECT_EQ(std::count(fast.begin(), fast.end(), kOldPicture), 0) << c.what << ": every pixel drawn";
  }
}

class RenderAbort : public PcTest {
 protected:
  void SetUp() override {
    OpenModeWithOldPicture(0x13);
    view_.Init(app::DefX, app::DefY, app::DefMag);
  }
  app::tMandelbrot view_;
};

TEST_F(RenderAbort, EscStopsAfterTheCurrentRow) {
  KeyPath keys(machine());
  keys.Tap(Scan(Key::Esc));  // arrives while row 0 is drawn
  view_.Show();
  const std::vector<uint8_t> px = Pixels(machine());
  std::vector<uint8_t> colours(320 * 200);
  app::PlainColours(view_, 319, 199, 1, colours.data());
  for (int k = 0; k < 320; ++k) {
    ASSERT_EQ(px[k], colours[k]) << "row 0, column " << k;
    // Row 1 holds the black progress line, drawn ahead of the row that would have come next; from
    // row 2 on the old picture is untouched.
    ASSERT_EQ(px[320 + k], 0) << "progress line on row 1, column " << k;
  }
  for (size_t i = 2 * 320; i < px.size(); ++i) ASSERT_EQ(px[i], kOldPicture) << "pixel " << i;
  EXPECT_FALSE(crt::KeyPressed());
}

TEST_F(RenderAbort, ShiftEscAndOtherKeysAreDroppedAndTheRenderGoesOn) {
  // The shift bits are those held when the render takes the key: Shift stays down.
  KeyPath keys(machine());
  // Pressed and not released, so the Esc that follows is read as Shift+Esc.
  keys.Press(Scan(Key::LeftShift));
  keys.Tap(Scan(Key::Esc));
  keys.Tap(Scan(Key::R));
  view_.Show();
  const std::vector<uint8_t> px = Pixels(machine());
  std::vector<uint8_t> colours(320 * 200);
  app::PlainColours(view_, 319, 199, 1, colours.data());
  EXPECT_EQ(px, colours);
  EXPECT_FALSE(crt::KeyPressed()) << "the keys were taken by the render";
}

TEST_F(RenderAbort, DraftEscStopsAfterTheCurrentBand) {
  app::RenderQuality = 16;
  KeyPath keys(machine());
  keys.Tap(Scan(Key::Esc));
  view_.Show();
  const std::vector<uint8_t> px = Pixels(machine());
  // One pixel per row is enough to show that the band was filled to its full height of 16 rows.
  for (int y = 0; y < 16; ++y) ASSERT_NE(px[y * 320], kOldPicture) << "band 0, row " << y;
  for (int k = 0; k < 320; ++k) ASSERT_EQ(px[16 * 320 + k], 0) << "progress line on row 16";
  for (size_t i = 17 * 320; i < px.size(); ++i) ASSERT_EQ(px[i], kOldPicture) << "pixel " << i;
}

// ---- a view whose lower rows overflow ----

struct TrapOutcome {
  // Exit code returned by RunProgram, with the report and the screen as they stood after the run.
  int code;
  std::string report;
  std::vector<uint8_t> pixels;
};

// The imaginary parts of the lowest rows square beyond the 80-bit range;
// the rows above them are finite and escape at once.
TrapOutcome RenderOverflowingView(bool use_plain) {
  pc::Machine m;
  // Static, so that the lambda can read it without a capture and still convert to a plain function
  // pointer.
  static bool plain;
  plain = use_plain;
  const int code = pc::RunProgram(m, [] {
    OpenModeWithOldPicture(0x101);
    app::tMandelbrot view;
    // The radius is 1e2465, so imaginary parts run from -0.9e2466 at the top to -1.1e2466 at the
    // bottom. Their squares run from 0.81e4932 to 1.21e4932, and the 80-bit format ends near
    // 1.19e4932: only rows near the bottom overflow.
    view.Init(0.0_ext, -1e2466_ext, 1e-2465_ext);
    if (plain) app::ShowPlain(view); else view.Show();
  });
  return {code, m.runtime().report, Pixels(m)};
}

TEST(RenderTrap, ARowThatTrapsOnAWorkerFailsWhereThePlainLoopFails) {
  const TrapOutcome fast = RenderOverflowingView(false);
  const TrapOutcome plain = RenderOverflowingView(true);
  // Pins the reference to an overflow first; otherwise two runs that both ended normally would
  // compare equal.
  EXPECT_EQ(plain.code, pc::kErrFloatOverflow);
  EXPECT_EQ(fast.code, plain.code);
  EXPECT_EQ(fast.report, plain.report);
  // Some rows were drawn before the trap, and the same ones.
  ASSERT_EQ(fast.pixels.size(), plain.pixels.size());
  // The first pixel was drawn and the last was not, so the trap came part-way through the picture.
  EXPECT_EQ(fast.pixels[0], 2);
  EXPECT_EQ(plain.pixels.back(), kOldPicture);
  EXPECT_EQ(fast.pixels, plain.pixels);
}

}  // namespace
