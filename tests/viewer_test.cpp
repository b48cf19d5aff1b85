// The command table reached through the whole key path: scan codes at port
// 60h, the program's vector-9 handler, the BIOS handler and buffer, KeyWord,
// Command.
#include <gtest/gtest.h>

#include <vector>

#include "app/console.h"
#include "app/viewer.h"
#include "key_path.h"
#include "keyboard/keyboard.h"
#include "test_pc.h"

namespace {

using namespace app;

// Set-1 make codes of the letter keys the table uses.
constexpr uint8_t kScanT = 0x14, kScanH = 0x23, kScanS = 0x1F, kScanC = 0x2E, kScanP = 0x19,
                  kScanM = 0x32, kScanO = 0x18, kScanF = 0x21, kScanG = 0x22;

struct Stroke {
  const char* name;
  std::vector<uint8_t> held;  // modifier make codes held while the key is taken
  uint8_t scan;
  bool extended;              // grey key: E0 prefix
  bool caps_lock;
  uint8_t command;
};

std::vector<Stroke> Strokes() {
  using namespace scan;
  const uint8_t L = kLeftShift, R = kRightShift;
  std::vector<Stroke> s = {
      {"Esc", {}, kEsc, false, false, cmBreak},
      {"Enter", {}, kEnter, false, false, cmGo},
      {"keypad Enter", {}, kEnter, true, false, cmGo},
      {"t", {}, kScanT, false, false, cmText},
      {"T under Caps Lock", {}, kScanT, false, true, cmText},
      {"r", {}, kR, false, false, cmRender},
      {"R under Caps Lock", {}, kR, false, true, cmRender},
      {"h", {}, kScanH, false, false, cmHelp},
      {"H under Caps Lock", {}, kScanH, false, true, cmHelp},
      {"F1", {}, kF1, false, false, cmHelp},
      {"q", {}, kQ, false, false, cmQuality},
      {"Q under Caps Lock", {}, kQ, false, true, cmQuality},
      {"Space", {}, kSpace, false, false, cmCursor},
      {"s", {}, kScanS, false, false, cmSetPos},
      {"S under Caps Lock", {}, kScanS, false, true, cmSetPos},
      {"a", {}, kA, false, false, cmApply},
      {"A under Caps Lock", {}, kA, false, true, cmApply},
      {"c", {}, kScanC, false, false, cmCenter},
      {"C under Caps Lock", {}, kScanC, false, true, cmCenter},
      {"Backspace", {}, kBackspace, false, false, cmReset},
      {"p", {}, kScanP, false, false, cmPoint},
      {"P under Caps Lock", {}, kScanP, false, true, cmPoint},
      {"m", {}, kScanM, false, false, cmMagn},
      {"M under Caps Lock", {}, kScanM, false, true, cmMagn},
      {"o", {}, kScanO, false, false, cmRad},
      {"O under Caps Lock", {}, kScanO, false, true, cmRad},
      {"grey Left", {}, kLeft, true, false, cmLC},
      {"keypad Left", {}, kLeft, false, false, cmLC},
      {"grey Right", {}, kRight, true, false, cmRC},
      {"grey Up", {}, kUp, true, false, cmUC},
      {"grey Down", {}, kDown, true, false, cmDC},
      {"left Shift+Left", {L}, kLeft, true, false, cmFLC},
      {"right Shift+Left", {R}, kLeft, true, false, cmFLC},
      {"left Shift+Right", {L}, kRight, true, false, cmFRC},
      {"right Shift+Right", {R}, kRight, true, false, cmFRC},
      {"left Shift+Up", {L}, kUp, true, false, cmFUC},
      {"right Shift+Up", {R}, kUp, true, false, cmFUC},
      {"left Shift+Down", {L}, kDown, true, false, cmFDC},
      {"right Shift+Down", {R}, kDown, true, false, cmFDC},
      {"Home", {}, kHome, true, false, cmMLC},
      {"End", {}, kEnd, true, false, cmMRC},
      {"PgUp", {}, kPgUp, true, false, cmMUC},
      {"PgDn", {}, kPgDn, true, false, cmMDC},
      {"minus", {}, kMinus, false, false, cmMM},
      {"keypad minus", {}, kKpMinus, false, false, cmMM},
      {"equals", {}, kEquals, false, false, cmMP},
      {"keypad plus", {}, kKpPlus, false, false, cmMP},
      {"left Shift+minus (underscore)", {L}, kMinus, false, false, cmFMM},
      {"right Shift+minus (underscore)", {R}, kMinus, false, false, cmFMM},
      {"left Shift+keypad minus", {L}, kKpMinus, false, false, cmFMM},
      {"right Shift+keypad minus", {R}, kKpMinus, false, false, cmFMM},
      {"left Shift+equals (plus)", {L}, kEquals, false, false, cmFMP},
      {"right Shift+equals (plus)", {R}, kEquals, false, false, cmFMP},
      {"left Shift+keypad plus", {L}, kKpPlus, false, false, cmFMP},
      {"right Shift+keypad plus", {R}, kKpPlus, false, false, cmFMP},
      {"f", {}, kScanF, false, false, cmSaveBitMap},
      {"F under Caps Lock", {}, kScanF, false, true, cmSaveBitMap},
      {"g", {}, kScanG, false, false, cmResolution},
      {"G under Caps Lock", {}, kScanG, false, true, cmResolution},
      // Key words that no row names.
      {"Shift+r (0x0252)", {L}, kR, false, false, cmNOP},
      {"right Shift+r (0x0152)", {R}, kR, false, false, cmNOP},
      {"both Shifts+r", {L, R}, kR, false, false, cmNOP},
      {"Ctrl+r", {kCtrl}, kR, false, false, cmNOP},
      {"Alt+r", {kAlt}, kR, false, false, cmNOP},
      {"Shift+R under Caps Lock", {L}, kR, false, true, cmNOP},
      {"both Shifts+Left", {L, R}, kLeft, true, false, cmNOP},
      {"Ctrl+Esc", {kCtrl}, kEsc, false, false, cmNOP},
      {"Tab", {}, kTab, false, false, cmNOP},
      {"F10", {}, kF10, false, false, cmNOP},
  };
  // The digits: 1 to 9 then 0 size the cursor; with either Shift they zoom out.
  for (int d = 0; d < 10; ++d) {
    const auto scan = static_cast<uint8_t>(k1 + d);
    s.push_back({"digit", {}, scan, false, false, static_cast<uint8_t>(cmMM1 + d)});
    s.push_back({"left Shift+digit", {L}, scan, false, false, static_cast<uint8_t>(cmMP1 + d)});
    s.push_back({"right Shift+digit", {R}, scan, false, false, static_cast<uint8_t>(cmMP1 + d)});
  }
  return s;
}

class CommandTable : public PcTest {
 protected:
  CommandTable() {
    keyboard::ResetState();
    ResetConsoleState();
    keyboard::SetKeyDriver();
  }
  ~CommandTable() override { keyboard::RestoreKeyDriver(); }
};

TEST_F(CommandTable, EveryRowThroughTheKeyPath) {
  KeyPath keys(machine());
  for (const Stroke& s : Strokes()) {
    SCOPED_TRACE(s.name);
    SCOPED_TRACE(static_cast<int>(s.scan));
    if (s.caps_lock) keys.Tap(scan::kCapsLock);
    for (uint8_t m : s.held) keys.Press(m);
    if (s.extended)
      keys.TapExt(s.scan);
    else
      keys.Tap(s.scan);
    keys.Deliver();
    EXPECT_EQ(Command(), s.command);
    for (uint8_t m : s.held) keys.Release(m);
    if (s.caps_lock) keys.Tap(scan::kCapsLock);
    keys.Deliver();
    // The program's handler saw every byte on its way to the BIOS.
    EXPECT_TRUE(keyboard::KeyReleased);
  }
}

TEST(CommandOf, KeyWordsAreComparedOnAllSixteenBits) {
  EXPECT_EQ(CommandOf(0x0072), cmRender);
  EXPECT_EQ(CommandOf(0x0252), cmNOP);   // Shift+R
  EXPECT_EQ(CommandOf(0x0052), cmRender);  // R under Caps Lock
  EXPECT_EQ(CommandOf(0x021B), cmNOP);   // Shift+Esc
  EXPECT_EQ(CommandOf(0x804B | 0x0300), cmNOP);  // both Shifts with Left
}

}  // namespace
