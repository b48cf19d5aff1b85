// The recorder: the bytes a keyboard sent, at waits and while the program
// worked, written as a key script that the parser reads back; the screen's
// digest; and the frames folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/script/recorder.h"
#include "host/script/script.h"
#include "pc/memory.h"
#include "pc/video.h"
#include "pc/video_bios.h"
#include "test_pc.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kD1(16, '1'), kD2(16, '2'), kD3(16, '3'), kD4(16, '4');

class Scratch : public ::testing::Test {
 protected:
  Scratch() {
    dir_ = fs::temp_directory_path() / ("vorlenta_recorder_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  ~Scratch() override { fs::remove_all(dir_); }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // The file without its opening comment.
  std::string Body(const std::string& name) {
    std::string text = Read(name);
    size_t at = 0;
    while (text.compare(at, 3, "## ") == 0 && text.compare(at, 10, "## screen ") != 0) at = text.find('\n', at) + 1;
    return text.substr(at);
  }
  fs::path dir_;
};

TEST_F(Scratch, KeysAtWaitsAndWhileTheProgramWorksReadBackAsTheyCame) {
  std::string path = (dir_ / "rec.keys").string(), error;
  host::Recorder rec;
  ASSERT_TRUE(rec.Open(path, &error)) << error;
  ASSERT_TRUE(rec.Begin("vorlenta --vbe 3.0 --memory 640", &error)) << error;
  // Keys that go in at a wait reach the CPU before the program waits again.
  auto at_wait = [&](const Bytes& bytes, const std::string& digest, uint64_t work) {
    bool typed = rec.Wait(bytes, digest, work);
    for (uint8_t b : bytes) rec.KeyByte(b, work + 1);
    return typed;
  };
  // Shift held from an earlier wait, then r: one key typed at a wait.
  EXPECT_FALSE(at_wait({0x2A}, kD1, 10));
  EXPECT_TRUE(at_wait({0x13, 0x93, 0xAA}, kD1, 20));
  // Up with right Ctrl and Alt while the program works: its E0 came at work use 520.
  for (uint8_t b : Bytes{0xE0, 0x1D, 0xE0, 0x38}) rec.KeyByte(b, 500);
  rec.KeyByte(0xE0, 520);
  rec.KeyByte(0x48, 521);
  for (uint8_t b : Bytes{0xE0, 0xC8, 0xE0, 0x9D, 0xE0, 0xB8}) rec.KeyByte(b, 530);
  // Two keys in one go at a wait; then a typed value, a blank and # among it.
  EXPECT_TRUE(at_wait({0x1E, 0x9E, 0x01, 0x81}, kD2, 900));
  EXPECT_TRUE(at_wait({0x05}, kD3, 1000));
  EXPECT_TRUE(at_wait({0x39}, kD4, 1100));
  EXPECT_TRUE(at_wait({0x34, 0xB4}, kD1, 1200));
  EXPECT_TRUE(at_wait({0x2A, 0x04, 0x84, 0xAA}, kD2, 1300));
  EXPECT_TRUE(at_wait({0x1C}, kD3, 1400));
  // Pause, and the E0 2A that keyboards send around grey keys.
  for (uint8_t b : Bytes{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0xE0, 0x2A}) rec.KeyByte(b, 1500);
  // The run ends while the program waits.
  EXPECT_FALSE(rec.Wait({}, kD4, 1600));
  rec.Finish();

  EXPECT_EQ(Body("rec.keys"), "## screen " + kD1 + "\nR\n" +
                                  "after:500:Ctrl+Alt+Up\n" +
                                  "## screen " + kD2 + "\na now:Esc\n" +
                                  "## screen " + kD3 + " " + kD4 + " " + kD1 + "\n\"4 .\"\n" +
                                  "## screen " + kD2 + "\n#\n" +
                                  "## screen " + kD3 + "\nEnter\n" +
                                  "after:100:Pause\n" +
                                  "## screen " + kD4 + "\n## the run ended while the program waited here\n" +
                                  "## end: status 0, the program ended\n");
  EXPECT_EQ(Read("rec.keys").find("## pc: vorlenta --vbe 3.0 --memory 640\n"), Read("rec.keys").find("## pc:"));
  std::vector<host::ScriptStep> steps;
  ASSERT_TRUE(host::ParseScript(Read("rec.keys"), &steps, &error)) << error;
  std::string kinds;
  for (const auto& s : steps) kinds += "KNASTVPE"[static_cast<int>(s.kind)];
  EXPECT_EQ(kinds, "PVKAVKNVVVKKKVKVKAVE");
}

TEST_F(Scratch, AKeyTypedWhileTheProgramWorksIsWrittenWithTheModifiersItWasTakenWith) {
  std::string path = (dir_ / "rec.keys").string(), error;
  host::Recorder rec;
  ASSERT_TRUE(rec.Open(path, &error)) << error;
  ASSERT_TRUE(rec.Begin("vorlenta --vbe 3.0 --memory 640", &error)) << error;
  ASSERT_TRUE(rec.Wait({0x39, 0xB9}, kD1, 100));  // Space at a wait: the work uses count from here
  rec.KeyByte(0x39, 101);
  rec.KeyStored();
  rec.KeyByte(0xB9, 102);
  rec.KeyTaken(0, 103);
  auto type = [&](const Bytes& bytes, uint64_t at, bool stores) {
    for (uint8_t b : bytes) {
      rec.KeyByte(b, at++);
      // The BIOS stores a word for a key's press, not for a modifier or a release.
      if (stores && (b == 0x50 || b == 0x1F)) rec.KeyStored();
    }
  };
  constexpr uint8_t kShift = 0x02;  // the left Shift's bit at 0040:0017
  // Shift+Down typed ahead, Shift let go before the program comes to it; then
  // Down typed and Shift pressed before the program takes that one.
  type({0x2A, 0xE0, 0x50, 0xE0, 0xD0, 0xAA}, 200, true);
  rec.KeyTaken(0, 250);
  type({0xE0, 0x50, 0xE0, 0xD0, 0x2A}, 300, true);
  EXPECT_EQ(Body("rec.keys"), "## screen " + kD1 + "\nSpace\nafter:101:Down\n") << "written once taken";
  // A key that stores no word (a full buffer) keeps its modifiers, in its turn.
  type({0x1F}, 400, false);
  rec.KeyTaken(kShift, 402);
  rec.KeyByte(0x9F, 410);
  rec.KeyByte(0xAA, 411);
  // Down typed at a wait with the next key's Shift in the same go: the
  // program took it with Shift, and so the line says.
  const Bytes batch = {0xE0, 0x50, 0xE0, 0xD0, 0x2A};
  ASSERT_TRUE(rec.Wait(batch, kD3, 450));
  type(batch, 451, true);
  rec.KeyTaken(kShift, 457);
  EXPECT_NE(Body("rec.keys").find("## screen " + kD3 + "\nShift+Down\n"), std::string::npos) << Body("rec.keys");
  rec.KeyByte(0xAA, 470);
  EXPECT_FALSE(rec.Wait({}, kD2, 500));
  rec.Finish();
  EXPECT_EQ(Body("rec.keys"), "## screen " + kD1 + "\nSpace\nafter:101:Down\nafter:200:Shift+Down\nafter:300:S\n" +
                                  "## screen " + kD3 + "\nShift+Down\n" +
                                  "## screen " + kD2 + "\n## the run ended while the program waited here\n" +
                                  "## end: status 0, the program ended\n");
}

// Keys typed ahead, Shift pressed for a later one before the program took an
// earlier one and let go before it took the later: held from each key to the
// next, no Shift gives the program what it took; each goes at its own use.
TEST_F(Scratch, AShiftTypedAheadOfTheKeysBeforeItIsWrittenAtTheUseItCame) {
  std::string path = (dir_ / "rec.keys").string(), error;
  host::Recorder rec;
  ASSERT_TRUE(rec.Open(path, &error)) << error;
  ASSERT_TRUE(rec.Begin("vorlenta --vbe 3.0 --memory 640", &error)) << error;
  auto type = [&](const Bytes& bytes, uint64_t at) {
    for (uint8_t b : bytes) {
      rec.KeyByte(b, at++);
      if (b == 0x50 || b == 0x4D) rec.KeyStored();
    }
  };
  ASSERT_TRUE(rec.Wait({0xE0, 0x4D, 0xE0, 0xCD}, kD1, 100));
  type({0xE0, 0x4D, 0xE0, 0xCD}, 101);
  rec.KeyTaken(0, 110);
  type({0xE0, 0x50, 0xE0, 0xD0}, 200);  // Down
  type({0x2A}, 250);                    // Shift, for the next Down
  type({0xE0, 0x50, 0xE0, 0xD0}, 260);
  rec.KeyTaken(0x02, 300);              // the first Down, with that Shift
  type({0xAA}, 320);
  type({0xE0, 0x50, 0xE0, 0xD0}, 330);
  rec.KeyTaken(0, 400);
  rec.KeyTaken(0, 500);
  EXPECT_FALSE(rec.Wait({}, kD2, 600));
  rec.Finish();
  const std::string body = Body("rec.keys");
  EXPECT_EQ(body, "## screen " + kD1 + "\npress:Right now:release:Right\nafter:100:press:Down\nafter:102:release:Down\n" +
                      "after:150:press:Shift\nafter:160:press:Down\nafter:162:release:Down\n" +
                      "after:220:release:Shift\nafter:230:press:Down\nafter:232:release:Down\n" +
                      "## screen " + kD2 + "\n## the run ended while the program waited here\n" +
                      "## end: status 0, the program ended\n");
  std::vector<host::ScriptStep> steps;
  ASSERT_TRUE(host::ParseScript(body, &steps, &error)) << error;

  // The same keys with the Shift pressed and let go around its own key: the
  // plain form holds, with the Shift the program took each key with.
  host::Recorder plain;
  ASSERT_TRUE(plain.Open((dir_ / "plain.keys").string(), &error)) << error;
  ASSERT_TRUE(plain.Begin("vorlenta", &error)) << error;
  ASSERT_TRUE(plain.Wait({0xE0, 0x4D, 0xE0, 0xCD}, kD1, 100));
  for (uint8_t b : Bytes{0xE0, 0x4D, 0xE0, 0xCD}) plain.KeyByte(b, 101);
  plain.KeyStored();
  plain.KeyTaken(0, 110);
  uint64_t at = 200;
  for (uint8_t b : Bytes{0xE0, 0x50, 0xE0, 0xD0, 0x2A, 0xE0, 0x50, 0xE0, 0xD0}) {
    plain.KeyByte(b, at++);
    if (b == 0x50) plain.KeyStored();
    if (at == 204) plain.KeyTaken(0, 203);
  }
  plain.KeyTaken(0x02, 250);
  plain.KeyByte(0xAA, 260);
  plain.Finish();
  EXPECT_NE(Body("plain.keys").find("\nRight\nafter:100:Down\nafter:105:Shift+Down\n"), std::string::npos)
      << Read("plain.keys");
}

TEST_F(Scratch, AFileThatCannotBeWrittenIsRefusedWithTheReason) {
  host::Recorder rec;
  std::string error;
  EXPECT_FALSE(rec.Open((dir_ / "no" / "rec.keys").string(), &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  EXPECT_FALSE(rec.Open(dir_.string(), &error));
  EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}

TEST(HostRecorder, KeyTokensReadBackAsTheSameKey) {
  using host::PcKey;
  const host::ScriptKey keys[] = {
      {PcKey::R},           {PcKey::R, true},        {PcKey::Digit1, false, true}, {PcKey::Digit3, true},
      {PcKey::Quote, true}, {PcKey::Space},          {PcKey::Left, true},          {PcKey::Break, false, false, true},
      {PcKey::Kp7},         {PcKey::F12, false, false, false, true},               {PcKey::A, false, false, true, true},
      {PcKey::RightCtrl, false, false, false, false, host::ScriptKey::Edge::Press},
      {PcKey::Right, false, false, false, false, host::ScriptKey::Edge::Release},
      {PcKey::Digit3, false, false, false, false, host::ScriptKey::Edge::Press},
  };
  for (const host::ScriptKey& key : keys) {
    std::string token = host::KeyToken(key);
    std::vector<host::ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(host::ParseScript(token, &steps, &error)) << token << ": " << error;
    ASSERT_EQ(steps.size(), 1u) << token;
    const host::ScriptKey& got = steps[0].key;
    EXPECT_TRUE(got.key == key.key && got.left_shift == key.left_shift && got.right_shift == key.right_shift &&
                got.ctrl == key.ctrl && got.alt == key.alt && got.edge == key.edge)
        << token;
  }
  EXPECT_EQ(host::KeyToken({host::PcKey::LeftShift}), "");
}

class HostDigest : public PcTest {};

TEST_F(HostDigest, EverythingShownChangesTheDigest) {
  const std::string text = host::ScreenDigest(machine());
  EXPECT_EQ(host::ScreenDigest(machine()), text);
  EXPECT_EQ(host::ScreenDigestsInComment(" screen " + text), std::vector<std::string>{text});
  memory().Write8(pc::kTextVideoSeg, 2 * 80 * 24 + 1, 0x1F);
  const std::string attribute = host::ScreenDigest(machine());
  EXPECT_NE(attribute, text);
  machine().video_bios().SetVbeMode(pc::kMode320x200);
  const std::string graphics = host::ScreenDigest(machine());
  EXPECT_NE(graphics, attribute);
  machine().Out(pc::kDacWriteIndexPort, 7);
  machine().Out(pc::kDacDataPort, 63);
  const std::string palette = host::ScreenDigest(machine());
  EXPECT_NE(palette, graphics);
  *memory().At(pc::kGraphicsWindowSeg, 320 * 199 + 319) = 9;
  EXPECT_NE(host::ScreenDigest(machine()), palette);
}

TEST_F(Scratch, FramesAreNumberedAndNeverWrittenOver) {
  std::string error;
  host::FrameWriter none;
  EXPECT_FALSE(none.Open((dir_ / "missing").string(), &error));
  { std::ofstream(dir_ / "file") << "x"; }
  EXPECT_FALSE(none.Open((dir_ / "file").string(), &error));
  EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;

  // Any frame there already is refused, not only the first.
  fs::create_directories(dir_ / "used");
  { std::ofstream(dir_ / "used" / "frame-00003.png") << "keep"; }
  { std::ofstream(dir_ / "used" / "frame-notes.txt") << "keep"; }
  EXPECT_FALSE(none.Open((dir_ / "used").string(), &error));
  EXPECT_NE(error.find(" is there already; frames are never written over"), std::string::npos)
      << error;

  pc::Machine machine;
  host::FrameWriter frames;
  ASSERT_TRUE(frames.Open(dir_.string(), &error)) << error;
  frames.Write(machine);
  frames.Finish();
  { std::ofstream(dir_ / "frame-00002.png") << "keep"; }
  ::testing::internal::CaptureStderr();
  frames.Write(machine);
  frames.Finish();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("frame-00002.png: File exists"), std::string::npos) << err;
  EXPECT_NE(frames.failure().find("frame 2 not written: "), std::string::npos) << frames.failure();
  // A video with a hole is no video: the run ends at the next frame asked for.
  EXPECT_ANY_THROW(frames.Write(machine));
  frames.Finish();
  EXPECT_EQ(Read("frame-00002.png"), "keep");
  EXPECT_EQ(Read("frame-00001.png").substr(1, 3), "PNG");
  EXPECT_FALSE(fs::exists(dir_ / "frame-00003.png"));
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_NE(entry.path().filename().string().rfind(".vorlenta-", 0), 0u) << "a temporary file is left";
}

}  // namespace
