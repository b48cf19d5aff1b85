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

// Two words over the same four bytes as a 32-bit linear address.
struct tMemVector {
  uint16_t L;
  uint16_t H;
};

inline constexpr bool ClipOn = true;
inline constexpr bool ClipOff = false;

inline constexpr uint32_t kWindowBytes = 0x10000;

extern uint16_t GetPriorVideoMode;    // the mode CloseSVGA returns to
extern uint16_t GetActiveVideoMode;   // the mode now active
extern vesa::pVBEInfoBlock VBEInfo;   // controller block, alive only inside OpenSVGA
extern vesa::pModeInfoBlock VMI;      // mode block, alive only inside OpenSVGA
extern pc::FarPtr WinDoor;            // entry that positions window A
extern uint16_t ActiveWin;            // window position selected now, in 64 KiB
extern uint16_t VideoSegment;         // segment of window A
extern uint16_t DisplayX, DisplayY;   // display size in pixels
extern uint16_t VPLenghtX;            // bytes from one row to the next
extern uint16_t VPLenghtY;            // viewport height
extern int16_t GetMaxPointX, GetMaxPointY;
extern uint8_t GetMaxVideoPages;      // the mode's additional image pages
extern uint8_t GetViewPage, GetActivePage;
extern int32_t& APAddress;            // linear address of the drawn page
extern tMemVector& APVector;          //   the same four bytes as two words
extern int32_t& VPAddress;            // linear address of the shown page
extern tMemVector& VPVector;
extern int16_t VPMinX, VPMinY;        // inclusive clipping bounds
extern int16_t VPMaxX, VPMaxY;
extern int16_t VPShiftX, VPShiftY;    // viewport origin, added to every coordinate
extern int16_t GetPosX, GetPosY;
extern bool VPClip;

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
