// Number input: the token forms on their own, then typed lines through the
// keyboard.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

#include "crt/console.h"
#include "crt/console_number.h"
#include "key_path.h"
#include "pc/extended.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "test_pc.h"

using namespace pc::extended_literals;

namespace {

// A row of the real-number table. An empty value means that the parser must refuse the text, which
// is different from an accepted zero: "." gives 0, while "+" gives nothing.
struct RealToken {
  const char* text;
  std::optional<pc::Extended> value;
};

// Accepted forms come first, refused ones after. Two limits are tested apart. The written exponent
// must stay below 4999 in size, so 1e-4998 is taken and becomes 0 while 1e-4999 is refused. The
// value must also fit: 200e4930 has an exponent within the limit but equals 2e4932, which is above
// kExtendedMax.
const RealToken kRealTokens[] = {
    {"1e-3", 1e-3_ext},
    {"+.5", 0.5_ext},
    {"-2.", -2.0_ext},
    {"3E+2", 300.0_ext},
    {"42", 42.0_ext},
    {"0.1", 0.1_ext},
    {"007.50", 7.5_ext},
    {".", 0.0_ext},  // the point alone is a mantissa
    {"-.e5", 0.0_ext},
    {"1e0004", 1e4_ext},
    {"123456789012345678901234567890", 123456789012345678901234567890.0_ext},
    {"1e4931", 1e4931_ext},
    {"1.18973149535723176502e4932", pc::kExtendedMax},
    {"1e-4940", 1e-4940_ext},  // a denormal
    {"1e-4998", 0.0_ext},      // below the smallest value
    {"abc", std::nullopt},
    {"1,5", std::nullopt},
    {"1.2.3", std::nullopt},
    {"", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"e5", std::nullopt},
    {"1e", std::nullopt},
    {"1e+", std::nullopt},
    {"1e2.5", std::nullopt},
    {"1.5x", std::nullopt},
    {"--1", std::nullopt},
    {"$10", std::nullopt},
    {"1e4999", std::nullopt},   // the exponent limit, either sign
    {"1e-4999", std::nullopt},
    {"1e-5000", std::nullopt},
    {"1e5000", std::nullopt},
    {"2e4932", std::nullopt},   // beyond the 80-bit range
    {"200e4930", std::nullopt},
    {"1e99999999999999999999", std::nullopt},
};

TEST(ConsoleTokens, RealForms) {
  for (const RealToken& t : kRealTokens) {
    const std::optional<pc::Extended> got = crt::ParseRealToken(t.text);
    // ASSERT, not EXPECT: if only one side had a value, the comparison below could dereference an
    // empty optional.
    ASSERT_EQ(got.has_value(), t.value.has_value()) << '"' << t.text << '"';
    if (got) {
      // The comparison is exact, so the parser has to round to the same 80-bit value as the _ext
      // literal; for 0.1 a result that went through double would differ.
      EXPECT_EQ(*got, *t.value) << '"' << t.text << '"';
    }
  }
}

// -0 and 0 compare equal, so the table above could not notice a lost sign. Only the sign bit tells
// them apart.
TEST(ConsoleTokens, SignOfZeroIsKept) {
  EXPECT_TRUE(pc::SignBit(*crt::ParseRealToken("-0")));
  EXPECT_FALSE(pc::SignBit(*crt::ParseRealToken("0")));
}

// glibc's conversion raises overflow on out-of-range text; with the traps on
// that would end the program instead of refusing the token.
TEST(ConsoleTokens, OutOfRangeIsRefusedUnderTrapsAndLeavesTheTrapsOn) {
  // Between here and DisableFpuTraps the results are only stored. The expectations run after the
  // traps are off, so that the test framework's own code does not run under them.
  pc::EnableFpuTraps();
  const bool huge = crt::ParseRealToken("1e5000").has_value();
  const bool beyond = crt::ParseRealToken("200e4930").has_value();
  const bool tiny = crt::ParseRealToken("1e-4998").has_value();
  // Read before the deliberate overflow below, which would otherwise count as an exception raised
  // by the parser.
  const unsigned raised = pc::RaisedExceptions(pc::kFpuTrapped);
  // Still trapping: an overflow now ends the test as a run-time error would.
  const bool trapping = !pc::RunTrapGuarded([](void*) { pc::Materialize(pc::kExtendedMax * 2); }, nullptr);
  pc::DisableFpuTraps();
  EXPECT_FALSE(huge);
  EXPECT_FALSE(beyond);
  EXPECT_TRUE(tiny);
  EXPECT_TRUE(trapping);
  EXPECT_EQ(raised, 0u);
}

// The sign stands before the $, so "-$10" is -16 and "$-1" is refused. The range is that of the
// signed result: "-$80000000" is INT32_MIN, but "$80000000" would be 2147483648 and is refused
// instead of wrapping to a negative number.
TEST(ConsoleTokens, IntegerForms) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"640", 640},
      {"+7", 7},
      {"-1", -1},
      {"0003", 3},
      {"$FF", 255},
      {"$ff", 255},
      {"-$10", -16},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},
      {"-$80000000", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$80000000", std::nullopt},
      {"$", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"$G", std::nullopt},
      {"$-1", std::nullopt},
      {"abc", std::nullopt},
  };
  // Comparing the optionals themselves covers both outcomes: two empty ones are equal, and an
  // empty one never equals a number, not even 0.
  for (const Case& c : cases) EXPECT_EQ(crt::ParseIntToken(c.text), c.value) << '"' << c.text << '"';
}

