/*
 * Feeds raw scan codes to the emulated PC and checks the key words, flags byte and wait notices
 * that come out. Bytes are pushed into the keyboard controller and delivered through KeyPath;
 * results are then read from the key buffer, BIOS data memory or the keyboard interrupt service.
 * Lock and modifier state carries over from one send to the next within a test, so the order of
 * the sends matters. Tests that install a host take it out again before it goes out of scope.
 */
#include "pc/bios_keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_path.h"
#include "pc/memory.h"
#include "test_pc.h"

namespace {

using Bytes = std::vector<uint8_t>;

class BiosKeyboardTest : public PcTest {
 protected:
  pc::BiosKeyboard& bios() { return machine().bios_keyboard(); }
  uint8_t Flags() { return memory().Read8(pc::kBiosDataSeg, pc::kBdaKeyboardFlags); }

  // Queues the whole sequence before one delivery, so a prefix and its key arrive together.
  // Modifiers sent in one call stay held for the next.
  void Send(const Bytes& bytes) {
    for (uint8_t b : bytes) machine().kbc().Push(b);
    keys.Deliver();
  }
  // Leaves the buffer empty, so a second call in the same test returns just the keys stored since
  // the first.
  std::vector<uint16_t> Drain() {
    std::vector<uint16_t> words;
    uint16_t w = 0;
    while (bios().PopKeyWord(&w)) words.push_back(w);
    return words;
  }
  // Returns the flags register because the status function answers through the zero flag; AX comes
  // back through the optional pointer.
  int16_t Int16(uint8_t function, uint16_t* ax = nullptr) {
    pc::Regs r;
    r.set_ah(function);
    pc::intr(pc::kKeyboardBiosVector, r);
    if (ax) *ax = r.ax;
    return static_cast<int16_t>(r.flags);
  }

