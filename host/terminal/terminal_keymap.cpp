// Terminal bytes to PC keys: a small state machine over ESC, CSI and SS3.
#include "host/terminal/terminal_keymap.h"

#include <charconv>
#include <optional>

#include "host/shared/pc_keys.h"

namespace host {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kBackspaceCtrlH = 0x08;
constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kCtrlAt = 0x00;
constexpr uint8_t kTabByte = 0x09;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr size_t kMaxParamBytes = 32;  // longer sequences are nothing we know

// xterm's modifier parameter is 1 plus these bits.
constexpr int kModShift = 1;
constexpr int kModAlt = 2;
constexpr int kModCtrl = 4;
constexpr int kModMeta = 8;

// A parameter of 6 is 5 without the 1: Shift and Ctrl. 0 (missing) and 1 mean no modifier, and
// Meta counts as Alt.
TermKey WithModifiers(PcKey key, int param) {
  TermKey k{key};
  int bits = param > 1 ? param - 1 : 0;
  k.shift = (bits & kModShift) != 0;
  k.alt = (bits & (kModAlt | kModMeta)) != 0;
  k.ctrl = (bits & kModCtrl) != 0;
  return k;
}

// The key for a letter, digit or cursor final byte shared by CSI and SS3.
std::optional<PcKey> CursorFinal(uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return PcKey::Up;
    case 'B': return PcKey::Down;
    case 'C': return PcKey::Right;
    case 'D': return PcKey::Left;
    case 'H': return PcKey::Home;
    case 'F': return PcKey::End;
    case 'P': return PcKey::F1;
    case 'Q': return PcKey::F2;
    case 'R': return PcKey::F3;
    case 'S': return PcKey::F4;
    default: return std::nullopt;
  }
}

// ESC [ n ~ : the editing keys and the function keys by number.
std::optional<PcKey> TildeKey(int n) {
  switch (n) {
    case 1: case 7: return PcKey::Home;
    case 2: return PcKey::Insert;
    case 3: return PcKey::Delete;
    case 4: case 8: return PcKey::End;
    case 5: return PcKey::PgUp;
    case 6: return PcKey::PgDn;
    case 11: return PcKey::F1;
    case 12: return PcKey::F2;
    case 13: return PcKey::F3;
    case 14: return PcKey::F4;
    case 15: return PcKey::F5;
    case 17: return PcKey::F6;
    case 18: return PcKey::F7;
    case 19: return PcKey::F8;
    case 20: return PcKey::F9;
    case 21: return PcKey::F10;
    case 23: return PcKey::F11;
    case 24: return PcKey::F12;
    default: return std::nullopt;
  }
}

// SS3 finals of the keypad in application mode.
std::optional<TermKey> KeypadFinal(uint8_t final_byte) {
  switch (final_byte) {
    case 'j': return TermKey{PcKey::KpMultiply};
    case 'k': return TermKey{PcKey::KpPlus};
    case 'm': return TermKey{PcKey::KpMinus};
    case 'o': return TermKey{PcKey::KpSlash};
    case 'M': return TermKey{PcKey::KpEnter};
    case 'n': return TermKey{PcKey::Period};
    case 'X': return TermKey{PcKey::Equals};
    default: break;
  }
  // 'p' to 'y' stand for 0 to 9: 's' - 'p' is 3, so Digit3.
  if (final_byte >= 'p' && final_byte <= 'y') {
    static constexpr PcKey kDigits[] = {PcKey::Digit0, PcKey::Digit1, PcKey::Digit2, PcKey::Digit3, PcKey::Digit4,
                                        PcKey::Digit5, PcKey::Digit6, PcKey::Digit7, PcKey::Digit8, PcKey::Digit9};
    return TermKey{kDigits[final_byte - 'p']};
  }
  return std::nullopt;
}

// The numbers of a parameter string "1;5": missing ones are 0.
std::vector<int> Numbers(const std::string& params) {
  // At least one number comes back, so callers may read the first unchecked: an empty string gives
  // {0}, ";5" gives {0, 5}.
  std::vector<int> numbers;
  size_t start = 0;
  while (true) {
    size_t end = params.find(';', start);
    if (end == std::string::npos) end = params.size();
    int value = 0;
    // value stays 0 when there are no digits or the number overflows. Reading stops at the first
    // other character, so "5:1" is 5.
    std::from_chars(params.data() + start, params.data() + end, value);
    numbers.push_back(value);
    if (end == params.size()) break;
    start = end + 1;
  }
  return numbers;
}

