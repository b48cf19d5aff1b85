// The terminal's keyboard: the bytes an xterm-style terminal sends, decoded
// into PC keys with their modifiers, and each key made into a press and
// release (a terminal reports no releases and no left or right Shift, so the
// left Shift, Ctrl and Alt are pressed around the key as needed).
//
// Decoded: printable ASCII, control characters (Ctrl-C is the PC's
// Ctrl-Break; DEL and BS are Backspace), Alt as an Esc prefix, CSI and SS3
// sequences for the cursor and editing keys and F1 to F12 with xterm's
// modifier parameter (ESC [ 1 ; 2 A is Shift+Up), ESC [ Z (Shift+Tab), CSI u,
// and the keypad's application mode, where + - * / and Enter are the keypad
// keys and the digits and point are typed as the main keys (what the keycap
// shows, whatever the PC's Num Lock says). A lone Esc is the Esc key once no
// byte follows it within kLoneEscapeMs.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/shared/pc_keys.h"

namespace host {

constexpr int kLoneEscapeMs = 50;

struct TermKey {
  PcKey key = PcKey::None;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool operator==(const TermKey&) const = default;
};

class TerminalKeyDecoder {
 public:
  // Takes one byte from the terminal; keys it completes are appended.
  void Feed(uint8_t byte, std::vector<TermKey>* keys);
  // No byte came for kLoneEscapeMs: a sequence left open is taken as the
  // keys typed (a lone Esc, Alt+[ ...).
  void Flush(std::vector<TermKey>* keys);
  // A sequence is open and waits for more bytes or Flush.
  bool Pending() const { return state_ != State::kGround; }

 private:
  enum class State { kGround, kEscape, kCsi, kSs3 };
  void Plain(uint8_t byte, bool alt, std::vector<TermKey>* keys);
  void DispatchCsi(uint8_t final_byte, std::vector<TermKey>* keys);
  void DispatchSs3(uint8_t final_byte, std::vector<TermKey>* keys);

  State state_ = State::kGround;  // where in a sequence the decoder is
  std::string params_;            // CSI or SS3 parameter bytes seen so far
};

// The set-1 bytes of one key typed: modifiers down, the key down and up,
// modifiers up.
std::vector<uint8_t> StrokeBytes(const TermKey& key);

// Types the keys into the PC in order, holding a key's Shift, Ctrl or Alt
// down until the program has taken the key: the program reads the shift
// state when it takes a key, not when the key went in (Shift+1 is not "!").
// Keys after a held one wait for its release.
class TerminalKeyTyper {
 public:
  void Add(const TermKey& key) { queue_.push_back(key); }
  // The bytes to send now. `taken`: the program has taken the key whose
  // modifiers are held (or has had long enough).
  std::vector<uint8_t> Next(bool taken);
  // A key's modifiers are down.
  bool Holding() const { return !held_release_.empty(); }

 private:
  std::deque<TermKey> queue_;
  std::vector<uint8_t> held_release_;  // the modifiers' breaks
};

}  // namespace host
