// Pixels, runs and bars in a 640 x 480 mode: clipping at every edge, signed
// sizes, the window split at 64 KiB, and the retrace wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/cpu.h"
#include "svga_pc.h"

namespace {

constexpr uint8_t kColour = 0x5A;

struct Rect {
  int x0, y0, x1, y1;  // inclusive
};

class SvgaDrawTest : public SvgaTest {
 protected:
  // Tests that call ExpectOnly without clearing memory first rely on OpenFilled having left the
  // canary everywhere.
  void SetUp() override { OpenFilled(0x101); }

  // Every byte of the screen and the bank after it is the canary, except the
  // rectangles, which hold the colour.
  void ExpectOnly(const std::vector<Rect>& rects) {
    // 640 * 480 is 307200 bytes of screen. The 65536 after it are compared too, so a run that goes
    // past the last row shows up as a mismatch.
    constexpr size_t kBytes = 640 * 480 + 0x10000;
    std::vector<uint8_t> expected(kBytes, kCanary);
    // Corners are inclusive, so {8, 5, 10, 5} is three pixels at bytes 3208 to 3210. An empty list
    // demands that nothing was drawn.
    for (const Rect& r : rects)
      for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x) expected[static_cast<size_t>(y) * 640 + x] = kColour;
    // Stops at the first wrong byte, as one misplaced bar could otherwise report thousands of
    // failures.
    for (size_t i = 0; i < kBytes; ++i) {
      if (vram()[i] != expected[i]) {
        ADD_FAILURE() << "byte " << i << " (" << i % 640 << ", " << i / 640 << ") is " << int{vram()[i]}
                      << ", expected " << int{expected[i]};
        return;
      }
    }
  }
};

