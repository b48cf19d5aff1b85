// Opening and closing a VBE mode, the window entry and the result texts.
#include <string>

#include "pc/cpu.h"
#include "pc/ports.h"
#include "pc/runtime.h"
#include "svga/state.h"
#include "vesa/vesa.h"

namespace svga {

namespace {
constexpr uint16_t kFnWindowControl = 0x4F05;
constexpr uint8_t kWindowSet = 0x00;
constexpr uint16_t kBlockBytes = 256;
constexpr uint16_t kModeSupported = vesa::bit0;

// The size is fixed whatever T is, so T must fit in it. The bytes are not cleared.
template <class T>
T* AllocateBlock() {
  return static_cast<T*>(pc::HostOf(pc::GetMem(kBlockBytes)));
}
// The heap is given the size again, so it must be the one AllocateBlock used.
void ReleaseBlock(const void* block) { pc::FreeMem(pc::FarOfHeap(block), kBlockBytes); }

struct Message {
  uint8_t code;
  const char* text;
};
constexpr Message kMessages[] = {
    {grOk, "Operation succesful"},
    {grVBECallFailed, "VBE call failed"},
    {grVBENotDetected, "VBE not detected"},
    {grOldVBEVersion, "Old VBE version"},
    {grModeNotSupported, "Mode not supported"},
    {grMemError, "Memory error"},
    {grDataTooLarge, "Data too large"},
    {grNilPointer, "Invalid memory pointer"},
    {grFileError, "File error"},
    {grBadFileFormat, "Bad file format"},
    {grPageNotPresent, "Page not present"},
    {grOutOfRange, "Out of range"},
    {grInvalidParameter, "Invalid parameter"},
};
}  // namespace

State state;
// Both blocks live only while OpenSVGA runs; it releases them before it returns.
vesa::pVBEInfoBlock VBEInfo = nullptr;
vesa::pModeInfoBlock VMI = nullptr;

// ---- the window ----

void BIOSWinFunc(pc::Regs& regs) {
  // SetWindow leaves AX unset, as the direct entry needs no function number; int 10h does, so it
  // is filled in here.
  regs.ax = kFnWindowControl;
  pc::intr(pc::kVideoBiosVector, regs);
}

// WinDoor must be set before the first call.
void SetWindow(uint16_t position) {
  pc::Regs r;
  r.set_bh(kWindowSet);
  r.set_bl(vesa::WinA);
  r.dx = position;
  pc::CallFar(WinDoor, r);
  ActiveWin = position;
}

// ---- opening and closing ----

void OpenSVGA(uint16_t mode) {
  VBEInfo = AllocateBlock<vesa::tVBEInfoBlock>();
  // Leftover heap bytes reading "VBE2" would ask a newer BIOS for its
  // 512-byte block, which overruns this 256-byte buffer.
  std::memset(VBEInfo->VESASignature, 0, sizeof VBEInfo->VESASignature);
  vesa::GetVBEInfo(VBEInfo);
  if (!vesa::VESACallOk()) {
    SVGAResult = grVBENotDetected;
  } else if (VBEInfo->VESAVersion < vesa::SupportedVBEVersion) {
    SVGAResult = grOldVBEVersion;
  } else {
    // Read before the mode changes, as CloseSVGA goes back to it.
    GetPriorVideoMode = vesa::GetSVGAMode();
    VMI = AllocateBlock<vesa::tModeInfoBlock>();
    vesa::GetSVGAModeInfo(mode, VMI);
    // Both tests are needed: a BIOS may describe a mode successfully and still leave its supported
    // bit clear, for instance when video memory is too small.
    if (!vesa::VESACallOk() || (VMI->ModeAttributes & kModeSupported) == 0) {
      ReleaseBlock(VMI);
      SVGAResult = grModeNotSupported;
    } else {
      // A failed mode set goes unnoticed here, as the mode record was obtained.
      vesa::SetSVGAMode(mode, vesa::ClearMem);
      GetActiveVideoMode = vesa::GetSVGAMode();
      // A null pointer in the record means there is no direct entry, so the int 10h routine takes
      // its place behind the same far call.
      WinDoor = VMI->WinFuncPtr != 0 ? VMI->WinFuncPtr : pc::CodeAddress(BIOSWinFunc);
      // Puts the real window and ActiveWin in step from the start; it has to follow the choice of
      // WinDoor.
      SetWindow(0);
      VideoSegment = VMI->WinASegment;
      GetMaxVideoPages = VMI->NumberOfImagePages;
      DisplayX = VPLenghtX = VMI->XResolution;
      // The last column, not the width: 639 for 640.
      GetMaxX = GetPortX = VPMaxX = static_cast<int16_t>(VMI->XResolution - 1);
      DisplayY = VPLenghtY = VMI->YResolution;
      GetMaxY = GetPortY = VPMaxY = static_cast<int16_t>(VMI->YResolution - 1);
      APAddress = 0;
      VPAddress = 0;
      GetMaxPointX = GetMaxPointY = 0;
      GetActivePage = GetViewPage = 0;
      VPMinX = VPMinY = 0;
      GetPosX = GetPosY = 0;
      // Everything needed later has been copied out of the record by now.
      ReleaseBlock(VMI);
      SVGAResult = grOk;
    }
  }
  // Reached on every outcome, failed checks included.
  ReleaseBlock(VBEInfo);
}

void CloseSVGA() {
  vesa::SetSVGAMode(GetPriorVideoMode, vesa::ClearMem);
  GetActiveVideoMode = vesa::GetSVGAMode();
}

std::string SVGAErrorMsg(uint8_t code) {
  // An unlisted code still gets a text with its number, such as "SVGA error class 99".
  for (const Message& m : kMessages)
    if (m.code == code) return m.text;
  return "SVGA error class " + std::to_string(code);
}

void ResetState() {
  state = State{};
  VBEInfo = nullptr;
  VMI = nullptr;
  vesa::ResetState();  // the VBE module beneath, which only this library calls
}

}  // namespace svga
