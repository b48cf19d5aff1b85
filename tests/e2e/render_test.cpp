// The renderer and the pixel dump end to end: the real binary renders, the
// dump is read back and checked against an escape-time loop written here
// from the definition of the picture, independent of the program's code.
// Keys are typed as on a US keyboard: "f" saves; "F" is Shift+f, which no
// command takes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "pc/extended.h"

using namespace pc::extended_literals;

namespace {

constexpr const char* kHookedWarning = "vector 9 was left hooked";
constexpr int kWidth = 640;
constexpr int kHeight = 480;

int Colour(pc::Extended cx, pc::Extended cy) {
  pc::Extended zr = 0, zi = 0;
  for (int k = 1; k <= 255; ++k) {
    pc::Extended a = zr * zr, b = zi * zi;
    zi = 2.0_ext * (zr * zi) + cy;
    zr = (a - b) + cx;
    if (a + b > 100.0_ext) return k;
  }
  return 0;
}

// The start-up view on 640 x 480 at block size q, pixel by pixel.
std::vector<std::vector<int>> StartUpPicture(int q) {
  const int16_t d_radius = (kHeight - 1) / 2;
  const pc::Extended kxy = static_cast<pc::Extended>((kWidth - 1) / 2) / d_radius;
  const pc::Extended pos_x = -0.5_ext, pos_y = 0.0_ext, radius = 1.0_ext / 0.5_ext;
  std::vector<std::vector<int>> px(kHeight, std::vector<int>(kWidth, 0));
  if (q == 1) {
    const pc::Extended delta = radius / d_radius;
    pc::Extended y = pos_y + radius;
    for (int r = 0; r < kHeight; ++r, y = y - delta) {
      pc::Extended x = pos_x - radius * kxy;
      for (int k = 0; k < kWidth; ++k, x = x + delta) px[r][k] = Colour(x, y);
    }
    return px;
  }
  const pc::Extended s = (q * radius) / d_radius;
  pc::Extended y = (pos_y + radius) - s / 2.0_ext;
  for (int band = 0; band <= (kHeight - 1) / q; ++band, y = y - s) {
    pc::Extended x = (pos_x - radius * kxy) + s / 2.0_ext;
    for (int block = 0; block <= (kWidth - 1) / q; ++block, x = x + s) {
      const int c = Colour(x, y);
      for (int dy = 0; dy < q && band * q + dy < kHeight; ++dy)
        for (int dx = 0; dx < q && block * q + dx < kWidth; ++dx) px[band * q + dy][block * q + dx] = c;
    }
  }
  return px;
}

std::vector<std::vector<int>> Dump(const e2e::TempDir& dir) {
  std::string why;
  auto rows = e2e::ReadMandData(dir / "MandData.txt", &why);
  EXPECT_TRUE(rows.has_value()) << why;
  return rows.value_or(std::vector<std::vector<int>>{});
}

struct PictureCase {
  const char* keys;
  int q;
};

TEST(E2eRender, TheDumpHoldsThePlainLoopsColours) {
  for (const PictureCase& c : {PictureCase{"r f Esc", 1}, PictureCase{"q r f Esc", 2}}) {
    e2e::TempDir dir;
    const e2e::Result r = e2e::RunKeys(dir.path(), c.keys);
    ASSERT_EQ(r.exit_code, 0) << c.keys << "\n" << e2e::Describe(r);
    const auto rows = Dump(dir);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kHeight)) << c.keys;
    for (const auto& row : rows) ASSERT_EQ(row.size(), static_cast<size_t>(kWidth)) << c.keys;
    const auto want = StartUpPicture(c.q);
    int differ = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) differ += rows[y][x] != want[y][x];
    EXPECT_EQ(differ, 0) << c.keys;
  }
}

TEST(E2eRender, EscDuringTheRenderLeavesTheFirstRowAndTheProgressLine) {
  e2e::TempDir dir;
  const e2e::Result r = e2e::RunKeys(dir.path(), "r now:Esc f Esc");
  ASSERT_EQ(r.exit_code, 0) << e2e::Describe(r);
  const auto rows = Dump(dir);
  ASSERT_EQ(rows.size(), static_cast<size_t>(kHeight));
  const auto want = StartUpPicture(1);
  EXPECT_EQ(rows[0], want[0]) << "the first row is drawn";
  // The progress line (colour 0) on row 1, and below it the cleared screen
  // the mode set left.
  const std::vector<int> zeros(kWidth, 0);
  for (int y = 1; y < kHeight; ++y) ASSERT_EQ(rows[y], zeros) << "row " << y;
}

struct FailureCase {
  const char* what;
  void (*spoil)(const e2e::fs::path& dir);
  int code;
  rlim_t file_size_limit = RLIM_INFINITY;
};