TEST_F(SvgaDrawTest, HLineCoversItsSignedLengthClippedToTheViewport) {
  struct Case {
    int16_t x, y, length;
    std::vector<Rect> set;
  };
  // The start pixel counts in both directions: from x = 10, length 3 covers 10 to 12 and length -3
  // covers 8 to 10. Clipping cuts the run without moving it: from -5, length 10 spans -5 to 4 and
  // leaves 0 to 4. From -1, length 1 ends before the viewport, while length 2 reaches x = 0.
  const Case cases[] = {
      {10, 5, 3, {{10, 5, 12, 5}}},     {10, 5, -3, {{8, 5, 10, 5}}},   {10, 5, 0, {}},
      {-5, 0, 10, {{0, 0, 4, 0}}},      {630, 0, 20, {{630, 0, 639, 0}}}, {639, 0, 1, {{639, 0, 639, 0}}},
      {0, 0, 640, {{0, 0, 639, 0}}},    {-100, 7, 1000, {{0, 7, 639, 7}}}, {640, 0, 5, {}},
      {-1, 0, -5, {}},                  {0, 480, 5, {}},                 {0, -1, 5, {}},
      {5, 479, -10, {{0, 479, 5, 479}}}, {-1, 3, 1, {}},                  {-1, 3, 2, {{0, 3, 0, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " length " + std::to_string(c.length));
    // Wipes the previous case's pixels, which would otherwise fail this case's comparison.
    std::memset(vram(), kCanary, 640 * 480 + 0x10000);
    svga::HLine(c.x, c.y, c.length, kColour);
    ExpectOnly(c.set);
  }
}

TEST_F(SvgaDrawTest, VLineAndBarCoverTheirSignedSizes) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; kColour is a
    // constant and needs no capture.
    void (*draw)();
    std::vector<Rect> set;
  };
  // Both sizes are signed in the same way as a line's length: the bar at (10, 10) with -4 and -2
  // covers x 7 to 10 and y 9 to 10. The bar over rows 100 to 104 fills bytes 64000 to 67199 and so
  // crosses 65536 in the middle of row 102.
  const Case cases[] = {
      {"VLine up", [] { svga::VLine(3, 10, -3, kColour); }, {{3, 8, 3, 10}}},
      {"VLine down to the edge", [] { svga::VLine(3, 478, 5, kColour); }, {{3, 478, 3, 479}}},
      {"VLine from above", [] { svga::VLine(639, -2, 4, kColour); }, {{639, 0, 639, 1}}},
      {"VLine outside", [] { svga::VLine(640, 0, 4, kColour); }, {}},
      {"VLine 0", [] { svga::VLine(3, 10, 0, kColour); }, {}},
      {"Bar left and up", [] { svga::Bar(10, 10, -4, -2, kColour); }, {{7, 9, 10, 10}}},
      {"Bar no width", [] { svga::Bar(10, 10, 0, 5, kColour); }, {}},
      {"Bar no height", [] { svga::Bar(10, 10, 5, 0, kColour); }, {}},
      {"Bar over the corner", [] { svga::Bar(635, 475, 10, 10, kColour); }, {{635, 475, 639, 479}}},
      {"Bar from the top left", [] { svga::Bar(-3, -3, 5, 5, kColour); }, {{0, 0, 1, 1}}},
      {"Bar across banks", [] { svga::Bar(0, 100, 640, 5, kColour); }, {{0, 100, 639, 104}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(vram(), kCanary, 640 * 480 + 0x10000);
    c.draw();
    ExpectOnly(c.set);
  }
}

TEST_F(SvgaDrawTest, Row102SplitsAtTheWindowBoundary) {
  struct Case {
    int16_t x, y;
    uint16_t position;
    uint32_t address;
  };
  // The address is y * 640 + x, and the position is that address divided by 65536. Row 102 starts
  // at 65280, so x = 255 is the last byte of position 0 and x = 256 the first of position 1. The
  // final (0, 0) makes the window go back.
  for (Case c : {Case{0, 102, 0, 65280}, Case{255, 102, 0, 65535}, Case{256, 102, 1, 65536},
                 Case{639, 102, 1, 65536 + 383}, Case{0, 103, 1, 65536 + 384}, Case{0, 0, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    svga::PutPixel(c.x, c.y, kColour);
    // Checked before GetPixel, which may select a window itself.
    EXPECT_EQ(svga::ActiveWin, c.position);
    EXPECT_EQ(vram()[c.address], kColour);
    EXPECT_EQ(svga::GetPixel(c.x, c.y), kColour);
  }
}

TEST_F(SvgaDrawTest, ARunAcrossTheBoundaryIsWrittenInFullWithOneMove) {
  // The run starts at byte 65480. The single move expected is the one from position 0 to 1, so the
  // window must still be at 0 here.
  uint64_t before = window_moves();
  svga::HLine(200, 102, 100, kColour);  // 56 bytes at position 0, 44 at position 1
  EXPECT_EQ(svga::ActiveWin, 1);
  EXPECT_EQ(window_moves(), before + 1);
  ExpectOnly({{200, 102, 299, 102}});
}

TEST_F(SvgaDrawTest, WindowCallsOnlyWhereThePositionChanges) {
  uint64_t before = window_moves();
  // Rows drawn from top to bottom meet each 64 KiB boundary once. Row 479 starts at byte 306560,
  // already in position 4, so the two pixels after the bar cost no move; going back to (0, 0)
  // costs one.
  svga::Bar(0, 0, 640, 480, kColour);  // 307200 bytes: positions 0 to 4
  EXPECT_EQ(window_moves(), before + 4);
  svga::PutPixel(0, 479, 1);
  svga::PutPixel(639, 479, 1);
  EXPECT_EQ(window_moves(), before + 4);
  svga::PutPixel(0, 0, 1);
  EXPECT_EQ(window_moves(), before + 5);
}

TEST_F(SvgaDrawTest, OffViewportPixelsTouchNeitherMemoryNorTheWindow) {
  svga::PutPixel(0, 300, kColour);  // selects position 2
  uint64_t before = window_moves();
  // Without clipping, (640, 0) would land on the first pixel of row 1. The last pair takes both
  // coordinates to the ends of int16_t.
  for (auto [x, y] : {std::pair<int16_t, int16_t>{-1, 0}, {640, 0}, {0, 480}, {0, -1}, {-32768, 32767}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    svga::PutPixel(x, y, 7);
    EXPECT_EQ(svga::GetPixel(x, y), 0);
    EXPECT_EQ(svga::ActiveWin, 2);
  }
  EXPECT_EQ(window_moves(), before);
  ExpectOnly({{0, 300, 0, 300}});
}

TEST_F(SvgaDrawTest, RowsDoWhatPutPixelAndGetPixelDoForEachPixel) {
  struct Case {
    const char* what;
    int16_t x, y, count;
    int16_t window_y;  // a pixel on this row selects the window first
  };
  const Case cases[] = {
      {"inside one bank", 10, 5, 100, 0},
      {"from another bank", 10, 5, 100, 300},
      {"across the boundary", 200, 102, 100, 0},
      {"the whole boundary row", 0, 102, 640, 479},
      {"clipped at both ends", -30, 50, 700, 0},
      {"off to the left", -50, 50, 50, 300},
      {"off to the right", 640, 50, 5, 300},
      {"below the viewport", 0, 480, 640, 0},
      {"above the viewport", 0, -1, 640, 0},
      {"nothing", 10, 5, 0, 300},
  };
  std::vector<uint8_t> colours(700);
  // Neighbouring entries differ, so a row shifted by a pixel is caught. With x = -30, the pixel at
  // x = 0 must take entry 30, not entry 0.
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint8_t>(i * 7 + 1);
  constexpr size_t kBytes = 640 * 480 + 0x10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Result {
      std::vector<uint8_t> bytes;  // video memory after drawing, then what was read
      uint64_t moves;
      uint16_t window;
    };
    auto draw = [&](bool each) {
      // The order matters: this pixel selects the starting window, the fill then erases it, and
      // the count is taken last so that the set-up move is left out.
      svga::PutPixel(0, c.window_y, kCanary);
      std::memset(vram(), kCanary, kBytes);
      const uint64_t before = window_moves();
      if (each) {
        for (int i = 0; i < c.count; ++i) svga::PutPixel(static_cast<int16_t>(c.x + i), c.y, colours[i]);
      } else {
        svga::PutPixels(c.x, c.y, c.count, colours.data());
      }
      return Result{std::vector<uint8_t>(vram(), vram() + kBytes), window_moves() - before, svga::ActiveWin};
    };
    auto read = [&](bool each) {
      svga::PutPixel(0, c.window_y, kCanary);
      const uint64_t before = window_moves();
      // Entries past count keep the canary, so a read that stores too many shows. Clipped entries
      // must match GetPixel, which gives 0 outside the viewport.
      std::vector<uint8_t> got(colours.size(), kCanary);
      if (each) {
        for (int i = 0; i < c.count; ++i) got[i] = svga::GetPixel(static_cast<int16_t>(c.x + i), c.y);
      } else {
        svga::GetPixels(c.x, c.y, c.count, got.data());
      }
      return Result{got, window_moves() - before, svga::ActiveWin};
    };
    auto expect_same = [](const Result& run, const Result& each) {
      EXPECT_EQ(run.moves, each.moves);
      EXPECT_EQ(run.window, each.window);
      EXPECT_TRUE(run.bytes == each.bytes);
    };
    expect_same(draw(false), draw(true));
    // Reads what the draws above left on the screen, so it has to come after them.
    expect_same(read(false), read(true));
  }
}

// A clock that moves on by a set step at every look, and notes whether
// interrupts were held off while the retrace was waited for.
struct SteppingClock {
  // Must be set before the first look at the clock, which dereferences it. Both closures hold a
  // pointer to this object, so it must stay in place while they are in use.
  pc::Machine* machine = nullptr;
  int64_t now = 0;
  int64_t step = 0;
  std::vector<int64_t> sleeps;
  bool interrupts_seen_on = false;
  pc::VideoAdapter::Clock Get() {
    return [this] {
      if (machine->InterruptsEnabled()) interrupts_seen_on = true;
      // Time advances on every look, so a loop that polls the clock cannot hang.
      return now += step;
    };
  }
  pc::VideoAdapter::Sleep Sleep() {
    return [this](int64_t until) {
      sleeps.push_back(until);
      // A deadline already passed leaves the time alone; the clock never runs backwards.
      now = std::max(now, until);
    };
  }
};

TEST_F(SvgaDrawTest, TheRetraceWaitSleepsToTheNextFrameInTheSameNumberOfUsesAtAnyTiming) {
  // Integer division gives 14285714 ns, and the sleep deadlines must be exact multiples of it.
  constexpr int64_t kFrame = 1'000'000'000 / 70;
  // The uses of a wait; the first starts out of the retrace, the later ones
  // in the retrace the one before ended in.
  std::vector<uint64_t> first_uses;
  // The steps run from 1 ns to 7 ms, nearly half a frame per look.
  for (int64_t step : {int64_t{10'000}, int64_t{7'000'000}, int64_t{1}}) {
    SCOPED_TRACE(step);
    pc::Machine m;
    pc::ScopedBind bind(m);
    SteppingClock clock;
    clock.machine = &m;
    // Starts in mid-frame, outside the retrace.
    clock.now = kFrame / 2;
    clock.step = step;
    m.video().SetClock(clock.Get(), clock.Sleep());
    std::vector<uint64_t> uses;
    for (int i = 0; i < 3; ++i) {
      const uint64_t before = m.work_uses();
      const size_t sleeps = clock.sleeps.size();
      svga::WaitVerticalRetrace();
      uses.push_back(m.work_uses() - before);
      ASSERT_EQ(clock.sleeps.size(), sleeps + 1) << "one sleep per wait";
      EXPECT_EQ(clock.sleeps.back() % kFrame, 0) << "until a frame of the clock begins";
      pc::outb(pc::kDacWriteIndexPort, 0);  // the work between two waits
      EXPECT_NE(pc::inb(pc::kInputStatusPort) & pc::kStatusVerticalRetrace, 0) << "returns in the retrace";
      pc::outb(pc::kDacWriteIndexPort, 0);
    }
    // A look at the clock with interrupts on anywhere in the loop sets this flag, including during
    // the port accesses between waits.
    EXPECT_FALSE(clock.interrupts_seen_on);
    EXPECT_TRUE(m.InterruptsEnabled());
    // The first step's counts become the reference for the other two.
    if (first_uses.empty()) first_uses = uses;
    EXPECT_EQ(uses, first_uses) << "the clock never shows in the count of uses";
  }
  // A wait begun inside a retrace takes more uses than one begun outside it, and the same number
  // each time.
  EXPECT_LT(first_uses[0], first_uses[1]);
  EXPECT_EQ(first_uses[1], first_uses[2]);
}

}  // namespace
