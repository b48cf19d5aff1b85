// Typing on a test's PC: set-1 scan codes go into the keyboard controller and
// are delivered on the test's thread at the program's next use of the PC.
//
//   KeyPath keys(machine());
//   keys.TypeChar('R');            // left Shift down, r, Shift up
//   keys.TapExt(Scan(Key::Up));        // E0 48, E0 C8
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
#include "pc/scan_codes.h"

// Set-1 make codes from the PC's one table: Scan(Key::A). A grey key's code
// is its keypad twin's, sent after E0 (TapExt).
using pc::Key;
constexpr uint8_t Scan(Key key) { return pc::ScanOf(key); }

namespace scan {
inline constexpr uint8_t kRelease = pc::kScanReleaseBit;
inline constexpr uint8_t kE0 = pc::kScanPrefixE0;
inline constexpr uint8_t kE1 = pc::kScanPrefixE1;

// The key that types a character on a US keyboard, and whether it needs
// Shift: the host's layout table, plus the control characters a test types.
struct CharKey {
  uint8_t scan = 0;
  bool shift = false;
};

inline std::optional<CharKey> KeyForChar(char c) {
  switch (c) {
    case '\r':
    case '\n': return CharKey{Scan(Key::Enter), false};
    case '\b': return CharKey{Scan(Key::Backspace), false};
    case '\t': return CharKey{Scan(Key::Tab), false};
    case '\x1b': return CharKey{Scan(Key::Esc), false};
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
    if (key->shift) TapWith(Scan(Key::LeftShift), key->scan);
    else Tap(key->scan);
  }
  void TypeText(std::string_view text) {
    for (char c : text) TypeChar(c);
  }

  // Ctrl-Break as the keyboard sends it: Ctrl down, E0 46 E0 C6, Ctrl up.
  void CtrlBreak() {
    Press(Scan(Key::LeftCtrl));
    Push({scan::kE0, Scan(Key::ScrollLock), scan::kE0, static_cast<uint8_t>(Scan(Key::ScrollLock) | scan::kRelease)});
    Release(Scan(Key::LeftCtrl));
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
