// Basic vocabulary of the virtual PC: real-mode addresses and the register file.
#pragma once

#include <cstdint>

namespace pc {

// A real-mode far pointer as the BIOS records store it: offset in the low word,
// segment in the high word.
using FarPtr = uint32_t;

constexpr FarPtr MakeFar(uint16_t seg, uint16_t off) { return (uint32_t{seg} << 16) | off; }
constexpr uint16_t FarSeg(FarPtr p) { return static_cast<uint16_t>(p >> 16); }
constexpr uint16_t FarOff(FarPtr p) { return static_cast<uint16_t>(p & 0xFFFF); }
// 20-bit physical address (plus the 64 KiB above 1 MiB that FFFF:xxxx reaches).
constexpr uint32_t Linear(uint16_t seg, uint16_t off) { return (uint32_t{seg} << 4) + off; }
constexpr uint32_t Linear(FarPtr p) { return Linear(FarSeg(p), FarOff(p)); }

// The registers an interrupt service or a far routine sees. Only what the
// services of this PC use; the flags word carries the carry and zero bits.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, bp = 0;
  uint16_t ds = 0, es = 0;
  uint16_t flags = 0;

  static constexpr uint16_t kCarryFlag = 0x0001;
  static constexpr uint16_t kZeroFlag = 0x0040;

  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(bx); }
  uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  uint8_t cl() const { return static_cast<uint8_t>(cx); }
  uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
  uint8_t dl() const { return static_cast<uint8_t>(dx); }
  uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_bl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
  void set_cl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
  void set_dl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
  void set_dh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }

  bool carry() const { return (flags & kCarryFlag) != 0; }
  bool zero() const { return (flags & kZeroFlag) != 0; }
  void set_carry(bool on) { flags = static_cast<uint16_t>(on ? (flags | kCarryFlag) : (flags & ~kCarryFlag)); }
  void set_zero(bool on) { flags = static_cast<uint16_t>(on ? (flags | kZeroFlag) : (flags & ~kZeroFlag)); }
};

// A routine reachable at a far code address: an interrupt service or a far
// call target. It works on the registers it is given.
using FarRoutine = void (*)(Regs&);

}  // namespace pc
