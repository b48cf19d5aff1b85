// The palette through the DAC registers.
#include <gtest/gtest.h>

#include <array>

#include "pc/video.h"
#include "svga_pc.h"

namespace {

// Checks the palette calls against the virtual DAC. Entry reads a colour straight from the
// machine, so writes are judged without relying on GetPalette, which is then compared with the
// palette that was set.
class SvgaPaletteTest : public SvgaTest {
 protected:
  std::array<uint8_t, 3> Entry(int i) { return machine().video().DacEntry(static_cast<uint8_t>(i)); }
};

TEST_F(SvgaPaletteTest, SetColorChangesOneEntryOnly) {
  std::array<std::array<uint8_t, 3>, 256> before;
  for (int i = 0; i < 256; ++i) before[i] = Entry(i);
  svga::SetColor(255, 63, 0, 0);
  EXPECT_EQ(Entry(255), (std::array<uint8_t, 3>{63, 0, 0}));
  for (int i = 0; i < 255; ++i) ASSERT_EQ(Entry(i), before[i]) << i;
}

TEST_F(SvgaPaletteTest, SetThenGetGivesThePaletteBackFromEntryZero) {
  svga::tPalette p;
  for (int i = 0; i < 256; ++i)
    p[i] = {static_cast<uint8_t>(i % 64), static_cast<uint8_t>((i * 3) % 64), static_cast<uint8_t>(63 - i % 64)};
  // Indexes left elsewhere, one mid-entry, do not shift the transfer.
  pc::outb(pc::kDacWriteIndexPort, 100);
  // One byte of three leaves the DAC expecting green of entry 100, so SetPalette has to set the
  // index itself.
  pc::outb(pc::kDacDataPort, 1);
  svga::SetPalette(p);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(Entry(i), (std::array<uint8_t, 3>{p[i].Red, p[i].Green, p[i].Blue})) << i;

  pc::outb(pc::kDacReadIndexPort, 7);
  // Likewise leaves the read side in the middle of entry 7.
  pc::inb(pc::kDacDataPort);
  svga::tPalette back{};
  svga::GetPalette(back);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(back[i].Red, p[i].Red) << i;
    ASSERT_EQ(back[i].Green, p[i].Green) << i;
    ASSERT_EQ(back[i].Blue, p[i].Blue) << i;
  }
}

// Values above 63 pass through whole: a 6-bit mask would turn 64 into 0 and 0xFF into 63.
TEST_F(SvgaPaletteTest, ComponentsReachTheDacUnmasked) {
  svga::SetColor(3, 64, 0x80, 0xFF);
  EXPECT_EQ(Entry(3), (std::array<uint8_t, 3>{64, 0x80, 0xFF}));
  svga::tPalette back{};
  svga::GetPalette(back);
  EXPECT_EQ(back[3].Red, 64);
  EXPECT_EQ(back[3].Blue, 0xFF);
}

}  // namespace
