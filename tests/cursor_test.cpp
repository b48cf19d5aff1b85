// The zoom cursor in 640 x 480: GetPortX 639, GetPortY 479, DRadius 239,
// Kxy 319/239.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/screens.h"
#include "explore_fixture.h"
#include "pc/extended.h"

using namespace pc::extended_literals;

namespace {

using app::Cur;
using app::Man;

// Marks "magnification unchanged" in the step table. NaN is unequal even to itself, so it has to
// be recognised with IsNan, never with ==.
constexpr pc::Extended kKeep = pc::kExtendedQuietNaN;
// 32767 / Kxy rounded, the top of the size range in 640 x 480.
constexpr int16_t kTop = 24550;

class CursorTest : public ViewerTest {};

// Mag starts at exactly 5 and the half-height is rounded from it: 239 / 5 = 47.8, so 48. The
// half-width follows from the ratio: 48 * 319 / 239 = 64.07, so 64.
TEST_F(CursorTest, InitCentresTheCursorSwitchedOff) {
  EXPECT_EQ(Cur->Aperture, 16);
  EXPECT_EQ(Cur->PosX, 319);
  EXPECT_EQ(Cur->PosY, 239);
  EXPECT_EQ(Cur->hY, 48);
  EXPECT_EQ(Cur->hX, 64);
  EXPECT_EQ(Cur->Mag, 5.0_ext);
  EXPECT_FALSE(Cur->IsVisible);
  // Ties the constant used in the table to the program's own ratio: 32767 * 239 / 319 = 24549.57,
  // which rounds to 24550.
  EXPECT_EQ(pc::RoundToInteger(32767.0_ext / app::Kxy), kTop);
}

// ---- position and size steps ----

struct StepCase {
  const char* name;
  // Only the half-height is given; the test works out the half-width and Mag from it, so that each
  // case starts from a consistent cursor.
  int16_t pos_x, pos_y, h_y;  // before
  uint8_t cmd;
  int16_t want_x, want_y, want_hy, want_hx;
  pc::Extended want_mag;  // kKeep: as before
};

// Single steps may reach a limit, but a fast step of 16 is taken only if it ends short of it: from
// 17 it goes to 1, from 16 it is refused although 0 is on the screen. A refused step changes
// nothing; it is not shortened. Single and fast size steps give Mag as 239 / hY, while the
// standard zooms set a round Mag and derive the size: Mag 10 gives 23.9, so 24.
const StepCase kSteps[] = {
    {"left at the edge", 0, 239, 48, app::cmLC, 0, 239, 48, 64, kKeep},
    {"left", 1, 239, 48, app::cmLC, 0, 239, 48, 64, kKeep},
    {"right at the edge", 639, 239, 48, app::cmRC, 639, 239, 48, 64, kKeep},
    {"up at the edge", 319, 0, 48, app::cmUC, 319, 0, 48, 64, kKeep},
    {"down at the edge", 319, 479, 48, app::cmDC, 319, 479, 48, 64, kKeep},
    {"down to the edge", 319, 478, 48, app::cmDC, 319, 479, 48, 64, kKeep},
    {"fast left not taken at 16", 16, 239, 48, app::cmFLC, 16, 239, 48, 64, kKeep},
    {"fast left from 17 to 1", 17, 239, 48, app::cmFLC, 1, 239, 48, 64, kKeep},
    {"fast right not taken at 623", 623, 239, 48, app::cmFRC, 623, 239, 48, 64, kKeep},
    {"fast right from 622 to 638", 622, 239, 48, app::cmFRC, 638, 239, 48, 64, kKeep},
    {"fast up not taken at 16", 319, 16, 48, app::cmFUC, 319, 16, 48, 64, kKeep},
    {"fast down not taken at 463", 319, 463, 48, app::cmFDC, 319, 463, 48, 64, kKeep},
    {"fast down from 462 to 478", 319, 462, 48, app::cmFDC, 319, 478, 48, 64, kKeep},
    {"home", 319, 239, 48, app::cmMLC, 0, 239, 48, 64, kKeep},
    {"end", 319, 239, 48, app::cmMRC, 639, 239, 48, 64, kKeep},
    {"page up", 319, 239, 48, app::cmMUC, 319, 0, 48, 64, kKeep},
    {"page down", 319, 239, 48, app::cmMDC, 319, 479, 48, 64, kKeep},
    {"smaller", 319, 239, 48, app::cmMM, 319, 239, 47, 63, 239.0_ext / 47},
    {"smaller not taken at the aperture", 319, 239, 16, app::cmMM, 319, 239, 16, 21, kKeep},
    {"smaller down to the aperture", 319, 239, 17, app::cmMM, 319, 239, 16, 21, 239.0_ext / 16},
    {"fast smaller not taken at 32", 319, 239, 32, app::cmFMM, 319, 239, 32, 43, kKeep},
    {"fast smaller from 33 to 17", 319, 239, 33, app::cmFMM, 319, 239, 17, 23, 239.0_ext / 17},
    {"larger", 319, 239, 48, app::cmMP, 319, 239, 49, 65, 239.0_ext / 49},
    {"larger not taken at the top", 319, 239, kTop, app::cmMP, 319, 239, kTop, 32767, kKeep},
    // kTop x Kxy rounds to 32768: the half-width is held at 32767.
    {"larger up to the top", 319, 239, kTop - 1, app::cmMP, 319, 239, kTop, 32767, 239.0_ext / kTop},
    {"fast larger not taken near the top", 319, 239, kTop - 16, app::cmFMP, 319, 239, kTop - 16, 32746, kKeep},
    {"fast larger", 319, 239, kTop - 17, app::cmFMP, 319, 239, kTop - 1, 32766, 239.0_ext / (kTop - 1)},
    {"zoom in by 1/10", 319, 239, 48, app::cmMM1, 319, 239, 24, 32, 10.0_ext},
    {"zoom in by 10/10", 319, 239, 48, app::cmMM0, 319, 239, 239, 319, 1.0_ext},
    {"zoom out by 1", 319, 239, 48, app::cmMP1, 319, 239, 239, 319, 1.0_ext},
    {"zoom out by 10", 319, 239, 48, app::cmMP0, 319, 239, 2390, 3190, 0.1_ext},
};

TEST_F(CursorTest, StepsMoveAndSizeWithinTheirBounds) {
  for (const StepCase& c : kSteps) {
    SCOPED_TRACE(c.name);
    Cur->PosX = c.pos_x;
    Cur->PosY = c.pos_y;
    Cur->hY = c.h_y;
    // The limit is applied before the value is narrowed. kTop gives 32767.57, which rounds to
    // 32768 and no longer fits in int16_t.
    Cur->hX = static_cast<int16_t>(std::min<int64_t>(32767, pc::RoundToInteger(c.h_y * app::Kxy)));
    Cur->Mag = 239.0_ext / c.h_y;
    // Kept for the rows marked kKeep, which expect exactly this value after the step.
    const pc::Extended mag_before = Cur->Mag;
    // The choice of method rests on the order of the command values: moves up to cmMDC, size steps
    // up to cmFMP, standard zooms above that. A command added to the table has to fit this order.
    if (c.cmd <= app::cmMDC)
      Cur->Move(c.cmd);
    else if (c.cmd <= app::cmFMP)
      Cur->Scale(c.cmd);
    else
      Cur->StdScale(c.cmd);
    EXPECT_EQ(Cur->PosX, c.want_x);
    EXPECT_EQ(Cur->PosY, c.want_y);
    EXPECT_EQ(Cur->hY, c.want_hy);
    EXPECT_EQ(Cur->hX, c.want_hx);
    EXPECT_EQ(Cur->Mag, pc::IsNan(c.want_mag) ? mag_before : c.want_mag);
  }
}

// The fractions run from -0.5 to 0.5 across the screen, with y growing upwards while rows count
// downwards. 639 and 479 are odd, so no pixel is the exact middle: column 319 gives about -0.0008,
// not 0.
TEST_F(CursorTest, GetPosGivesFractionsOfTheViewport) {
  const struct {
    int16_t x, y;
    pc::Extended want_x, want_y;
  } cases[] = {
      {0, 0, -0.5_ext, 0.5_ext},
      {639, 479, 0.5_ext, -0.5_ext},
      {319, 239, 319.0_ext / 639 - 0.5_ext, 0.5_ext - 239.0_ext / 479},
  };
  for (const auto& c : cases) {
    Cur->SetPos(c.x, c.y);
    pc::Extended x = 0, y = 0;
    Cur->GetPos(x, y);
    EXPECT_EQ(x, c.want_x) << c.x;
    EXPECT_EQ(y, c.want_y) << c.y;
  }
}

TEST_F(CursorTest, StepInTextStateRewritesTheInformationScreen) {
  // Moves to column 639, whose fraction is 0.5. No redraw is asked for here; the step itself has
  // to update the text.
  Cur->Move(app::cmMRC);
  EXPECT_EQ(Text(47, 9, 4), "0.50");
  Cur->StdScale(app::cmMM1);
  EXPECT_EQ(Text(47, 10, 6), " 10.00");
}

// A zoom whose applied frame would leave the 80-bit range is not taken.
TEST_F(CursorTest, ZoomOutOfTheRangeIsNotTaken) {
  Man->Radius = 0x1p7998_ext;  // a quarter of the largest radius a view may have
  // Magnify and Delta are set along with Radius, so that the three describe the same view.
  Man->Magnify = 1.0_ext / Man->Radius;
  Man->Delta = Man->Radius / app::DRadius;
  // The starting view has to fit; otherwise a refused zoom would say nothing about the zoom.
  ASSERT_TRUE(app::ViewFits(Man->PosX, Man->PosY, Man->Radius));
  // Mag 0.1 would make the radius ten times larger, where only a factor of four is left, so size
  // and Mag stay as they were.
  Cur->StdScale(app::cmMP0);
  EXPECT_EQ(Cur->hY, 48);
  EXPECT_EQ(Cur->Mag, 5.0_ext);
  // Unchecked, 200 steps of 16 would take hY from 48 to 3248. The range ends at a factor of four,
  // a Mag of 0.25, which is hY 956.
  for (int i = 0; i < 200; ++i) Cur->Scale(app::cmFMP);
  EXPECT_GE(Cur->Mag, 0.25_ext) << "grew past the range";
  Cur->StdScale(app::cmMM1);
  EXPECT_EQ(Cur->Mag, 10.0_ext) << "zooming in stays possible";
}

// ---- drawing and restoring ----

class CursorPictureTest : public ViewerTest {
 protected:
  // The picture is a pattern because the marks have dark bands in colour 0, which would not show
  // up in a comparison on a black screen.
  void SetUp() override {
    ViewerTest::SetUp();
    app::SetGraphMode();
    PaintPattern();
  }
};

// Unlike the step table, this gives both half-sizes, so a frame need not come from a real sequence
// of steps.
struct FrameCase {
  const char* name;
  int16_t pos_x, pos_y, h_x, h_y;
};

// The frames cover marks cut off by an edge, marks that overlap (half-sizes 6 and 5 are less than
// the aperture of 16), and corners far off the screen. In the last one 639 + 32767 = 33406 is more
// than int16_t holds.
const FrameCase kFrames[] = {
    {"centred", 319, 239, 64, 48},
    {"at the left edge", 0, 239, 64, 48},
    {"in the bottom-right corner", 639, 479, 64, 48},
    {"brackets over the cross", 319, 239, 6, 5},
    {"wider than the screen", 100, 100, 3190, 2390},
    {"at the top of the size range", 639, 0, 32767, kTop},
};

TEST_F(CursorPictureTest, ShowThenHideLeavesThePictureAsItWas) {
  const std::vector<uint8_t> clean = Pixels();
  for (const FrameCase& c : kFrames) {
    SCOPED_TRACE(c.name);
    // The fields may be set directly only because the cursor is hidden at this point; a visible
    // one would have to be taken off its old place first.
    Cur->PosX = c.pos_x;
    Cur->PosY = c.pos_y;
    Cur->hX = c.h_x;
    Cur->hY = c.h_y;
    Cur->ChangeVisible();
    // Without this check the test would also pass if ChangeVisible never drew anything.
    EXPECT_NE(Pixels(), clean) << "nothing drawn";
    Cur->ChangeVisible();
    EXPECT_EQ(Pixels(), clean);
  }
}

TEST_F(CursorPictureTest, MovingAVisibleCursorRestoresTheOldPlace) {
  const std::vector<uint8_t> clean = Pixels();
  Cur->ChangeVisible();
  // Mixes moves with size changes in both directions, so the area to restore differs from step to
  // step. The commands go through Execute, as the program runs them.
  for (uint8_t cmd : {app::cmFLC, app::cmMP1, app::cmMM, app::cmMDC, app::cmMM1, app::cmRC}) app::Execute(cmd);
  Cur->ChangeVisible();
  EXPECT_EQ(Pixels(), clean);
}

TEST_F(CursorPictureTest, MarksAreLightLinesInDarkBandsWithAHoleAtTheCentre) {
  Cur->ChangeVisible();
  // The starting cursor as the first test checks it, written out so that each probe reads as a
  // distance from the centre or from a corner.
  const int px = 319, py = 239, hx = 64, hy = 48, A = 16;
  // No pixel has this value. It stands for "whatever the pattern has here", meaning that the
  // cursor must not have touched the pixel.
  constexpr int kPicture = -1;
  const struct {
    int x, y, want;
  } probes[] = {
      {px + 3, py, 15}, {px + 3, py + 1, 0}, {px + 3, py - 1, 0},                  // cross arm
      {px + A - 1, py, 15}, {px + A, py, 0}, {px + A + 1, py, kPicture},           // arm end
      {px, py - A + 1, 15}, {px, py - A, 0}, {px, py - A - 1, kPicture},
      {px - 1, py - 5, 0}, {px + 2, py - 5, kPicture},
      {px - hx, py - hy, 15}, {px - hx - 1, py - hy - 1, 0},                        // top-left
      {px - hx + A - 1, py - hy, 15}, {px - hx + A, py - hy, 0}, {px - hx + A + 1, py - hy, kPicture},
      {px - hx, py - hy + A - 1, 15}, {px - hx + 2, py - hy + 2, kPicture},
      {px + hx, py - hy, 15}, {px + hx + 1, py - hy - 1, 0}, {px + hx - A, py - hy, 0},  // top-right
      {px - hx, py + hy, 15}, {px - hx, py + hy - A, 0}, {px - hx + 1, py + hy + 1, 0},  // bottom-left
      {px + hx, py + hy, 15}, {px + hx - A + 1, py + hy, 15}, {px + hx + 1, py + hy + 1, 0},  // bottom-right
      {px + hx, py + hy - A + 1, 15}, {px + hx - 2, py + hy - 2, kPicture},
  };
  for (const auto& p : probes) {
    const int want = p.want == kPicture ? ViewerTest::PatternAt(p.x, p.y) : p.want;
    EXPECT_EQ(Pixel(p.x, p.y), want) << "at (" << p.x << ", " << p.y << ")";
  }
  // The hole is 5 by 5 pixels, two to each side of the centre; the arms begin at distance 3, where
  // the first probe finds colour 15.
  for (int y = py - 2; y <= py + 2; ++y)
    for (int x = px - 2; x <= px + 2; ++x) EXPECT_EQ(Pixel(x, y), PatternAt(x, y)) << "hole at (" << x << ", " << y << ")";
}

TEST_F(CursorPictureTest, CursorOffMovesWithoutDrawingAndShowsAtTheNewPlace) {
  const std::vector<uint8_t> clean = Pixels();
  // A hidden cursor still changes its position, here to column 0, but must leave the screen alone.
  Cur->Move(app::cmMLC);
  EXPECT_EQ(Pixels(), clean);
  Cur->ChangeVisible();
  // Column 0 is now the centre and shows the picture through the hole. Column 5 lies on the right
  // arm, which runs from 3 to 15.
  EXPECT_EQ(Pixel(0, 239), PatternAt(0, 239));
  EXPECT_EQ(Pixel(5, 239), 15);
}

}  // namespace