// What a file the dump cannot write leaves: an error number, the keyboard
// given back, and nothing else in the folder changed. None of these may block.
TEST(E2eRender, ADumpThatCannotBeWrittenEndsWithItsErrorNumber) {
  namespace fs = e2e::fs;
  const FailureCase cases[] = {
      {"a directory of that name", [](const fs::path& d) { fs::create_directory(d / "MandData.txt"); }, 5},
      {"a name leading into a missing directory",
       [](const fs::path& d) { fs::create_symlink("missing/MandData.txt", d / "MandData.txt"); }, 3},
      {"a full disk", [](const fs::path& d) { fs::create_symlink("/dev/full", d / "MandData.txt"); }, 101},
      {"a FIFO nobody reads", [](const fs::path& d) { mkfifo((d / "MandData.txt").c_str(), 0666); }, 5},
      {"a file size limit part way", [](const fs::path&) {}, 101, 100'000},
  };
  for (const FailureCase& c : cases) {
    e2e::TempDir dir;
    c.spoil(dir.path());
    std::vector<fs::path> before;
    for (const auto& entry : fs::directory_iterator(dir.path())) before.push_back(entry.path());
    e2e::RunSettings settings;
    settings.file_size_limit = c.file_size_limit;
    const e2e::Result r = e2e::Run(e2e::kBin, {"--display", "none", "--keys", "r f"}, dir.path(), settings);
    EXPECT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.exit_code, c.code) << c.what << "\n" << e2e::Describe(r);
    const std::string report = "Runtime error " + std::to_string(c.code) + " at ";
    EXPECT_NE(r.err.find(report), std::string::npos) << c.what << "\n" << e2e::Describe(r);
    EXPECT_EQ(r.err.find(kHookedWarning), std::string::npos) << c.what << "\n" << e2e::Describe(r);
    std::vector<fs::path> after;
    for (const auto& entry : fs::directory_iterator(dir.path())) after.push_back(entry.path());
    if (c.file_size_limit == RLIM_INFINITY) {
      EXPECT_EQ(after, before) << c.what;
    }
  }
}

// The reader of a FIFO of that name leaves once it has what it wanted: the
// dump is refused before anything is written, so no broken pipe can end the run.
TEST(E2eRender, ADumpIntoAFifoWithAReaderIsRefusedToo) {
  e2e::TempDir dir;
  const e2e::fs::path fifo = dir / "MandData.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const e2e::Result r = e2e::RunKeys(dir.path(), "r f Esc");
  char byte;
  EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing was written into the FIFO";
  close(reader);
  EXPECT_EQ(r.exit_code, 5) << e2e::Describe(r);
  EXPECT_NE(r.err.find("Runtime error 5 at "), std::string::npos) << e2e::Describe(r);
}

// ---- the same pixels on every platform ----
//
// Dumps of the reference views and of views near the boundary down to radius
// 1e-17, where neighbouring points are one or two units of the 80-bit type's
// last place apart, digested. The digests were made by the x87 build: every
// build, whatever its arithmetic, must give those pixels.

struct DigestCase {
  const char* name;
  const char* keys;
  uint64_t digest;  // FNV-1a of MandData.txt
};

#define BOUNDARY_POINT "p \"0.158819179583981307804 0.572082955563725006605\" Enter "
#define DEEP_REFERENCE "p \"-0.743643887037151 0.131825904205330\" Enter o \"0.001\" Enter "

const DigestCase kDigestCases[] = {
    {"WholeSet640x480", "r f Esc", 0x3d6d1829c3ae7bb7},
    {"WholeSet1280x1024", "g 6 Enter r f Esc", 0x7206111bfe59b01b},
    {"Deep640x480", DEEP_REFERENCE "r f Esc", 0xca5014cbe762bb6c},
    {"Deep1280x1024", DEEP_REFERENCE "g 6 Enter r f Esc", 0x04fd330bf2a28bb8},
    {"Boundary1e6", BOUNDARY_POINT "o \"1e-6\" Enter r f Esc", 0x8cc9895e70b07e49},
    {"Boundary1e10", BOUNDARY_POINT "o \"1e-10\" Enter r f Esc", 0x7a23c0ed9d23df86},
    {"Boundary1e13", BOUNDARY_POINT "o \"1e-13\" Enter r f Esc", 0xc31283726ada2c62},
    {"Boundary1e15", BOUNDARY_POINT "o \"1e-15\" Enter r f Esc", 0x3df20e6e19928df0},
    {"Boundary1e17", BOUNDARY_POINT "o \"1e-17\" Enter r f Esc", 0x884911ecb42f72b0},
    {"Boundary1e17Draft4", BOUNDARY_POINT "o \"1e-17\" Enter q q r f Esc", 0xe8978e18e64eb425},
};

void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.name; }

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325u;
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3u;
  return h;
}

class E2eDigest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(E2eDigest, TheDumpIsTheX87Builds) {
  const DigestCase& c = GetParam();
  e2e::TempDir dir;
  const e2e::Result r = e2e::RunKeys(dir.path(), c.keys);
  ASSERT_EQ(r.exit_code, 0) << e2e::Describe(r);
  std::ifstream in(dir / "MandData.txt", std::ios::binary);
  const std::string dump{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(dump.empty());
  char got[32];
  std::snprintf(got, sizeof got, "0x%016llx", static_cast<unsigned long long>(Fnv1a(dump)));
  EXPECT_EQ(Fnv1a(dump), c.digest) << c.keys << ": digest " << got;
}

INSTANTIATE_TEST_SUITE_P(Views, E2eDigest, ::testing::ValuesIn(kDigestCases),
                         [](const ::testing::TestParamInfo<DigestCase>& info) { return info.param.name; });

}  // namespace
