/*
 * Draws a handful of pixels in a 320x200 mode, has the program dump the screen, and compares the
 * file byte for byte with text built separately here. The failure cases spoil the place the dump
 * goes to, then run the program under the run time and check its exit code, its report and the
 * restored keyboard vector. The dump's file name is relative, so all cases depend on the process's
 * current directory, which has to be switched to a fresh one before anything is saved.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/dump.h"
#include "keyboard/keyboard.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "svga/svga.h"
#include "test_pc.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kMode320x200 = 0x13;

// Each test works in a fresh directory of its own.
class DumpDir {
 public:
  DumpDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vorlenta-dump-XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  ~DumpDir() {
    // Leave the directory before removing it. old_ was taken as an absolute path, so this works
    // even when a test has deleted the directory it stood in.
    fs::current_path(old_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_, old_;
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The few pixels the tests draw, everything else 0 after the mode set.
void DrawFixture() {
  svga::PutPixel(0, 0, 0);
  svga::PutPixel(1, 0, 17);
  svga::PutPixel(2, 0, 255);
  svga::PutPixel(319, 100, 9);
  svga::PutPixel(5, 199, 100);
}

// Each number, the last of a row included, is followed by a blank. A row of zeros is 320 * 2 + 2 =
// 642 bytes, and the longer numbers 17, 255 and 100 add 1 + 2 + 2, so the whole dump is 200 * 642
// + 5 = 128405 bytes.
std::string ExpectedDump() {
  std::string s;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      int v = 0;
      if (y == 0 && x == 1) v = 17;
      if (y == 0 && x == 2) v = 255;
      if (y == 100 && x == 319) v = 9;
      if (y == 199 && x == 5) v = 100;
      s += std::to_string(v) + " ";
    }
    s += "\r\n";
  }
  return s;
}

class DumpTest : public PcTest {
 protected:
  void SetUp() override {
    svga::OpenSVGA(kMode320x200);
    ASSERT_EQ(svga::SVGAResult, svga::grOk);
    DrawFixture();
  }
  DumpDir dir_;
};

TEST_F(DumpTest, EveryPixelInDecimalWithABlankAndCrLfPerRow) {
  app::SaveBitMap();
  const std::string got = ReadFile(dir_.path() / app::kDumpFileName);
  const std::string want = ExpectedDump();
  // Checked first and fatal, so a dump of the wrong length does not go on to print two huge
  // strings.
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(got.compare(0, 10, "0 17 255 0"), 0);
  EXPECT_EQ(got, want);
  EXPECT_EQ(svga::GetPixel(1, 0), 17) << "the display is left as it was";
}

TEST_F(DumpTest, AnExistingFileIsReplacedNotAppended) {
  {
    std::ofstream old(dir_.path() / app::kDumpFileName, std::ios::binary);
    // Longer than the 128405 bytes of a dump, so a tail left by overwriting without emptying would
    // show as well as appending.
    old << std::string(300000, 'x');
  }
  app::SaveBitMap();
  EXPECT_EQ(ReadFile(dir_.path() / app::kDumpFileName), ExpectedDump());
}

TEST_F(DumpTest, SizesOfTheLastGraphicsModeAfterLeavingIt) {
  svga::CloseSVGA();
  app::SaveBitMap();
  const std::string got = ReadFile(dir_.path() / app::kDumpFileName);
  size_t lines = 0;
  for (size_t p = got.find("\r\n"); p != std::string::npos; p = got.find("\r\n", p + 2)) ++lines;
  EXPECT_EQ(lines, 200u);
  const std::string first = got.substr(0, got.find("\r\n"));
  size_t numbers = 0;
  // One blank follows each number, so counting blanks counts the numbers.
  for (char c : first) numbers += c == ' ';
  EXPECT_EQ(numbers, 320u);
}

// ---- failures, through the run time with the keyboard driver installed ----

enum class Spoil { kDirectoryOfThatName, kCurrentDirectoryGone, kFullDisk, kFifoOfThatName, kFileSizeLimit };

struct FailureCase {
  const char* what;
  Spoil spoil;
  int code;
};

class DumpFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DumpFailure, EndsWithTheErrorNumberAfterTheKeyboardIsGivenBack) {
  const FailureCase& c = GetParam();
  DumpDir dir;
  fs::path work = dir.path();
  switch (c.spoil) {
    case Spoil::kDirectoryOfThatName:
      fs::create_directory(work / app::kDumpFileName);
      break;
    case Spoil::kCurrentDirectoryGone:
      // The order matters: the directory must be current before it is removed, so that relative
      // names no longer resolve to any place.
      work = dir.path() / "gone";
      fs::create_directory(work);
      fs::current_path(work);
      fs::remove(work);
      break;
    case Spoil::kFullDisk:
      // /dev/full opens normally and refuses the bytes, so this case fails in the write and not in
      // the create.
      fs::create_symlink("/dev/full", work / app::kDumpFileName);
      break;
    case Spoil::kFifoOfThatName:
      ASSERT_EQ(mkfifo((work / app::kDumpFileName).c_str(), 0666), 0);
      break;
    case Spoil::kFileSizeLimit:
      break;
  }
  constexpr rlim_t kLimit = 10000;
  rlimit saved{};
  void (*saved_handler)(int) = SIG_DFL;
  if (c.spoil == Spoil::kFileSizeLimit) {
    getrlimit(RLIMIT_FSIZE, &saved);
    // The default action of SIGXFSZ would kill the test process; ignored, the write itself fails.
    // Only the soft limit is lowered, so the old one can be put back.
    saved_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = kLimit;
    setrlimit(RLIMIT_FSIZE, &small);
  }

  pc::Machine m;
  const pc::FarPtr vector9 = m.memory().Vector(pc::kKeyboardIrqVector);
  const int code = pc::RunProgram(m, [] {
    keyboard::SetKeyDriver();
    svga::OpenSVGA(kMode320x200);
    DrawFixture();
    app::SaveBitMap();
    // Reached only if SaveBitMap returns; a failing dump has to end the program inside that call.
    ADD_FAILURE() << "the dump reported success";
  });

  if (c.spoil == Spoil::kFileSizeLimit) {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);
  }
  EXPECT_EQ(code, c.code) << c.what;
  const std::string prefix = "Runtime error " + std::to_string(c.code) + " at ";
  // rfind with position 0 can match only at the start, so this tests for a prefix such as "Runtime
  // error 101 at ".
  EXPECT_EQ(m.runtime().report.rfind(prefix, 0), 0u) << m.runtime().report;
  EXPECT_EQ(m.memory().Vector(pc::kKeyboardIrqVector), vector9) << "vector 9 given back";
  EXPECT_FALSE(keyboard::IsKeyboardInstalled);
  if (c.spoil == Spoil::kFileSizeLimit) {
    // What DOS took before the disk filled stays, exactly the dump's first bytes.
    EXPECT_EQ(ReadFile(work / app::kDumpFileName), ExpectedDump().substr(0, kLimit));
  }
}

std::string CaseName(const ::testing::TestParamInfo<FailureCase>& info) {
  static const char* const kNames[] = {"DirectoryOfThatName", "CurrentDirectoryGone", "FullDisk",
                                       "FifoOfThatName", "FileSizeLimit"};
  // Indexed by the enum's value, so kNames must keep the order of Spoil.
  return kNames[static_cast<int>(info.param.spoil)];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DumpFailure,
    ::testing::Values(FailureCase{"a directory of that name", Spoil::kDirectoryOfThatName, 5},
                      FailureCase{"the current directory was removed", Spoil::kCurrentDirectoryGone, 3},
                      FailureCase{"a full disk", Spoil::kFullDisk, 101},
                      FailureCase{"a FIFO of that name", Spoil::kFifoOfThatName, 5},
                      FailureCase{"a file size limit part way", Spoil::kFileSizeLimit, 101}),
    CaseName);

}  // namespace
