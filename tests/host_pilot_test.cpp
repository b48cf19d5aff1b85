// The movie's pilot reads the script's last view off the program's own
// information screen: the centre, the radius from whichever field holds more
// digits, and the render quality.
#include "host/script/pilot.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/screens.h"
#include "explore_fixture.h"
#include "pc/extended.h"

namespace {

class PilotInfoScreen : public ViewerTest {
 protected:
  std::vector<uint8_t> Cells() {
    const uint8_t* text = memory().At(pc::kTextVideoSeg, 0);
    return {text, text + pc::kTextColumns * pc::kTextRows * 2};
  }
};

TEST_F(PilotInfoScreen, ReadsTheViewAndTheQualityTheProgramShows) {
  struct Case {
    long double x, y, radius;
    uint8_t quality;
  };
  const Case cases[] = {
      {-0.5L, 0.0L, 2.0L, 1},
      {-0.743643887037151L, 0.131825904205330L, 1e-12L, 8},  // 15 decimals hold 4 digits of it
      {1.25L, -0.375L, 37.5L, 32},
      {0.0L, 0.0L, 3e-30L, 2},
  };
  for (const Case& c : cases) {
    app::Man->PosX = pc::FromLongDouble(c.x);
    app::Man->PosY = pc::FromLongDouble(c.y);
    app::Man->Radius = pc::FromLongDouble(c.radius);
    app::Man->Magnify = 1 / app::Man->Radius;
    app::RenderQuality = c.quality;
    app::ShowText();
    host::InfoView info;
    ASSERT_TRUE(host::ReadInfoScreen(Cells(), &info)) << c.radius;
    EXPECT_NEAR(static_cast<double>(info.view.x), static_cast<double>(c.x), 1e-15);
    EXPECT_NEAR(static_cast<double>(info.view.y), static_cast<double>(c.y), 1e-15);
    EXPECT_NEAR(static_cast<double>(info.view.radius / c.radius), 1.0, 1e-14) << c.radius;
    EXPECT_EQ(info.quality, c.quality);
  }
}

TEST_F(PilotInfoScreen, AnotherScreenIsNoView) {
  app::ShowHelp();
  host::InfoView info;
  EXPECT_FALSE(host::ReadInfoScreen(Cells(), &info));
  // A centre too wide for its field writes over the one beside it.
  app::Man->PosX = pc::FromLongDouble(1e40L);
  app::ShowText();
  EXPECT_FALSE(host::ReadInfoScreen(Cells(), &info));
}

}  // namespace
