// The video adapter: DAC, modes, the window, the retrace bit and the frames
// the host takes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "pc/video.h"
#include "pc/video_bios.h"
#include "test_pc.h"

namespace {

constexpr uint8_t kCanary = 0xCC;

class VideoTest : public PcTest {
 protected:
  pc::VideoAdapter& video() { return machine().video(); }

  uint16_t SetVbeMode(uint16_t mode_word) {
    pc::Regs r;
    r.ax = pc::kVbeSetMode;
    r.bx = mode_word;
    pc::intr(pc::kVideoBiosVector, r);
    return r.ax;
  }
  uint8_t* Window(uint16_t off = 0) { return memory().At(pc::kGraphicsWindowSeg, off); }
};

TEST_F(VideoTest, DacWritesAdvanceAfterTheThirdComponentAndKeepValuesAsWritten) {
  pc::outb(pc::kDacWriteIndexPort, 254);
  const uint8_t values[] = {1, 2, 3, 4, 5, 0xFF, 7, 8, 9};  // entries 254, 255, then 0
  for (uint8_t v : values) pc::outb(pc::kDacDataPort, v);

  EXPECT_EQ(video().DacEntry(254), (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(video().DacEntry(255), (std::array<uint8_t, 3>{4, 5, 0xFF}));
  EXPECT_EQ(video().DacEntry(0), (std::array<uint8_t, 3>{7, 8, 9}));

  pc::outb(pc::kDacReadIndexPort, 255);
  uint8_t back[6];
  for (uint8_t& b : back) b = pc::inb(pc::kDacDataPort);
  const uint8_t expected[] = {4, 5, 0xFF, 7, 8, 9};
  EXPECT_EQ(0, std::memcmp(back, expected, sizeof back));
}

TEST_F(VideoTest, ANewIndexRestartsAtTheRedComponent) {
  pc::outb(pc::kDacWriteIndexPort, 10);
  pc::outb(pc::kDacDataPort, 50);  // red of 10 only
  pc::outb(pc::kDacWriteIndexPort, 20);
  pc::outb(pc::kDacDataPort, 11);
  pc::outb(pc::kDacDataPort, 12);
  pc::outb(pc::kDacDataPort, 13);
  EXPECT_EQ(video().DacEntry(10)[0], 50);
  EXPECT_EQ(video().DacEntry(20), (std::array<uint8_t, 3>{11, 12, 13}));
}

TEST_F(VideoTest, AModeSetClearsVideoMemoryUnlessAskedToKeepIt) {
  struct Case {
    uint16_t mode_word;
    bool kept;
  };
  for (Case c : {Case{0x101, false}, Case{0x8101, true}, Case{0x8105, true}, Case{0x103, false}}) {
    SCOPED_TRACE(c.mode_word);
    video().vram()[0] = 0x5A;
    video().vram()[video().vram_bytes() - 1] = 0xA5;
    ASSERT_EQ(SetVbeMode(c.mode_word), pc::kVbeStatusOk);
    EXPECT_EQ(video().vram()[0], c.kept ? 0x5A : 0);
    EXPECT_EQ(video().vram()[video().vram_bytes() - 1], c.kept ? 0xA5 : 0);
    EXPECT_EQ(video().mode().number, c.mode_word & 0x3FFF);
  }
}

TEST_F(VideoTest, AModeSetLoadsTheDefaultPaletteAndPutsTheWindowAtZero) {
  pc::outb(pc::kDacWriteIndexPort, 15);
  for (int i = 0; i < 3; ++i) pc::outb(pc::kDacDataPort, 1);
  video().SetWindowPosition(3);
  ASSERT_EQ(SetVbeMode(0x101), pc::kVbeStatusOk);
  EXPECT_EQ(video().DacEntry(15), (std::array<uint8_t, 3>{63, 63, 63}));
  EXPECT_EQ(video().window_position(), 0);
}

TEST_F(VideoTest, TheWindowShowsVideoMemoryAtItsPosition) {
  uint8_t* vram = video().vram();
  for (uint16_t position : {0, 1, 5, 63}) {
    SCOPED_TRACE(position);
    ASSERT_TRUE(video().SetWindowPosition(position));
    *Window(0) = static_cast<uint8_t>(position + 1);
    *Window(0xFFFF) = static_cast<uint8_t>(position + 2);
    EXPECT_EQ(vram[position * 0x10000u], position + 1);
    EXPECT_EQ(vram[position * 0x10000u + 0xFFFF], position + 2);
  }
}

TEST_F(VideoTest, AWindowPastTheEndOfVideoMemoryKeepsNothingAndHurtsNothing) {
  uint8_t* vram = video().vram();
  uint32_t end = video().vram_bytes();
  vram[end - 1] = kCanary;
  EXPECT_FALSE(video().SetWindowPosition(static_cast<uint16_t>(end / 0x10000)));
  std::memset(Window(), 0x11, 0x10000);
  EXPECT_EQ(vram[end - 1], kCanary);
  EXPECT_FALSE(video().SetWindowPosition(0xFFFF));
}

class SmallVideoMemoryTest : public PcTest {
 protected:
  // 96 KiB: the second bank is only half there.
  SmallVideoMemoryTest() : PcTest(SmallMemory()) {}
  static pc::Config SmallMemory() {
    pc::Config c;
    c.video_memory_bytes = 96 * 1024;
    return c;
  }
};

TEST_F(SmallVideoMemoryTest, APartialLastBankIsMappedWholeAndBigModesDoNotFit) {
  pc::VideoAdapter& v = machine().video();
  EXPECT_TRUE(v.SetWindowPosition(0));
  EXPECT_TRUE(v.SetWindowPosition(1));  // storage is kept in whole banks
  EXPECT_FALSE(v.SetWindowPosition(2));
  EXPECT_TRUE(v.Fits(*pc::FindDisplayMode(0x13)));
  EXPECT_FALSE(v.Fits(*pc::FindDisplayMode(0x101)));
  EXPECT_FALSE(v.SetMode(0x101, false));
}

// A clock with a sleep of its own: sleeping moves it on, and each read of the
// clock takes a little time, as polling does.
struct SleepyClock {
  int64_t now = 0;
  int64_t step = 50;
  std::vector<int64_t> sleeps;  // the times slept until
  pc::VideoAdapter::Clock Get() {
    return [this] { return now += step; };
  }
  pc::VideoAdapter::Sleep Sleep() {
    return [this](int64_t until) {
      sleeps.push_back(until);
      if (until > now) now = until;
    };
  }
};

constexpr int64_t kFrameNs = 1'000'000'000 / 70;

bool InRetrace() { return (pc::inb(pc::kInputStatusPort) & pc::kStatusVerticalRetrace) != 0; }

TEST_F(VideoTest, EachPollMovesTheFrameToItsNextEdgeWhateverTheClockSays) {
  // The same reads give the same bits on a clock that crawls and on one that
  // races: where the frame stands follows the program's reads alone.
  for (int64_t step : {int64_t{1}, int64_t{5'000'000}, int64_t{123'456'789}}) {
    SCOPED_TRACE(step);
    pc::Machine m;
    pc::ScopedBind bind(m);
    SleepyClock clock;
    clock.step = step;
    m.video().SetClock(clock.Get(), clock.Sleep());
    std::string bits;
    for (int i = 0; i < 2; ++i) bits += InRetrace() ? '1' : '0';
    pc::outb(pc::kDacWriteIndexPort, 0);  // other work: the next read starts a new poll
    for (int i = 0; i < 3; ++i) bits += InRetrace() ? '1' : '0';
    pc::outb(pc::kDacWriteIndexPort, 0);
    bits += InRetrace() ? '1' : '0';
    EXPECT_EQ(bits, "011011") << "a first read shows the frame as the last poll left it";
    EXPECT_EQ(m.video().In(pc::kInputStatusPort) & pc::kStatusDisplayBlank, pc::kStatusDisplayBlank)
        << "bit 0 follows the retrace";
  }
}

TEST_F(VideoTest, APollIntoTheRetraceSleepsUntilTheClocksNextFrameAndOutOfItNot) {
  SleepyClock clock;
  clock.now = kFrameNs / 3;
  video().SetClock(clock.Get(), clock.Sleep());
  // The way a retrace wait polls: out of the retrace, then into the next.
  while (InRetrace()) {
  }
  long reads = 0;
  while (!InRetrace()) ++reads;
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_EQ(clock.sleeps[0], kFrameNs) << "woken as the host's next frame begins";
  EXPECT_LT(reads, 2) << "the wait was slept, not spun";
  while (InRetrace()) {
  }
  EXPECT_EQ(clock.sleeps.size(), 1u) << "the retrace is over at once";
}

TEST_F(VideoTest, ReadsWithOtherWorkBetweenThemAreNotPolling) {
  SleepyClock clock;
  video().SetClock(clock.Get(), clock.Sleep());
  clock.now = 1'000'000;
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(InRetrace());
    pc::outb(pc::kDacWriteIndexPort, 0);
  }
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(VideoTest, ATextFrameCarriesTheCellsAndTheCursor) {
  machine().video_bios().Teletype('H');
  machine().video_bios().Teletype('i');
  pc::Frame f = video().Snapshot();
  ASSERT_TRUE(f.text);
  EXPECT_EQ(f.width, 80);
  EXPECT_EQ(f.height, 25);
  ASSERT_EQ(f.cells.size(), 80u * 25 * 2);
  EXPECT_EQ(f.cells[0], 'H');
  EXPECT_EQ(f.cells[1], 0x07);
  EXPECT_EQ(f.cells[2], 'i');
  EXPECT_EQ(f.cursor_column, 2);
  EXPECT_EQ(f.cursor_row, 0);
  EXPECT_TRUE(f.pixels.empty());
}

TEST_F(VideoTest, AGraphicsFrameCarriesTheVisiblePixelsAndTheDac) {
  ASSERT_EQ(SetVbeMode(0x101), pc::kVbeStatusOk);
  video().vram()[0] = 7;
  video().vram()[640 * 480 - 1] = 9;
  video().vram()[640 * 480] = 11;  // off screen
  pc::outb(pc::kDacWriteIndexPort, 9);
  for (uint8_t v : {10, 20, 30}) pc::outb(pc::kDacDataPort, v);

  pc::Frame f = video().Snapshot();
  ASSERT_FALSE(f.text);
  EXPECT_EQ(f.width, 640);
  EXPECT_EQ(f.height, 480);
  ASSERT_EQ(f.pixels.size(), 640u * 480);
  EXPECT_EQ(f.pixels.front(), 7);
  EXPECT_EQ(f.pixels.back(), 9);
  EXPECT_EQ(f.dac[27], 10);
  EXPECT_EQ(f.dac[28], 20);
  EXPECT_EQ(f.dac[29], 30);
}

TEST_F(VideoTest, FrameChangesGrowOnlyWhenSomethingShownMayHaveChanged) {
  ASSERT_EQ(SetVbeMode(0x101), pc::kVbeStatusOk);
  uint64_t first = video().Snapshot().changes;
  EXPECT_EQ(video().Snapshot().changes, first) << "nothing happened";

  *Window(100) = 3;  // inside the window already mapped: no event
  uint64_t after_pixel = video().Snapshot().changes;
  EXPECT_GT(after_pixel, first);

  pc::outb(pc::kDacWriteIndexPort, 1);
  pc::outb(pc::kDacDataPort, 1);
  uint64_t after_dac = video().Snapshot().changes;
  EXPECT_GT(after_dac, after_pixel);

  video().SetWindowPosition(2);
  EXPECT_GT(video().Snapshot().changes, after_dac);

  uint64_t before_text = video().Snapshot().changes;
  machine().video_bios().SetTextMode();
  uint64_t text = video().Snapshot().changes;
  EXPECT_GT(text, before_text);
  machine().video_bios().SetCursor(5, 5);
  EXPECT_GT(video().Snapshot().changes, text) << "a cursor move shows";
}

}  // namespace

namespace {

// What a front-end shows is the screen as the program last left it: a change
// reaches it only when the program settles (it polls the keyboard, waits), and
// a settle copies the screen only when a front-end looked since, or at a wait.
TEST_F(VideoTest, FrontEndsSeeTheScreenAsTheProgramLastLeftIt) {
  uint8_t* text = memory().At(pc::kTextVideoSeg, 0);
  text[0] = 'A';
  EXPECT_EQ(video().Settled().cells[0], 'A') << "before the first settle: as shown now";
  video().Settle(true);

  text[0] = 'B';  // the program is in the middle of changing the screen
  EXPECT_EQ(video().Settled().cells[0], 'A');
  uint64_t before = video().SettledChanges();
  video().Settle();  // a poll: a front-end has looked since
  EXPECT_EQ(video().Settled().cells[0], 'B');
  EXPECT_NE(video().SettledChanges(), before);

  // Nobody looked since this request was met: a poll copies nothing.
  video().Settle();
  text[0] = 'C';
  video().Settle();
  EXPECT_EQ(video().Settled().cells[0], 'B');
  video().Settle();  // asked for by the look just above
  EXPECT_EQ(video().Settled().cells[0], 'C');
  text[0] = 'D';
  video().Settle(true);  // a wait
  EXPECT_EQ(video().Settled().cells[0], 'D');
}

// The keyboard BIOS's status call is where a program settles.
TEST_F(VideoTest, AKeyboardPollSettlesTheScreen) {
  uint8_t* text = memory().At(pc::kTextVideoSeg, 0);
  video().Settle(true);
  text[0] = 'P';
  video().Settled();  // a front-end looks
  pc::Regs r;
  r.set_ah(0x01);  // key status
  pc::intr(pc::kKeyboardBiosVector, r);
  EXPECT_EQ(video().Settled().cells[0], 'P');
}

}  // namespace
