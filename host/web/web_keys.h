// The keys a tab holds down, read from the set-1 bytes it sends, so that a
// tab that goes away (closed, or another takes over) leaves no key stuck
// down on the PC: the window lets its keys go the same way when it loses the
// keyboard.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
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

// Hands a tab's keys to the PC in order, holding a Shift, Ctrl or Alt
// release back until the program has taken the keys pressed while it was
// down: the program reads the shift state when it takes a key, not when the
// key went in, and a network may bring a press and its modifier's release
// together however long the person held it (Shift+1 must stay "!").
class KeyPacer {
 public:
  void Add(const std::vector<uint8_t>& bytes);
  // The bytes to send now; stops at a modifier's release while a key
  // pressed under it waits to be taken.
  std::vector<uint8_t> Next();
  // The program has taken every key sent (or has had long enough).
  void Taken() { awaiting_ = false; }
  // A modifier's release is held back.
  bool Holding() const { return awaiting_ && !queue_.empty(); }
  // A key pressed under a modifier was sent and is not yet taken.
  bool Awaiting() const { return awaiting_; }

 private:
  struct Stroke {
    std::vector<uint8_t> bytes;
    pc::Key key = pc::Key::None;
    bool release = false;
  };
  std::deque<Stroke> queue_;
  Stroke partial_;               // a prefix whose code has not come yet
  int sequence_left_ = 0;        // bytes of Pause's E1 sequence still to come
  std::bitset<8> modifiers_;     // Shift, Ctrl, Alt down, left and right
  bool awaiting_ = false;
};

}  // namespace host::web
