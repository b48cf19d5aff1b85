// Set-1 scan codes of the PC keyboard, and the names and characters that reach
// them from a script or a terminal.
#include "host/shared/pc_keys.h"

#include <array>
#include <cctype>

#include "pc/bios_keyboard.h"

namespace host {

namespace {

constexpr uint8_t kExtendedPrefix = 0xE0;
constexpr uint8_t kPausePrefix = 0xE1;
constexpr uint8_t kReleaseBit = 0x80;

// One row per key: the bytes it sends when pressed. A release repeats the
// prefix and sends the last byte with the release bit; Pause sends no release.
struct KeyRow {
  PcKey key;
  std::array<uint8_t, 6> make;
  uint8_t length;
};

constexpr KeyRow Plain(PcKey key, uint8_t code) { return {key, {code}, 1}; }
constexpr KeyRow Grey(PcKey key, uint8_t code) { return {key, {kExtendedPrefix, code}, 2}; }

constexpr KeyRow kKeyTable[] = {
    Plain(PcKey::Esc, 0x01),          Plain(PcKey::Digit1, 0x02),      Plain(PcKey::Digit2, 0x03),
    Plain(PcKey::Digit3, 0x04),       Plain(PcKey::Digit4, 0x05),      Plain(PcKey::Digit5, 0x06),
    Plain(PcKey::Digit6, 0x07),       Plain(PcKey::Digit7, 0x08),      Plain(PcKey::Digit8, 0x09),
    Plain(PcKey::Digit9, 0x0A),       Plain(PcKey::Digit0, 0x0B),      Plain(PcKey::Minus, 0x0C),
    Plain(PcKey::Equals, 0x0D),       Plain(PcKey::Backspace, 0x0E),   Plain(PcKey::Tab, 0x0F),
    Plain(PcKey::Q, 0x10),            Plain(PcKey::W, 0x11),           Plain(PcKey::E, 0x12),
    Plain(PcKey::R, 0x13),            Plain(PcKey::T, 0x14),           Plain(PcKey::Y, 0x15),
    Plain(PcKey::U, 0x16),            Plain(PcKey::I, 0x17),           Plain(PcKey::O, 0x18),
    Plain(PcKey::P, 0x19),            Plain(PcKey::LeftBracket, 0x1A), Plain(PcKey::RightBracket, 0x1B),
    Plain(PcKey::Enter, 0x1C),        Plain(PcKey::LeftCtrl, 0x1D),    Plain(PcKey::A, 0x1E),
    Plain(PcKey::S, 0x1F),            Plain(PcKey::D, 0x20),           Plain(PcKey::F, 0x21),
    Plain(PcKey::G, 0x22),            Plain(PcKey::H, 0x23),           Plain(PcKey::J, 0x24),
    Plain(PcKey::K, 0x25),            Plain(PcKey::L, 0x26),           Plain(PcKey::Semicolon, 0x27),
    Plain(PcKey::Quote, 0x28),        Plain(PcKey::Backquote, 0x29),   Plain(PcKey::LeftShift, 0x2A),
    Plain(PcKey::Backslash, 0x2B),    Plain(PcKey::Z, 0x2C),           Plain(PcKey::X, 0x2D),
    Plain(PcKey::C, 0x2E),            Plain(PcKey::V, 0x2F),           Plain(PcKey::B, 0x30),
    Plain(PcKey::N, 0x31),            Plain(PcKey::M, 0x32),           Plain(PcKey::Comma, 0x33),
    Plain(PcKey::Period, 0x34),       Plain(PcKey::Slash, 0x35),       Plain(PcKey::RightShift, 0x36),
    Plain(PcKey::KpMultiply, 0x37),   Plain(PcKey::LeftAlt, 0x38),     Plain(PcKey::Space, 0x39),
    Plain(PcKey::CapsLock, 0x3A),     Plain(PcKey::F1, 0x3B),          Plain(PcKey::F2, 0x3C),
    Plain(PcKey::F3, 0x3D),           Plain(PcKey::F4, 0x3E),          Plain(PcKey::F5, 0x3F),
    Plain(PcKey::F6, 0x40),           Plain(PcKey::F7, 0x41),          Plain(PcKey::F8, 0x42),
    Plain(PcKey::F9, 0x43),           Plain(PcKey::F10, 0x44),         Plain(PcKey::NumLock, 0x45),
    Plain(PcKey::ScrollLock, 0x46),   Plain(PcKey::Kp7, 0x47),         Plain(PcKey::Kp8, 0x48),
    Plain(PcKey::Kp9, 0x49),          Plain(PcKey::KpMinus, 0x4A),     Plain(PcKey::Kp4, 0x4B),
    Plain(PcKey::Kp5, 0x4C),          Plain(PcKey::Kp6, 0x4D),         Plain(PcKey::KpPlus, 0x4E),
    Plain(PcKey::Kp1, 0x4F),          Plain(PcKey::Kp2, 0x50),         Plain(PcKey::Kp3, 0x51),
    Plain(PcKey::Kp0, 0x52),          Plain(PcKey::KpPeriod, 0x53),    Plain(PcKey::F11, 0x57),
    Plain(PcKey::F12, 0x58),
    Grey(PcKey::KpEnter, 0x1C),       Grey(PcKey::RightCtrl, 0x1D),    Grey(PcKey::KpSlash, 0x35),
    Grey(PcKey::RightAlt, 0x38),      Grey(PcKey::Home, 0x47),         Grey(PcKey::Up, 0x48),
    Grey(PcKey::PgUp, 0x49),          Grey(PcKey::Left, 0x4B),         Grey(PcKey::Right, 0x4D),
    Grey(PcKey::End, 0x4F),           Grey(PcKey::Down, 0x50),         Grey(PcKey::PgDn, 0x51),
    Grey(PcKey::Insert, 0x52),        Grey(PcKey::Delete, 0x53),
    Grey(PcKey::Break, 0x46),  // what the keyboard sends for Pause while Ctrl is down
    {PcKey::Pause, {kPausePrefix, 0x1D, 0x45, kPausePrefix, 0x9D, 0xC5}, 6},
};

constexpr const KeyRow* RowOf(PcKey key) {
  for (const KeyRow& row : kKeyTable)
    if (row.key == key) return &row;
  return nullptr;
}

// Every key but None has a row.
static_assert([] {
  for (int k = static_cast<int>(PcKey::Esc); k <= static_cast<int>(PcKey::Pause); ++k)
    if (RowOf(static_cast<PcKey>(k)) == nullptr) return false;
  return true;
}());

struct NamedKey {
  std::string_view name;
  PcKey key;
};

constexpr NamedKey kKeyNames[] = {
    {"Esc", PcKey::Esc},         {"Enter", PcKey::Enter},       {"Backspace", PcKey::Backspace},
    {"Tab", PcKey::Tab},         {"Space", PcKey::Space},       {"F1", PcKey::F1},
    {"F2", PcKey::F2},           {"F3", PcKey::F3},             {"F4", PcKey::F4},
    {"F5", PcKey::F5},           {"F6", PcKey::F6},             {"F7", PcKey::F7},
    {"F8", PcKey::F8},           {"F9", PcKey::F9},             {"F10", PcKey::F10},
    {"Up", PcKey::Up},           {"Down", PcKey::Down},         {"Left", PcKey::Left},
    {"Right", PcKey::Right},     {"Home", PcKey::Home},         {"End", PcKey::End},
    {"PgUp", PcKey::PgUp},       {"PgDn", PcKey::PgDn},         {"Ins", PcKey::Insert},
    {"Del", PcKey::Delete},      {"KpPlus", PcKey::KpPlus},     {"KpMinus", PcKey::KpMinus},
    {"KpEnter", PcKey::KpEnter}, {"CapsLock", PcKey::CapsLock}, {"NumLock", PcKey::NumLock},
    {"Break", PcKey::Break},
};

// The US layout: the key of each printable character, unshifted and shifted.
struct CharRow {
  char plain;
  char shifted;
  PcKey key;
};

constexpr CharRow kCharTable[] = {
    {'1', '!', PcKey::Digit1},      {'2', '@', PcKey::Digit2},       {'3', '#', PcKey::Digit3},
    {'4', '$', PcKey::Digit4},      {'5', '%', PcKey::Digit5},       {'6', '^', PcKey::Digit6},
    {'7', '&', PcKey::Digit7},      {'8', '*', PcKey::Digit8},       {'9', '(', PcKey::Digit9},
    {'0', ')', PcKey::Digit0},      {'-', '_', PcKey::Minus},        {'=', '+', PcKey::Equals},
    {'q', 'Q', PcKey::Q},           {'w', 'W', PcKey::W},            {'e', 'E', PcKey::E},
    {'r', 'R', PcKey::R},           {'t', 'T', PcKey::T},            {'y', 'Y', PcKey::Y},
    {'u', 'U', PcKey::U},           {'i', 'I', PcKey::I},            {'o', 'O', PcKey::O},
    {'p', 'P', PcKey::P},           {'[', '{', PcKey::LeftBracket},  {']', '}', PcKey::RightBracket},
    {'a', 'A', PcKey::A},           {'s', 'S', PcKey::S},            {'d', 'D', PcKey::D},
    {'f', 'F', PcKey::F},           {'g', 'G', PcKey::G},            {'h', 'H', PcKey::H},
    {'j', 'J', PcKey::J},           {'k', 'K', PcKey::K},            {'l', 'L', PcKey::L},
    {';', ':', PcKey::Semicolon},   {'\'', '"', PcKey::Quote},       {'`', '~', PcKey::Backquote},
    {'\\', '|', PcKey::Backslash},  {'z', 'Z', PcKey::Z},            {'x', 'X', PcKey::X},
    {'c', 'C', PcKey::C},           {'v', 'V', PcKey::V},            {'b', 'B', PcKey::B},
    {'n', 'N', PcKey::N},           {'m', 'M', PcKey::M},            {',', '<', PcKey::Comma},
    {'.', '>', PcKey::Period},      {'/', '?', PcKey::Slash},        {' ', ' ', PcKey::Space},
};

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::vector<uint8_t> MakeCodes(PcKey key) {
  const KeyRow* row = RowOf(key);
  if (row == nullptr) return {};
  return {row->make.begin(), row->make.begin() + row->length};
}

std::vector<uint8_t> BreakCodes(PcKey key) {
  const KeyRow* row = RowOf(key);
  if (row == nullptr || key == PcKey::Pause) return {};
  std::vector<uint8_t> bytes(row->make.begin(), row->make.begin() + row->length);
  bytes.back() = static_cast<uint8_t>(bytes.back() | kReleaseBit);
  return bytes;
}

std::optional<CharKey> KeyForChar(char c) {
  for (const CharRow& row : kCharTable) {
    if (row.plain == c) return CharKey{row.key, false};
    if (row.shifted == c) return CharKey{row.key, true};
  }
  return std::nullopt;
}

std::optional<PcKey> KeyByName(std::string_view name) {
  for (const NamedKey& named : kKeyNames)
    if (SameName(named.name, name)) return named.key;
  return std::nullopt;
}

std::vector<uint8_t> SyncLockKeys(bool host_caps_lock, bool host_num_lock, uint8_t bios_shift_flags) {
  std::vector<uint8_t> out;
  auto sync = [&](bool host_on, uint8_t flag, PcKey key) {
    if (host_on == ((bios_shift_flags & flag) != 0)) return;
    std::vector<uint8_t> make = MakeCodes(key), brk = BreakCodes(key);
    out.insert(out.end(), make.begin(), make.end());
    out.insert(out.end(), brk.begin(), brk.end());
  };
  sync(host_caps_lock, pc::kFlagCapsLock, PcKey::CapsLock);
  sync(host_num_lock, pc::kFlagNumLock, PcKey::NumLock);
  return out;
}

}  // namespace host
