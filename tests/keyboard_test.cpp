/*
 * Checks the keyboard code from both ends: the words KeyWord returns for typed keys, and the
 * variables that follow the raw bytes as they come in. Keys are scan codes pushed into the test
 * PC's controller; a KeyScript types them when KeyWord waits, while a plain KeyPath delivers them
 * before the test looks. The keyboard state lives in namespace variables shared by the tests, so
 * it is reset before each one. The rest covers hooking and unhooking vector 9, including runs that
 * end by return, halt or error.
 */
#include "keyboard/keyboard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "crt/console.h"
#include "key_path.h"
#include "pc/bios_keyboard.h"
#include "pc/cpu.h"
#include "pc/runtime.h"
#include "test_pc.h"

namespace {

using keyboard::KeyWord;

class KeyboardTest : public PcTest {
 protected:
  // Variables such as GetExtChar and IsKeyboardInstalled outlive a test, so what one test left in
  // them would otherwise be the next one's starting point.
  void SetUp() override {
    keyboard::ResetState();
    crt::ResetConsoleKeysState();
  }
  // Runs while the fixture's PC still exists, so a driver that a test left installed can still be
  // taken off its vector.
  void TearDown() override { keyboard::RestoreKeyDriver(); }
  pc::FarPtr Vector9() { return memory().Vector(pc::kKeyboardIrqVector); }
};

// ---- KeyWord: what was typed, and what is held when the key is taken ----

struct WordCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // Runs inside the program's wait. A case that wants modifier bits in its word presses the
  // modifier and leaves it down, because TypeChar would release Shift again.
  std::function<void(KeyPath&)> type;
  uint16_t word;
};

// The low byte is the character and the high byte the modifiers still held: R is 0x52, so left
// Shift gives 0x0252 and right Shift 0x0152, and Ctrl-A is 0x0401. CapsLock changes only the
// character, hence 0x0052. A Shift released before the key is taken leaves no bit either, though
// the character stays a capital.
const WordCase kWordCases[] = {
    {"Enter", [](KeyPath& k) { k.Tap(Scan(Key::Enter)); }, keyboard::kbEnter},
    {"Esc", [](KeyPath& k) { k.Tap(Scan(Key::Esc)); }, keyboard::kbEsc},
    {"Space", [](KeyPath& k) { k.Tap(Scan(Key::Space)); }, keyboard::kbSpace},
    {"Backspace", [](KeyPath& k) { k.Tap(Scan(Key::Backspace)); }, keyboard::kbBack},
    {"F1", [](KeyPath& k) { k.Tap(Scan(Key::F1)); }, keyboard::kbF1},
    {"GreyUp", [](KeyPath& k) { k.TapExt(Scan(Key::Up)); }, keyboard::kbUp},
    {"KeypadPgDn", [](KeyPath& k) { k.Tap(Scan(Key::PgDn)); }, keyboard::kbPgDn},
    {"LeftShiftUp", [](KeyPath& k) { k.Press(Scan(Key::LeftShift)); k.TapExt(Scan(Key::Up)); }, keyboard::kbLShiftUp},
    {"RightShiftUp", [](KeyPath& k) { k.Press(Scan(Key::RightShift)); k.TapExt(Scan(Key::Up)); }, keyboard::kbRShiftUp},
    {"BothShiftsLeft",
     [](KeyPath& k) { k.Press(Scan(Key::LeftShift)); k.Press(Scan(Key::RightShift)); k.TapExt(Scan(Key::Left)); },
     keyboard::kbLeft + keyboard::kbBothShift},
    {"LowerR", [](KeyPath& k) { k.TypeChar('r'); }, 0x0072},
    {"LeftShiftR", [](KeyPath& k) { k.Press(Scan(Key::LeftShift)); k.Tap(Scan(Key::R)); }, 0x0252},
    {"RightShiftR", [](KeyPath& k) { k.Press(Scan(Key::RightShift)); k.Tap(Scan(Key::R)); }, 0x0152},
    {"CapsLockR", [](KeyPath& k) { k.Tap(Scan(Key::CapsLock)); k.Tap(Scan(Key::R)); }, 0x0052},
    {"LocksNeverShow",
     [](KeyPath& k) {
       // All three locks are on when 1 is typed, yet the word is the bare 0x0031: a toggle must
       // not be taken for a held modifier.
       k.Tap(Scan(Key::NumLock));
       k.Tap(Scan(Key::ScrollLock));
       k.Tap(Scan(Key::CapsLock));
       k.TypeChar('1');
     },
     0x0031},
    {"NumLockGreyUp", [](KeyPath& k) { k.Tap(Scan(Key::NumLock)); k.TapExt(Scan(Key::Up)); }, keyboard::kbUp},
    {"CtrlA", [](KeyPath& k) { k.Press(Scan(Key::LeftCtrl)); k.Tap(Scan(Key::A)); }, 0x0401},
    {"AltX", [](KeyPath& k) { k.Press(Scan(Key::LeftAlt)); k.Tap(Scan(Key::X)); },
     keyboard::kbExt + keyboard::kbAlt + 0x2D},
    {"ShiftTakenAfterRelease", [](KeyPath& k) { k.TypeChar('R'); }, 0x0052},
    {"ShiftEquals", [](KeyPath& k) { k.Press(Scan(Key::LeftShift)); k.Tap(Scan(Key::Equals)); },
     keyboard::kbLShiftGrayPlus},
    {"ShiftMinus", [](KeyPath& k) { k.Press(Scan(Key::RightShift)); k.Tap(Scan(Key::Minus)); }, 0x015F},
    {"KeypadPlus", [](KeyPath& k) { k.Tap(Scan(Key::KpPlus)); }, keyboard::kbGrayPlus},
    {"ShiftKeypadMinus",
     [](KeyPath& k) { k.Press(Scan(Key::RightShift)); k.Tap(Scan(Key::KpMinus)); }, keyboard::kbRShiftGrayMinus},
    {"ShiftDigit", [](KeyPath& k) { k.Press(Scan(Key::RightShift)); k.Tap(Scan(Key::Digit1)); }, 0x0121},
};

