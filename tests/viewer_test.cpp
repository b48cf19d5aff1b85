// The command table reached through the whole key path: scan codes at port
// 60h, the program's vector-9 handler, the BIOS handler and buffer, KeyWord,
// Command.
#include <gtest/gtest.h>

#include <vector>

#include "crt/console.h"
#include "app/program.h"
#include "app/viewer.h"
#include "key_path.h"
#include "keyboard/keyboard.h"
#include "pc/extended.h"
#include "test_pc.h"

using namespace pc::extended_literals;

namespace {

using namespace app;

// Tests the viewer from single key strokes up to a complete run. A table of strokes, with
// modifiers, Caps Lock state and expected command, is played through the simulated keyboard and
// read back with Command; CommandOf is also given key words directly. Further tests pass commands
// to Execute and check settings, screen text and pixels, and the last runs Main from a key script.
// The program's state is global, so the fixtures that extend PcTest here reset it before each
// test.
struct Stroke {
  const char* name;
  std::vector<uint8_t> held;  // modifier make codes held while the key is taken
  uint8_t scan;
  bool extended;              // grey key: E0 prefix
  bool caps_lock;
  uint8_t command;
};

// Left and right Shift need separate rows because the key word keeps them apart in its high byte:
// left Shift+r is 0x0252 and right Shift+r is 0x0152. A table that knew only one of them would
// miss the other.
std::vector<Stroke> Strokes() {
  const uint8_t L = Scan(Key::LeftShift), R = Scan(Key::RightShift);
  // Letters are listed again under Caps Lock because it changes the character without setting a
  // Shift bit: r is 0x0072 and becomes 0x0052, which has to be matched separately.
  std::vector<Stroke> s = {
      {"Esc", {}, Scan(Key::Esc), false, false, cmBreak},
      {"Enter", {}, Scan(Key::Enter), false, false, cmGo},
      {"keypad Enter", {}, Scan(Key::Enter), true, false, cmGo},
      {"t", {}, Scan(Key::T), false, false, cmText},
      {"T under Caps Lock", {}, Scan(Key::T), false, true, cmText},
      {"r", {}, Scan(Key::R), false, false, cmRender},
      {"R under Caps Lock", {}, Scan(Key::R), false, true, cmRender},
      {"h", {}, Scan(Key::H), false, false, cmHelp},
      {"H under Caps Lock", {}, Scan(Key::H), false, true, cmHelp},
      {"F1", {}, Scan(Key::F1), false, false, cmHelp},
      {"q", {}, Scan(Key::Q), false, false, cmQuality},
      {"Q under Caps Lock", {}, Scan(Key::Q), false, true, cmQuality},
      {"Space", {}, Scan(Key::Space), false, false, cmCursor},
      {"s", {}, Scan(Key::S), false, false, cmSetPos},
      {"S under Caps Lock", {}, Scan(Key::S), false, true, cmSetPos},
      {"a", {}, Scan(Key::A), false, false, cmApply},
      {"A under Caps Lock", {}, Scan(Key::A), false, true, cmApply},
      {"c", {}, Scan(Key::C), false, false, cmCenter},
      {"C under Caps Lock", {}, Scan(Key::C), false, true, cmCenter},
      {"Backspace", {}, Scan(Key::Backspace), false, false, cmReset},
      {"p", {}, Scan(Key::P), false, false, cmPoint},
      {"P under Caps Lock", {}, Scan(Key::P), false, true, cmPoint},
      {"m", {}, Scan(Key::M), false, false, cmMagn},
      {"M under Caps Lock", {}, Scan(Key::M), false, true, cmMagn},
      {"o", {}, Scan(Key::O), false, false, cmRad},
      {"O under Caps Lock", {}, Scan(Key::O), false, true, cmRad},
      {"grey Left", {}, Scan(Key::Left), true, false, cmLC},
      {"keypad Left", {}, Scan(Key::Left), false, false, cmLC},
      {"grey Right", {}, Scan(Key::Right), true, false, cmRC},
      {"grey Up", {}, Scan(Key::Up), true, false, cmUC},
      {"grey Down", {}, Scan(Key::Down), true, false, cmDC},
      {"left Shift+Left", {L}, Scan(Key::Left), true, false, cmFLC},
      {"right Shift+Left", {R}, Scan(Key::Left), true, false, cmFLC},
      {"left Shift+Right", {L}, Scan(Key::Right), true, false, cmFRC},
      {"right Shift+Right", {R}, Scan(Key::Right), true, false, cmFRC},
      {"left Shift+Up", {L}, Scan(Key::Up), true, false, cmFUC},
      {"right Shift+Up", {R}, Scan(Key::Up), true, false, cmFUC},
      {"left Shift+Down", {L}, Scan(Key::Down), true, false, cmFDC},
      {"right Shift+Down", {R}, Scan(Key::Down), true, false, cmFDC},
      {"Home", {}, Scan(Key::Home), true, false, cmMLC},
      {"End", {}, Scan(Key::End), true, false, cmMRC},
      {"PgUp", {}, Scan(Key::PgUp), true, false, cmMUC},
      {"PgDn", {}, Scan(Key::PgDn), true, false, cmMDC},
      {"minus", {}, Scan(Key::Minus), false, false, cmMM},
      {"keypad minus", {}, Scan(Key::KpMinus), false, false, cmMM},
      {"equals", {}, Scan(Key::Equals), false, false, cmMP},
      {"keypad plus", {}, Scan(Key::KpPlus), false, false, cmMP},
      {"left Shift+minus (underscore)", {L}, Scan(Key::Minus), false, false, cmFMM},
      {"right Shift+minus (underscore)", {R}, Scan(Key::Minus), false, false, cmFMM},
      {"left Shift+keypad minus", {L}, Scan(Key::KpMinus), false, false, cmFMM},
      {"right Shift+keypad minus", {R}, Scan(Key::KpMinus), false, false, cmFMM},
      {"left Shift+equals (plus)", {L}, Scan(Key::Equals), false, false, cmFMP},
      {"right Shift+equals (plus)", {R}, Scan(Key::Equals), false, false, cmFMP},
      {"left Shift+keypad plus", {L}, Scan(Key::KpPlus), false, false, cmFMP},
      {"right Shift+keypad plus", {R}, Scan(Key::KpPlus), false, false, cmFMP},
      {"f", {}, Scan(Key::F), false, false, cmSaveBitMap},
      {"F under Caps Lock", {}, Scan(Key::F), false, true, cmSaveBitMap},
      {"g", {}, Scan(Key::G), false, false, cmResolution},
      {"G under Caps Lock", {}, Scan(Key::G), false, true, cmResolution},
      // Key words that no row names.
      {"Shift+r (0x0252)", {L}, Scan(Key::R), false, false, cmNOP},
      {"right Shift+r (0x0152)", {R}, Scan(Key::R), false, false, cmNOP},
      {"both Shifts+r", {L, R}, Scan(Key::R), false, false, cmNOP},
      {"Ctrl+r", {Scan(Key::LeftCtrl)}, Scan(Key::R), false, false, cmNOP},
      {"Alt+r", {Scan(Key::LeftAlt)}, Scan(Key::R), false, false, cmNOP},
      {"Shift+R under Caps Lock", {L}, Scan(Key::R), false, true, cmNOP},
      {"both Shifts+Left", {L, R}, Scan(Key::Left), true, false, cmNOP},
      {"Ctrl+Esc", {Scan(Key::LeftCtrl)}, Scan(Key::Esc), false, false, cmNOP},
      {"Tab", {}, Scan(Key::Tab), false, false, cmNOP},
      {"F10", {}, Scan(Key::F10), false, false, cmNOP},
  };
  // The digits: 1 to 9 then 0 size the cursor; with either Shift they zoom out.
  for (int d = 0; d < 10; ++d) {
    // This relies on the digit keys having consecutive scan codes in keyboard order, 1 to 9 and
    // then 0, so d = 9 lands on the 0 key.
    const auto scan = static_cast<uint8_t>(Scan(Key::Digit1) + d);
    // The commands must be numbered without gaps in the same order: key 1 expects cmMM1 and key 0
    // expects cmMM1 + 9. The cast is needed because the sum is an int, which braces will not
    // narrow to uint8_t.
    s.push_back({"digit", {}, scan, false, false, static_cast<uint8_t>(cmMM1 + d)});
    s.push_back({"left Shift+digit", {L}, scan, false, false, static_cast<uint8_t>(cmMP1 + d)});
    s.push_back({"right Shift+digit", {R}, scan, false, false, static_cast<uint8_t>(cmMP1 + d)});
  }
  return s;
}

class CommandTable : public PcTest {
 protected:
  CommandTable() {
    app::ResetState();
    keyboard::SetKeyDriver();
  }
  // A derived destructor runs before the base one, so the key driver is removed while PcTest's
  // part of the fixture still exists.
  ~CommandTable() override { keyboard::RestoreKeyDriver(); }
};

TEST_F(CommandTable, EveryRowThroughTheKeyPath) {
  // One KeyPath serves all rows, so each pass must undo its modifiers and Caps Lock, or the next
  // row would start with the wrong key state.
  KeyPath keys(machine());
  for (const Stroke& s : Strokes()) {
    SCOPED_TRACE(s.name);
    // The digit rows share their names, so only the scan code tells which of them failed.
    SCOPED_TRACE(static_cast<int>(s.scan));
    // Caps Lock is a toggle: this tap turns it on for the row, and the second tap at the end turns
    // it off again.
    if (s.caps_lock) keys.Tap(Scan(Key::CapsLock));
    for (uint8_t m : s.held) keys.Press(m);
    if (s.extended)
      keys.TapExt(s.scan);
    else
      keys.Tap(s.scan);
    keys.Deliver();
    // The command is taken while the modifiers are still down; releasing them first would lose the
    // combination the row is about.
    EXPECT_EQ(Command(), s.command);
    for (uint8_t m : s.held) keys.Release(m);
    if (s.caps_lock) keys.Tap(Scan(Key::CapsLock));
    keys.Deliver();
    // The program's handler saw every byte on its way to the BIOS.
    EXPECT_TRUE(keyboard::KeyReleased);
  }
}

// Dropping the high byte would turn 0x0252 into R and 0x021B into Esc, both of which have
// commands. The last word is 0x834B: either Shift bit alone with Left is a command, but both
// together match no row.
TEST(CommandOf, KeyWordsAreComparedOnAllSixteenBits) {
  EXPECT_EQ(CommandOf(0x0072), cmRender);
  EXPECT_EQ(CommandOf(0x0252), cmNOP);   // Shift+R
  EXPECT_EQ(CommandOf(0x0052), cmRender);  // R under Caps Lock
  EXPECT_EQ(CommandOf(0x021B), cmNOP);   // Shift+Esc
  EXPECT_EQ(CommandOf(0x804B | 0x0300), cmNOP);  // both Shifts with Left
}

}  // namespace

