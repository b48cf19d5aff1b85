// The 1 MiB real-mode address space.
//
// Layout, as on a PC:
//   0000:0000  interrupt vectors, 256 far pointers
//   0040:0000  BIOS data area (keyboard flags and buffer, video mode, cursor)
//   1000:0000  conventional memory of the program's heap, up to the configured size
//   A000:0000  the graphics window: 64 KiB of video memory at the window position
//   B800:0000  text video memory, 80 x 25 cells of character and attribute
//   F000:0000  ROM: the BIOS's tables and the far entries of registered routines
//
// The graphics window is not stored here: the video adapter decides what it shows,
// and Memory asks it through a hook so that A000:xxxx always reaches video memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pc/types.h"
#include "pc/zeroed_memory.h"

namespace pc {

constexpr uint16_t kBiosDataSeg = 0x0040;
constexpr uint16_t kBdaKeyboardFlags = 0x0017;     // shift and toggle state
constexpr uint16_t kBdaKeyboardFlags2 = 0x0018;    // keys held: left Ctrl/Alt, Caps, Num...
constexpr uint16_t kBdaKeyBufferHead = 0x001A;
constexpr uint16_t kBdaKeyBufferTail = 0x001C;
constexpr uint16_t kBdaKeyBufferStart = 0x001E;    // 16 words up to 0x003E
constexpr uint16_t kBdaKeyBufferEnd = 0x003E;
constexpr uint16_t kBdaVideoMode = 0x0049;
constexpr uint16_t kBdaScreenColumns = 0x004A;
constexpr uint16_t kBdaCursorPos = 0x0050;         // page 0: column, then row (0-based)
constexpr uint16_t kBdaActivePage = 0x0062;
constexpr uint16_t kBdaBreakFlag = 0x0071;         // bit 7 set by Ctrl-Break
constexpr uint16_t kBdaKeyboardFlags3 = 0x0096;    // E0 prefix seen, right Ctrl/Alt held
constexpr uint16_t kBdaScreenRows = 0x0084;        // rows - 1

constexpr uint16_t kHeapSeg = 0x1000;              // the heap starts at 64 KiB
constexpr uint16_t kGraphicsWindowSeg = 0xA000;
constexpr uint16_t kTextVideoSeg = 0xB800;
constexpr uint16_t kRomSeg = 0xF000;

constexpr uint32_t kMemorySize = 0x110000;         // 1 MiB plus what FFFF:FFFF reaches
constexpr uint32_t kWindowLinear = 0xA0000;
constexpr uint32_t kWindowSize = 0x10000;

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;

class Memory {
 public:
  Memory();

  // What the graphics window shows: 64 KiB starting here. Set by the video adapter.
  void SetWindow(uint8_t* window) { window_ = window; }

  // Host pointer to a physical address. A pointer into the graphics window stays
  // valid until the window moves; one elsewhere is contiguous to the end of memory.
  uint8_t* AtLinear(uint32_t linear) {
    if (linear - kWindowLinear < kWindowSize) return window_ + (linear - kWindowLinear);
    return bytes_.data() + linear;
  }
  uint8_t* At(uint16_t seg, uint16_t off) { return AtLinear(Linear(seg, off)); }
  uint8_t* At(FarPtr p) { return AtLinear(Linear(p)); }

  uint8_t Read8(uint16_t seg, uint16_t off) { return *At(seg, off); }
  uint16_t Read16(uint16_t seg, uint16_t off) {
    return static_cast<uint16_t>(Read8(seg, off) | (Read8(seg, static_cast<uint16_t>(off + 1)) << 8));
  }
  uint32_t Read32(uint16_t seg, uint16_t off) {
    return Read16(seg, off) | (uint32_t{Read16(seg, static_cast<uint16_t>(off + 2))} << 16);
  }
  void Write8(uint16_t seg, uint16_t off, uint8_t v) { *At(seg, off) = v; }
  void Write16(uint16_t seg, uint16_t off, uint16_t v) {
    Write8(seg, off, static_cast<uint8_t>(v));
    Write8(seg, static_cast<uint16_t>(off + 1), static_cast<uint8_t>(v >> 8));
  }
  void Write32(uint16_t seg, uint16_t off, uint32_t v) {
    Write16(seg, off, static_cast<uint16_t>(v));
    Write16(seg, static_cast<uint16_t>(off + 2), static_cast<uint16_t>(v >> 16));
  }

  // The physical address of a host pointer into this memory (not the window).
  bool Contains(const void* host) const {
    auto* b = static_cast<const uint8_t*>(host);
    return b >= bytes_.data() && b < bytes_.data() + kMemorySize;
  }
  uint32_t LinearOf(const void* host) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(host) - bytes_.data());
  }
  // Normalised far pointer (offset below 16) of a host pointer into this memory.
  FarPtr FarOf(const void* host) const {
    uint32_t lin = LinearOf(host);
    return MakeFar(static_cast<uint16_t>(lin >> 4), static_cast<uint16_t>(lin & 0xF));
  }
  // Plain RAM at A000:0000, what the window shows before an adapter maps it.
  uint8_t* PlainWindowRam() { return bytes_.data() + kWindowLinear; }

  // The far pointer stored in interrupt vector n.
  FarPtr Vector(uint8_t n) { return Read32(0, static_cast<uint16_t>(n * 4)); }
  void SetVector(uint8_t n, FarPtr p) { Write32(0, static_cast<uint16_t>(n * 4), p); }

 private:
  ZeroedMemory bytes_;                 // the whole address space, page aligned
  uint8_t* window_ = nullptr;          // what A000:0000 shows
};

}  // namespace pc