// ---- typed lines ----

class ConsoleInputTest : public PcTest {
 protected:
  // Every test starts at column 1 of row 18 unless it moves the cursor itself; the checks on
  // Row(18), and on rows 19 and 21 after Enter, count from there.
  void SetUp() override {
    crt::ResetConsoleState();
    crt::GotoXY(1, 18);
  }
  // Typed text can outlast a read, so the state is reset after a test as well as before it.
  void TearDown() override { crt::ResetConsoleState(); }

  // Takes a 1-based row and returns its 80 characters. A cell is two bytes with the character
  // first, hence the factor 2 that steps over the attributes: row 18 starts at offset 17 * 80 * 2
  // = 2720.
  std::string Row(int row) {
    std::string text;
    for (int c = 0; c < pc::kTextColumns; ++c)
      text += static_cast<char>(memory().Read8(pc::kTextVideoSeg, static_cast<uint16_t>(((row - 1) * pc::kTextColumns + c) * 2)));
    return text;
  }
  // Column first, then row, in the order GotoXY takes them.
  std::pair<int, int> Where() { return {crt::WhereX(), crt::WhereY()}; }
};

TEST_F(ConsoleInputTest, AcceptedFormsAreReadWithIOResultZero) {
  const std::pair<const char*, pc::Extended> cases[] = {
      {"1e-3", 1e-3_ext}, {"+.5", 0.5_ext}, {"-2.", -2.0_ext}, {"3E+2", 300.0_ext}, {"1e-4998", 0.0_ext},
  };
  for (auto [typed, value] : cases) {
    // Each case starts with an empty input line, so that a failed case cannot hand its leftovers
    // to the next one.
    crt::ResetConsoleState();
    KeyScript script(machine());
    script.ThenText(std::string(typed) + "\r");
    EXPECT_EQ(crt::ReadReal(), value) << typed;
    // Zero is also what a refused token yields, so for 1e-4998 only the IOResult shows that the 0
    // was really read.
    EXPECT_EQ(crt::IOResult(), 0) << typed;
  }
}

// The tokens cover different refusals: no number at all, a comma, a second point, an exponent past
// the limit and a sign alone. All of them end in the same 0 with an error set.
TEST_F(ConsoleInputTest, BadTokensGiveZeroAndAnIOResultThatAskingClears) {
  for (const char* typed : {"abc", "1,5", "1.2.3", "1e-5000", "-"}) {
    crt::ResetConsoleState();
    KeyScript script(machine());
    script.ThenText(std::string(typed) + "\r");
    EXPECT_EQ(crt::ReadReal(), 0.0_ext) << typed;
    // This call has a side effect: it returns the error and clears it, which is why the same
    // expression must give 0 on the next line.
    EXPECT_NE(crt::IOResult(), 0) << typed;
    EXPECT_EQ(crt::IOResult(), 0) << typed;
  }
}