  // Built after the PcTest base, whose machine() it needs.
  KeyPath keys{machine()};
};

// ---- translation: scan codes plus the state before them -> one key word ----

struct KeyCase {
  const char* name;
  Bytes before;     // held modifiers and toggled locks
  Bytes key;        // the make code(s)
  // The high byte is a scan code and the low byte the character: 0x1E61 is scan 1E with 'a'. Zero
  // can mean "nothing" here because the one key that stores a zero word, Ctrl-Break, has its own
  // test.
  uint16_t word;    // 0: nothing is stored
};

constexpr uint8_t E0 = scan::kE0;
constexpr uint8_t LSH = Scan(Key::LeftShift), RSH = Scan(Key::RightShift);
// The right-hand Ctrl and Alt use these same codes behind an E0 prefix.
constexpr uint8_t CTL = Scan(Key::LeftCtrl), ALT = Scan(Key::LeftAlt);
// Press and release together: the press flips the lock, and the release makes the next press count
// as a new one instead of a repeat.
constexpr uint8_t CAPS_ON[] = {Scan(Key::CapsLock), Scan(Key::CapsLock) | scan::kRelease};
constexpr uint8_t NUM_ON[] = {Scan(Key::NumLock), Scan(Key::NumLock) | scan::kRelease};

// Caps Lock and Shift cancel out on letters, so R with both gives 0x1372 ('r'), while Caps Lock
// alone leaves digits as they are. Ctrl turns a letter into its control code (A gives 0x1E01), and
// Alt leaves the low byte zero. A grey cursor key shares its code with a keypad key and differs by
// the E0 prefix, which is why Num Lock changes one and not the other.
const KeyCase kKeyCases[] = {
    {"Letter", {}, {Scan(Key::A)}, 0x1E61},
    {"LeftShiftLetter", {LSH}, {Scan(Key::A)}, 0x1E41},
    {"RightShiftLetter", {RSH}, {Scan(Key::A)}, 0x1E41},
    {"CapsLetter", {CAPS_ON[0], CAPS_ON[1]}, {Scan(Key::R)}, 0x1352},
    {"CapsShiftLetterIsLower", {CAPS_ON[0], CAPS_ON[1], LSH}, {Scan(Key::R)}, 0x1372},
    {"CapsLeavesDigits", {CAPS_ON[0], CAPS_ON[1]}, {Scan(Key::Digit1)}, 0x0231},
    {"ShiftDigit", {LSH}, {Scan(Key::Digit1)}, 0x0221},
    {"ShiftEquals", {RSH}, {Scan(Key::Equals)}, 0x0D2B},
    {"ShiftMinus", {LSH}, {Scan(Key::Minus)}, 0x0C5F},
    {"CtrlLetter", {CTL}, {Scan(Key::A)}, 0x1E01},
    {"CtrlCapsLetter", {CAPS_ON[0], CAPS_ON[1], CTL}, {Scan(Key::A)}, 0x1E01},
    {"RightCtrlLetter", {E0, CTL}, {Scan(Key::A)}, 0x1E01},
    {"AltLetter", {ALT}, {Scan(Key::X)}, 0x2D00},
    {"RightAltLetter", {E0, ALT}, {Scan(Key::X)}, 0x2D00},
    {"AltDigit", {ALT}, {Scan(Key::Digit1)}, 0x7800},
    {"Enter", {}, {Scan(Key::Enter)}, 0x1C0D},
    {"CtrlEnter", {CTL}, {Scan(Key::Enter)}, 0x1C0A},
    {"Esc", {}, {Scan(Key::Esc)}, 0x011B},
    {"Space", {}, {Scan(Key::Space)}, 0x3920},
    {"Backspace", {}, {Scan(Key::Backspace)}, 0x0E08},
    {"ShiftTab", {LSH}, {Scan(Key::Tab)}, 0x0F00},
    {"F1", {}, {Scan(Key::F1)}, 0x3B00},
    {"ShiftF1", {LSH}, {Scan(Key::F1)}, 0x5400},
    {"CtrlF1", {CTL}, {Scan(Key::F1)}, 0x5E00},
    {"AltF10", {ALT}, {Scan(Key::F10)}, 0x7100},
    {"KeypadCursor", {}, {Scan(Key::Up)}, 0x4800},
    {"KeypadNumLockDigit", {NUM_ON[0], NUM_ON[1]}, {Scan(Key::Up)}, 0x4838},
    {"KeypadNumLockShiftCursor", {NUM_ON[0], NUM_ON[1], LSH}, {Scan(Key::Up)}, 0x4800},
    {"KeypadShiftDigit", {RSH}, {Scan(Key::Left)}, 0x4B34},
    {"KeypadPeriod", {NUM_ON[0], NUM_ON[1]}, {Scan(Key::Delete)}, 0x532E},
    {"KeypadCtrlHome", {CTL}, {Scan(Key::Home)}, 0x7700},
    {"KeypadPlus", {}, {Scan(Key::KpPlus)}, 0x4E2B},
    {"KeypadShiftPlus", {LSH}, {Scan(Key::KpPlus)}, 0x4E2B},
    {"KeypadMinus", {NUM_ON[0], NUM_ON[1]}, {Scan(Key::KpMinus)}, 0x4A2D},
    {"GreyUp", {}, {E0, Scan(Key::Up)}, 0x4800},
    {"GreyUpIgnoresNumLock", {NUM_ON[0], NUM_ON[1]}, {E0, Scan(Key::Up)}, 0x4800},
    {"GreyLeftWithShift", {LSH}, {E0, Scan(Key::Left)}, 0x4B00},
    // With Num Lock on the keyboard wraps a grey key in fake shifts (E0 2A).
    {"GreyUpFakeShiftsIgnored", {NUM_ON[0], NUM_ON[1], E0, LSH}, {E0, Scan(Key::Up)}, 0x4800},
    {"GreyShiftedFakeReleaseKeepsShift", {LSH, E0, LSH | scan::kRelease}, {Scan(Key::A)}, 0x1E41},
    {"GreyCtrlEnd", {CTL}, {E0, Scan(Key::End)}, 0x7500},
    {"KeypadEnter", {}, {E0, Scan(Key::Enter)}, 0x1C0D},
    {"KeypadSlash", {}, {E0, Scan(Key::Slash)}, 0x352F},
    // Keys that only the enhanced services report are not stored.
    {"F11Dropped", {}, {Scan(Key::F11)}, 0},
    {"CtrlGreyUpDropped", {CTL}, {E0, Scan(Key::Up)}, 0},
    {"AltEnterDropped", {ALT}, {Scan(Key::Enter)}, 0},
    {"Keypad5Dropped", {}, {Scan(Key::Kp5)}, 0},
    {"BreakWithoutCtrlDropped", {}, {E0, Scan(Key::ScrollLock)}, 0},
    {"PauseDropped", {}, {scan::kE1, CTL, Scan(Key::NumLock), scan::kE1, CTL | 0x80, Scan(Key::NumLock) | 0x80}, 0},
};

class KeyTranslation : public BiosKeyboardTest, public ::testing::WithParamInterface<KeyCase> {};

// The buffer is drained after both sends, so a modifier or lock that wrongly stored a word would
// show up here too.
TEST_P(KeyTranslation, GivesKeyWord) {
  const KeyCase& c = GetParam();
  Send(c.before);
  Send(c.key);
  std::vector<uint16_t> words = Drain();
  if (c.word == 0) {
    // The message is evaluated on failure alone, so front() is not called on an empty vector.
    EXPECT_TRUE(words.empty()) << std::hex << words.front();
  } else {
    // Must be an ASSERT: it leaves the test before words[0] is read from an empty vector.
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], c.word) << std::hex << words[0];
  }
}

