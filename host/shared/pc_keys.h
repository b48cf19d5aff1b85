// The host's side of the PC keyboard: key names for scripts, the US layout's
// characters and the lock-key sync. The keys and their scan codes are the
// PC's (pc/scan_codes.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pc/scan_codes.h"

namespace host {

// The keys of a 101-key PC keyboard and their bytes: the PC's one table.
using PcKey = pc::Key;
using pc::BreakCodes;
using pc::MakeCodes;

// The key that types a character on a US keyboard, and whether Shift is needed.
struct CharKey {
  PcKey key = PcKey::None;
  bool shift = false;
};
std::optional<CharKey> KeyForChar(char c);

// Script key names, any case: Esc Enter Backspace Tab Space F1..F12 Up Down
// Left Right Home End PgUp PgDn Ins Del KpPlus KpMinus KpEnter KpMultiply
// KpSlash KpPeriod Kp0..Kp9 CapsLock NumLock ScrollLock Break Pause.
std::optional<PcKey> KeyByName(std::string_view name);
// The script name of a key, as KeyByName spells it; empty for a key typed by
// its character only (letters, digits, punctuation) and for the modifiers.
std::string_view NameOfKey(PcKey key);
// The character a key types on a US keyboard, with Shift or without; 0 for
// none.
char CharOfKey(PcKey key, bool shift);

// A key with the modifiers held around it: what a script token, a terminal
// sequence or a recorded press types.
struct ScriptKey {
  PcKey key = PcKey::None;
  bool left_shift = false;
  bool right_shift = false;
  bool ctrl = false;
  bool alt = false;
  // A modifier that goes down and stays (press:Shift) or comes up
  // (release:Shift) on its own: `key` is the modifier, the flags are unused.
  enum class Edge : uint8_t { None, Press, Release };
  Edge edge = Edge::None;
};

// What the keyboard sends for one press and release: modifiers down, the key
// down and up, modifiers up. With held_release, the modifiers' release goes
// there instead, to be sent later. An edge is its modifier's make or break alone.
std::vector<uint8_t> PressBytes(const ScriptKey& key, std::vector<uint8_t>* held_release = nullptr);

// The lock keys to press and release so that the BIOS's Caps Lock and Num
// Lock (shift flags at 0040:0017) match the host's lock lights.
std::vector<uint8_t> SyncLockKeys(bool host_caps_lock, bool host_num_lock, uint8_t bios_shift_flags);

}  // namespace host
