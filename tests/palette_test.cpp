/*
 * Checks that the rainbow palette reaches the emulated card's DAC and that the palette found
 * before it comes back. The tests call into the app and then read 768 DAC bytes, three for each of
 * 256 entries, from a video snapshot. Installing takes heap memory for a copy of the prior palette
 * and restoring gives it back, so free memory is compared along with the colours. The last test
 * builds its own machine, because there the program has to stop with a runtime error.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "app/palette.h"
#include "pc/runtime.h"
#include "pc/video.h"
#include "svga/svga.h"
#include "test_pc.h"

namespace {

constexpr uint16_t kMode640x480 = 0x101;

class PaletteTest : public PcTest {
 protected:
  void SetUp() override {
    svga::OpenSVGA(kMode640x480);
    ASSERT_EQ(svga::SVGAResult, svga::grOk);
  }
  std::array<uint8_t, 768> Dac() { return machine().video().Snapshot().dac; }
};

TEST_F(PaletteTest, InstallsTheNineRamps) {
  app::SetRainbowPalette();
  ASSERT_TRUE(app::IsPaletteInstalled);
  const auto dac = Dac();
  struct Entry {
    int index;
    uint8_t r, g, b;
  };
  // Literal values, independent of RainbowColour, which the loop further down compares against.
  // They sit mostly at ramp ends: 63 and 64 are both (62, 0, 62), the end of one ramp and the
  // start of the next.
  const Entry spots[] = {
      {0, 0, 0, 0},      {1, 4, 4, 4},      {2, 8, 8, 8},     {15, 60, 60, 60}, {16, 62, 62, 62},
      {31, 2, 2, 2},     {32, 0, 0, 0},     {63, 62, 0, 62},  {64, 62, 0, 62},  {95, 0, 0, 62},
      {127, 0, 62, 62},  {159, 0, 62, 0},   {191, 62, 62, 0}, {223, 62, 0, 0},  {224, 62, 0, 0},
      {255, 0, 0, 0},
  };
  for (const Entry& e : spots) {
    EXPECT_EQ(dac[e.index * 3 + 0], e.r) << e.index;
    EXPECT_EQ(dac[e.index * 3 + 1], e.g) << e.index;
    EXPECT_EQ(dac[e.index * 3 + 2], e.b) << e.index;
  }
  // Every entry as the table gives it, all within 0..62.
  for (int i = 0; i < 256; ++i) {
    const svga::tRGB c = app::RainbowColour(static_cast<uint8_t>(i));
    EXPECT_EQ(dac[i * 3 + 0], c.Red) << i;
    EXPECT_EQ(dac[i * 3 + 1], c.Green) << i;
    EXPECT_EQ(dac[i * 3 + 2], c.Blue) << i;
    EXPECT_LE(std::max({c.Red, c.Green, c.Blue}), 62) << i;
  }
}

TEST_F(PaletteTest, RestoreGivesBackThePaletteFoundAndItsMemory) {
  const auto before = Dac();
  const uint32_t free_before = pc::MemAvail();
  app::SetRainbowPalette();
  EXPECT_LT(pc::MemAvail(), free_before);
  // A second install keeps the first copy, not a copy of the rainbow.
  app::SetRainbowPalette();
  app::RestorePriorPalette();
  EXPECT_FALSE(app::IsPaletteInstalled);
  EXPECT_EQ(app::OldPalette, nullptr);
  EXPECT_EQ(Dac(), before);
  EXPECT_EQ(pc::MemAvail(), free_before);
}

TEST_F(PaletteTest, RestoreWithoutInstallChangesAndFreesNothing) {
  // Gives one entry a value set by the test itself, so the comparison covers more than the colours
  // the mode came up with.
  svga::SetColor(7, 1, 2, 3);
  const auto before = Dac();
  const uint32_t free_before = pc::MemAvail();
  app::RestorePriorPalette();
  EXPECT_EQ(Dac(), before);
  EXPECT_EQ(pc::MemAvail(), free_before);
}

TEST(PaletteHeap, NoRoomForTheCopyStopsWithError203InTextMode) {
  pc::Machine m;
  // Requests are 512 bytes once less than 0xFFF0 is free in one block, so they fit while the loop
  // runs: from 800 bytes at most 288 stay, too few for the copy.
  const int code = pc::RunProgram(m, [] {
    // Leave less than the 768 bytes the copy needs.
    while (pc::MaxAvail() >= 768) pc::GetMem(static_cast<uint16_t>(pc::MaxAvail() >= 0xFFF0 ? 0xFFF0 : 512));
    svga::OpenSVGA(kMode640x480);
    app::SetRainbowPalette();
    ADD_FAILURE() << "went on without the copy";
  });
  EXPECT_EQ(code, pc::kErrHeapOverflow);
  // rfind with position 0 can match only at the start, so this is a prefix test; the address after
  // "at" is left open.
  EXPECT_EQ(m.runtime().report.rfind("Runtime error 203 at ", 0), 0u) << m.runtime().report;
  EXPECT_FALSE(app::IsPaletteInstalled);
  EXPECT_TRUE(m.video().Snapshot().text) << "the report must land on a readable screen";
}

}  // namespace
