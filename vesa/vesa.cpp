#include "vesa/vesa.h"

#include "pc/cpu.h"
#include "pc/ports.h"

namespace vesa {

namespace {
constexpr uint16_t kFnControllerInfo = 0x4F00;
constexpr uint16_t kFnModeInfo = 0x4F01;
constexpr uint16_t kFnSetMode = 0x4F02;
constexpr uint16_t kFnGetMode = 0x4F03;
constexpr uint16_t kKeepMemoryBit = bitF;

// ES:DI for a block in the program's memory.
void PointAt(pc::Regs& r, const void* block) {
  pc::FarPtr p = pc::FarOf(block);
  r.es = pc::FarSeg(p);
  r.di = pc::FarOff(p);
}
}  // namespace

State state;

void GetVBEInfo(pVBEInfoBlock block) {
  pc::Regs r;
  r.ax = kFnControllerInfo;
  PointAt(r, block);
  pc::intr(pc::kVideoBiosVector, r);
  Status = r.ax;
}

void GetSVGAModeInfo(uint16_t mode, pModeInfoBlock block) {
  pc::Regs r;
  r.ax = kFnModeInfo;
  r.cx = mode;
  PointAt(r, block);
  pc::intr(pc::kVideoBiosVector, r);
  Status = r.ax;
}

void SetSVGAMode(uint16_t mode, bool keep) {
  pc::Regs r;
  r.ax = kFnSetMode;
  r.bx = keep ? static_cast<uint16_t>(mode | kKeepMemoryBit) : mode;
  pc::intr(pc::kVideoBiosVector, r);
  Status = r.ax;
}

uint16_t GetSVGAMode() {
  pc::Regs r;
  r.ax = kFnGetMode;
  pc::intr(pc::kVideoBiosVector, r);
  Status = r.ax;
  return r.bx;
}

// Only the high byte counts: a BIOS without VBE hands back 4F00h, which fails.
bool VESACallOk() { return (Status >> 8) == VESASuccesful; }

}  // namespace vesa
