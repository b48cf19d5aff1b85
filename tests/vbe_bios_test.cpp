// The video BIOS's VBE services, called through int 10h as a program would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/video.h"
#include "pc/video_bios.h"
#include "test_pc.h"

namespace {

// Checks the virtual video BIOS from the caller's side, through int 10h and the direct window
// entry. Call loads the registers, points ES:DI at a scratch block and returns the registers as
// the BIOS left them; the small readers then pick fields out of the block by offset. The fixture
// fills the block and its surroundings with a canary before each test, so a reply that is too
// long, or a refused call that writes, can be seen. Derived fixtures change only the machine's
// configuration.
constexpr uint8_t kCanary = 0xCC;
// A scratch block in conventional memory, with room for canaries around it.
constexpr uint16_t kBlockSeg = 0x2000;
// Not zero, so that 16 canary bytes lie in front of the block.
constexpr uint16_t kBlockOff = 0x0010;

class VbeBiosTest : public PcTest {
 protected:
  explicit VbeBiosTest(pc::Config config = {}) : PcTest(std::move(config)) {
    // 0x400 bytes cover the 16 in front, the longest reply of 512, and 496 behind it.
    std::memset(memory().At(kBlockSeg, 0), kCanary, 0x400);
  }

  pc::Regs Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.es = kBlockSeg;
    r.di = kBlockOff;
    pc::intr(pc::kVideoBiosVector, r);
    return r;
  }
  // Offsets wrap at 16 bits, which lets U8(-1) read the byte before the block: 0xFFFF + 0x10 is
  // cut to 0x000F.
  uint8_t* Block(uint16_t at = 0) { return memory().At(kBlockSeg, static_cast<uint16_t>(kBlockOff + at)); }
  uint16_t U16(uint16_t at) { return memory().Read16(kBlockSeg, static_cast<uint16_t>(kBlockOff + at)); }
  uint32_t U32(uint16_t at) { return memory().Read32(kBlockSeg, static_cast<uint16_t>(kBlockOff + at)); }
  uint8_t U8(uint16_t at) { return *Block(at); }

  std::string StringAt(pc::FarPtr p) { return reinterpret_cast<const char*>(memory().At(p)); }
  std::vector<uint16_t> ModeList(pc::FarPtr p) {
    std::vector<uint16_t> modes;
    // Walks 16-bit mode numbers until the 0xFFFF end mark; the list carries no count.
    for (uint16_t off = pc::FarOff(p);; off = static_cast<uint16_t>(off + 2)) {
      uint16_t m = memory().Read16(pc::FarSeg(p), off);
      if (m == 0xFFFF) return modes;
      modes.push_back(m);
    }
  }
};

TEST_F(VbeBiosTest, ControllerInformationFillsTheShortBlock) {
  pc::Regs r = Call(pc::kVbeGetControllerInfo);
  ASSERT_EQ(r.ax, pc::kVbeStatusOk);
  EXPECT_EQ(0, std::memcmp(Block(0), "VESA", 4));
  EXPECT_EQ(U16(4), 0x0300);
  EXPECT_FALSE(StringAt(U32(6)).empty());
  // The short block has no room of its own for the string, so the pointer leads into ROM.
  EXPECT_EQ(pc::FarSeg(U32(6)), pc::kRomSeg);
  EXPECT_EQ(ModeList(U32(14)), (std::vector<uint16_t>{0x13, 0x100, 0x101, 0x103, 0x105, 0x107, 0x120}));
  EXPECT_EQ(U16(18), 64) << "4 MiB in 64 KiB blocks";
  EXPECT_EQ(U8(-1), kCanary);
  EXPECT_EQ(U8(256), kCanary) << "no more than 256 bytes without a VBE2 request";
}