TEST_F(ConsoleInputTest, OutOfRangeTokenIsRefusedWithTheTrapsOn) {
  KeyScript script(machine());
  // One line feeds all three reads. 1e5000 fails on the exponent limit and 2e4932 on the 80-bit
  // range; the 7 shows that reading goes on normally after both.
  script.ThenText("1e5000 2e4932 7\r");
  pc::EnableFpuTraps();
  const pc::Extended huge = crt::ReadReal();
  // Asked before the next read, so that each refusal is seen by itself.
  const int huge_result = crt::IOResult();
  const pc::Extended beyond = crt::ReadReal();
  const int beyond_result = crt::IOResult();
  const pc::Extended next = crt::ReadReal();
  // The results were kept in variables so that the comparisons can wait until the traps are off.
  pc::DisableFpuTraps();
  EXPECT_EQ(huge, 0.0_ext);
  EXPECT_NE(huge_result, 0);
  EXPECT_EQ(beyond, 0.0_ext);
  EXPECT_NE(beyond_result, 0);
  EXPECT_EQ(next, 7.0_ext);
}

TEST_F(ConsoleInputTest, TypingEchoesAndEnterEndsTheLineAtColumnOne) {
  crt::Write("X: ");
  KeyScript script(machine());
  script.ThenText("12\r");
  EXPECT_EQ(crt::ReadReal(), 12.0_ext);
  // The label takes columns 1 to 3 and the echoed digits 4 and 5. The blank in column 6 shows that
  // Enter itself is not echoed as a character.
  EXPECT_EQ(Row(18).substr(0, 6), "X: 12 ");
  EXPECT_EQ(Where(), std::make_pair(1, 19));
}

TEST_F(ConsoleInputTest, BlankLinesAndBlanksBeforeTheTokenAreSkipped) {
  KeyScript script(machine());
  // Three lines for one read: an empty one on row 18, one of blanks on row 19, and the 7 on row
  // 20. Each Enter moves down a row, so the cursor ends on row 21.
  script.ThenText("\r   \r  7\r");
  EXPECT_EQ(crt::ReadReal(), 7.0_ext);
  EXPECT_EQ(script.StepsLeft(), 0u);
  EXPECT_EQ(Where(), std::make_pair(1, 21));
}

// Two numbers on the line of one prompt: the second feeds the next read at
// once, even after other text has been written.
TEST_F(ConsoleInputTest, TextLeftOnTheLineFeedsTheNextRead) {
  KeyScript script(machine());
  script.ThenText("1 2 $10\r");
  EXPECT_EQ(crt::ReadReal(), 1.0_ext);
  // Taken after the first read, which had to wait for the typing. If a later read waited for a
  // key, the count would rise.
  const int waits = script.waits;
  crt::Write("Y: ");
  EXPECT_EQ(crt::ReadReal(), 2.0_ext);
  EXPECT_EQ(crt::ReadInt(), 16);
  EXPECT_EQ(script.waits, waits);
  // Enter had moved the cursor to row 19, where the label went. The blank in column 4 shows that
  // tokens taken from the kept line are not echoed a second time.
  EXPECT_EQ(Row(19).substr(0, 4), "Y:  ");
}

TEST_F(ConsoleInputTest, BadTokenIsConsumedAndTheRestOfTheLineStays) {
  KeyScript script(machine());
  // The blank ends the bad token. If the failed read left "abc" in place, the second read would
  // fail on it again; if it dropped the whole line, the 5 would be lost.
  script.ThenText("abc 5\r");
  EXPECT_EQ(crt::ReadReal(), 0.0_ext);
  EXPECT_NE(crt::IOResult(), 0);
  EXPECT_EQ(crt::ReadReal(), 5.0_ext);
  EXPECT_EQ(crt::IOResult(), 0);
}

TEST_F(ConsoleInputTest, BackspaceErasesOneTypedCharacterAndNeverTheLabel) {
  crt::Write("X: ");
  KeyScript script(machine());
  // The first backspace meets an empty line and must leave the label alone. The second removes the
  // 2, so 1 and 3 remain and read as 13.
  script.ThenText("\b12\b3\r");
  EXPECT_EQ(crt::ReadReal(), 13.0_ext);
  EXPECT_EQ(Row(18).substr(0, 6), "X: 13 ");
}

