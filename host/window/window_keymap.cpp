// SDL scancodes to PC keys: one table, one row per physical key.
#include "host/window/window_keymap.h"

#include <array>
#include <utility>

#ifdef VORLENTA_HAVE_SDL2
#include <SDL_scancode.h>
#endif

namespace host {

namespace {

// Turns host key events into the byte stream a PC keyboard would send. Press and Release look the
// scancode up in one constant table through PcKeyForScancode, and append the resulting make or
// break codes to the caller's vector, leaving what is already there in place. The two methods and
// ReleaseAll share held_, a set of PC keys now down: Press sets a bit, and the others send break
// codes only for a set bit, then clear it. Without SDL2 the lookup finds no key, so nothing is
// sent.
void Append(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
  out->insert(out->end(), bytes.begin(), bytes.end());
}

#ifdef VORLENTA_HAVE_SDL2

struct ScancodeRow {
  SDL_Scancode scancode;
  PcKey key;
};

// Keys the PC keyboard lacks (the GUI and menu keys, the 102nd key, F13 and
// up, media keys) are not listed and send nothing. F11, F12 and PrintScreen
// are the window's own keys; window.cpp takes them before this table.
constexpr ScancodeRow kScancodeRows[] = {
    {SDL_SCANCODE_ESCAPE, PcKey::Esc},
    {SDL_SCANCODE_1, PcKey::Digit1},
    {SDL_SCANCODE_2, PcKey::Digit2},
    {SDL_SCANCODE_3, PcKey::Digit3},
    {SDL_SCANCODE_4, PcKey::Digit4},
    {SDL_SCANCODE_5, PcKey::Digit5},
    {SDL_SCANCODE_6, PcKey::Digit6},
    {SDL_SCANCODE_7, PcKey::Digit7},
    {SDL_SCANCODE_8, PcKey::Digit8},
    {SDL_SCANCODE_9, PcKey::Digit9},
    {SDL_SCANCODE_0, PcKey::Digit0},
    {SDL_SCANCODE_MINUS, PcKey::Minus},
    {SDL_SCANCODE_EQUALS, PcKey::Equals},
    {SDL_SCANCODE_BACKSPACE, PcKey::Backspace},
    {SDL_SCANCODE_TAB, PcKey::Tab},
    {SDL_SCANCODE_Q, PcKey::Q},
    {SDL_SCANCODE_W, PcKey::W},
    {SDL_SCANCODE_E, PcKey::E},
    {SDL_SCANCODE_R, PcKey::R},
    {SDL_SCANCODE_T, PcKey::T},
    {SDL_SCANCODE_Y, PcKey::Y},
    {SDL_SCANCODE_U, PcKey::U},
    {SDL_SCANCODE_I, PcKey::I},
    {SDL_SCANCODE_O, PcKey::O},
    {SDL_SCANCODE_P, PcKey::P},
    {SDL_SCANCODE_LEFTBRACKET, PcKey::LeftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, PcKey::RightBracket},
    {SDL_SCANCODE_RETURN, PcKey::Enter},
    {SDL_SCANCODE_RETURN2, PcKey::Enter},
    {SDL_SCANCODE_LCTRL, PcKey::LeftCtrl},
    {SDL_SCANCODE_A, PcKey::A},
    {SDL_SCANCODE_S, PcKey::S},
    {SDL_SCANCODE_D, PcKey::D},
    {SDL_SCANCODE_F, PcKey::F},
    {SDL_SCANCODE_G, PcKey::G},
    {SDL_SCANCODE_H, PcKey::H},
    {SDL_SCANCODE_J, PcKey::J},
    {SDL_SCANCODE_K, PcKey::K},
    {SDL_SCANCODE_L, PcKey::L},
    {SDL_SCANCODE_SEMICOLON, PcKey::Semicolon},
    {SDL_SCANCODE_APOSTROPHE, PcKey::Quote},
    {SDL_SCANCODE_GRAVE, PcKey::Backquote},
    {SDL_SCANCODE_LSHIFT, PcKey::LeftShift},
    {SDL_SCANCODE_BACKSLASH, PcKey::Backslash},
    {SDL_SCANCODE_NONUSHASH, PcKey::Backslash},  // the same key position on 102-key boards
    {SDL_SCANCODE_Z, PcKey::Z},
    {SDL_SCANCODE_X, PcKey::X},
    {SDL_SCANCODE_C, PcKey::C},
    {SDL_SCANCODE_V, PcKey::V},
    {SDL_SCANCODE_B, PcKey::B},
    {SDL_SCANCODE_N, PcKey::N},
    {SDL_SCANCODE_M, PcKey::M},
    {SDL_SCANCODE_COMMA, PcKey::Comma},
    {SDL_SCANCODE_PERIOD, PcKey::Period},
    {SDL_SCANCODE_SLASH, PcKey::Slash},
    {SDL_SCANCODE_RSHIFT, PcKey::RightShift},
    {SDL_SCANCODE_KP_MULTIPLY, PcKey::KpMultiply},
    {SDL_SCANCODE_LALT, PcKey::LeftAlt},
    {SDL_SCANCODE_SPACE, PcKey::Space},
    {SDL_SCANCODE_CAPSLOCK, PcKey::CapsLock},
    {SDL_SCANCODE_F1, PcKey::F1},
    {SDL_SCANCODE_F2, PcKey::F2},
    {SDL_SCANCODE_F3, PcKey::F3},
    {SDL_SCANCODE_F4, PcKey::F4},
    {SDL_SCANCODE_F5, PcKey::F5},
    {SDL_SCANCODE_F6, PcKey::F6},
    {SDL_SCANCODE_F7, PcKey::F7},
    {SDL_SCANCODE_F8, PcKey::F8},
    {SDL_SCANCODE_F9, PcKey::F9},
    {SDL_SCANCODE_F10, PcKey::F10},
    {SDL_SCANCODE_NUMLOCKCLEAR, PcKey::NumLock},
    {SDL_SCANCODE_SCROLLLOCK, PcKey::ScrollLock},
    {SDL_SCANCODE_KP_7, PcKey::Kp7},
    {SDL_SCANCODE_KP_8, PcKey::Kp8},
    {SDL_SCANCODE_KP_9, PcKey::Kp9},
    {SDL_SCANCODE_KP_MINUS, PcKey::KpMinus},
    {SDL_SCANCODE_KP_4, PcKey::Kp4},
    {SDL_SCANCODE_KP_5, PcKey::Kp5},
    {SDL_SCANCODE_KP_6, PcKey::Kp6},
    {SDL_SCANCODE_KP_PLUS, PcKey::KpPlus},
    {SDL_SCANCODE_KP_1, PcKey::Kp1},
    {SDL_SCANCODE_KP_2, PcKey::Kp2},
    {SDL_SCANCODE_KP_3, PcKey::Kp3},
    {SDL_SCANCODE_KP_0, PcKey::Kp0},
    {SDL_SCANCODE_KP_PERIOD, PcKey::KpPeriod},
    {SDL_SCANCODE_KP_ENTER, PcKey::KpEnter},
    {SDL_SCANCODE_RCTRL, PcKey::RightCtrl},
    {SDL_SCANCODE_KP_DIVIDE, PcKey::KpSlash},
    {SDL_SCANCODE_RALT, PcKey::RightAlt},
    {SDL_SCANCODE_HOME, PcKey::Home},
    {SDL_SCANCODE_UP, PcKey::Up},
    {SDL_SCANCODE_PAGEUP, PcKey::PgUp},
    {SDL_SCANCODE_LEFT, PcKey::Left},
    {SDL_SCANCODE_RIGHT, PcKey::Right},
    {SDL_SCANCODE_END, PcKey::End},
    {SDL_SCANCODE_DOWN, PcKey::Down},
    {SDL_SCANCODE_PAGEDOWN, PcKey::PgDn},
    {SDL_SCANCODE_INSERT, PcKey::Insert},
    {SDL_SCANCODE_DELETE, PcKey::Delete},
    {SDL_SCANCODE_PAUSE, PcKey::Pause},
};

// Built at compile time and indexed directly by scancode, so a lookup costs one array read. A slot
// without a row keeps the zero value of PcKey, so PcKey::None has to be the enumerator with value
// 0 for unlisted keys to send nothing. If two rows named the same scancode, the later would win.
constexpr auto kScancodeTable = [] {
  std::array<PcKey, SDL_NUM_SCANCODES> table{};
  for (const ScancodeRow& row : kScancodeRows) table[row.scancode] = row.key;
  return table;
}();

#endif  // VORLENTA_HAVE_SDL2

// Pause and Break go down once however long they are held.
bool Repeats(PcKey key) { return key != PcKey::Pause && key != PcKey::Break; }

}  // namespace

PcKey PcKeyForScancode(int scancode) {
#ifdef VORLENTA_HAVE_SDL2
  // SDL_NUM_SCANCODES is the table's size, one past the last valid index, and operator[] does no
  // check of its own.
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return PcKey::None;
  return kScancodeTable[static_cast<size_t>(scancode)];
#else
  (void)scancode;
  return PcKey::None;
#endif
}

// Works out the PC key first and the bytes last, because the Ctrl test can change the key and both
// the repeat rule and held_ must see the final one.
void WindowKeyboard::Press(int scancode, bool repeat, std::vector<uint8_t>* out) {
  PcKey key = PcKeyForScancode(scancode);
  if (key == PcKey::None) return;
  // Pause with Ctrl down is the Break key, as the keyboard itself decides.
  if (key == PcKey::Pause && CtrlHeld()) key = PcKey::Break;
  // Dropped before held_ is touched. An ordinary key goes on, sets a bit that is normally set
  // already, and sends its make codes again.
  if (repeat && !Repeats(key)) return;
  // Bits belong to PC keys, not scancodes. Both Return scancodes share the Enter bit, so with both
  // down the first release sends the break codes and the second sends nothing.
  held_.set(static_cast<size_t>(key));
  Append(out, MakeCodes(key));
}

void WindowKeyboard::Release(int scancode, std::vector<uint8_t>* out) {
  PcKey key = PcKeyForScancode(scancode);
  // Asks whether Break was the key sent, not whether Ctrl is down now: Ctrl may have come up
  // before Pause, and testing it here would leave Break held for good.
  if (key == PcKey::Pause && held_[static_cast<size_t>(PcKey::Break)]) key = PcKey::Break;
  // A release can arrive for a key ReleaseAll has already let go, and its break codes must not go
  // out twice.
  if (key == PcKey::None || !held_[static_cast<size_t>(key)]) return;
  held_.reset(static_cast<size_t>(key));
  Append(out, BreakCodes(key));
}

// Walks the keys in PcKey order, not the order they were pressed. Clearing each bit as its codes
// go out means a second call appends nothing.
void WindowKeyboard::ReleaseAll(std::vector<uint8_t>* out) {
  for (size_t k = 0; k < kKeyCount; ++k) {
    if (!held_[k]) continue;
    held_.reset(k);
    Append(out, BreakCodes(static_cast<PcKey>(k)));
  }
}

}  // namespace host
