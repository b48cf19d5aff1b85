// The graphics library's own module variables and the window-addressing step
// that every pixel, run and sprite row goes through. Inside the library (and
// its tests) only; the application reads what svga/svga.h declares.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pc/cpu.h"
#include "pc/types.h"
#include "svga/svga.h"

namespace svga {

inline constexpr uint32_t kWindowBytes = 0x10000;

// The library's own variables, in the record of svga/svga.h.
inline uint16_t& GetPriorVideoMode = state.GetPriorVideoMode;  // the mode CloseSVGA returns to
inline pc::FarPtr& WinDoor = state.WinDoor;                    // entry that positions window A
inline uint16_t& ActiveWin = state.ActiveWin;                  // window position selected now, in 64 KiB
inline uint16_t& VideoSegment = state.VideoSegment;            // segment of window A
inline uint16_t& VPLenghtX = state.VPLenghtX;                  // bytes from one row to the next
inline int32_t& APAddress = state.APAddress;                   // linear address of the drawn page
inline int16_t& VPMinX = state.VPMinX;                         // inclusive clipping bounds
inline int16_t& VPMinY = state.VPMinY;
inline int16_t& VPMaxX = state.VPMaxX;
inline int16_t& VPMaxY = state.VPMaxY;
inline int16_t& VPShiftX = state.VPShiftX;                     // viewport origin, added to every coordinate
inline int16_t& VPShiftY = state.VPShiftY;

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
