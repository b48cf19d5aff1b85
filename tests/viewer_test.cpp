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
    app::ResetState();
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
  const char* shown[] = {"Draft/2 ", "Draft/4 ", "Draft/8 ", "Draft/16", "Draft/32", "Best    "};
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
  EXPECT_EQ(Pixel(0, 0), app::PointColour(app::Man->PosX - app::Man->Radius * app::Kxy, app::Man->PosY + app::Man->Radius));
  Execute(app::cmGo);
  EXPECT_FALSE(InGraphics());
  EXPECT_EQ(Text(12, 3, 15), "View position: ");
}

TEST_F(ViewerCommands, BackspaceResetsTheViewInEitherState) {
  app::Man->PosX = 0.25L;
  app::Man->Magnify = 8;
  app::Man->Radius = 0.125L;
  Execute(app::cmReset);
  EXPECT_FALSE(InGraphics());
  EXPECT_EQ(app::Man->PosX, -0.5L);
  EXPECT_EQ(app::Man->Radius, 2.0L);
  EXPECT_EQ(Text(27, 4, 18), " 2.000000000000000");

  Execute(app::cmRender);
  const std::vector<uint8_t> start_view = Pixels();
  app::Man->SetScale(4);
  Execute(app::cmRender);
  ASSERT_NE(Pixels(), start_view);
  Execute(app::cmReset);
  EXPECT_TRUE(InGraphics());
  EXPECT_EQ(Pixels(), start_view);  // the default view rendered again
}

TEST_F(ViewerCommands, ApplyTakesTheCursorFrameAndRefusesOneOutOfRange) {
  Execute(app::cmApply);  // the cursor as Init left it: magnification times 5
  EXPECT_EQ(app::Man->Magnify, 2.5L);

  // A view at the edge of what fits: zooming out by the cursor would leave it.
  app::Man->Radius = 0x1p7999L;
  app::Man->Magnify = 1 / app::Man->Radius;
  app::Man->Delta = app::Man->Radius / app::DRadius;
  // The cursor's own size steps refuse such a frame; set it as one that got there.
  app::Cur->Mag = 0.1L;
  const long double before = app::Man->Radius;
  Execute(app::cmApply);
  EXPECT_EQ(app::Man->Radius, before);
}

}  // namespace

// ---- the whole program: start-up, the loop and shut-down ----

namespace {

class ViewerRun : public PcTest {
 protected:
  ViewerRun() {
    app::ResetState();
  }
};

TEST_F(ViewerRun, EscFromThePictureGivesTextModePaletteAndKeyboardVectorBack) {
  const pc::Frame before = machine().video().Snapshot();
  const pc::FarPtr vector9 = memory().Vector(pc::kKeyboardIrqVector);
  KeyScript script(machine());
  script.ThenChar('r').Then([](KeyPath& keys) {
    ASSERT_TRUE(app::IsGraphInstalled);
    keys.Tap(scan::kEsc);
  });
  app::Main();
  EXPECT_EQ(script.StepsLeft(), 0u);
  EXPECT_FALSE(app::IsGraphInstalled);
  const pc::Frame after = machine().video().Snapshot();
  EXPECT_TRUE(after.text);
  EXPECT_EQ(after.dac, before.dac);
  EXPECT_EQ(memory().Vector(pc::kKeyboardIrqVector), vector9);
}

}  // namespace
