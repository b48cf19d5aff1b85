// The program built for VBE 1.2: the version it accepts and its shorter mode record.
#include <gtest/gtest.h>

#include <cstddef>

#include "svga_pc.h"

namespace {

// Checks the build whose lowest accepted version is VBE 1.2: the layout of its mode record at
// compile time, and OpenSVGA against machines of several versions at run time.
static_assert(vesa::SupportedVBEVersion == 0x0102);
static_assert(sizeof(vesa::tModeInfoBlock) == 256);
static_assert(offsetof(vesa::tModeInfoBlock, Reserved) == 40, "no VBE 2.0 fields");

TEST(SvgaVbe12, OpensOnEveryVersionFrom12AndRefusesOlder) {
  struct Case {
    uint16_t version;
    uint8_t result;
  };
  for (Case c : {Case{0x0100, svga::grOldVBEVersion}, Case{0x0101, svga::grOldVBEVersion},
                 Case{0x0102, svga::grOk}, Case{0x0200, svga::grOk}, Case{0x0300, svga::grOk}}) {
    SCOPED_TRACE(c.version);
    pc::Config config;
    config.vbe_version = c.version;
    pc::Machine m(config);
    pc::ScopedBind bind(m);
    svga::ResetState();
    svga::OpenSVGA(0x101);
    EXPECT_EQ(svga::SVGAResult, c.result);
    // A refused version must leave the machine in text mode 3, not merely return an error code.
    EXPECT_EQ(m.video().mode().number, c.result == svga::grOk ? 0x101 : 3);
    if (c.result == svga::grOk) svga::CloseSVGA();
  }
  svga::ResetState();
}

}  // namespace