TEST_F(VbeBiosTest, AVbe2RequestGetsTheLongBlock) {
  // The request is made by what the buffer holds before the call; the reply then replaces it with
  // VESA.
  std::memcpy(Block(0), "VBE2", 4);
  ASSERT_EQ(Call(pc::kVbeGetControllerInfo).ax, pc::kVbeStatusOk);
  EXPECT_EQ(0, std::memcmp(Block(0), "VESA", 4));
  EXPECT_NE(U16(20), 0) << "OEM software revision";
  for (uint16_t ptr : {22, 26, 30}) EXPECT_FALSE(StringAt(U32(ptr)).empty()) << ptr;
  // Zero rather than the canary, so the reply covers the full 512 bytes, unused tail included.
  EXPECT_EQ(U8(511), 0);
  EXPECT_EQ(U8(512), kCanary);
}

class OldVbeBiosTest : public VbeBiosTest {
 protected:
  OldVbeBiosTest() : VbeBiosTest(Old()) {}
  // Static because its result is needed to construct the base class.
  static pc::Config Old() {
    pc::Config c;
    c.vbe_version = 0x0102;
    c.vbe_modes = {0x101, 0x105};
    return c;
  }
};

TEST_F(OldVbeBiosTest, AnOldBiosIgnoresTheVbe2RequestAndListsOnlyItsModes) {
  std::memcpy(Block(0), "VBE2", 4);
  ASSERT_EQ(Call(pc::kVbeGetControllerInfo).ax, pc::kVbeStatusOk);
  EXPECT_EQ(U16(4), 0x0102);
  EXPECT_EQ(ModeList(U32(14)), (std::vector<uint16_t>{0x101, 0x105}));
  // The canary right after 256 bytes shows that the VBE2 request did not lengthen the reply.
  EXPECT_EQ(U8(256), kCanary);
  // The mode number goes in CX for mode information but in BX for the mode set below.
  EXPECT_EQ(Call(pc::kVbeGetModeInfo, 0, 0x103).ax, pc::kVbeStatusFailed);
  EXPECT_EQ(Call(pc::kVbeSetMode, 0x103).ax, pc::kVbeStatusFailed);
  EXPECT_EQ(machine().video().mode().number, 3) << "a refused mode changes nothing";
}

