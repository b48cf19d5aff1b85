// Host keys to what the program reads: the window's scancode table and the
// terminal's sequences, each case driven through a PC's keyboard BIOS.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/terminal/terminal_keymap.h"
#include "host/window/window_keymap.h"
#include "pc/bios_keyboard.h"
#include "pc/keyboard_controller.h"
#include "test_pc.h"

#ifdef VORLENTA_HAVE_SDL2
#include <SDL_scancode.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;

constexpr uint8_t kReadKey = 0x00;
constexpr uint8_t kKeyStatus = 0x01;
// Ctrl-Break arrives as a real key word whose value is zero, so a zero word can't stand for "no
// key"; KeyWordsFor goes by the zero flag instead.
constexpr uint16_t kCtrlBreakWord = 0x0000;
// Caps both loops in KeyWordsFor, so a controller that never drains or a buffer that never empties
// ends in a failed expectation and not in a hang.
constexpr int kMaxUses = 1000;
constexpr uint8_t kShiftStateBits = 0x0F;  // right and left Shift, Ctrl, Alt
// The left Shift flag, bit 1 of the BIOS flag byte, moved up eight bits to where ProgramWordFor
// puts the shift state.
constexpr uint16_t kLeftShiftWord = 0x0200;  // bounds the loops should the BIOS misbehave

// GoogleTest builds one fixture per test, so all the cases a test loops over share one PC.
// Keyboard flags left set by one case carry into the next.
class FrontEndKeys : public PcTest {
 protected:
  // Feeds the bytes to the keyboard controller, lets the BIOS take them all,
  // and returns the key words int 16h then gives, in order.
  Words KeyWordsFor(const Bytes& bytes) {
    for (uint8_t b : bytes) machine().kbc().Push(b);
    // The loop ends once the controller holds no more bytes, at once if the input is empty; the
    // Touch after it runs in either case.
    for (int i = 0; i < kMaxUses && machine().kbc().HasPending(); ++i) machine().Touch();
    machine().Touch();
    Words words;
    for (int i = 0; i < kMaxUses; ++i) {
      // Function 01h only looks: it sets the zero flag when the buffer is empty and leaves a
      // waiting key where it is. It has to come before function 00h, which takes the key but waits
      // for one if there is none.
      pc::Regs status;
      status.set_ah(kKeyStatus);
      pc::intr(pc::kKeyboardBiosVector, status);
      if (status.zero()) break;
      pc::Regs read;
      read.set_ah(kReadKey);
      pc::intr(pc::kKeyboardBiosVector, read);
      words.push_back(read.ax);
    }
    return words;
  }

  // The key word the program reads for a key typed as `press`, its
  // modifiers let go with `release` after it is taken: the character with
  // the BIOS's shift flags at that moment.
  uint16_t ProgramWordFor(const Bytes& press, const Bytes& release) {
    // The order matters: the flags are read after the press is taken and before the release is
    // fed, as the release clears the modifier bits. Words that the release yields are thrown away.
    Words words = KeyWordsFor(press);
    uint8_t flags = machine().memory().Read8(pc::kBiosDataSeg, pc::kBdaKeyboardFlags);
    KeyWordsFor(release);
    // Anything but exactly one key word is a failure. 0xFFFF can't be mistaken for a result, as
    // the masked flags keep the high byte at 0x0F or less.
    if (words.size() != 1) return 0xFFFF;
    // The scan code in the high byte gives way to the shift state. For "A" typed with left Shift
    // the word is 0x1E41 and the flags are 0x02, which gives 0x0241.
    return static_cast<uint16_t>(((flags & kShiftStateBits) << 8) | (words[0] & 0xFF));
  }
};

// Byte strings are compared as text so that a failure prints readable codes. Each byte leaves a
// space behind it, the last one too, so a literal to compare with must end in a space, as in "1E
// 9E ".
std::string Hex(const Bytes& bytes) {
  std::string s;
  // Two digits, the space and the terminating zero fill this exactly.
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  return s;
}

#ifdef VORLENTA_HAVE_SDL2

// ---- the window: SDL scancodes ----

enum class Ev { kDown, kRepeat, kUp, kFocusLost };
struct SdlEvent {
  Ev ev;
  // Keeps its default for kFocusLost, which concerns no single key.
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
};
constexpr auto D = [](SDL_Scancode s) { return SdlEvent{Ev::kDown, s}; };
constexpr auto R = [](SDL_Scancode s) { return SdlEvent{Ev::kRepeat, s}; };
constexpr auto U = [](SDL_Scancode s) { return SdlEvent{Ev::kUp, s}; };