// GoogleTest needs these names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(UsLayout, KeyTranslation, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BiosKeyboardTest, ReleaseCodesStoreNothingAndEveryByteIsAcknowledged) {
  Send({Scan(Key::A), Scan(Key::A) | scan::kRelease, E0, Scan(Key::Up) | scan::kRelease});
  EXPECT_EQ(Drain(), (std::vector<uint16_t>{0x1E61}));
  // An interrupt still in service would hold back the next keyboard interrupt at the controller.
  EXPECT_FALSE(machine().Irq1InService());
}

// ---- the flags byte ----

TEST_F(BiosKeyboardTest, ShiftCtrlAltFollowPressAndRelease) {
  Send({LSH});
  EXPECT_EQ(Flags(), pc::kFlagLeftShift);
  Send({RSH, CTL, ALT});
  EXPECT_EQ(Flags(), pc::kFlagLeftShift | pc::kFlagRightShift | pc::kFlagCtrl | pc::kFlagAlt);
  Send({LSH | 0x80, RSH | 0x80, CTL | 0x80, ALT | 0x80});
  EXPECT_EQ(Flags(), 0);
}

// Both Ctrl keys share one flag bit, so releasing the left must not clear it while the right is
// down. This works only if each side is tracked separately by its prefix.
TEST_F(BiosKeyboardTest, CtrlStaysDownWhileEitherCtrlIsHeld) {
  Send({CTL, E0, CTL});      // left and right down
  Send({CTL | 0x80});        // left up
  EXPECT_EQ(Flags() & pc::kFlagCtrl, pc::kFlagCtrl);
  Send({E0, CTL | 0x80});    // right up
  EXPECT_EQ(Flags() & pc::kFlagCtrl, 0);
  Send({E0, ALT, E0, ALT | 0x80});
  EXPECT_EQ(Flags() & pc::kFlagAlt, 0);
}

struct LockCase {
  const char* name;
  Bytes make;
  uint8_t flag;
};

class LockToggle : public BiosKeyboardTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockToggle, FlipsOncePerPressNotOnRepeat) {
  const LockCase& c = GetParam();
  Bytes release = c.make;
  // Only the last byte takes the release bit; a prefix stays as it is, so grey Insert goes from E0
  // 52 to E0 D2.
  release.back() |= scan::kRelease;
  Send(c.make);
  Send(c.make);  // typematic repeats
  Send(c.make);
  // Three makes without a release count as one press. Had each flipped the lock, an even number of
  // repeats would leave it off.
  EXPECT_EQ(Flags(), c.flag);
  Send(release);
  EXPECT_EQ(Flags(), c.flag);
  Send(c.make);
  Send(release);
  EXPECT_EQ(Flags(), 0);
}

INSTANTIATE_TEST_SUITE_P(Locks, LockToggle,
                         ::testing::Values(LockCase{"CapsLock", {Scan(Key::CapsLock)}, pc::kFlagCapsLock},
                                           LockCase{"NumLock", {Scan(Key::NumLock)}, pc::kFlagNumLock},
                                           LockCase{"ScrollLock", {Scan(Key::ScrollLock)}, pc::kFlagScrollLock},
                                           LockCase{"KeypadIns", {Scan(Key::Insert)}, pc::kFlagInsert},
                                           LockCase{"GreyIns", {E0, Scan(Key::Insert)}, pc::kFlagInsert}),
                         [](const auto& info) { return std::string(info.param.name); });

// With Num Lock on, Insert's code 52 yields '0' (0x30), hence 0x5230, and the Insert flag must
// stay clear.
TEST_F(BiosKeyboardTest, KeypadZeroUnderNumLockIsADigitNotInsert) {
  Send({Scan(Key::NumLock), Scan(Key::NumLock) | 0x80, Scan(Key::Insert), Scan(Key::Insert) | 0x80});
  EXPECT_EQ(Flags(), pc::kFlagNumLock);
  EXPECT_EQ(Drain(), (std::vector<uint16_t>{0x5230}));
}

