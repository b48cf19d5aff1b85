// Key scripts: the grammar, refused tokens, and the player's timing against a
// virtual PC (one key per wait, now: keys at once, screens saved at the wait).
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/script/script.h"
#include "pc/keyboard_controller.h"
#include "pc/memory.h"
#include "test_pc.h"

namespace {

namespace fs = std::filesystem;
using Kind = host::ScriptStep::Kind;
using Bytes = std::vector<uint8_t>;

std::vector<host::ScriptStep> Steps(const std::string& script) {
  std::vector<host::ScriptStep> steps;
  std::string error;
  EXPECT_TRUE(host::ParseScript(script, &steps, &error)) << script << ": " << error;
  return steps;
}

TEST(HostScript, TokensBlanksAndQuotes) {
  auto steps = Steps("  i\tEnter\n\"1.5 -2\" now:Esc shot:a.png TEXT:screen.txt Shot:B.PNG \"\" \" ");
  std::vector<Kind> kinds;
  for (auto& s : steps) kinds.push_back(s.kind);
  const std::vector<Kind> want = {Kind::Key, Kind::Key, Kind::Key, Kind::Key, Kind::Key, Kind::Key, Kind::Key,
                                  Kind::Key, Kind::Now, Kind::Shot, Kind::Text, Kind::Shot, Kind::Key};
  ASSERT_EQ(kinds, want);
  // "1.5 -2" types six keys, the blank among them.
  EXPECT_EQ(steps[2].key.key, host::PcKey::Digit1);
  EXPECT_EQ(steps[5].key.key, host::PcKey::Space);
  EXPECT_EQ(steps[8].key.key, host::PcKey::Esc);
  EXPECT_EQ(steps[9].file, "a.png");
  EXPECT_EQ(steps[10].file, "screen.txt");
  EXPECT_EQ(steps[11].file, "B.PNG");
  // A lone quote is the character.
  EXPECT_EQ(steps[12].key.key, host::PcKey::Quote);
  EXPECT_TRUE(steps[12].key.left_shift);
  EXPECT_TRUE(Steps("").empty());
  EXPECT_TRUE(Steps(" \n\t ").empty());
}

TEST(HostScript, CommentsScreenDigestsAndAfterKeys) {
  auto steps = Steps(
      "## a comment: Esc is not typed\n"
      "r ##Esc neither\n"
      "## screen 0123456789abcdef FEDCBA9876543210\n"
      "# \"#\" after:1200:Shift+Up\n"
      "## the screen 0123 is a remark\n"
      "## pc: vorlenta --vbe 2.0 --memory 640\n"
      "## end: status 124, the script ran out at a wait\n");
  std::vector<Kind> kinds;
  for (auto& s : steps) kinds.push_back(s.kind);
  const std::vector<Kind> want = {Kind::Key, Kind::Screen, Kind::Screen, Kind::Key,
                                  Kind::Key, Kind::After,  Kind::Pc,     Kind::End};
  ASSERT_EQ(kinds, want);
  EXPECT_EQ(steps[1].file, "0123456789abcdef");
  EXPECT_EQ(steps[2].file, "fedcba9876543210");
  EXPECT_EQ(steps[2].line, 3);
  // A lone # is the character, as inside a quoted text.
  for (int k : {3, 4}) {
    EXPECT_EQ(steps[k].key.key, host::PcKey::Digit3);
    EXPECT_TRUE(steps[k].key.left_shift);
  }
  EXPECT_EQ(steps[5].uses, 1200u);
  EXPECT_EQ(steps[5].key.key, host::PcKey::Up);
  EXPECT_TRUE(steps[5].key.left_shift);
  EXPECT_EQ(steps[6].words, (std::vector<std::string>{"vorlenta", "--vbe", "2.0", "--memory", "640"}));
  EXPECT_EQ(steps[7].uses, 124u);
  EXPECT_EQ(steps[7].file, "the script ran out at a wait");
  EXPECT_EQ(steps[7].line, 7);
}

// A recording's own comments that do not read are refused with their line,
// never passed over: a replay would check less than it seems to.
TEST(HostScript, AMalformedDigestPcOrEndLineIsRefusedNamingTheLine) {
  struct Case {
    const char* script;
    const char* says;
  } cases[] = {
      {"r\n## screen 0123456789abcde\n", "line 2: \"0123456789abcde\" is not a screen digest (16 hex digits)"},
      {"## screen 0123456789abcdef 0123456789abcdeg\n", "line 1: \"0123456789abcdeg\" is not a screen digest"},
      {"## screeen 0123456789abcdef\n", "line 1: \"screeen\" before a screen digest (## screen ...)"},
      {"## screen\n", "line 1: \"## screen\" needs the screen's digests"},
      {"## pc:\n", "line 1: \"## pc:\" needs the program"},
      {"\n\n## end: status 0\n", "line 3: \"## end:\" reads \"status N, how the run ended\""},
      {"## end: status 300, the program ended\n", "line 1: \"## end:\" reads"},
      {"## end: status 0, it stopped\n", "line 1: \"## end:\" reads"},
  };
  for (const Case& c : cases) {
    std::vector<host::ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(host::ParseScript(c.script, &steps, &error)) << c.script;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.script << "\n" << error;
  }
}

TEST(HostScript, RefusedTokensAreNamed) {
  struct Case {
    const char* script;
    const char* says;
  };
  const Case cases[] = {
      {"i Foo Esc", "'Foo'"},
      {"F13", "'F13'"},
      {"Escape", "'Escape'"},
      {"shot:", "'shot:'"},
      {"shot:picture.bmp", "'shot:picture.bmp': needs a file name ending in .png"},
      {"shot:.png", "'shot:.png'"},
      {"text:", "'text:': needs a file name"},
      {"now:", "'now:'"},
      {"now:Later", "'now:Later': not a key after now:"},
      {"after:", "'after:'"},
      {"after:12", "'after:12': needs a number of uses and a key"},
      {"after:x:Esc", "'after:x:Esc'"},
      {"after::Esc", "'after::Esc'"},
      {"after:12:Later", "'after:12:Later'"},
      {"after:123456789012345678901:Esc", "'after:123456789012345678901:Esc'"},
      {"Shift+", "'Shift+'"},
      {"Ctrl+Foo", "'Ctrl+Foo'"},
      {"Shift+Shift", "'Shift+Shift'"},
      {"Meta+a", "'Meta+a'"},
      {"press:", "'press:': needs a key: a modifier (Shift RShift Ctrl RCtrl Alt RAlt), a key name or a character"},
      {"release:LShift", "'release:LShift': needs a key"},
      {"press:A", "'press:A': needs a key"},
      {"press:Pause", "'press:Pause': needs a key"},
      {"Shift+press:Shift", "'Shift+press:Shift'"},
      {"after:5:press:Meta", "'after:5:press:Meta'"},
      {"\xc3\xa9", "'\xc3\xa9'"},
      {"\"abc", "\"abc: the quote is not closed"},
      {"\"a\"b", "'\"a\"b': a quoted text must end at its closing quote"},
      {"\"caf\xc3\xa9\"", "cannot type the character '\xc3\xa9'"},
      {"\"a\tb\"", "cannot type the character tab"},
  };
  for (const Case& c : cases) {
    std::vector<host::ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(host::ParseScript(c.script, &steps, &error)) << c.script;
    EXPECT_NE(error.find(c.says), std::string::npos) << "wanted \"" << c.says << "\", got \"" << error << "\"";
  }
}

// A refusal stays one readable line, whatever the token holds.
TEST(HostScript, ARefusalNamesAnyTokenReadably) {
  using namespace std::string_literals;
  struct Case {
    std::string script;
    std::string says;
  };
  const Case cases[] = {
      {"r\0x Esc"s, "key script: 'r\\x00x': not a key"},
      {"i " + std::string(1 << 20, 'x'), "key script: '" + std::string(59, 'x') + "\xE2\x80\xA6': not a key"},
      {"\"" + std::string(100, 'q'), "key script: \"" + std::string(58, 'q') + "\xE2\x80\xA6: the quote is not closed"},
  };
  for (const Case& c : cases) {
    std::vector<host::ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(host::ParseScript(c.script, &steps, &error));
    EXPECT_EQ(error.substr(0, c.says.size()), c.says);
  }
}

// The machine's alarm rings for the host, which hands it to the player.
struct AlarmToPlayer : pc::HostLink {
  host::ScriptPlayer& player;
  pc::Machine& machine;
  AlarmToPlayer(host::ScriptPlayer& p, pc::Machine& m) : player(p), machine(m) {}
  void OnWait() override {}
  void OnAlarm() override { player.AtAlarm(machine); }
};

class HostPlayer : public PcTest {
 protected:
  // Everything the player has put into the keyboard controller so far.
  Bytes Drain() {
    Bytes bytes;
    while (machine().kbc().LoadNext()) bytes.push_back(machine().kbc().ReadData());
    return bytes;
  }
  void PutText(int row, const char* text) {
    for (size_t i = 0; text[i] != 0; ++i)
      memory().Write8(pc::kTextVideoSeg, static_cast<uint16_t>((row * 80 + i) * 2), static_cast<uint8_t>(text[i]));
  }
  std::string Scratch(const std::string& name) {
    dir_ = fs::temp_directory_path() / ("vorlenta_player_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    return (dir_ / name).string();
  }
  ~HostPlayer() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(HostPlayer, OneKeyPerWaitWithItsNowKeysRightAfter) {
  host::ScriptPlayer player(Steps("now:a b now:Esc now:c d"));
  using Outcome = host::ScriptPlayer::Outcome;

  // Given a script that leads with a now: key, it goes in before the program starts.
  player.Start(machine());
  EXPECT_EQ(Drain(), (Bytes{0x1E, 0x9E}));

  // Each wait types one key and the now: keys that follow it at once.
  EXPECT_EQ(player.AtWait(machine()), Outcome::Pressed);
  EXPECT_EQ(player.AtWait(machine()), Outcome::Busy);  // not yet taken by the CPU
  EXPECT_EQ(Drain(), (Bytes{0x30, 0xB0, 0x01, 0x81, 0x2E, 0xAE}));
  EXPECT_EQ(player.AtWait(machine()), Outcome::Pressed);
  EXPECT_EQ(Drain(), (Bytes{0x20, 0xA0}));
  EXPECT_TRUE(player.Finished());
  EXPECT_EQ(player.AtWait(machine()), Outcome::Ended);
}

// The program reads the shift state when it takes a key, so the modifiers
// stay down until it next waits.
TEST_F(HostPlayer, ModifiersAreLetGoAtTheNextWait) {
  host::ScriptPlayer player(Steps("Shift+Left R now:Ctrl+Esc"));
  using Outcome = host::ScriptPlayer::Outcome;
  EXPECT_EQ(player.AtWait(machine()), Outcome::Pressed);
  EXPECT_EQ(Drain(), (Bytes{0x2A, 0xE0, 0x4B, 0xE0, 0xCB}));
  EXPECT_EQ(player.AtWait(machine()), Outcome::Pressed);
  // Only the last key typed at a wait keeps its modifiers down.
  EXPECT_EQ(Drain(), (Bytes{0xAA, 0x2A, 0x13, 0x93, 0xAA, 0x1D, 0x01, 0x81}));
  EXPECT_FALSE(player.Finished());
  EXPECT_EQ(player.AtWait(machine()), Outcome::Busy);
  EXPECT_EQ(Drain(), (Bytes{0x9D}));
  EXPECT_TRUE(player.Finished());
  EXPECT_EQ(player.AtWait(machine()), Outcome::Ended);
}

// An after: key reaches the PC at the use it names, counted from the wait the
// key before it went in at; the program polls on the way and is not waiting.
TEST_F(HostPlayer, AnAfterKeyGoesInAtItsUseOfThePc) {
  host::ScriptPlayer player(Steps("r after:5:Shift+Esc after:7:x"));
  using Outcome = host::ScriptPlayer::Outcome;
  AlarmToPlayer host_link(player, machine());
  machine().SetHost(&host_link);
  machine().Cli();  // the bytes stay in the controller, to be looked at
  for (int i = 0; i < 3; ++i) machine().Touch();
  const uint64_t wait = machine().work_uses();
  EXPECT_EQ(player.AtWait(machine()), Outcome::Pressed);
  EXPECT_EQ(Drain(), (Bytes{0x13, 0x93}));
  EXPECT_EQ(player.waits(), 1u);
  // Shift goes in one use early so that Esc's code lands on use 5.
  for (int use = 1; use <= 3; ++use) {
    machine().Touch();
    EXPECT_FALSE(machine().kbc().HasPending()) << use;
    EXPECT_EQ(player.AtWait(machine()), Outcome::Busy);
  }
  machine().Touch();
  EXPECT_EQ(machine().work_uses(), wait + 4);
  EXPECT_EQ(Drain(), (Bytes{0x2A, 0x01, 0x81}));
  // x: its code on use 7, after the Shift held since.
  machine().Touch();
  EXPECT_FALSE(machine().kbc().HasPending());
  machine().Touch();
  EXPECT_EQ(machine().work_uses(), wait + 6);
  EXPECT_EQ(Drain(), (Bytes{0xAA, 0x2D, 0xAD}));
  EXPECT_EQ(player.waits(), 1u);
  // The wait after the last key is the one a recording ends at.
  EXPECT_EQ(player.AtWait(machine()), Outcome::Ended);
  EXPECT_EQ(player.waits(), 2u);
  EXPECT_EQ(player.AtWait(machine()), Outcome::Ended);
  EXPECT_EQ(player.waits(), 2u);
  machine().SetHost(nullptr);
}

// press: and release: put one modifier down or up at the use named, and a
// key under a modifier held so neither presses nor lets it go again.
TEST_F(HostPlayer, AModifierPressedOnItsOwnStaysDownUntilItsRelease) {
  host::ScriptPlayer player(
      Steps("press:Shift now:Right after:4:press:RCtrl after:6:Shift+Down after:8:release:Shift after:9:x "
            "after:10:release:rctrl"));
  AlarmToPlayer host_link(player, machine());
  machine().SetHost(&host_link);
  machine().Cli();  // the bytes stay in the controller, to be looked at
  const uint64_t wait = machine().work_uses();
  using Outcome = host::ScriptPlayer::Outcome;
  EXPECT_EQ(player.AtWait(machine()), Outcome::Pressed);
  EXPECT_EQ(Drain(), (Bytes{0x2A, 0xE0, 0x4D, 0xE0, 0xCD}));
  // Each edge's first byte on its use; x lets go of nothing the edges hold.
  const std::vector<std::pair<uint64_t, Bytes>> expected = {
      {4, {0xE0, 0x1D}}, {6, {0xE0, 0x50, 0xE0, 0xD0}}, {8, {0xAA}}, {9, {0x2D, 0xAD}}, {10, {0xE0, 0x9D}}};
  for (const auto& [use, bytes] : expected) {
    while (machine().work_uses() + 1 < wait + use) {
      machine().Touch();
      EXPECT_FALSE(machine().kbc().HasPending()) << machine().work_uses() - wait;
    }
    machine().Touch();
    EXPECT_EQ(Drain(), bytes) << use;
  }
  EXPECT_TRUE(player.Finished());
  EXPECT_EQ(player.AtWait(machine()), Outcome::Ended);
  machine().SetHost(nullptr);
}

TEST_F(HostPlayer, ScreensAreSavedAtTheWaitBeforeTheNextKey) {
  std::string text_file = Scratch("screen.txt"), shot_file = Scratch("screen.png");
  host::ScriptPlayer player(Steps("text:" + text_file + " shot:" + shot_file + " x"));
  PutText(0, "Mandelbrot");
  PutText(24, "\xC9\xCD\xBB");

  EXPECT_EQ(player.AtWait(machine()), host::ScriptPlayer::Outcome::Pressed);
  EXPECT_EQ(Drain(), (Bytes{0x2D, 0xAD}));

  std::ifstream in(text_file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0].substr(0, 11), "Mandelbrot ");
  EXPECT_EQ(lines[24].substr(0, 9), "╔═╗");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, shot_file.c_str())) << image.message;
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 400u);
  png_image_free(&image);
}

TEST_F(HostPlayer, AScreenThatCannotBeSavedIsReportedAndTheScriptGoesOn) {
  host::ScriptPlayer player(Steps("text:/no/such/dir/t.txt shot:/no/such/dir/s.png q"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(player.AtWait(machine()), host::ScriptPlayer::Outcome::Pressed);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot write /no/such/dir/t.txt: No such file or directory"), std::string::npos) << err;
  EXPECT_NE(err.find("cannot write /no/such/dir/s.png: No such file or directory"), std::string::npos) << err;
  EXPECT_EQ(Drain(), (Bytes{0x10, 0x90}));
}

}  // namespace
