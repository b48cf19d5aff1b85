// Opening and closing graphics modes, the window entry and the result texts.
#include <gtest/gtest.h>

#include <functional>

#include "pc/cpu.h"
#include "pc/runtime.h"
#include "svga_pc.h"

namespace {

using svga::SVGAResult;

// Checks what opening and closing graphics modes do to the library's global state and to the
// virtual PC's screen. Tests built on SvgaTest use a machine made by the fixture; the tables that
// need their own configuration build a machine for each case, bind it and call ResetState before
// OpenSVGA, because the library's variables outlive any one machine. Results are read twice, from
// the library's variables and from the machine, so that a disagreement between the two shows.
TEST_F(SvgaTest, OpeningAModeTakesItsGeometry) {
  struct Case {
    uint16_t mode;
    int16_t max_x, max_y;
  };
  for (Case c : {Case{0x13, 319, 199}, Case{0x100, 639, 399}, Case{0x101, 639, 479}, Case{0x103, 799, 599},
                 Case{0x105, 1023, 767}, Case{0x107, 1279, 1023}, Case{0x120, 1599, 1199}}) {
    SCOPED_TRACE(c.mode);
    svga::OpenSVGA(c.mode);
    EXPECT_EQ(SVGAResult, svga::grOk);
    EXPECT_EQ(svga::GetMaxX, c.max_x);
    EXPECT_EQ(svga::GetPortX, c.max_x);
    EXPECT_EQ(svga::VPMaxX, c.max_x);
    EXPECT_EQ(svga::GetMaxY, c.max_y);
    EXPECT_EQ(svga::GetPortY, c.max_y);
    EXPECT_EQ(svga::VPMaxY, c.max_y);
    // VPLenghtX is a count, not a last index: 639 gives 640. The fixture's At uses it as the row
    // length.
    EXPECT_EQ(svga::VPLenghtX, c.max_x + 1);
    EXPECT_EQ(svga::DisplayY, c.max_y + 1);
    EXPECT_EQ(svga::VPMinX, 0);
    EXPECT_EQ(svga::VPMinY, 0);
    EXPECT_EQ(svga::ActiveWin, 0);
    EXPECT_EQ(svga::VideoSegment, 0xA000);
    EXPECT_EQ(svga::APAddress, 0);
    EXPECT_EQ(machine().video().mode().number, c.mode);
    EXPECT_EQ(svga::GetActiveVideoMode, c.mode);
    // Back to text mode 3 before the next case; otherwise the next open would record this graphics
    // mode as its prior one.
    svga::CloseSVGA();
  }
}

// Each failure leaves the mode, and everything before the failing step, as it was.
TEST(SvgaOpenFailure, EachFailureGivesItsCodeAndChangesNothing) {
  struct Case {
    const char* what;
    std::function<void(pc::Config&)> configure;
    uint16_t fail_next;  // a VBE function that fails once, or 0
    uint16_t mode;
    uint8_t result;
    uint16_t prior;      // GetPriorVideoMode afterwards
  };
  // The prior column tells how far the open got. The controller checks fail before the old mode is
  // recorded and leave 0; the mode checks fail after it and leave 3. Mode 0x107 needs 1280 * 1024
  // = 1310720 bytes, more than the 1048576 configured in its case.
  const Case cases[] = {
      {"no VBE", [](pc::Config& c) { c.vbe_present = false; }, 0, 0x101, svga::grVBENotDetected, 0},
      {"controller call fails", [](pc::Config&) {}, 0x4F00, 0x101, svga::grVBENotDetected, 0},
      {"VBE 1.2", [](pc::Config& c) { c.vbe_version = 0x0102; }, 0, 0x101, svga::grOldVBEVersion, 0},
      {"VBE 1.99", [](pc::Config& c) { c.vbe_version = 0x0199; }, 0, 0x101, svga::grOldVBEVersion, 0},
      {"13h unknown", [](pc::Config& c) { c.vbe_modes = {0x101}; }, 0, 0x13, svga::grModeNotSupported, 3},
      {"mode call fails", [](pc::Config&) {}, 0x4F01, 0x101, svga::grModeNotSupported, 3},
      {"too big for memory", [](pc::Config& c) { c.video_memory_bytes = 1u << 20; }, 0, 0x107,
       svga::grModeNotSupported, 3},
      {"16-colour mode", [](pc::Config&) {}, 0, 0x102, svga::grModeNotSupported, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc::Config config;
    c.configure(config);
    pc::Machine m(config);
    // Declared after the machine, so it is destroyed first and the binding never outlives what it
    // points to.
    pc::ScopedBind bind(m);
    svga::ResetState();
    if (c.fail_next != 0) m.video_bios().FailNext(c.fail_next);
    // Taken after the reset, so the difference is what OpenSVGA itself allocates.
    uint32_t free_before = pc::MemAvail();

    svga::OpenSVGA(c.mode);
    EXPECT_EQ(SVGAResult, c.result);
    EXPECT_EQ(svga::GetPriorVideoMode, c.prior);
    EXPECT_EQ(m.video().mode().number, 3);
    EXPECT_EQ(svga::GetMaxX, 0);
    EXPECT_EQ(svga::GetPortY, 0);
    // A successful open moves the window once, so zero shows that the failure came before that
    // step.
    EXPECT_EQ(m.video_bios().window_moves(), 0u);
    EXPECT_EQ(pc::MemAvail(), free_before) << "both blocks are given back";
  }
  svga::ResetState();
}

// 0x0200 is accepted while 0x0199 is refused in the table above. The heap check covers the success
// path, where the temporary blocks must be freed as well.
TEST(SvgaOpenVersion, NewerVersionsOpen) {
  for (uint16_t version : {0x0200, 0x0300}) {
    SCOPED_TRACE(version);
    pc::Config config;
    config.vbe_version = version;
    pc::Machine m(config);
    pc::ScopedBind bind(m);
    svga::ResetState();
    uint32_t free_before = pc::MemAvail();
    svga::OpenSVGA(0x101);
    EXPECT_EQ(SVGAResult, svga::grOk);
    EXPECT_EQ(pc::MemAvail(), free_before);
  }
  svga::ResetState();
}

// The first open sets 640 x 480. The second fails at the mode information call, before the
// geometry is written, so 639 and 479 remain instead of 1023 and 767.
TEST_F(SvgaTest, AFailedOpenKeepsTheLastGeometry) {
  svga::OpenSVGA(0x101);
  svga::CloseSVGA();
  machine().video_bios().FailNext(0x4F01);
  svga::OpenSVGA(0x105);
  EXPECT_EQ(SVGAResult, svga::grModeNotSupported);
  EXPECT_EQ(svga::GetMaxX, 639);
  EXPECT_EQ(svga::GetPortY, 479);
}

// After a refused mode set the result is still grOk and the geometry is that of the requested
// mode. GetActiveVideoMode, still 3, is what tells which mode is on the screen.
TEST_F(SvgaTest, AFailedModeSetGoesUnnoticed) {
  machine().video_bios().FailNext(0x4F02);
  svga::OpenSVGA(0x101);
  EXPECT_EQ(SVGAResult, svga::grOk);
  EXPECT_EQ(svga::GetActiveVideoMode, 3);
  EXPECT_EQ(machine().video().mode().number, 3);
  EXPECT_EQ(svga::GetMaxX, 639);
}

// The geometry variables survive the close, so a nonzero GetMaxX does not mean that a graphics
// mode is open.
TEST_F(SvgaTest, ClosingReturnsToThePriorModeAndKeepsTheGeometry) {
  svga::OpenSVGA(0x105);
  EXPECT_EQ(svga::GetPriorVideoMode, 3);
  svga::CloseSVGA();
  EXPECT_EQ(machine().video().mode().number, 3);
  EXPECT_EQ(svga::GetActiveVideoMode, 3);
  EXPECT_EQ(svga::GetPortX, 1023);
  EXPECT_EQ(svga::GetMaxY, 767);
}

// Only one prior mode is kept. The second open replaces 3 with 0x101, so one close leads back to
// 0x101 and not to text.
TEST_F(SvgaTest, ASecondOpenRecordsTheGraphicsModeAsPrior) {
  svga::OpenSVGA(0x101);
  svga::OpenSVGA(0x103);
  EXPECT_EQ(svga::GetPriorVideoMode, 0x101);
  svga::CloseSVGA();
  EXPECT_EQ(machine().video().mode().number, 0x101);
}

TEST_F(SvgaTest, WinDoorIsTheModesDirectEntry) {
  svga::OpenSVGA(0x101);
  EXPECT_EQ(svga::WinDoor, machine().video_bios().window_function());
  EXPECT_EQ(window_moves(), 1u) << "the window is put at 0 on opening";
}

class SvgaNoWindowFunctionTest : public SvgaTest {
 protected:
  SvgaNoWindowFunctionTest() : SvgaTest(Make()) {}
  // Static because it runs while the base class is being constructed, before this object's own
  // part exists.
  static pc::Config Make() {
    pc::Config c;
    c.window_function = false;
    return c;
  }
};

TEST_F(SvgaNoWindowFunctionTest, WithoutADirectEntryTheWindowMovesThroughTheBios) {
  OpenFilled(0x101);
  // WinDoor then holds the library's own routine, so it has a usable entry whether or not the mode
  // record supplies one.
  EXPECT_EQ(svga::WinDoor, pc::CodeAddress(svga::BIOSWinFunc));
  uint64_t before = window_moves();
  // 200 * 640 = 128000, and 128000 / 65536 gives position 1, so this pixel needs exactly one move
  // from position 0.
  svga::PutPixel(0, 200, 42);  // address 128000: position 1
  EXPECT_EQ(window_moves(), before + 1);
  EXPECT_EQ(svga::ActiveWin, 1);
  EXPECT_EQ(At(0, 200), 42);
}

// 320 * 200 = 64000 bytes fit in one 64 KiB window, so position 0 reaches every pixel. The canary
// at 64000 shows that drawing stops at the last one.
TEST_F(SvgaTest, Mode13hNeverMovesTheWindow) {
  OpenFilled(0x13);
  uint64_t before = window_moves();
  svga::Bar(0, 0, 320, 200, 9);
  svga::PutPixel(319, 199, 8);
  EXPECT_EQ(window_moves(), before);
  EXPECT_EQ(vram()[0], 9);
  EXPECT_EQ(vram()[63999], 8);
  EXPECT_EQ(vram()[64000], kCanary);
}

// Codes without a text of their own are given in decimal, so 0x83 reads as class 131.
TEST(SvgaErrorMsg, NamesEveryCodeAndNumbersTheRest) {
  struct Case {
    uint8_t code;
    const char* text;
  };
  for (Case c : {Case{0x00, "Operation succesful"}, Case{0x01, "VBE call failed"}, Case{0x80, "VBE not detected"},
                 Case{0x81, "Old VBE version"}, Case{0x82, "Mode not supported"}, Case{0xD0, "Memory error"},
                 Case{0xD1, "Data too large"}, Case{0xD2, "Invalid memory pointer"}, Case{0xE0, "File error"},
                 Case{0xE1, "Bad file format"}, Case{0xF0, "Page not present"}, Case{0xF1, "Out of range"},
                 Case{0xFF, "Invalid parameter"}, Case{2, "SVGA error class 2"}, Case{100, "SVGA error class 100"},
                 Case{0x83, "SVGA error class 131"}, Case{0xFE, "SVGA error class 254"}}) {
    // Widened to int because a uint8_t would be printed as a character.
    EXPECT_EQ(svga::SVGAErrorMsg(c.code), c.text) << int{c.code};
  }
}

}  // namespace

// Leftover heap bytes that read "VBE2" must not make the BIOS write its long
// block past the 256-byte buffer.
TEST_F(SvgaTest, LeftoverHeapBytesNeverAskForTheLongControllerBlock) {
  // The second block stands guard behind the first: a 512-byte reply written into a 256-byte
  // buffer would run on into it.
  const pc::FarPtr first = pc::GetMem(256);
  const pc::FarPtr next = pc::GetMem(256);
  auto* stale = static_cast<uint8_t*>(pc::HostOf(first));
  std::memcpy(stale, "VBE2", 4);
  auto* canary = static_cast<uint8_t*>(pc::HostOf(next));
  std::memset(canary, 0xA5, 256);
  pc::FreeMem(first, 256);  // OpenSVGA's first buffer lands here again

  svga::OpenSVGA(0x101);
  // The guard bytes prove something only if the controller call really ran, hence the check for
  // success first.
  ASSERT_EQ(svga::SVGAResult, svga::grOk);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(canary[i], 0xA5) << i;
  pc::FreeMem(next, 256);
}