// A control character as the key that types it with Ctrl.
std::optional<TermKey> ControlKey(uint8_t byte) {
  // TermKey's fields here are key, shift, ctrl, alt. These bytes must be picked out before the
  // letter range below, which would make Enter (0Dh) Ctrl+M and Tab (09h) Ctrl+I.
  switch (byte) {
    case kCtrlC: return TermKey{PcKey::Break, false, true, false};
    case kCarriageReturn: return TermKey{PcKey::Enter};
    case kTabByte: return TermKey{PcKey::Tab};
    case kBackspaceCtrlH: case kDel: return TermKey{PcKey::Backspace};
    case kLineFeed: return TermKey{PcKey::J, false, true, false};
    case kCtrlAt: return TermKey{PcKey::Digit2, false, true, false};
    case 0x1C: return TermKey{PcKey::Backslash, false, true, false};
    case 0x1D: return TermKey{PcKey::RightBracket, false, true, false};
    case 0x1E: return TermKey{PcKey::Digit6, false, true, false};
    case 0x1F: return TermKey{PcKey::Minus, false, true, false};
    default: break;
  }
  // Ctrl+A to Ctrl+Z: 16h is 22, so 'a' + 21 gives 'v'. ESC (1Bh) lies outside the range and gives
  // no key.
  if (byte >= 0x01 && byte <= 0x1A) {
    auto letter = KeyForChar(static_cast<char>('a' + byte - 1));
    if (letter) return TermKey{letter->key, false, true, false};
  }
  return std::nullopt;
}

}  // namespace

// Turns one byte outside a sequence into at most one key. Control bytes are tried first; a
// printable one takes its key and shift from KeyForChar, and is dropped if that has none.
void TerminalKeyDecoder::Plain(uint8_t byte, bool alt, std::vector<TermKey>* keys) {
  if (auto control = ControlKey(byte)) {
    control->alt = alt;
    keys->push_back(*control);
    return;
  }
  if (byte >= 0x20 && byte < kDel) {
    if (auto ck = KeyForChar(static_cast<char>(byte))) keys->push_back(TermKey{ck->key, ck->shift, false, alt});
  }
  // Bytes from 80h up (UTF-8 of characters no PC key types) are dropped.
}

// state_ and params_ carry an unfinished sequence from call to call. An ESC gives no key until the
// next byte or Flush shows whether it was the Esc key, Alt with another key or the start of a
// sequence.
void TerminalKeyDecoder::Feed(uint8_t byte, std::vector<TermKey>* keys) {
  switch (state_) {
    case State::kGround:
      if (byte == kEsc) {
        state_ = State::kEscape;
      } else {
        Plain(byte, false, keys);
      }
      return;
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
        params_.clear();
      } else if (byte == 'O') {
        state_ = State::kSs3;
        params_.clear();
      } else if (byte == kEsc) {
        // Esc typed twice; the second may start a sequence.
        keys->push_back(TermKey{PcKey::Esc});
      } else {
        state_ = State::kGround;
        Plain(byte, true, keys);
      }
      return;
    case State::kCsi:
    case State::kSs3:
      if (byte >= 0x20 && byte <= 0x3F) {
        // Bytes past the limit are swallowed, not typed. params_ then stays at 32, so the check
        // below drops the whole sequence at its final byte.
        if (params_.size() < kMaxParamBytes) params_.push_back(static_cast<char>(byte));
        return;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        State was = state_;
        state_ = State::kGround;
        if (params_.size() < kMaxParamBytes) {
          if (was == State::kCsi) {
            DispatchCsi(byte, keys);
          } else {
            DispatchSs3(byte, keys);
          }
        }
        return;
      }
      // A control byte breaks the sequence off; it counts on its own.
      state_ = State::kGround;
      // state_ is ground by now, so this goes one call deep, and an ESC starts a new sequence.
      Feed(byte, keys);
      return;
  }
}