TEST_F(VbeBiosTest, ModeInformationDescribesEachPackedPixelMode) {
  struct Case {
    uint16_t mode, width, height;
    uint8_t pages;  // further screens in 4 MiB
  };
  // The page count is the number of whole screens that fit in 4 MiB, less the one displayed. For
  // 640 x 480, 4194304 / 307200 gives 13, so 12 further pages.
  for (Case c : {Case{0x13, 320, 200, 64}, Case{0x100, 640, 400, 15}, Case{0x101, 640, 480, 12},
                 Case{0x103, 800, 600, 7}, Case{0x105, 1024, 768, 4}, Case{0x107, 1280, 1024, 2},
                 Case{0x120, 1600, 1200, 1}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(Call(pc::kVbeGetModeInfo, 0, c.mode).ax, pc::kVbeStatusOk);
    EXPECT_EQ(U16(0) & 0x0001, 1) << "supported";
    EXPECT_EQ(U16(0) & 0x0010, 0x0010) << "graphics";
    EXPECT_EQ(U8(2) & 0x07, 0x07) << "window A exists, reads and writes";
    EXPECT_EQ(U8(3), 0) << "no window B";
    EXPECT_EQ(U16(4), 64);
    EXPECT_EQ(U16(6), 64);
    EXPECT_EQ(U16(8), 0xA000);
    EXPECT_EQ(U32(12), machine().video_bios().window_function());
    EXPECT_EQ(U16(16), c.width);
    // Bytes per line, equal to the width because each pixel takes one byte.
    EXPECT_EQ(U16(18), c.width);
    EXPECT_EQ(U16(20), c.height);
    EXPECT_EQ(U8(25), 8);
    EXPECT_EQ(U8(27), 4) << "packed pixel";
    EXPECT_EQ(U8(29), c.pages);
    EXPECT_EQ(U8(255), 0);
    EXPECT_EQ(U8(256), kCanary);
  }
}

// Mode 3 can be set but has no record. The first byte of the block stays a canary, so a refusal
// writes no record.
TEST_F(VbeBiosTest, UnknownModesAndTextModesHaveNoModeInformation) {
  for (uint16_t mode : {0x03, 0x102, 0x110, 0x1FF})
    EXPECT_EQ(Call(pc::kVbeGetModeInfo, 0, mode).ax, pc::kVbeStatusFailed) << mode;
  EXPECT_EQ(U8(0), kCanary);
}

class NoWindowFunctionTest : public VbeBiosTest {
 protected:
  NoWindowFunctionTest() : VbeBiosTest(Make()) {}
  static pc::Config Make() {
    pc::Config c;
    c.window_function = false;
    c.video_memory_bytes = 1u << 20;
    return c;
  }
};

// 1280 * 1024 = 1310720 exceeds the 1048576 bytes fitted. The record is still returned with an OK
// status, so a caller must test bit 0 of the attributes as well as AX.
TEST_F(NoWindowFunctionTest, RecordsCarryNoWindowFunctionAndModesTooBigAreUnsupported) {
  ASSERT_EQ(Call(pc::kVbeGetModeInfo, 0, 0x101).ax, pc::kVbeStatusOk);
  EXPECT_EQ(U32(12), 0u);
  EXPECT_EQ(U16(0) & 0x0001, 1);
  ASSERT_EQ(Call(pc::kVbeGetModeInfo, 0, 0x107).ax, pc::kVbeStatusOk);
  EXPECT_EQ(U16(0) & 0x0001, 0) << "1280 x 1024 does not fit in 1 MiB";
  EXPECT_EQ(Call(pc::kVbeSetMode, 0x107).ax, pc::kVbeStatusFailed);
}

TEST_F(VbeBiosTest, SetModeAndCurrentModeKeepTheModeWord) {
  struct Case {
    uint16_t set, status, reported;
  };
  // The cases share one machine and their order matters: both refused modes at the end must still
  // report 0x13 from the last one accepted. 0x8105 is reported with its high bit, while 0x4101 is
  // refused.
  for (Case c : {Case{0x101, pc::kVbeStatusOk, 0x101}, Case{0x8105, pc::kVbeStatusOk, 0x8105},
                 Case{0x0003, pc::kVbeStatusOk, 0x0003}, Case{0x0013, pc::kVbeStatusOk, 0x0013},
                 Case{0x4101, pc::kVbeStatusFailed, 0x0013}, Case{0x0102, pc::kVbeStatusFailed, 0x0013}}) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(Call(pc::kVbeSetMode, c.set).ax, c.status);
    pc::Regs r = Call(pc::kVbeGetMode);
    EXPECT_EQ(r.ax, pc::kVbeStatusOk);
    EXPECT_EQ(r.bx, c.reported);
  }
}

// Here AX is a classic mode set, with the mode in its low byte; VBE's current mode must follow it
// in both directions.
TEST_F(VbeBiosTest, ClassicModeSetsShowInTheCurrentMode) {
  pc::Regs r;
  r.ax = 0x0013;
  pc::intr(pc::kVideoBiosVector, r);
  EXPECT_EQ(Call(pc::kVbeGetMode).bx, 0x13);
  EXPECT_FALSE(machine().video().Snapshot().text);
  r.ax = 0x0003;
  pc::intr(pc::kVideoBiosVector, r);
  EXPECT_EQ(Call(pc::kVbeGetMode).bx, 0x03);
  EXPECT_TRUE(machine().video().Snapshot().text);
}