struct WindowCase {
  const char* name;
  std::vector<SdlEvent> events;
  // The exact scan codes expected. A release is the press code with bit 7 set, so 0x1E is followed
  // by 0x9E; an extended key has 0xE0 before both its press and its release.
  Bytes bytes;
  // What int 16h should return for those bytes, with the scan code high and the character low:
  // 0x1E61 is scan code 0x1E with "a". An empty list means that no key may reach the program.
  Words words;
};

// Each row lists the releases as well, and the modifiers must be up at its end. In the focus row
// the late release of left Shift adds no bytes, because losing the focus has already released it.
const WindowCase kWindowCases[] = {
    {"letter", {D(SDL_SCANCODE_A), U(SDL_SCANCODE_A)}, {0x1E, 0x9E}, {0x1E61}},
    {"left shift letter",
     {D(SDL_SCANCODE_LSHIFT), D(SDL_SCANCODE_A), U(SDL_SCANCODE_A), U(SDL_SCANCODE_LSHIFT)},
     {0x2A, 0x1E, 0x9E, 0xAA}, {0x1E41}},
    {"right shift digit",
     {D(SDL_SCANCODE_RSHIFT), D(SDL_SCANCODE_1), U(SDL_SCANCODE_1), U(SDL_SCANCODE_RSHIFT)},
     {0x36, 0x02, 0x82, 0xB6}, {0x0221}},
    {"right shift grey right",
     {D(SDL_SCANCODE_RSHIFT), D(SDL_SCANCODE_RIGHT), U(SDL_SCANCODE_RIGHT), U(SDL_SCANCODE_RSHIFT)},
     {0x36, 0xE0, 0x4D, 0xE0, 0xCD, 0xB6}, {0x4D00}},
    {"host repeat is typematic",
     {D(SDL_SCANCODE_A), R(SDL_SCANCODE_A), R(SDL_SCANCODE_A), U(SDL_SCANCODE_A)},
     {0x1E, 0x1E, 0x1E, 0x9E}, {0x1E61, 0x1E61, 0x1E61}},
    {"keypad plus", {D(SDL_SCANCODE_KP_PLUS), U(SDL_SCANCODE_KP_PLUS)}, {0x4E, 0xCE}, {0x4E2B}},
    {"main plus",
     {D(SDL_SCANCODE_LSHIFT), D(SDL_SCANCODE_EQUALS), U(SDL_SCANCODE_EQUALS), U(SDL_SCANCODE_LSHIFT)},
     {0x2A, 0x0D, 0x8D, 0xAA}, {0x0D2B}},
    {"keypad minus", {D(SDL_SCANCODE_KP_MINUS), U(SDL_SCANCODE_KP_MINUS)}, {0x4A, 0xCA}, {0x4A2D}},
    {"main minus", {D(SDL_SCANCODE_MINUS), U(SDL_SCANCODE_MINUS)}, {0x0C, 0x8C}, {0x0C2D}},
    {"keypad enter", {D(SDL_SCANCODE_KP_ENTER), U(SDL_SCANCODE_KP_ENTER)}, {0xE0, 0x1C, 0xE0, 0x9C}, {0x1C0D}},
    {"keypad slash", {D(SDL_SCANCODE_KP_DIVIDE), U(SDL_SCANCODE_KP_DIVIDE)}, {0xE0, 0x35, 0xE0, 0xB5}, {0x352F}},
    {"grey home", {D(SDL_SCANCODE_HOME), U(SDL_SCANCODE_HOME)}, {0xE0, 0x47, 0xE0, 0xC7}, {0x4700}},
    {"esc", {D(SDL_SCANCODE_ESCAPE), U(SDL_SCANCODE_ESCAPE)}, {0x01, 0x81}, {0x011B}},
    {"f1", {D(SDL_SCANCODE_F1), U(SDL_SCANCODE_F1)}, {0x3B, 0xBB}, {0x3B00}},
    {"backspace", {D(SDL_SCANCODE_BACKSPACE), U(SDL_SCANCODE_BACKSPACE)}, {0x0E, 0x8E}, {0x0E08}},
    {"ctrl letter",
     {D(SDL_SCANCODE_LCTRL), D(SDL_SCANCODE_A), U(SDL_SCANCODE_A), U(SDL_SCANCODE_LCTRL)},
     {0x1D, 0x1E, 0x9E, 0x9D}, {0x1E01}},
    {"alt letter",
     {D(SDL_SCANCODE_LALT), D(SDL_SCANCODE_X), U(SDL_SCANCODE_X), U(SDL_SCANCODE_LALT)},
     {0x38, 0x2D, 0xAD, 0xB8}, {0x2D00}},
    {"ctrl pause is break, sent once on the press",
     {D(SDL_SCANCODE_LCTRL), D(SDL_SCANCODE_PAUSE), R(SDL_SCANCODE_PAUSE), U(SDL_SCANCODE_PAUSE),
      U(SDL_SCANCODE_LCTRL)},
     {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}, {kCtrlBreakWord}},
    {"release of a key never pressed sends nothing", {U(SDL_SCANCODE_A)}, {}, {}},
    {"keys the pc lacks send nothing", {D(SDL_SCANCODE_LGUI), U(SDL_SCANCODE_LGUI)}, {}, {}},
    {"focus lost releases held keys",
     {D(SDL_SCANCODE_LSHIFT), D(SDL_SCANCODE_RCTRL), SdlEvent{Ev::kFocusLost}, U(SDL_SCANCODE_LSHIFT)},
     {0x2A, 0xE0, 0x1D, 0xAA, 0xE0, 0x9D}, {}},
};

