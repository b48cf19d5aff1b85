// The names and characters that reach the PC's keys from a script or a terminal.
#include "host/shared/pc_keys.h"

#include <cctype>
#include <iterator>

#include "pc/bios_keyboard.h"

namespace host {

namespace {

struct NamedKey {
  std::string_view name;
  PcKey key;
};

// KeyByName and NameOfKey both scan this from the front, so if a key is ever given a second name,
// NameOfKey reports the one listed first.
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
    {"Break", PcKey::Break},     {"F11", PcKey::F11},           {"F12", PcKey::F12},
    {"KpMultiply", PcKey::KpMultiply}, {"KpSlash", PcKey::KpSlash}, {"KpPeriod", PcKey::KpPeriod},
    {"Kp0", PcKey::Kp0},         {"Kp1", PcKey::Kp1},           {"Kp2", PcKey::Kp2},
    {"Kp3", PcKey::Kp3},         {"Kp4", PcKey::Kp4},           {"Kp5", PcKey::Kp5},
    {"Kp6", PcKey::Kp6},         {"Kp7", PcKey::Kp7},           {"Kp8", PcKey::Kp8},
    {"Kp9", PcKey::Kp9},         {"ScrollLock", PcKey::ScrollLock}, {"Pause", PcKey::Pause},
};

// The US layout: the key of each printable character, unshifted and shifted.
struct CharRow {
  char plain;
  char shifted;
  PcKey key;
};

// Keypad keys have no row, so '1' always means Digit1 and CharOfKey gives 0 for Kp1. Enter, Tab
// and Backspace have none either: control characters need their own handling by the caller.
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

// Equal sizes are settled first, so b[i] stays in range. The casts matter because tolower is
// undefined for a negative char, which a byte above 7Fh can be.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::optional<CharKey> KeyForChar(char c) {
  for (const CharRow& row : kCharTable) {
    // The plain column is tested before the shifted one, so a space, which stands in both, comes
    // back without Shift. '!' fails here on the first row and matches the next test: Digit1 with
    // Shift.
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

// The view points at a string literal in the table, so it stays valid for the whole run.
std::string_view NameOfKey(PcKey key) {
  for (const NamedKey& named : kKeyNames)
    if (named.key == key) return named.name;
  return {};
}

char CharOfKey(PcKey key, bool shift) {
  for (const CharRow& row : kCharTable)
    if (row.key == key) return shift ? row.shifted : row.plain;
  return 0;
}

// A lock key toggles, so a press is sent only where the two sides differ: with the host's Caps
// Lock on, its Num Lock off and both flags clear, the result is one Caps Lock press. The flags
// must be current. Calling again before the PC has handled the first bytes would produce the same
// press and toggle the lock back.
std::vector<uint8_t> SyncLockKeys(bool host_caps_lock, bool host_num_lock, uint8_t bios_shift_flags) {
  std::vector<uint8_t> out;
  auto sync = [&](bool host_on, uint8_t flag, PcKey key) {
    if (host_on == ((bios_shift_flags & flag) != 0)) return;
    std::vector<uint8_t> make = MakeCodes(key), brk = BreakCodes(key);
    out.insert(out.end(), make.begin(), make.end());
    // The break follows at once, so the key is not left held down in the PC.
    out.insert(out.end(), brk.begin(), brk.end());
  };
  sync(host_caps_lock, pc::kFlagCapsLock, PcKey::CapsLock);
  sync(host_num_lock, pc::kFlagNumLock, PcKey::NumLock);
  return out;
}

namespace {

void AppendBytes(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
  out->insert(out->end(), bytes.begin(), bytes.end());
}

}  // namespace

// Ctrl and left Shift with C give Ctrl down, Shift down, C down, C up, Shift up, Ctrl up. With
// held_release, the last two are appended there, after whatever it already holds. An edge returns
// early and leaves held_release untouched, so its caller must send the matching release itself.
std::vector<uint8_t> PressBytes(const ScriptKey& key, std::vector<uint8_t>* held_release) {
  if (key.edge == ScriptKey::Edge::Press) return MakeCodes(key.key);
  if (key.edge == ScriptKey::Edge::Release) return BreakCodes(key.key);
  struct Held {
    bool on;
    PcKey key;
  };
  // This order is the order in which the modifiers go down; the loop at the end walks it
  // backwards.
  const Held held[] = {
      {key.ctrl, PcKey::LeftCtrl},
      {key.alt, PcKey::LeftAlt},
      {key.left_shift, PcKey::LeftShift},
      {key.right_shift, PcKey::RightShift},
  };
  std::vector<uint8_t> bytes;
  for (const Held& h : held)
    if (h.on) AppendBytes(&bytes, MakeCodes(h.key));
  AppendBytes(&bytes, MakeCodes(key.key));
  AppendBytes(&bytes, BreakCodes(key.key));
  // Without held_release the releases join the same bytes, so the caller gets a complete press
  // that leaves no modifier down.
  std::vector<uint8_t>* release = held_release != nullptr ? held_release : &bytes;
  // Backwards, so the modifier pressed last comes up first and the presses nest as a typist's
  // would.
  for (auto it = std::rbegin(held); it != std::rend(held); ++it)
    if (it->on) AppendBytes(release, BreakCodes(it->key));
  return bytes;
}

}  // namespace host
