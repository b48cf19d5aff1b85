// The keys a tab holds down, read from the set-1 bytes it sends, so that a
// tab that goes away (closed, or another takes over) leaves no key stuck
// down on the PC: the window lets its keys go the same way when it loses the
// keyboard.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "pc/scan_codes.h"

namespace host::web {

class HeldKeys {
 public:
  void Note(const std::vector<uint8_t>& bytes);
  // The break codes of every key still down; none are held afterwards.
  std::vector<uint8_t> ReleaseAll();

 private:
  static constexpr size_t kKeyCount = static_cast<size_t>(pc::Key::Pause) + 1;
  std::bitset<kKeyCount> held_;
  bool extended_ = false;     // an E0 prefix came last
  int sequence_left_ = 0;     // bytes of Pause's E1 sequence still to come
};

}  // namespace host::web