TEST_F(ConsoleInputTest, EscErasesTheTypedLine) {
  crt::Write("X: ");
  KeyScript script(machine());
  // The literal is split because a hex escape takes in every hex digit that follows: "\x1b4" would
  // be a single escape, not Esc and then 4.
  script.ThenText("123\x1b" "4\r");
  EXPECT_EQ(crt::ReadReal(), 4.0_ext);
  EXPECT_EQ(Row(18).substr(0, 7), "X: 4   ");
}

TEST_F(ConsoleInputTest, BackspaceGoesBackOverAWrappedRow) {
  crt::GotoXY(75, 5);
  KeyScript script(machine());
  // The digits 1 to 6 fill columns 75 to 80 of row 5 and the 7 wraps to row 6. The first backspace
  // erases the 7, the second has to go back up and erase the 6 in column 80.
  script.ThenText("1234567\b\b");
  // The cursor is checked from inside the script, while the read is still waiting; after Enter it
  // would already be at the start of another row.
  script.Then([this](KeyPath& k) {
    EXPECT_EQ(Where(), std::make_pair(80, 5));
    k.TypeChar('\r');
  });
  EXPECT_EQ(crt::ReadReal(), 12345.0_ext);
  EXPECT_EQ(Row(5).substr(74), "12345 ");
  EXPECT_EQ(Row(6).substr(0, 1), " ");
}

TEST_F(ConsoleInputTest, ALineHoldsAtMost126Characters) {
  crt::GotoXY(1, 10);
  KeyScript script(machine());
  // Four digits too many. They are neither stored nor echoed, yet Enter is still accepted on the
  // full line.
  script.ThenText(std::string(130, '1') + "\r");
  const pc::Extended value = crt::ReadReal();
  EXPECT_EQ(value, crt::ParseRealToken(std::string(126, '1')).value());
  EXPECT_EQ(Row(10), std::string(80, '1'));
  // 126 characters from column 1 are 80 on row 10 and 46 on row 11, which leaves 34 blanks.
  EXPECT_EQ(Row(11), std::string(46, '1') + std::string(34, ' '));
  EXPECT_EQ(Where(), std::make_pair(1, 12));
}

// F1 comes as #0 then scan code 3Bh (';'), Up as #0 then 48h ('H'): neither
// may reach the line. Tab and Ctrl+A are control characters.
TEST_F(ConsoleInputTest, KeysWithoutACharacterAndControlKeysAreIgnored) {
  KeyScript script(machine());
  script.Then([](KeyPath& k) { k.Tap(Scan(Key::F1)); })
      .Then([](KeyPath& k) { k.TapExt(Scan(Key::Up)); })
      .ThenChar('\t')
      .Then([](KeyPath& k) { k.TapWith(Scan(Key::LeftCtrl), Scan(Key::A)); })
      .ThenText("5\r");
  // A stray character in the line would spoil the token and set an IOResult; one that was only
  // echoed would show up in the row check below.
  EXPECT_EQ(crt::ReadReal(), 5.0_ext);
  EXPECT_EQ(crt::IOResult(), 0);
  EXPECT_EQ(Row(18).substr(0, 2), "5 ");
}

TEST_F(ConsoleInputTest, IntegerReadsTakeHexAndRefuseReals) {
  KeyScript script(machine());
  script.ThenText("$FF 7.5 -3\r");
  EXPECT_EQ(crt::ReadInt(), 255);
  EXPECT_EQ(crt::IOResult(), 0);
  // 7.5 is refused whole: the read does not stop at the point and return 7, and the next read gets
  // -3, not a leftover ".5".
  EXPECT_EQ(crt::ReadInt(), 0);
  EXPECT_NE(crt::IOResult(), 0);
  EXPECT_EQ(crt::ReadInt(), -3);
}

TEST_F(ConsoleInputTest, EnterOnTheLastRowScrolls) {
  crt::GotoXY(1, 25);
  crt::Write("M: ");
  KeyScript script(machine());
  script.ThenText("9\r");
  EXPECT_EQ(crt::ReadReal(), 9.0_ext);
  // The cursor was on row 25, so Enter has no row to move to. The screen moves up instead: the
  // typed line is found on row 24 and the cursor stays on a blank row 25.
  EXPECT_EQ(Row(24).substr(0, 5), "M: 9 ");
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_EQ(Where(), std::make_pair(1, 25));
}

}  // namespace