void TerminalKeyDecoder::DispatchCsi(uint8_t final_byte, std::vector<TermKey>* keys) {
  // Private sequences (ESC [ ? ..., ESC [ > ...) are reports, not keys.
  if (!params_.empty() && (params_[0] < '0' || params_[0] > ';')) return;
  std::vector<int> n = Numbers(params_);
  // ESC [ 1 ; 5 A gives {1, 5}, so Ctrl+Up; without a second number there is no modifier.
  int modifier = n.size() >= 2 ? n[1] : 1;
  if (auto key = CursorFinal(final_byte)) {
    keys->push_back(WithModifiers(*key, modifier));
  } else if (final_byte == 'Z') {
    keys->push_back(TermKey{PcKey::Tab, true, false, false});
  } else if (final_byte == '~') {
    if (auto key = TildeKey(n[0])) keys->push_back(WithModifiers(*key, modifier));
  } else if (final_byte == 'u') {
    // CSI code ; modifiers u: the character with its modifiers.
    std::vector<TermKey> plain;
    // 0, a missing number, is left out, as Plain would take it for Ctrl+2.
    if (n[0] > 0 && n[0] < kDel) Plain(static_cast<uint8_t>(n[0]), false, &plain);
    // Plain gives no key for ESC, which Feed handles itself, so it is added here.
    if (n[0] == kEsc) plain.push_back(TermKey{PcKey::Esc});
    for (TermKey k : plain) {
      // WithModifiers starts a fresh key, so the shift or ctrl that the character itself needs is
      // merged back in.
      TermKey m = WithModifiers(k.key, modifier);
      m.shift = m.shift || k.shift;
      m.ctrl = m.ctrl || k.ctrl;
      keys->push_back(m);
    }
  }
}

void TerminalKeyDecoder::DispatchSs3(uint8_t final_byte, std::vector<TermKey>* keys) {
  // The last number is the modifier, so ESC O 5 P and ESC O 1 ; 5 P are both Ctrl+F1. Keypad keys
  // ignore it.
  int modifier = params_.empty() ? 1 : Numbers(params_).back();
  if (auto key = CursorFinal(final_byte)) {
    keys->push_back(WithModifiers(*key, modifier));
  } else if (auto pad = KeypadFinal(final_byte)) {
    keys->push_back(*pad);
  }
}

// For when no further byte is expected: settles what is pending and goes back to ground. Called in
// the middle of a sequence, it makes the remaining bytes count as plain typing.
void TerminalKeyDecoder::Flush(std::vector<TermKey>* keys) {
  State was = state_;
  state_ = State::kGround;
  switch (was) {
    case State::kGround:
      return;
    case State::kEscape:
      keys->push_back(TermKey{PcKey::Esc});
      return;
    case State::kCsi:
    case State::kSs3:
      // Alt+[ or Alt+O typed alone; anything longer is a broken sequence.
      if (params_.empty()) Plain(was == State::kCsi ? '[' : 'O', true, keys);
      return;
  }
}

namespace {

// A key of None gives no bytes and leaves held_release as it was.
std::vector<uint8_t> Press(const TermKey& key, std::vector<uint8_t>* held_release) {
  if (key.key == PcKey::None) return {};
  ScriptKey typed;
  typed.key = key.key;
  typed.left_shift = key.shift;
  typed.ctrl = key.ctrl;
  typed.alt = key.alt;
  return PressBytes(typed, held_release);
}

}  // namespace

std::vector<uint8_t> StrokeBytes(const TermKey& key) { return Press(key, nullptr); }

// While held_release_ has bytes, nothing goes out until taken is true; then they go ahead of the
// next key's press. With two queued keys that each hold a release, the first call gives press 1,
// calls with false give nothing, the next with true gives release 1 and press 2, and another gives
// release 2.
std::vector<uint8_t> TerminalKeyTyper::Next(bool taken) {
  std::vector<uint8_t> bytes;
  if (!held_release_.empty()) {
    if (!taken) return bytes;
    // bytes is empty here, so the swap also empties held_release_ for the next key.
    bytes.swap(held_release_);
  }
  while (!queue_.empty()) {
    TermKey key = queue_.front();
    queue_.pop_front();
    std::vector<uint8_t> press = Press(key, &held_release_);
    bytes.insert(bytes.end(), press.begin(), press.end());
    // Keys that hold nothing back don't end the loop, so several of them can go out in one call.
    if (!held_release_.empty()) break;
  }
  return bytes;
}

}  // namespace host