// ---- the commands in both display states ----

#include "app/mandelbrot.h"
#include "explore_fixture.h"

namespace {

using app::Execute;

class ViewerCommands : public ViewerTest {
 protected:
  bool InGraphics() const { return app::IsGraphInstalled; }
  std::string QualityText() { return Text(47, 7, 8); }
};

TEST_F(ViewerCommands, QualityCyclesThroughSixValuesRedrawingEachTime) {
  // The trailing blanks matter: when Best follows Draft/32, all eight characters must be
  // rewritten, or remains of the longer text would show up in the comparison.
  const char* shown[] = {"Draft/2 ", "Draft/4 ", "Draft/8 ", "Draft/16", "Draft/32", "Best    "};
  // The value doubles up to 32 and the sixth step wraps round to 1, so the cycle ends just before
  // the 2 it began with.
  const uint8_t values[] = {2, 4, 8, 16, 32, 1};
  for (int i = 0; i < 6; ++i) {
    Execute(app::cmQuality);
    EXPECT_EQ(app::RenderQuality, values[i]);
    EXPECT_EQ(QualityText(), shown[i]);  // the information screen written anew
    EXPECT_FALSE(InGraphics());
  }
}

TEST_F(ViewerCommands, EnterSwitchesBetweenPictureAndInformation) {
  Execute(app::cmGo);
  ASSERT_TRUE(InGraphics());
  // Pixel (0, 0) is the top left corner. Its point lies Radius * Kxy left of the centre and Radius
  // above it, since the imaginary axis points up while screen rows count down.
  EXPECT_EQ(Pixel(0, 0), app::PointColour(app::Man->PosX - app::Man->Radius * app::Kxy, app::Man->PosY + app::Man->Radius));
  Execute(app::cmGo);
  EXPECT_FALSE(InGraphics());
  EXPECT_EQ(Text(12, 3, 15), "View position: ");
}

TEST_F(ViewerCommands, BackspaceResetsTheViewInEitherState) {
  app::Man->PosX = 0.25_ext;
  app::Man->Magnify = 8;
  app::Man->Radius = 0.125_ext;
  Execute(app::cmReset);
  EXPECT_FALSE(InGraphics());
  EXPECT_EQ(app::Man->PosX, -0.5_ext);
  EXPECT_EQ(app::Man->Radius, 2.0_ext);
  EXPECT_EQ(Text(27, 4, 18), " 2.000000000000000");

  Execute(app::cmRender);
  // The reset above has already restored the default view, so this picture is the reference for
  // the second reset.
  const std::vector<uint8_t> start_view = Pixels();
  app::Man->SetScale(4);
  Execute(app::cmRender);
  // Without a visible change here, the final comparison would pass even if the reset did nothing.
  ASSERT_NE(Pixels(), start_view);
  Execute(app::cmReset);
  EXPECT_TRUE(InGraphics());
  EXPECT_EQ(Pixels(), start_view);  // the default view rendered again
}

TEST_F(ViewerCommands, ApplyTakesTheCursorFrameAndRefusesOneOutOfRange) {
  Execute(app::cmApply);  // the cursor as Init left it: magnification times 5
  // The default Radius of 2 goes with a magnification of 1 / 2, and 0.5 * 5 = 2.5.
  EXPECT_EQ(app::Man->Magnify, 2.5_ext);

  // A view at the edge of what fits: zooming out by the cursor would leave it.
  app::Man->Radius = 0x1p7999_ext;
  // Radius was written directly, so the two values that depend on it are brought into line by
  // hand.
  app::Man->Magnify = 1 / app::Man->Radius;
  app::Man->Delta = app::Man->Radius / app::DRadius;
  // The cursor's own size steps refuse such a frame; set it as one that got there.
  app::Cur->Mag = 0.1_ext;
  // A cursor factor of 0.1 would make Radius ten times larger, from 2^7999 to about 2^8002. A
  // refusal must leave the old value exactly as it was.
  const pc::Extended before = app::Man->Radius;
  Execute(app::cmApply);
  EXPECT_EQ(app::Man->Radius, before);
}

}  // namespace