TEST_F(FrontEndKeys, WindowScancodesReachTheBiosAsKeyWords) {
  for (const WindowCase& c : kWindowCases) {
    SCOPED_TRACE(c.name);
    // A new keyboard for each case, so that no key counts as held from the case before; the PC
    // behind it stays the same.
    host::WindowKeyboard keyboard;
    Bytes bytes;
    for (const SdlEvent& e : c.events) {
      switch (e.ev) {
        case Ev::kDown: keyboard.Press(e.scancode, false, &bytes); break;
        case Ev::kRepeat: keyboard.Press(e.scancode, true, &bytes); break;
        case Ev::kUp: keyboard.Release(e.scancode, &bytes); break;
        case Ev::kFocusLost: keyboard.ReleaseAll(&bytes); break;
      }
    }
    EXPECT_EQ(Hex(bytes), Hex(c.bytes));
    EXPECT_EQ(KeyWordsFor(bytes), c.words);
    // A modifier still down here would change the key words of the cases that follow on the same
    // PC.
    EXPECT_EQ(pc::This().memory().Read8(pc::kBiosDataSeg, pc::kBdaKeyboardFlags) &
                  (pc::kFlagLeftShift | pc::kFlagRightShift | pc::kFlagCtrl | pc::kFlagAlt),
              0)
        << "a modifier stayed down";
  }
}

// A lock key toggles, so the bytes depend on host and BIOS differing, not on the state wanted:
// Caps Lock on against off and off against on both give the same tap, 3A BA. Where the two agree
// nothing is sent.
TEST_F(FrontEndKeys, LockKeysFollowTheHostOnFocus) {
  struct Case {
    bool host_caps, host_num;
    uint8_t bios_flags;
    Bytes bytes;
  } cases[] = {
      {false, false, 0, {}},
      {true, false, 0, {0x3A, 0xBA}},
      {false, true, 0, {0x45, 0xC5}},
      {true, true, pc::kFlagCapsLock | pc::kFlagNumLock, {}},
      {false, false, pc::kFlagCapsLock, {0x3A, 0xBA}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(host::SyncLockKeys(c.host_caps, c.host_num, c.bios_flags)), Hex(c.bytes));
  }
  // Through the BIOS: Caps Lock on, then a letter comes out capital.
  Bytes bytes = host::SyncLockKeys(true, false, machine().memory().Read8(pc::kBiosDataSeg, pc::kBdaKeyboardFlags));
  // A plain tap of the A key without Shift, so the capital in 0x1E41 can only come from Caps Lock.
  bytes.insert(bytes.end(), {0x1E, 0x9E});
  EXPECT_EQ(KeyWordsFor(bytes), Words{0x1E41});
  EXPECT_NE(machine().memory().Read8(pc::kBiosDataSeg, pc::kBdaKeyboardFlags) & pc::kFlagCapsLock, 0);
  // With the BIOS flags now matching the host, a second sync must send nothing; another tap would
  // turn Caps Lock off again.
  EXPECT_TRUE(host::SyncLockKeys(true, false, machine().memory().Read8(pc::kBiosDataSeg, pc::kBdaKeyboardFlags)).empty());
}

#endif  // VORLENTA_HAVE_SDL2

// ---- the terminal: byte sequences ----

struct TerminalCase {
  const char* name;
  // A hex escape in a C++ literal takes in every hex digit after it. "\x1bx" is two characters,
  // but "\x1ba" would be read as one escape, so such a case needs the literal split in two.
  std::string input;
  // If this is empty while words is not, the bytes go unchecked. If both are empty, the input must
  // produce no bytes at all.
  Bytes bytes;
  Words words;
};

