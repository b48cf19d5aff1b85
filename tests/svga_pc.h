// A virtual PC for the graphics library's tests: the library's state put back
// to program start, and a look at video memory behind the window.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "pc/machine.h"
#include "pc/video.h"
#include "pc/video_bios.h"
#include "svga/state.h"
#include "svga/svga.h"
#include "test_pc.h"
#include "vesa/vesa.h"

class SvgaTest : public PcTest {
 protected:
  static constexpr uint8_t kCanary = 0xCC;

  explicit SvgaTest(pc::Config config = {}) : PcTest(std::move(config)) {
    svga::ResetState();
  }
  ~SvgaTest() override { svga::ResetState(); }

  uint8_t* vram() { return machine().video().vram(); }
  uint64_t window_moves() { return machine().video_bios().window_moves(); }

  // Opens a mode and fills its screen and the bytes after it with the canary.
  void OpenFilled(uint16_t mode) {
    svga::OpenSVGA(mode);
    ASSERT_EQ(svga::SVGAResult, svga::grOk);
    std::memset(vram(), kCanary, machine().video().vram_bytes());
  }
  uint8_t& At(int x, int y) { return vram()[static_cast<size_t>(y) * svga::VPLenghtX + x]; }
};
