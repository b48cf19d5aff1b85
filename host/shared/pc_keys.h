// The keys of the PC keyboard and their set-1 scan codes: the one place where
// anything the host has (a script token, an SDL key, a terminal sequence)
// becomes bytes for the keyboard controller.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace host {

// The keys of a 101-key PC keyboard, in scan-code order where one exists.
enum class PcKey : uint8_t {
  None,
  Esc, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
  Minus, Equals, Backspace, Tab,
  Q, W, E, R, T, Y, U, I, O, P, LeftBracket, RightBracket, Enter, LeftCtrl,
  A, S, D, F, G, H, J, K, L, Semicolon, Quote, Backquote, LeftShift, Backslash,
  Z, X, C, V, B, N, M, Comma, Period, Slash, RightShift, KpMultiply, LeftAlt, Space, CapsLock,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, NumLock, ScrollLock,
  Kp7, Kp8, Kp9, KpMinus, Kp4, Kp5, Kp6, KpPlus, Kp1, Kp2, Kp3, Kp0, KpPeriod,
  F11, F12,
  // E0-prefixed keys
  KpEnter, RightCtrl, KpSlash, RightAlt,
  Home, Up, PgUp, Left, Right, End, Down, PgDn, Insert, Delete,
  Break,  // Ctrl+Pause: E0 46 E0 C6
  Pause,  // E1 1D 45 E1 9D C5
};

// Set-1 bytes the keyboard sends when the key goes down, and when it goes up.
std::vector<uint8_t> MakeCodes(PcKey key);
std::vector<uint8_t> BreakCodes(PcKey key);

// The key that types a character on a US keyboard, and whether Shift is needed.
struct CharKey {
  PcKey key = PcKey::None;
  bool shift = false;
};
std::optional<CharKey> KeyForChar(char c);

// Script key names, any case: Esc Enter Backspace Tab Space F1..F10 Up Down
// Left Right Home End PgUp PgDn Ins Del KpPlus KpMinus KpEnter CapsLock
// NumLock Break.
std::optional<PcKey> KeyByName(std::string_view name);

// The lock keys to press and release so that the BIOS's Caps Lock and Num
// Lock (shift flags at 0040:0017) match the host's lock lights.
std::vector<uint8_t> SyncLockKeys(bool host_caps_lock, bool host_num_lock, uint8_t bios_shift_flags);

}  // namespace host
