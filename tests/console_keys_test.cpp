// The console's KeyPressed/ReadKey, and Ctrl-Break ending a run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crt/console.h"
#include "key_path.h"
#include "keyboard/keyboard.h"
#include "pc/bios_keyboard.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "test_pc.h"

namespace {

class ConsoleKeysTest : public PcTest {
 protected:
  void SetUp() override { crt::ResetConsoleKeysState(); }
};

TEST_F(ConsoleKeysTest, KeysWithoutCharacterGiveZeroThenTheirScanCode) {
  KeyScript script(machine());  // no steps: a wait fails the test instead of hanging it
  KeyPath keys(machine());
  keys.Tap(Scan(Key::F1));
  keys.TypeChar('a');
  keys.TapExt(Scan(Key::Up));
  keys.TapWith(Scan(Key::LeftAlt), Scan(Key::X));
  keys.Deliver();
  std::vector<int> got;
  while (crt::KeyPressed()) got.push_back(static_cast<unsigned char>(crt::ReadKey()));
  EXPECT_EQ(got, (std::vector<int>{0, 0x3B, 'a', 0, 0x48, 0, 0x2D}));
}

TEST_F(ConsoleKeysTest, PendingScanCodeCountsAsAKeyPressed) {
  KeyScript script(machine());
  KeyPath keys(machine());
  keys.Tap(Scan(Key::F10));
  keys.Deliver();
  EXPECT_EQ(crt::ReadKey(), 0);
  EXPECT_EQ(machine().bios_keyboard().BufferedKeys(), 0);
  EXPECT_TRUE(crt::KeyPressed());
  EXPECT_EQ(crt::ReadKey(), 0x44);
  EXPECT_FALSE(crt::KeyPressed());
}

TEST_F(ConsoleKeysTest, ReadKeyWaitsForTheNextKey) {
  KeyScript script(machine());
  script.Then([](KeyPath& k) { k.TapExt(Scan(Key::PgDn)); });
  EXPECT_EQ(crt::ReadKey(), 0);
  EXPECT_EQ(crt::ReadKey(), 0x51);
  EXPECT_EQ(script.waits, 1);
}

// ---- Ctrl-Break, in a whole run on a fresh PC ----

void Break(KeyPath& k) { k.CtrlBreak(); }

struct BreakCase {
  const char* name;
  void (*entry)();
  // The break and two keys behind it come while the program works, so all of
  // them are in the buffer when the program looks; otherwise the break alone
  // is typed when the program waits.
  bool typed_before_run;
};

const BreakCase kBreakCases[] = {
    {"WhileKeyWordWaits",
     [] {
       crt::InitConsole();
       keyboard::SetKeyDriver();
       for (;;) keyboard::KeyWord();
     },
     false},
    {"WhileReadKeyBlocks",
     [] {
       crt::InitConsole();
       for (;;) crt::ReadKey();
     },
     false},
    {"WhileWorkingThenKeyPressed",
     [] {
       crt::InitConsole();
       keyboard::SetKeyDriver();
       // Work that uses the PC takes in every byte before the next key check.
       for (int i = 0; i < 64; ++i) pc::outb(pc::kDacWriteIndexPort, 0);
       crt::KeyPressed();
     },
     true},
};

class CtrlBreakRun : public ::testing::TestWithParam<BreakCase> {};

TEST_P(CtrlBreakRun, EndsWithCaretCAnd255AndGivesTheVectorsBack) {
  keyboard::ResetState();
  crt::ResetConsoleKeysState();
  pc::Machine m;
  const pc::FarPtr vector9 = m.memory().Vector(pc::kKeyboardIrqVector);
  const pc::FarPtr vector1b = m.memory().Vector(pc::kCtrlBreakVector);
  KeyScript script(m);
  if (GetParam().typed_before_run) {
    KeyPath keys(m);
    keys.CtrlBreak();
    keys.TypeText("ab");
  } else {
    script.Then(&Break);
  }

  EXPECT_EQ(pc::RunProgram(m, GetParam().entry), pc::kExitCtrlBreak);

  std::string row1, row2;
  for (int c = 0; c < pc::kTextColumns; ++c) {
    row1 += static_cast<char>(m.memory().Read8(pc::kTextVideoSeg, static_cast<uint16_t>(2 * c)));
    row2 += static_cast<char>(m.memory().Read8(pc::kTextVideoSeg, static_cast<uint16_t>(2 * (pc::kTextColumns + c))));
  }
  EXPECT_EQ(row1, "^C" + std::string(pc::kTextColumns - 2, ' '));
  EXPECT_EQ(row2, std::string(pc::kTextColumns, ' '));
  EXPECT_EQ(m.memory().Read8(pc::kBiosDataSeg, pc::kBdaCursorPos), 0);      // column 1
  EXPECT_EQ(m.memory().Read8(pc::kBiosDataSeg, pc::kBdaCursorPos + 1), 1);  // of row 2
  EXPECT_EQ(m.bios_keyboard().BufferedKeys(), 0);
  EXPECT_EQ(m.memory().Vector(pc::kKeyboardIrqVector), vector9);
  EXPECT_EQ(m.memory().Vector(pc::kCtrlBreakVector), vector1b);
  EXPECT_TRUE(m.runtime().report.empty()) << m.runtime().report;
}

INSTANTIATE_TEST_SUITE_P(Runs, CtrlBreakRun, ::testing::ValuesIn(kBreakCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