// The Pause sequence contains the Ctrl and Num Lock codes and must be swallowed whole. A Ctrl left
// behind would turn the A that follows into 0x1E01.
TEST_F(BiosKeyboardTest, PauseDoesNotToggleNumLock) {
  Send({scan::kE1, CTL, Scan(Key::NumLock), scan::kE1, CTL | 0x80, Scan(Key::NumLock) | 0x80});
  EXPECT_EQ(Flags(), 0);
  Send({Scan(Key::A)});
  EXPECT_EQ(Drain(), (std::vector<uint16_t>{0x1E61}));
}

TEST_F(BiosKeyboardTest, ShiftStatusServiceReportsTheFlagsByte) {
  Send({Scan(Key::CapsLock), Scan(Key::CapsLock) | 0x80, RSH, ALT});
  uint16_t ax = 0;
  Int16(0x02, &ax);
  // The flags come back in AL, so AH is masked off.
  EXPECT_EQ(ax & 0xFF, pc::kFlagCapsLock | pc::kFlagRightShift | pc::kFlagAlt);
  EXPECT_EQ(bios().ShiftFlags(), Flags());
}

// ---- the ring buffer ----

TEST_F(BiosKeyboardTest, BufferHoldsFifteenKeysAndDropsTheRest) {
  // The BIOS ring has 16 slots, and one stays free so that equal head and tail mean empty. The
  // first 15 keys survive; 'p' and 'q' are lost.
  const std::string typed = "abcdefghijklmnopq";  // 17 keys
  keys.TypeText(typed);
  keys.Deliver();
  EXPECT_EQ(bios().BufferedKeys(), 15);
  std::vector<uint16_t> words = Drain();
  ASSERT_EQ(words.size(), 15u);
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i] & 0xFF, typed[i]) << i;
}

TEST_F(BiosKeyboardTest, BufferKeepsOrderAcrossTheWrap) {
  std::vector<uint16_t> got;
  // Two words a round for 40 rounds makes 80, which takes the pointers five times round a ring of
  // 16 slots.
  for (uint16_t i = 0; i < 40; ++i) {
    ASSERT_TRUE(bios().PushKeyWord(static_cast<uint16_t>(0x1000 + i)));
    ASSERT_TRUE(bios().PushKeyWord(static_cast<uint16_t>(0x2000 + i)));
    uint16_t w = 0;
    ASSERT_TRUE(bios().PopKeyWord(&w));
    got.push_back(w);
    ASSERT_TRUE(bios().PopKeyWord(&w));
    got.push_back(w);
    EXPECT_EQ(bios().BufferedKeys(), 0);
  }
  for (uint16_t i = 0; i < 40; ++i) {
    EXPECT_EQ(got[2 * i], 0x1000 + i);
    EXPECT_EQ(got[2 * i + 1], 0x2000 + i);
  }
  uint16_t head = memory().Read16(pc::kBiosDataSeg, pc::kBdaKeyBufferHead);
  EXPECT_GE(head, pc::kBdaKeyBufferStart);
  // The end offset is exclusive: a head that reaches it must already have gone back to the start.
  EXPECT_LT(head, pc::kBdaKeyBufferEnd);
}

TEST_F(BiosKeyboardTest, StatusLeavesTheKeyAndReadTakesIt) {
  Send({Scan(Key::A)});
  uint16_t ax = 0;
  // A clear zero flag means a key is waiting. Function 01h copies it to AX and leaves it buffered;
  // function 00h removes it.
  EXPECT_FALSE(Int16(0x01, &ax) & pc::Regs::kZeroFlag);
  EXPECT_EQ(ax, 0x1E61);
  EXPECT_EQ(bios().BufferedKeys(), 1);
  Int16(0x00, &ax);
  EXPECT_EQ(ax, 0x1E61);
  EXPECT_TRUE(Int16(0x01) & pc::Regs::kZeroFlag);
}

// ---- Ctrl-Break ----

int g_break_calls = 0;
// A plain function, since its address goes into the interrupt vector; the count therefore lives
// outside the fixture.
void CountBreak(pc::Regs&) { ++g_break_calls; }

class CtrlBreakTest : public BiosKeyboardTest, public ::testing::WithParamInterface<Bytes> {
 protected:
  void SetUp() override {
    // The counter outlasts each fixture, so it must be cleared before every parameter.
    g_break_calls = 0;
    memory().SetVector(pc::kCtrlBreakVector, machine().CodeAddress(&CountBreak));
  }
};

