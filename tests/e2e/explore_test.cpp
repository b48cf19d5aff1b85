// The cursor, the screens, the prompts and the resolution menu end to end:
// the real binary, headless, with key scripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e.h"
#include "pc/extended.h"

using namespace pc::extended_literals;

namespace {

using Screen = std::vector<std::string>;
using Pixels = std::vector<std::vector<int>>;

// 17 + 25 + 38 = 80 characters, the full screen width; in bytes it is longer, as each shade
// character takes three in UTF-8.
const std::string kBanner = std::string(17, '-') + "░▒▓   Vorlenta v2.0   ▓▒░" + std::string(38, '-');
const std::string kDashes(80, '-');

// The information screen at start, trailing blanks dropped.
const Screen kStartScreen = {
    kBanner,
    "",
    "           View position: -0.500000000000000  x  0.000000000000000",
    "             View radius:  2.000000000000000",
    "                 Magnify:       0.500000000",
    kDashes,
    "              Resolution: 640x480    Quality: Best",
    kDashes,
    "                     Current cursor position: -0.00 x 0.00",
    "                      Current cursor magnify:   5.00",
    kDashes, "", "", "",
    "Press [F1] for help",
    "", "", "", "", "", "", "", "", "", "",
};

// The constructor runs the whole script to its end, so the files can be read as soon as the object
// exists. dir must stay declared before result: members are initialised in that order, and the run
// needs the directory.
struct ScriptRun {
  e2e::TempDir dir;
  e2e::Result result;
  explicit ScriptRun(const std::string& keys) : result(e2e::RunKeys(dir.path(), keys)) {}
  Screen Text(const std::string& name) { return e2e::ReadTextScreen(dir / name); }
  Pixels Dump() {
    std::string why;
    auto rows = e2e::ReadMandData(dir / "MandData.txt", &why);
    EXPECT_TRUE(rows.has_value()) << why;
    // A missing or malformed dump records a failure and gives no rows, so callers must assert the
    // size before they index the picture.
    return rows.value_or(Pixels{});
  }
};

// A macro, so that a failure is reported at the line of the test that uses it.
#define EXPECT_CLEAN_EXIT(run) EXPECT_EQ((run).result.exit_code, 0) << e2e::Describe((run).result)

TEST(E2eExplore, InformationScreenAtStartAfterTAndAfterEnterFromThePicture) {
  ScriptRun run("text:start.txt r t text:t.txt r Enter text:enter.txt Esc");
  EXPECT_CLEAN_EXIT(run);
  for (const char* name : {"start.txt", "t.txt", "enter.txt"}) EXPECT_EQ(run.Text(name), kStartScreen) << name;
}

// ---- the picture the cursor's frame gives ----

constexpr int kWidth = 640, kHeight = 480;

// The escape-time colour, written out here so the program is checked against
// an independent loop.
int Colour(pc::Extended cx, pc::Extended cy) {
  // The test uses the squares from before the update, so k = 1 never returns. For c = 1 + 0i, z
  // runs 0, 1, 2, 5, 26 and the result is 5, the first k whose z has a squared size above 100. zi
  // is updated before zr because it needs the old zr. A point still within the bound after 255
  // rounds gives 0.
  pc::Extended zr = 0, zi = 0;
  for (int k = 1; k <= 255; ++k) {
    const pc::Extended a = zr * zr, b = zi * zi;
    zi = 2.0_ext * (zr * zi) + cy;
    zr = (a - b) + cx;
    if (a + b > 100.0_ext) return k;
  }
  return 0;
}

// The view after applying the start cursor (centre pixel 319, 239, scale 5)
// to the start view, rendered at best quality.
Pixels AppliedFramePicture() {
  // Integer division: 479 / 2 = 239, and 639 / 2 = 319 below, so kxy is 319 / 239, about 1.3347,
  // and not 4 / 3.
  const int16_t d_radius = (kHeight - 1) / 2;
  const pc::Extended kxy = static_cast<pc::Extended>((kWidth - 1) / 2) / d_radius;
  pc::Extended pos_x = -0.5_ext, pos_y = 0.0_ext, magnify = 0.5_ext, radius = 2.0_ext;
  // Pixel 319, 239 lies just off the true middle: 319 / 639 - 0.5 is about -0.00078 and 0.5 - 239
  // / 479 about 0.00104. Applying the untouched cursor therefore still shifts the centre, to about
  // -0.50418 x 0.00418.
  const pc::Extended dx = 319.0_ext / (kWidth - 1) - 0.5_ext, dy = 0.5_ext - 239.0_ext / (kHeight - 1);
  pos_x = ((radius * kxy) * dx) * 2.0_ext + pos_x;
  pos_y = (radius * dy) * 2.0_ext + pos_y;
  // 0.5 * 5 gives magnify 2.5, and so a radius of 0.4.
  magnify = magnify * 5.0_ext;
  radius = 1.0_ext / magnify;
  const pc::Extended delta = radius / d_radius;
  Pixels px(kHeight, std::vector<int>(kWidth));
  pc::Extended y = pos_y + radius;
  // Coordinates are reached by repeated steps, not by multiplying, because the rounding that
  // builds up can change a pixel's colour and the comparison is exact. Row 239 and column 319 fall
  // on the centre; row 478 and column 638 on the far edges, with one more step beyond them.
  for (int r = 0; r < kHeight; ++r, y = y - delta) {
    pc::Extended x = pos_x - radius * kxy;
    for (int k = 0; k < kWidth; ++k, x = x + delta) px[r][k] = Colour(x, y);
  }
  return px;
}

TEST(E2eExplore, ApplyingTheFrameRendersItAsTheNextView) {
  // The second Space takes the cursor off again before f dumps; without it the marks would be in
  // the file, as the next test shows.
  ScriptRun run("r Space a Space f Esc");
  EXPECT_CLEAN_EXIT(run);
  const Pixels dump = run.Dump();
  ASSERT_EQ(dump.size(), static_cast<size_t>(kHeight));
  const Pixels want = AppliedFramePicture();
  int wrong = 0;
  for (int r = 0; r < kHeight; ++r)
    for (int k = 0; k < kWidth; ++k)
      if (dump[r][k] != want[r][k] && ++wrong <= 5) ADD_FAILURE() << "pixel (" << k << ", " << r << ")";
  EXPECT_EQ(wrong, 0);
}

TEST(E2eExplore, ShownCursorLeavesItsMarksInTheDump) {
  ScriptRun run("r Space a f Esc");
  EXPECT_CLEAN_EXIT(run);
  const Pixels dump = run.Dump();
  ASSERT_EQ(dump.size(), static_cast<size_t>(kHeight));
  const Pixels want = AppliedFramePicture();
  // At scale 5 the frame is 128 x 96, a fifth of the picture, so its corners lie 64 and 48 pixels
  // from the centre.
  const int px = 319, py = 239, hx = 64, hy = 48, a = 16;
  // Inside the cross's square or a bracket's square, and not in the centre hole.
  auto in_marks = [&](int x, int y) {
    // The hole is tested first, since it lies inside the cross's square and would otherwise be
    // excused as a mark.
    if (std::abs(x - px) <= 2 && std::abs(y - py) <= 2) return false;
    if (std::abs(x - px) <= a && std::abs(y - py) <= a) return true;
    for (int cx : {px - hx, px + hx})
      for (int cy : {py - hy, py + hy})
        if (std::abs(x - cx) <= a + 1 && std::abs(y - cy) <= a + 1) return true;
    return false;
  };
  int outside = 0;
  for (int r = 0; r < kHeight; ++r)
    for (int k = 0; k < kWidth; ++k)
      if (dump[r][k] != want[r][k] && !in_marks(k, r) && ++outside <= 5)
        ADD_FAILURE() << "pixel (" << k << ", " << r << ") changed outside the marks";
  // The marks are drawn in 15 with 0 beside them: here the row under the cross's arm, and at the
  // frame's corner the pixel diagonally outside it.
  EXPECT_EQ(dump[py][px + 3], 15);
  EXPECT_EQ(dump[py + 1][px + 3], 0);
  EXPECT_EQ(dump[py][px], want[py][px]) << "the centre shows the picture";
  EXPECT_EQ(dump[py - hy][px - hx], 15);
  EXPECT_EQ(dump[py + hy + 1][px + hx + 1], 0);
}

// ---- view values through the information screen ----

struct ValueCase {
  const char* name;
  const char* keys;
  int line;  // 0-based line of the screen
  const char* want;
};

// End puts the cursor in column 639, so s gives x = -0.5 + 2 * (319 / 239) * 0.5 * 2 =
// 2.169456..., while y gets the small shift of row 239. Where an entry is refused the prompt asks
// again, so each script goes on to type a valid number. A magnify of 4 shows as radius 1 / 4 =
// 0.25.
const ValueCase kValues[] = {
    {"s moves only the centre", "End s text:out.txt Esc", 2,
     "           View position:  2.169456066945607  x  0.004175365344468"},
    {"s leaves the radius", "End s text:out.txt Esc", 3, "             View radius:  2.000000000000000"},
    {"two numbers on the line of X", "p \"1 2\" Enter text:out.txt Esc", 2,
     "           View position:  1.000000000000000  x  2.000000000000000"},
    {"a word and zero refused, then 4", "m \"abc\" Enter \"0\" Enter \"4\" Enter text:out.txt Esc", 3,
     "             View radius:  0.250000000000000"},
    {"magnify 4 shown", "m \"abc\" Enter \"0\" Enter \"4\" Enter text:out.txt Esc", 4,
     "                 Magnify:       4.000000000"},
    {"an overflowing radius refused", "o \"1e3000\" Enter \"3\" Enter text:out.txt Esc", 3,
     "             View radius:  3.000000000000000"},
    {"a token out of range refused", "m \"1e5000\" Enter \"2\" Enter text:out.txt Esc", 4,
     "                 Magnify:       2.000000000"},
    {"a new resolution shown", "g 7 Enter 0 Enter 4 Enter text:out.txt Esc", 6,
     "              Resolution: 800x600    Quality: Best"},
    {"c puts the cursor back at the centre", "End c t text:out.txt Esc", 8,
     "                     Current cursor position: -0.00 x 0.00"},
};

TEST(E2eExplore, TypedValuesAndCommandsShowOnTheInformationScreen) {
  for (const ValueCase& c : kValues) {
    SCOPED_TRACE(c.name);
    ScriptRun run(c.keys);
    EXPECT_CLEAN_EXIT(run);
    const Screen screen = run.Text("out.txt");
    // Fatal, because ReadTextScreen gives an empty list for a missing or odd-sized file and the
    // next line indexes it.
    ASSERT_EQ(screen.size(), 25u);
    EXPECT_EQ(screen[c.line], c.want);
  }
}

TEST(E2eExplore, ResolutionTheAdapterLacksStopsWithTheGraphicsError) {
  e2e::TempDir dir;
  // The adapter is given only the listed modes, and the menu choice needs one that is not among
  // them. The stop is orderly: the exit status is still 0, so the messages on standard error are
  // what tell it apart from a normal run.
  const e2e::Result r = e2e::RunKeys(dir.path(), "g 4 Enter text:out.txt Esc", {"--modes", "13,100,101"});
  EXPECT_EQ(r.exit_code, 0) << e2e::Describe(r);
  EXPECT_NE(r.err.find("Graphics error: Mode not supported"), std::string::npos) << e2e::Describe(r);
  EXPECT_NE(r.err.find("Program terminated!"), std::string::npos) << e2e::Describe(r);
  EXPECT_EQ(r.err.find("vector 9 was left hooked"), std::string::npos) << e2e::Describe(r);
  EXPECT_FALSE(e2e::fs::exists(dir.path() / "out.txt")) << "it stops before it waits for another key";
}

TEST(E2eExplore, LowestResolutionDumpsItsOwnSize) {
  ScriptRun run("g 1 Enter r f Esc");
  EXPECT_CLEAN_EXIT(run);
  const Pixels dump = run.Dump();
  ASSERT_EQ(dump.size(), 200u);
  for (const std::vector<int>& row : dump) ASSERT_EQ(row.size(), 320u);
}

}  // namespace