// A terminal reports no key releases, so each stroke carries its own, with the modifiers wrapped
// around the key: "A" becomes 2A 1E 9E AA. In the sequences the number after the semicolon is one
// more than the modifier bits, so 2 is Shift and 5 is Ctrl.
const TerminalCase kTerminalCases[] = {
    {"letter", "a", {0x1E, 0x9E}, {0x1E61}},
    {"capital gets the left shift around it", "A", {0x2A, 0x1E, 0x9E, 0xAA}, {0x1E41}},
    {"shifted digit", "!", {0x2A, 0x02, 0x82, 0xAA}, {0x0221}},
    {"enter", "\r", {0x1C, 0x9C}, {0x1C0D}},
    {"tab", "\t", {0x0F, 0x8F}, {0x0F09}},
    {"del is backspace", "\x7f", {0x0E, 0x8E}, {0x0E08}},
    {"ctrl-h is backspace", "\x08", {0x0E, 0x8E}, {0x0E08}},
    {"ctrl-c is ctrl-break", "\x03", {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}, {kCtrlBreakWord}},
    {"ctrl letter", "\x01", {0x1D, 0x1E, 0x9E, 0x9D}, {0x1E01}},
    {"alt as esc prefix", "\x1bx", {0x38, 0x2D, 0xAD, 0xB8}, {0x2D00}},
    {"cursor up", "\x1b[A", {0xE0, 0x48, 0xE0, 0xC8}, {0x4800}},
    {"cursor up, application mode", "\x1bOA", {0xE0, 0x48, 0xE0, 0xC8}, {0x4800}},
    {"shift right", "\x1b[1;2C", {0x2A, 0xE0, 0x4D, 0xE0, 0xCD, 0xAA}, {0x4D00}},
    {"ctrl left", "\x1b[1;5D", {0x1D, 0xE0, 0x4B, 0xE0, 0xCB, 0x9D}, {0x7300}},
    {"home and end", "\x1b[H\x1b[F\x1b[1~\x1b[4~", {}, {0x4700, 0x4F00, 0x4700, 0x4F00}},
    {"editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {}, {0x5200, 0x5300, 0x4900, 0x5100}},
    {"function keys", "\x1bOP\x1b[15~\x1b[21~", {}, {0x3B00, 0x3F00, 0x4400}},
    {"shift tab", "\x1b[Z", {0x2A, 0x0F, 0x8F, 0xAA}, {0x0F00}},
    {"keypad plus and minus", "\x1bOk\x1bOm", {0x4E, 0xCE, 0x4A, 0xCA}, {0x4E2B, 0x4A2D}},
    {"keypad enter and slash", "\x1bOM\x1bOo", {}, {0x1C0D, 0x352F}},
    {"keypad digit types the digit", "\x1bOq", {0x02, 0x82}, {0x0231}},
    {"csi u with ctrl", "\x1b[97;5u", {0x1D, 0x1E, 0x9E, 0x9D}, {0x1E01}},
    {"private report is no key", "\x1b[?1;2c", {}, {}},
    {"unknown final is no key", "\x1b[99~", {}, {}},
    {"utf-8 is no key", "\xc3\xa9", {}, {}},
    {"control byte breaks a sequence off", "\x1b[1\r", {0x1C, 0x9C}, {0x1C0D}},
};

TEST_F(FrontEndKeys, TerminalSequencesReachTheBiosAsKeyWords) {
  for (const TerminalCase& c : kTerminalCases) {
    SCOPED_TRACE(c.name);
    host::TerminalKeyDecoder decoder;
    std::vector<host::TermKey> keys;
    // The cast keeps bytes from 0x80 up, such as those of the UTF-8 case, in the range 0 to 255
    // where char is signed.
    for (char ch : c.input) decoder.Feed(static_cast<uint8_t>(ch), &keys);
    // Each input in the table must be complete by itself, without a Flush; those left open belong
    // to OpenEscapeWaitsForTheTimeOut.
    EXPECT_FALSE(decoder.Pending());
    Bytes bytes;
    for (const host::TermKey& k : keys) {
      Bytes stroke = host::StrokeBytes(k);
      bytes.insert(bytes.end(), stroke.begin(), stroke.end());
    }
    if (!c.bytes.empty() || c.words.empty()) {
      EXPECT_EQ(Hex(bytes), Hex(c.bytes));
    }
    EXPECT_EQ(KeyWordsFor(bytes), c.words);
  }
}

// Takes the 95 characters from space to "~" through both routes and compares the character
// together with the shift state. The scan code is left out of the comparison.
TEST_F(FrontEndKeys, EveryPrintableCharacterIsTheSameKeyWordInTheTerminalAndTheWindow) {
  for (int c = 0x20; c < 0x7F; ++c) {
    SCOPED_TRACE(std::string("'") + static_cast<char>(c) + "'");
    std::optional<host::CharKey> key = host::KeyForChar(static_cast<char>(c));
    ASSERT_TRUE(key.has_value());
    // "a" gives 0x0061, and "A", which needs Shift, gives 0x0241.
    uint16_t want = static_cast<uint16_t>(c | (key->shift ? kLeftShiftWord : 0));

    host::TerminalKeyDecoder decoder;
    std::vector<host::TermKey> keys;
    decoder.Feed(static_cast<uint8_t>(c), &keys);
    ASSERT_EQ(keys.size(), 1u);
    host::TerminalKeyTyper typer;
    typer.Add(keys[0]);
    // The argument tells the typer whether the program has taken the key. The first call gives the
    // modifier's press and the key's whole tap; the modifier's release is held back until a call
    // with true.
    Bytes press = typer.Next(false);
    EXPECT_EQ(typer.Holding(), key->shift);
    EXPECT_TRUE(typer.Next(false).empty()) << "the modifiers wait for the key's taking";
    Bytes release = typer.Next(true);
    EXPECT_EQ(ProgramWordFor(press, release), want) << "terminal";

#ifdef VORLENTA_HAVE_SDL2
    // Searches the scancode table backwards, for the first scancode that maps to the wanted PC
    // key. Reaching SDL_NUM_SCANCODES means that the window can't type this character.
    int scancode = 0;
    while (scancode < SDL_NUM_SCANCODES && host::PcKeyForScancode(scancode) != key->key) ++scancode;
    ASSERT_LT(scancode, SDL_NUM_SCANCODES);
    host::WindowKeyboard keyboard;
    // Split so that ProgramWordFor can read the flags in between: down ends after the key's own
    // release, and up holds only the release of Shift. For a character without Shift up stays
    // empty, as releasing a key that was never pressed sends nothing.
    Bytes down, up;
    if (key->shift) keyboard.Press(SDL_SCANCODE_LSHIFT, false, &down);
    keyboard.Press(scancode, false, &down);
    keyboard.Release(scancode, &down);
    keyboard.Release(SDL_SCANCODE_LSHIFT, &up);
    EXPECT_EQ(ProgramWordFor(down, up), want) << "window";
#endif
  }
  // Keys after a held one wait for its release; plain keys go at once.
  host::TerminalKeyTyper typer;
  typer.Add({host::PcKey::A});
  typer.Add({host::PcKey::Digit1, true});
  typer.Add({host::PcKey::B});
  // A goes out whole, then Shift and 1 with Shift left down; B must wait, or it would come out as
  // a capital.
  EXPECT_EQ(Hex(typer.Next(false)), "1E 9E 2A 02 82 ");
  EXPECT_EQ(Hex(typer.Next(false)), "");
  // The release of Shift, AA, comes first and only then the tap of B, 30 B0.
  EXPECT_EQ(Hex(typer.Next(true)), "AA 30 B0 ");
  EXPECT_FALSE(typer.Holding());
}

// An Esc byte may be the Esc key, an Alt prefix or the start of a sequence, and only the lack of
// further bytes decides. Flush stands for that time-out: what can be read as keys comes out, as
// "\x1b[" does as Alt+[, and an unfinished sequence such as "\x1b[1;" yields none.
TEST_F(FrontEndKeys, OpenEscapeWaitsForTheTimeOut) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<host::TermKey> keys;  // after the time-out
  } cases[] = {
      {"lone esc", "\x1b", {{host::PcKey::Esc}}},
      {"esc twice", "\x1b\x1b", {{host::PcKey::Esc}, {host::PcKey::Esc}}},
      {"alt+[ alone", "\x1b[", {{host::PcKey::LeftBracket, false, false, true}}},
      {"half a sequence is dropped", "\x1b[1;", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::TerminalKeyDecoder decoder;
    std::vector<host::TermKey> keys;
    for (char ch : c.input) decoder.Feed(static_cast<uint8_t>(ch), &keys);
    EXPECT_TRUE(decoder.Pending());
    decoder.Flush(&keys);
    EXPECT_FALSE(decoder.Pending());
    // The list gathers keys from both Feed and Flush, so it checks their order but not which of
    // the two calls delivered them.
    EXPECT_EQ(keys, c.keys);
  }
  // Through the BIOS, the Esc key's word.
  EXPECT_EQ(KeyWordsFor(host::StrokeBytes({host::PcKey::Esc})), Words{0x011B});
}

}  // namespace