TEST_P(CtrlBreakTest, EmptiesBufferStoresZeroWordAndRaisesVector1B) {
  keys.TypeText("abc");
  keys.Deliver();
  Send({CTL});
  Send(GetParam());
  EXPECT_EQ(g_break_calls, 1);
  EXPECT_EQ(memory().Read8(pc::kBiosDataSeg, pc::kBdaBreakFlag) & pc::kBreakSeen, pc::kBreakSeen);
  // The three letters typed earlier are gone; just the zero word remains.
  EXPECT_EQ(Drain(), (std::vector<uint16_t>{0x0000}));
  EXPECT_EQ(Flags(), pc::kFlagCtrl);  // Scroll Lock did not toggle
  EXPECT_FALSE(machine().Irq1InService());
  // Ctrl is released first, otherwise A would give 0x1E01.
  Send({CTL | 0x80, Scan(Key::A)});  // the keyboard goes on working
  EXPECT_EQ(Drain(), (std::vector<uint16_t>{0x1E61}));
}

// The names follow the position in the list, so changing the order means changing the lambda as
// well.
INSTANTIATE_TEST_SUITE_P(Keys, CtrlBreakTest,
                         ::testing::Values(Bytes{E0, Scan(Key::ScrollLock), E0, Scan(Key::ScrollLock) | 0x80},
                                           Bytes{Scan(Key::ScrollLock), Scan(Key::ScrollLock) | 0x80}),
                         [](const auto& info) { return info.index == 0 ? "Break" : "ScrollLock"; });

// ---- waiting ----

class CountingHost : public pc::HostLink {
 public:
  explicit CountingHost(pc::Machine& m) : keys_(m) {}
  void OnWait() override {
    ++waits;
    // Pushes a full Shift+a, releases included, so that no modifier stays held for later keys.
    if (type_on_wait) keys_.Push({LSH, Scan(Key::A), Scan(Key::A) | 0x80, LSH | 0x80});
  }
  int waits = 0;
  bool type_on_wait = false;

 private:
  KeyPath keys_;
};

// The first empty status call is not reported; each further one directly after it is, so three
// calls give two waits.
TEST_F(BiosKeyboardTest, TwoEmptyStatusCallsInARowAreAWait) {
  CountingHost host(machine());
  machine().SetHost(&host);
  Int16(0x01);
  EXPECT_EQ(host.waits, 0);
  Int16(0x01);
  EXPECT_EQ(host.waits, 1);
  Int16(0x01);
  EXPECT_EQ(host.waits, 2);
  // The host is a local object, so the machine must drop its pointer before the test returns.
  machine().SetHost(nullptr);
}

TEST_F(BiosKeyboardTest, StatusCallsWithWorkBetweenAreNoWait) {
  CountingHost host(machine());
  machine().SetHost(&host);
  for (int i = 0; i < 5; ++i) {
    Int16(0x01);
    // A single port write between two status calls is enough to break the row.
    pc::outb(pc::kDacWriteIndexPort, 0);  // the program does something else
  }
  EXPECT_EQ(host.waits, 0);
  machine().SetHost(nullptr);
}

// A status call that finds a key does not count towards a wait, even when repeated with the key
// still buffered.
TEST_F(BiosKeyboardTest, StatusFindingAKeyIsNoWait) {
  CountingHost host(machine());
  machine().SetHost(&host);
  Send({Scan(Key::A)});
  Int16(0x01);
  Int16(0x01);
  EXPECT_EQ(host.waits, 0);
  machine().SetHost(nullptr);
}

TEST_F(BiosKeyboardTest, BlockingReadWaitsOncePerTypedKey) {
  // Each wait types Shift+a, four bytes: the read must take them all before
  // it tells the host again, or the host would type ahead of the program.
  CountingHost host(machine());
  host.type_on_wait = true;
  machine().SetHost(&host);
  // The read starts with interrupts off, yet the key must still arrive; afterwards the flag has to
  // be off again.
  pc::cli();
  uint16_t ax = 0;
  Int16(0x00, &ax);
  EXPECT_EQ(ax, 0x1E41);
  EXPECT_EQ(host.waits, 1);
  EXPECT_FALSE(machine().InterruptsEnabled());  // the caller's flag comes back
  pc::sti();
  machine().SetHost(nullptr);
}

TEST_F(BiosKeyboardTest, ReadWithAKeyBufferedDoesNotWait) {
  CountingHost host(machine());
  machine().SetHost(&host);
  Send({Scan(Key::Esc)});
  EXPECT_EQ(bios().ReadKey(), 0x011B);
  EXPECT_EQ(host.waits, 0);
  machine().SetHost(nullptr);
}

}  // namespace