class KeyWordCase : public KeyboardTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(KeyWordCase, GivesKeyWord) {
  // Typed when the driver waits, as a user would; the driver is installed.
  keyboard::SetKeyDriver();
  // The constructor makes the script the machine's host, so it has to exist before KeyWord waits.
  KeyScript script(machine());
  script.Then(GetParam().type);
  EXPECT_EQ(KeyWord(), GetParam().word) << std::hex << GetParam().word;
  // One wait has to be enough. A second would find the script empty and end the run.
  EXPECT_EQ(script.waits, 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyWordCase, ::testing::ValuesIn(kWordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, InsertModeNeverShows) {
  KeyScript script(machine());
  // Both keys go in with one step, so the second KeyWord must find the a without waiting again.
  // Insert mode is on by then, and the word is still the plain 0x0061.
  script.Then([](KeyPath& k) { k.TapExt(Scan(Key::Insert)); k.TypeChar('a'); });
  EXPECT_EQ(KeyWord(), keyboard::kbExt + Scan(Key::Insert));
  EXPECT_EQ(machine().bios_keyboard().ShiftFlags(), pc::kFlagInsert);
  EXPECT_EQ(KeyWord(), 0x0061);
}

// SetKeyDriver is not called, so the vector still leads to the BIOS handler, and the key that
// handler buffers is all KeyWord needs.
TEST_F(KeyboardTest, KeyWordWorksWithoutTheDriver) {
  KeyScript script(machine());
  script.ThenChar('q');
  EXPECT_EQ(KeyWord(), 0x0071);
}

TEST_F(KeyboardTest, GetCharAndGetExtCharFollowTheLastKeys) {
  KeyScript script(machine());  // no steps: a wait fails the test instead of hanging it
  KeyPath keys(machine());
  keys.Tap(Scan(Key::F1));
  keys.TypeChar('a');
  keys.TapExt(Scan(Key::Down));
  // All three keys are buffered before the first is taken, so the variables must follow each
  // KeyWord call and not the latest key typed.
  keys.Deliver();
  EXPECT_EQ(KeyWord(), keyboard::kbF1);
  EXPECT_EQ(keyboard::GetChar, 0);
  EXPECT_EQ(keyboard::GetExtChar, 0x3B);
  EXPECT_EQ(KeyWord(), 0x0061);
  EXPECT_EQ(keyboard::GetChar, 'a');
  EXPECT_EQ(keyboard::GetExtChar, 0x3B);  // kept while character keys are taken
  EXPECT_EQ(KeyWord(), keyboard::kbDown);
  EXPECT_EQ(keyboard::GetChar, 0);
  EXPECT_EQ(keyboard::GetExtChar, 0x50);
}

// ---- NewInt09H: press and release as the bytes arrive ----

struct RawCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool released;
  uint8_t scan;
};

// A byte with bit 7 set marks a release and leaves the scan code alone: after 1E, both 9E and the
// prefix E0 give released with 1E still recorded. A byte without it is a press and replaces the
// code, as 48 does after E0.
const RawCase kRawCases[] = {
    {"Press", {0x1E}, false, 0x1E},
    {"ReleaseKeepsScan", {0x1E, 0x9E}, true, 0x1E},
    {"PrefixCountsAsRelease", {0x1E, 0xE0}, true, 0x1E},
    {"PressAfterPrefixClears", {0xE0, 0x48}, false, 0x48},
    {"ExtendedRelease", {0xE0, 0x48, 0xE0, 0xC8}, true, 0x48},
};

class RawState : public KeyboardTest, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawState, RecordsTheLastByte) {
  keyboard::SetKeyDriver();
  KeyPath keys(machine());
  for (uint8_t b : GetParam().bytes) keys.Push({b});
  // The handler runs once for each queued byte, and only the state after the last one is compared.
  keys.Deliver();
  EXPECT_EQ(keyboard::KeyReleased, GetParam().released);
  EXPECT_EQ(keyboard::GetScan, GetParam().scan);
}