// ---- the whole program: start-up, the loop and shut-down ----

namespace {

// No key driver is installed here, unlike in CommandTable, so that the vector 9 comparison covers
// what Main itself sets up and takes down.
class ViewerRun : public PcTest {
 protected:
  ViewerRun() {
    app::ResetState();
  }
};

TEST_F(ViewerRun, EscFromThePictureGivesTextModePaletteAndKeyboardVectorBack) {
  const pc::Frame before = machine().video().Snapshot();
  const pc::FarPtr vector9 = memory().Vector(pc::kKeyboardIrqVector);
  // The keys are scripted beforehand because Main does not return until the program ends. Esc is
  // sent from the second step, after checking that r has brought up the picture.
  KeyScript script(machine());
  script.ThenChar('r').Then([](KeyPath& keys) {
    ASSERT_TRUE(app::IsGraphInstalled);
    keys.Tap(Scan(Key::Esc));
  });
  app::Main();
  // Both steps must have been used; otherwise Main could have ended without showing a picture, and
  // the checks below would prove nothing about restoring the screen.
  EXPECT_EQ(script.StepsLeft(), 0u);
  EXPECT_FALSE(app::IsGraphInstalled);
  const pc::Frame after = machine().video().Snapshot();
  EXPECT_TRUE(after.text);
  EXPECT_EQ(after.dac, before.dac);
  EXPECT_EQ(memory().Vector(pc::kKeyboardIrqVector), vector9);
}

}  // namespace
