// The graphics library's own module variables and the window-addressing step
// that every pixel, run and sprite row goes through. Inside the library (and
// its tests) only; the application reads what svga/svga.h declares.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pc/cpu.h"
#include "pc/types.h"
#include "svga/svga.h"
#include "vesa/vesa.h"

namespace svga {

inline constexpr uint32_t kWindowBytes = 0x10000;

// The library's own variables, in the record of svga/svga.h. Those that no
// operation reads are the module's record of the mode opened, kept as the
// library declares them for whoever inspects it (tests, a debugger).
inline uint16_t& GetPriorVideoMode = state.GetPriorVideoMode;    // the mode CloseSVGA returns to
inline uint16_t& GetActiveVideoMode = state.GetActiveVideoMode;  // the mode now active; not read
inline pc::FarPtr& WinDoor = state.WinDoor;                      // entry that positions window A
inline uint16_t& ActiveWin = state.ActiveWin;                    // window position selected now, in 64 KiB
inline uint16_t& VideoSegment = state.VideoSegment;              // segment of window A
inline uint16_t& DisplayX = state.DisplayX;                      // display size in pixels; not read
inline uint16_t& DisplayY = state.DisplayY;
inline uint16_t& VPLenghtX = state.VPLenghtX;                    // bytes from one row to the next
inline uint16_t& VPLenghtY = state.VPLenghtY;                    // viewport height; not read
inline int16_t& GetMaxPointX = state.GetMaxPointX;               // not read
inline int16_t& GetMaxPointY = state.GetMaxPointY;
inline uint8_t& GetMaxVideoPages = state.GetMaxVideoPages;       // the mode's image pages; not read
inline uint8_t& GetViewPage = state.GetViewPage;                 // page shown; not read
inline uint8_t& GetActivePage = state.GetActivePage;             // page drawn; not read
inline int32_t& APAddress = state.ActivePage.Address;            // linear address of the drawn page
inline tMemVector& APVector = state.ActivePage.Vector;           //   the same four bytes as two words
inline int32_t& VPAddress = state.VisiblePage.Address;           // linear address of the shown page; not read
inline tMemVector& VPVector = state.VisiblePage.Vector;
inline int16_t& VPMinX = state.VPMinX;                           // inclusive clipping bounds
inline int16_t& VPMinY = state.VPMinY;
inline int16_t& VPMaxX = state.VPMaxX;
inline int16_t& VPMaxY = state.VPMaxY;
inline int16_t& VPShiftX = state.VPShiftX;                       // viewport origin, added to every coordinate
inline int16_t& VPShiftY = state.VPShiftY;
inline int16_t& GetPosX = state.GetPosX;                         // not read
inline int16_t& GetPosY = state.GetPosY;
inline bool& VPClip = state.VPClip;                              // always ClipOff: clipping is always on

// The two VBE blocks, alive only inside OpenSVGA. Outside the record because
// their types are the VBE module's, which the application does not see.
extern vesa::pVBEInfoBlock VBEInfo;
extern vesa::pModeInfoBlock VMI;

// The library's own window entry: VBE window control through int 10h, with
// the registers the caller prepared (BH = 0, BL = window, DX = position).
void BIOSWinFunc(pc::Regs& regs);

// Positions window A through WinDoor and records it in ActiveWin.
void SetWindow(uint16_t position);

// ---- the window-addressing step ----

// Linear address of display pixel (x, y), already clipped.
inline uint32_t PixelAddress(int16_t x, int16_t y) {
  return uint32_t{static_cast<uint16_t>(y)} * VPLenghtX + static_cast<uint16_t>(x) +
         static_cast<uint32_t>(APAddress);
}

// Host pointer to the byte at a linear address, the window moved there first
// when it shows another position. Valid to the end of the window.
inline uint8_t* WindowAt(uint32_t address) {
  auto position = static_cast<uint16_t>(address >> 16);
  if (position != ActiveWin) SetWindow(position);
  return pc::Mem(VideoSegment, static_cast<uint16_t>(address));
}

// Hands the bytes of a run from a linear address to part(host pointer, count,
// bytes before it), once, or twice when the run passes the end of the window.
template <class Part>
inline void ForRun(uint32_t address, uint32_t count, Part&& part) {
  uint8_t* first = WindowAt(address);
  uint32_t room = kWindowBytes - (address & 0xFFFF);
  if (count <= room) {
    part(first, count, 0u);
    return;
  }
  part(first, room, 0u);
  SetWindow(static_cast<uint16_t>(ActiveWin + 1));
  part(pc::Mem(VideoSegment, 0), count - room, room);
}

}  // namespace svga