INSTANTIATE_TEST_SUITE_P(Bytes, RawState, ::testing::ValuesIn(kRawCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, HandlerChainsSoTheBiosStillFillsItsBuffer) {
  keyboard::SetKeyDriver();
  KeyScript script(machine());
  KeyPath keys(machine());
  keys.TypeText("a!");
  keys.Deliver();
  // Six bytes arrive, two for a and four for the shifted !, but Shift's own codes leave no entry
  // in the buffer, so two keys remain.
  EXPECT_EQ(machine().bios_keyboard().BufferedKeys(), 2);
  EXPECT_FALSE(machine().Irq1InService());  // the BIOS acknowledged each byte
  EXPECT_EQ(KeyWord(), 0x0061);
  EXPECT_EQ(KeyWord(), 0x0021);
}

// ---- installing and removing ----

TEST_F(KeyboardTest, SetHooksVector9AndRestorePutsItBack) {
  const pc::FarPtr bios = Vector9();
  keyboard::SetKeyDriver();
  EXPECT_TRUE(keyboard::IsKeyboardInstalled);
  EXPECT_EQ(keyboard::OldInt09H, bios);
  EXPECT_EQ(Vector9(), pc::CodeAddress(&keyboard::NewInt09H));
  keyboard::RestoreKeyDriver();
  EXPECT_FALSE(keyboard::IsKeyboardInstalled);
  EXPECT_EQ(Vector9(), bios);
}

TEST_F(KeyboardTest, SecondSetKeepsTheFirstPreviousHandler) {
  const pc::FarPtr bios = Vector9();
  keyboard::SetKeyDriver();
  // If this call saved the vector again, OldInt09H would hold NewInt09H itself and the restore
  // below would leave the vector hooked.
  keyboard::SetKeyDriver();
  EXPECT_EQ(keyboard::OldInt09H, bios);
  keyboard::RestoreKeyDriver();
  EXPECT_EQ(Vector9(), bios);
  keyboard::RestoreKeyDriver();
  EXPECT_EQ(Vector9(), bios);
}

TEST_F(KeyboardTest, RestoreWithoutSetChangesNothing) {
  const pc::FarPtr other = pc::MakeFar(pc::kRomSeg, pc::kRomIret);
  // Put in place by the test, so a restore that wrote back a saved address without a matching set
  // would show.
  memory().SetVector(pc::kKeyboardIrqVector, other);
  keyboard::RestoreKeyDriver();
  EXPECT_EQ(Vector9(), other);
  EXPECT_FALSE(keyboard::IsKeyboardInstalled);
}

// ---- every way out of a run gives vector 9 back ----

struct WayOut {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*entry)();
  int exit_code;
};

// Each entry ends with the driver installed and never unhooks it last, so the end of the run has
// to do it. The number given to RunError comes back as the exit code.
const WayOut kWaysOut[] = {
    {"Return", [] { keyboard::SetKeyDriver(); }, 0},
    {"Halt", [] { keyboard::SetKeyDriver(); pc::Halt(3); }, 3},
    {"RunError", [] { keyboard::SetKeyDriver(); pc::RunError(pc::kErrDiskWrite); }, pc::kErrDiskWrite},
    {"ReinstalledThenError",
     [] {
       keyboard::SetKeyDriver();
       keyboard::RestoreKeyDriver();
       keyboard::SetKeyDriver();
       pc::RunError(pc::kErrHeapOverflow);
     },
     pc::kErrHeapOverflow},
};

// Not built on the PcTest fixture, because each run makes a PC of its own.
class ExitRestores : public ::testing::TestWithParam<WayOut> {};

TEST_P(ExitRestores, Vector9IsAsItWas) {
  // Called once, outside the loop, so the second run starts with what the first left in the
  // variables. A stale IsKeyboardInstalled would carry over to a PC whose vector was never hooked.
  keyboard::ResetState();
  for (int run = 0; run < 2; ++run) {  // a second run on a new PC hooks and restores again
    pc::Machine m;
    const pc::FarPtr bios = m.memory().Vector(pc::kKeyboardIrqVector);
    EXPECT_EQ(pc::RunProgram(m, GetParam().entry), GetParam().exit_code);
    EXPECT_EQ(m.memory().Vector(pc::kKeyboardIrqVector), bios) << "run " << run;
    EXPECT_FALSE(keyboard::IsKeyboardInstalled);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ExitRestores, ::testing::ValuesIn(kWaysOut),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
