// The keys of the PC keyboard and their set-1 scan codes: the one table of
// them. The keyboard BIOS reads it to name the keys it treats specially, the
// host to turn a script token, an SDL key or a terminal sequence into bytes
// for the keyboard controller, the tests to type.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <cstdint>
#include <vector>

namespace pc {

// Set-1 bytes with a meaning of their own.
inline constexpr uint8_t kScanReleaseBit = 0x80;
inline constexpr uint8_t kScanPrefixE0 = 0xE0;  // a grey key's code follows
inline constexpr uint8_t kScanPrefixE1 = 0xE1;  // Pause's sequence

// The keys of a 101-key PC keyboard, in scan-code order where one exists.
enum class Key : uint8_t {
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

namespace detail {

// One row per key: the bytes it sends when pressed. A release repeats the
// prefix and sends the last byte with the release bit; Pause sends no release.
struct KeyRow {
  Key key;
  std::array<uint8_t, 6> make;
  uint8_t length;
};

constexpr KeyRow Plain(Key key, uint8_t code) { return {key, {code}, 1}; }
constexpr KeyRow Grey(Key key, uint8_t code) { return {key, {kScanPrefixE0, code}, 2}; }

inline constexpr KeyRow kKeyTable[] = {
    Plain(Key::Esc, 0x01),          Plain(Key::Digit1, 0x02),      Plain(Key::Digit2, 0x03),
    Plain(Key::Digit3, 0x04),       Plain(Key::Digit4, 0x05),      Plain(Key::Digit5, 0x06),
    Plain(Key::Digit6, 0x07),       Plain(Key::Digit7, 0x08),      Plain(Key::Digit8, 0x09),
    Plain(Key::Digit9, 0x0A),       Plain(Key::Digit0, 0x0B),      Plain(Key::Minus, 0x0C),
    Plain(Key::Equals, 0x0D),       Plain(Key::Backspace, 0x0E),   Plain(Key::Tab, 0x0F),
    Plain(Key::Q, 0x10),            Plain(Key::W, 0x11),           Plain(Key::E, 0x12),
    Plain(Key::R, 0x13),            Plain(Key::T, 0x14),           Plain(Key::Y, 0x15),
    Plain(Key::U, 0x16),            Plain(Key::I, 0x17),           Plain(Key::O, 0x18),
    Plain(Key::P, 0x19),            Plain(Key::LeftBracket, 0x1A), Plain(Key::RightBracket, 0x1B),
    Plain(Key::Enter, 0x1C),        Plain(Key::LeftCtrl, 0x1D),    Plain(Key::A, 0x1E),
    Plain(Key::S, 0x1F),            Plain(Key::D, 0x20),           Plain(Key::F, 0x21),
    Plain(Key::G, 0x22),            Plain(Key::H, 0x23),           Plain(Key::J, 0x24),
    Plain(Key::K, 0x25),            Plain(Key::L, 0x26),           Plain(Key::Semicolon, 0x27),
    Plain(Key::Quote, 0x28),        Plain(Key::Backquote, 0x29),   Plain(Key::LeftShift, 0x2A),
    Plain(Key::Backslash, 0x2B),    Plain(Key::Z, 0x2C),           Plain(Key::X, 0x2D),
    Plain(Key::C, 0x2E),            Plain(Key::V, 0x2F),           Plain(Key::B, 0x30),
    Plain(Key::N, 0x31),            Plain(Key::M, 0x32),           Plain(Key::Comma, 0x33),
    Plain(Key::Period, 0x34),       Plain(Key::Slash, 0x35),       Plain(Key::RightShift, 0x36),
    Plain(Key::KpMultiply, 0x37),   Plain(Key::LeftAlt, 0x38),     Plain(Key::Space, 0x39),
    Plain(Key::CapsLock, 0x3A),     Plain(Key::F1, 0x3B),          Plain(Key::F2, 0x3C),
    Plain(Key::F3, 0x3D),           Plain(Key::F4, 0x3E),          Plain(Key::F5, 0x3F),
    Plain(Key::F6, 0x40),           Plain(Key::F7, 0x41),          Plain(Key::F8, 0x42),
    Plain(Key::F9, 0x43),           Plain(Key::F10, 0x44),         Plain(Key::NumLock, 0x45),
    Plain(Key::ScrollLock, 0x46),   Plain(Key::Kp7, 0x47),         Plain(Key::Kp8, 0x48),
    Plain(Key::Kp9, 0x49),          Plain(Key::KpMinus, 0x4A),     Plain(Key::Kp4, 0x4B),
    Plain(Key::Kp5, 0x4C),          Plain(Key::Kp6, 0x4D),         Plain(Key::KpPlus, 0x4E),
    Plain(Key::Kp1, 0x4F),          Plain(Key::Kp2, 0x50),         Plain(Key::Kp3, 0x51),
    Plain(Key::Kp0, 0x52),          Plain(Key::KpPeriod, 0x53),    Plain(Key::F11, 0x57),
    Plain(Key::F12, 0x58),
    Grey(Key::KpEnter, 0x1C),       Grey(Key::RightCtrl, 0x1D),    Grey(Key::KpSlash, 0x35),
    Grey(Key::RightAlt, 0x38),      Grey(Key::Home, 0x47),         Grey(Key::Up, 0x48),
    Grey(Key::PgUp, 0x49),          Grey(Key::Left, 0x4B),         Grey(Key::Right, 0x4D),
    Grey(Key::End, 0x4F),           Grey(Key::Down, 0x50),         Grey(Key::PgDn, 0x51),
    Grey(Key::Insert, 0x52),        Grey(Key::Delete, 0x53),
    Grey(Key::Break, 0x46),  // what the keyboard sends for Pause while Ctrl is down
    {Key::Pause, {kScanPrefixE1, 0x1D, 0x45, kScanPrefixE1, 0x9D, 0xC5}, 6},
};

// The key's row in kKeyTable, or -1. An index, since GCC's null-pointer
// sanitizer makes a pointer comparison no constant expression.
constexpr int KeyRowIndex(Key key) {
  for (size_t i = 0; i < std::size(kKeyTable); ++i)
    if (kKeyTable[i].key == key) return static_cast<int>(i);
  return -1;
}

constexpr const KeyRow* KeyRowOf(Key key) {
  const int i = KeyRowIndex(key);
  return i < 0 ? nullptr : &kKeyTable[i];
}

// Every key but None has a row.
static_assert([] {
  for (int k = static_cast<int>(Key::Esc); k <= static_cast<int>(Key::Pause); ++k)
    if (KeyRowIndex(static_cast<Key>(k)) < 0) return false;
  return true;
}());

}  // namespace detail

// The key's make code after any E0 prefix: what port 60h shows for it, and the
// index of its row in the BIOS layout. (Pause has no single code.)
constexpr uint8_t ScanOf(Key key) {
  const int i = detail::KeyRowIndex(key);
  if (i < 0) return 0;
  const detail::KeyRow& row = detail::kKeyTable[i];
  return row.make[row.make[0] == kScanPrefixE0 ? 1 : 0];
}
static_assert(ScanOf(Key::A) == 0x1E && ScanOf(Key::Up) == 0x48 && ScanOf(Key::Kp8) == 0x48);

// The key whose make code is `code` (after E0 when `extended`); None for a
// code no key sends (and for Pause's sequence).
constexpr Key KeyOfScan(bool extended, uint8_t code) {
  for (const detail::KeyRow& row : detail::kKeyTable) {
    if (row.key == Key::Pause) continue;
    if ((row.length == 2) == extended && row.make[row.length - 1] == code) return row.key;
  }
  return Key::None;
}
static_assert(KeyOfScan(true, 0x48) == Key::Up && KeyOfScan(false, 0x48) == Key::Kp8);

// Set-1 bytes the keyboard sends when the key goes down, and when it goes up.
std::vector<uint8_t> MakeCodes(Key key);
std::vector<uint8_t> BreakCodes(Key key);

}  // namespace pc
