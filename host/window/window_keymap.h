// The window's keyboard: SDL scancodes (physical keys, USB usage numbering)
// turned into the set-1 bytes of the PC keyboard.
//
// A press sends the key's make bytes, a host key repeat sends them again (the
// keyboard's typematic repeat), a release sends the break bytes. Pause
// pressed while a Ctrl key is down is the Break key; neither repeats.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "host/shared/pc_keys.h"

namespace host {

// The PC key at an SDL scancode; PcKey::None where the PC keyboard has none.
PcKey PcKeyForScancode(int scancode);

class WindowKeyboard {
 public:
  // Appends the bytes for a key going down (repeat: the host's key repeat).
  void Press(int scancode, bool repeat, std::vector<uint8_t>* out);
  // Appends the bytes for a key going up; nothing for a key not held.
  void Release(int scancode, std::vector<uint8_t>* out);
  // Releases every key still held, so that the PC sees no modifier stuck
  // down after the window loses the keyboard.
  void ReleaseAll(std::vector<uint8_t>* out);

 private:
  static constexpr size_t kKeyCount = static_cast<size_t>(PcKey::Pause) + 1;
  bool CtrlHeld() const { return held_[static_cast<size_t>(PcKey::LeftCtrl)] || held_[static_cast<size_t>(PcKey::RightCtrl)]; }

  std::bitset<kKeyCount> held_;  // PC keys down now, by PcKey value
};

}  // namespace host