TEST_F(VbeBiosTest, WindowControlSetsAndGetsWindowAOnly) {
  ASSERT_EQ(Call(pc::kVbeSetMode, 0x101).ax, pc::kVbeStatusOk);
  // BX selects the action in its high byte, 0 to set and 1 to get, and the window in its low byte.
  // DX is the position in 64 KiB steps, so 4 MiB allows 0 to 63.
  EXPECT_EQ(Call(pc::kVbeWindowControl, 0x0000, 0, 3).ax, pc::kVbeStatusOk);
  EXPECT_EQ(machine().video().window_position(), 3);
  pc::Regs got = Call(pc::kVbeWindowControl, 0x0100);
  EXPECT_EQ(got.ax, pc::kVbeStatusOk);
  EXPECT_EQ(got.dx, 3);
  EXPECT_EQ(Call(pc::kVbeWindowControl, 0x0001, 0, 1).ax, pc::kVbeStatusFailed) << "window B";
  EXPECT_EQ(Call(pc::kVbeWindowControl, 0x0000, 0, 64).ax, pc::kVbeStatusFailed) << "past 4 MiB";
}

TEST_F(VbeBiosTest, WindowMovesCountTheInterruptAndTheDirectEntry) {
  pc::VideoBios& bios = machine().video_bios();
  Call(pc::kVbeWindowControl, 0x0000, 0, 1);
  pc::Regs r;
  r.bx = 0x0000;
  r.dx = 2;
  // The direct entry takes the same BX and DX as the interrupt and also returns its status in AX.
  pc::CallFar(bios.window_function(), r);
  EXPECT_EQ(r.ax, pc::kVbeStatusOk);
  EXPECT_EQ(machine().video().window_position(), 2);
  Call(pc::kVbeWindowControl, 0x0100);  // a read is no move
  EXPECT_EQ(bios.window_moves(), 2u);
}

TEST_F(VbeBiosTest, AnInjectedFailureHitsOnlyTheNextCallOfThatFunction) {
  pc::VideoBios& bios = machine().video_bios();
  bios.FailNext(pc::kVbeGetModeInfo);
  // A call to another function in between does not use up the waiting failure.
  EXPECT_EQ(Call(pc::kVbeGetControllerInfo).ax, pc::kVbeStatusOk);
  EXPECT_EQ(Call(pc::kVbeGetModeInfo, 0, 0x101).ax, pc::kVbeStatusFailed);
  EXPECT_EQ(Call(pc::kVbeGetModeInfo, 0, 0x101).ax, pc::kVbeStatusOk);

  bios.FailNext(pc::kVbeWindowControl);
  pc::Regs r;
  r.dx = 1;
  pc::CallFar(bios.window_function(), r);
  EXPECT_EQ(r.ax, pc::kVbeStatusFailed) << "the direct entry shares window control's failure";
  // The failed move leaves the window where it was.
  EXPECT_EQ(machine().video().window_position(), 0);
  EXPECT_EQ(Call(pc::kVbeWindowControl, 0, 0, 1).ax, pc::kVbeStatusOk);
}

class NoVbeTest : public VbeBiosTest {
 protected:
  NoVbeTest() : VbeBiosTest(Make()) {}
  static pc::Config Make() {
    pc::Config c;
    c.vbe_present = false;
    return c;
  }
};

// Without VBE the function number itself comes back in AX instead of the OK status, which is how a
// caller can tell that nothing answered.
TEST_F(NoVbeTest, EveryVbeFunctionComesBackUnchanged) {
  for (uint16_t fn : {pc::kVbeGetControllerInfo, pc::kVbeGetModeInfo, pc::kVbeSetMode, pc::kVbeGetMode,
                      pc::kVbeWindowControl}) {
    // A nonzero BX, so that a register cleared by mistake would be noticed.
    pc::Regs r = Call(fn, 0x0101, 0x0101, 0);
    EXPECT_EQ(r.ax, fn);
    EXPECT_EQ(r.bx, 0x0101);
  }
  EXPECT_EQ(U8(0), kCanary);
  EXPECT_TRUE(machine().video().Snapshot().text);
}

}  // namespace
