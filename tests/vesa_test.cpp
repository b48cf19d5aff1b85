// The VESA module: what each operation hands the BIOS, what it keeps in
// Status, and that its records read what the BIOS writes.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "pc/video_bios.h"
#include "test_pc.h"
#include "vesa/vesa.h"

namespace {

// Checks the registers each VESA operation passes to the video BIOS and the AX word it leaves in
// Status. The fixture hooks the video BIOS vector with a routine that saves the registers on
// entry, then either answers with a chosen AX or hands the call to the handler it displaced. Tests
// compare the saved registers, Status and VESACallOk, or the record the BIOS filled. Every
// operation overwrites Status, so a test must look at it before making the next call.
class VesaTest : public PcTest {
 protected:
  explicit VesaTest(pc::Config config = {}) : PcTest(std::move(config)) {
    vesa::ResetState();
    // A spy in front of the BIOS: records what each call hands over.
    bios_ = memory().Vector(pc::kVideoBiosVector);
    // bios_ must be read before this line replaces the vector; read afterwards it would name the
    // spy, which would then call itself without end.
    memory().SetVector(pc::kVideoBiosVector, machine().RegisterRoutine([this](pc::Regs& r) {
      // The copy is taken before the call is answered, because results come back in the same r and
      // would overwrite the function number in ax.
      seen_.push_back(r);
      if (answer_) {
        r.ax = *answer_;
        return;
      }
      machine().CallInterruptHandler(bios_, r);
    }));
  }

  template <class T>
  T* HeapBlock() {
    return static_cast<T*>(pc::HostOf(pc::GetMem(sizeof(T))));
  }

  pc::FarPtr bios_ = 0;
  std::vector<pc::Regs> seen_;
  std::optional<uint16_t> answer_;  // set: the spy answers this AX itself
};

TEST_F(VesaTest, VesaCallOkLooksAtTheHighByteOnly) {
  struct Case {
    uint16_t ax;
    bool ok;
  };
  // 0x00FF >> 8 is 0, so it passes although its low byte is not 0x4F; 0x4F00 >> 8 is 0x4F, so it
  // fails.
  for (Case c : {Case{0x004F, true}, Case{0x014F, false}, Case{0x024F, false}, Case{0x034F, false},
                 Case{0x4F00, false}, Case{0x0000, true}, Case{0x00FF, true}}) {
    SCOPED_TRACE(c.ax);
    answer_ = c.ax;
    vesa::GetSVGAMode();
    EXPECT_EQ(vesa::Status, c.ax);
    EXPECT_EQ(vesa::VESACallOk(), c.ok);
  }
}

TEST_F(VesaTest, SetModeSetsBit15OnlyToKeepMemory) {
  struct Case {
    uint16_t mode;
    bool keep;
    uint16_t handed;
  };
  // Keeping memory gives 0x101 | 0x8000 = 0x8101. ClearMem does not strip a bit 15 already in the
  // mode word, so 0x8105 goes through as it is.
  for (Case c : {Case{0x101, vesa::KeepMem, 0x8101}, Case{0x101, vesa::ClearMem, 0x101}, Case{0x03, vesa::ClearMem, 0x03},
                 Case{0x8105, vesa::ClearMem, 0x8105}}) {
    SCOPED_TRACE(c.mode);
    seen_.clear();
    vesa::SetSVGAMode(c.mode, c.keep);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].ax, 0x4F02);
    EXPECT_EQ(seen_[0].bx, c.handed);
    EXPECT_TRUE(vesa::VESACallOk());
  }
}

TEST_F(VesaTest, GetModeReturnsTheBiosWordUnchanged) {
  vesa::SetSVGAMode(0x105, vesa::KeepMem);
  EXPECT_EQ(vesa::GetSVGAMode(), 0x8105);
  vesa::SetSVGAMode(0x03, vesa::ClearMem);
  EXPECT_EQ(vesa::GetSVGAMode(), 0x03);
}

TEST_F(VesaTest, StatusKeepsTheLastCallEvenAfterAFailure) {
  vesa::SetSVGAMode(0x102, vesa::ClearMem);  // not a mode of this BIOS
  EXPECT_EQ(vesa::Status, 0x014F);
  EXPECT_FALSE(vesa::VESACallOk());
  vesa::GetSVGAMode();
  EXPECT_EQ(vesa::Status, 0x004F);
  EXPECT_TRUE(vesa::VESACallOk());
}

TEST_F(VesaTest, TheRecordsReadWhatTheBiosWrites) {
  auto* info = HeapBlock<vesa::tVBEInfoBlock>();
  vesa::GetVBEInfo(info);
  ASSERT_TRUE(vesa::VESACallOk());
  EXPECT_EQ(seen_.back().ax, 0x4F00);
  EXPECT_EQ(pc::MakeFar(seen_.back().es, seen_.back().di), pc::FarOf(info));
  EXPECT_EQ(0, std::memcmp(info->VESASignature, "VESA", 4));
  EXPECT_EQ(info->VESAVersion, 0x0300);
  EXPECT_EQ(info->TotalMemory, 64);
  EXPECT_EQ(memory().Read16(pc::FarSeg(info->VideoModePtr), pc::FarOff(info->VideoModePtr)), 0x13);
  EXPECT_NE(*memory().At(info->OEMString), 0);

  auto* mode = HeapBlock<vesa::tModeInfoBlock>();
  vesa::GetSVGAModeInfo(vesa::m1024x768x256, mode);
  ASSERT_TRUE(vesa::VESACallOk());
  EXPECT_EQ(seen_.back().cx, 0x105);
  EXPECT_EQ(mode->ModeAttributes & vesa::bit0, vesa::bit0);
  EXPECT_EQ(mode->WinGranularity, 64);
  EXPECT_EQ(mode->WinSize, 64);
  EXPECT_EQ(mode->WinASegment, 0xA000);
  EXPECT_EQ(mode->WinFuncPtr, machine().video_bios().window_function());
  EXPECT_EQ(mode->BytesPerScanLine, 1024);
  EXPECT_EQ(mode->XResolution, 1024);
  EXPECT_EQ(mode->YResolution, 768);
  EXPECT_EQ(mode->BitsPerPixel, 8);
  EXPECT_EQ(mode->MemoryModel, vesa::mmPack);
  // The field holds one less than the number of images: 4 MiB / (1024 * 768) is 5.33, so five
  // whole images fit and 4 is reported.
  EXPECT_EQ(mode->NumberOfImagePages, 4);
}

class NoVbeVesaTest : public VesaTest {
 protected:
  NoVbeVesaTest() : VesaTest(Make()) {}
  static pc::Config Make() {
    pc::Config c;
    c.vbe_present = false;
    return c;
  }
};

TEST_F(NoVbeVesaTest, ABiosWithoutVbeLeavesAxAndTheCallFails) {
  auto* info = HeapBlock<vesa::tVBEInfoBlock>();
  vesa::GetVBEInfo(info);
  EXPECT_EQ(vesa::Status, 0x4F00);
  EXPECT_FALSE(vesa::VESACallOk());
}

}  // namespace
