// Typing on a test's PC: set-1 scan codes go into the keyboard controller and
// are delivered on the test's thread at the program's next use of the PC.
//
//   KeyPath keys(machine());
//   keys.TypeChar('R');            // left Shift down, r, Shift up
//   keys.TapExt(scan::kUp);        // E0 48, E0 C8
//   keys.Deliver();                // run IRQ 1 until the controller is empty
//
// KeyScript is a host for code that waits for keys: each time the program
// waits it types the next queued step, as the host's key scripts do, and it
// fails the test (ending the run) when the program waits with none left.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/shared/pc_keys.h"
#include "pc/keyboard_controller.h"
#include "pc/machine.h"
#include "pc/runtime.h"

namespace scan {
inline constexpr uint8_t kEsc = 0x01;
inline constexpr uint8_t k1 = 0x02;
inline constexpr uint8_t k0 = 0x0B;
inline constexpr uint8_t kMinus = 0x0C;
inline constexpr uint8_t kEquals = 0x0D;
inline constexpr uint8_t kBackspace = 0x0E;
inline constexpr uint8_t kTab = 0x0F;
inline constexpr uint8_t kQ = 0x10;
inline constexpr uint8_t kR = 0x13;
inline constexpr uint8_t kEnter = 0x1C;  // E0: keypad Enter
inline constexpr uint8_t kCtrl = 0x1D;   // E0: right Ctrl
inline constexpr uint8_t kA = 0x1E;
inline constexpr uint8_t kLeftShift = 0x2A;
inline constexpr uint8_t kX = 0x2D;
inline constexpr uint8_t kSlash = 0x35;  // E0: keypad slash
inline constexpr uint8_t kRightShift = 0x36;
inline constexpr uint8_t kAlt = 0x38;    // E0: right Alt
inline constexpr uint8_t kSpace = 0x39;
inline constexpr uint8_t kCapsLock = 0x3A;
inline constexpr uint8_t kF1 = 0x3B;
inline constexpr uint8_t kF10 = 0x44;
inline constexpr uint8_t kNumLock = 0x45;
inline constexpr uint8_t kScrollLock = 0x46;  // E0 with Ctrl: Break
// Keypad; with E0 the grey keys of the same name.
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kPgUp = 0x49;
inline constexpr uint8_t kKpMinus = 0x4A;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kKp5 = 0x4C;
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kKpPlus = 0x4E;
inline constexpr uint8_t kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kPgDn = 0x51;
inline constexpr uint8_t kIns = 0x52;
inline constexpr uint8_t kDel = 0x53;
inline constexpr uint8_t kF11 = 0x57;

inline constexpr uint8_t kRelease = 0x80;
inline constexpr uint8_t kE0 = 0xE0;
inline constexpr uint8_t kE1 = 0xE1;

// The key that types a character on a US keyboard, and whether it needs
// Shift: the host's layout table, plus the control characters a test types.
struct CharKey {
  uint8_t scan = 0;
  bool shift = false;
};

inline std::optional<CharKey> KeyForChar(char c) {
  switch (c) {
    case '\r':
    case '\n': return CharKey{kEnter, false};
    case '\b': return CharKey{kBackspace, false};
    case '\t': return CharKey{kTab, false};
    case '\x1b': return CharKey{kEsc, false};
    default: break;
  }
  std::optional<host::CharKey> key = host::KeyForChar(c);
  if (!key) return std::nullopt;
  return CharKey{host::MakeCodes(key->key).front(), key->shift};
}
}  // namespace scan

class KeyPath {
 public:
  explicit KeyPath(pc::Machine& machine) : machine_(machine) {}

  void Press(uint8_t code) { Push({code}); }
  void Release(uint8_t code) { Push({static_cast<uint8_t>(code | scan::kRelease)}); }
  void Tap(uint8_t code) { Press(code); Release(code); }
  void PressExt(uint8_t code) { Push({scan::kE0, code}); }
  void ReleaseExt(uint8_t code) { Push({scan::kE0, static_cast<uint8_t>(code | scan::kRelease)}); }
  void TapExt(uint8_t code) { PressExt(code); ReleaseExt(code); }

  // A key tapped while the given modifier is held.
  void TapWith(uint8_t modifier, uint8_t code) { Press(modifier); Tap(code); Release(modifier); }
  void TapExtWith(uint8_t modifier, uint8_t code) { Press(modifier); TapExt(code); Release(modifier); }

  // A character as typed on a US keyboard, with the left Shift where it needs it.
  void TypeChar(char c) {
    std::optional<scan::CharKey> key = scan::KeyForChar(c);
    if (!key) {
      ADD_FAILURE() << "no US key types character " << int(static_cast<unsigned char>(c));
      return;
    }
    if (key->shift) TapWith(scan::kLeftShift, key->scan);
    else Tap(key->scan);
  }
  void TypeText(std::string_view text) {
    for (char c : text) TypeChar(c);
  }

  // Ctrl-Break as the keyboard sends it: Ctrl down, E0 46 E0 C6, Ctrl up.
  void CtrlBreak() {
    Press(scan::kCtrl);
    Push({scan::kE0, scan::kScrollLock, scan::kE0, static_cast<uint8_t>(scan::kScrollLock | scan::kRelease)});
    Release(scan::kCtrl);
  }

  void Push(std::initializer_list<uint8_t> bytes) { machine_.kbc().Push(bytes); }

  // Uses the PC until the controller has handed over every byte (each use
  // delivers at most one). Bounded, so a machine that keeps interrupts off
  // fails the test instead of hanging it.
  void Deliver() {
    for (int i = 0; i < 4096 && machine_.kbc().HasPending(); ++i) machine_.Touch();
    EXPECT_FALSE(machine_.kbc().HasPending()) << "keyboard bytes were not delivered";
  }

 private:
  pc::Machine& machine_;
};

// A host that types one queued step each time the program waits for a key.
class KeyScript : public pc::HostLink {
 public:
  explicit KeyScript(pc::Machine& machine) : machine_(machine), keys_(machine) { machine_.SetHost(this); }
  ~KeyScript() override { machine_.SetHost(nullptr); }

  KeyScript& Then(std::function<void(KeyPath&)> step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  KeyScript& ThenChar(char c) {
    return Then([c](KeyPath& k) { k.TypeChar(c); });
  }
  KeyScript& ThenText(std::string text) {
    for (char c : text) ThenChar(c);
    return *this;
  }

  void OnWait() override {
    ++waits;
    if (steps_.empty()) {
      ADD_FAILURE() << "the program waits for a key and the script has none left";
      pc::EndRun(124, "script ended while the program waits for a key");
    }
    auto step = std::move(steps_.front());
    steps_.pop_front();
    step(keys_);
  }

  size_t StepsLeft() const { return steps_.size(); }
  int waits = 0;  // times the program waited

 private:
  pc::Machine& machine_;
  KeyPath keys_;
  std::deque<std::function<void(KeyPath&)>> steps_;
};
