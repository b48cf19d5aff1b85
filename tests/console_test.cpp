// The console's screen: cells read back from text video memory at B800:0000.
#include <gtest/gtest.h>

#include <string>

#include "crt/console.h"
#include "key_path.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/extended.h"
#include "pc/runtime.h"
#include "pc/memory.h"
#include "test_pc.h"

using namespace pc::extended_literals;

namespace {

// Put into cells before a test writes, as character and as attribute, so that a cell still holding
// it is known to be untouched.
constexpr uint8_t kCanary = 0xA5;

class ConsoleTest : public PcTest {
 protected:
  void SetUp() override { crt::ResetConsoleState(); }
  void TearDown() override { crt::ResetConsoleState(); }

  // 1-based column and row, as the console counts.
  uint8_t Char(int column, int row) { return *Cell(column, row); }
  // The attribute is the second byte of a cell: background in the high half, foreground in the low
  // half.
  uint8_t Attr(int column, int row) { return Cell(column, row)[1]; }
  std::string Row(int row) {
    std::string text;
    for (int c = 1; c <= pc::kTextColumns; ++c) text += static_cast<char>(Char(c, row));
    return text;
  }
  // Writes straight to video memory, not through the console, so the cursor and the current
  // attribute stay as they were.
  void Fill(uint8_t ch, uint8_t attr) {
    for (int r = 1; r <= pc::kTextRows; ++r)
      for (int c = 1; c <= pc::kTextColumns; ++c) {
        Cell(c, r)[0] = ch;
        Cell(c, r)[1] = attr;
      }
  }
  std::pair<int, int> Where() { return {crt::WhereX(), crt::WhereY()}; }

 private:
  // Points at the character byte; the attribute follows it. Column 10 of row 5 is at (4 * 80 + 9)
  // * 2 = 658. The position is not checked: column 81 would silently give the first cell of the
  // next row.
  uint8_t* Cell(int column, int row) {
    return memory().At(pc::kTextVideoSeg, static_cast<uint16_t>(((row - 1) * pc::kTextColumns + column - 1) * 2));
  }
};

TEST_F(ConsoleTest, WriteFillsCellsWithTheAttributeAndAdvances) {
  Fill(kCanary, kCanary);
  crt::GotoXY(10, 5);
  crt::TextColor(crt::Yellow);
  crt::TextBackground(crt::Blue);
  crt::Write("ab");
  EXPECT_EQ(Char(9, 5), kCanary);
  EXPECT_EQ(Char(10, 5), 'a');
  EXPECT_EQ(Char(11, 5), 'b');
  // Blue (1) in the high half and yellow (0Eh) in the low half make 1Eh. The cells in columns 9
  // and 12 must keep the canary, which shows that exactly two cells were written.
  EXPECT_EQ(Attr(10, 5), 0x1E);
  EXPECT_EQ(Attr(11, 5), 0x1E);
  EXPECT_EQ(Char(12, 5), kCanary);
  EXPECT_EQ(Attr(12, 5), kCanary);
  EXPECT_EQ(Where(), std::make_pair(12, 5));
}

TEST_F(ConsoleTest, CodePage437BytesAreWrittenAsTheyAre) {
  crt::GotoXY(1, 1);
  crt::Write("\xB0\xB1\xB2\xFF");
  EXPECT_EQ(Char(1, 1), 0xB0);
  EXPECT_EQ(Char(3, 1), 0xB2);
  EXPECT_EQ(Char(4, 1), 0xFF);
}

TEST_F(ConsoleTest, TextWrapsAfterColumn80) {
  crt::GotoXY(79, 3);
  crt::Write("abc");
  EXPECT_EQ(Char(79, 3), 'a');
  EXPECT_EQ(Char(80, 3), 'b');
  EXPECT_EQ(Char(1, 4), 'c');
  EXPECT_EQ(Where(), std::make_pair(2, 4));
}

TEST_F(ConsoleTest, LineEndGoesToColumnOneOfTheNextRow) {
  crt::GotoXY(5, 2);
  crt::WriteLn("x");
  EXPECT_EQ(Where(), std::make_pair(1, 3));
  // The b lands on top of the a, and the cursor ends in column 2, not 3.
  crt::Write("a\rb");  // CR alone returns to column 1 of the same row
  EXPECT_EQ(Char(1, 3), 'b');
  EXPECT_EQ(Where(), std::make_pair(2, 3));
}

TEST_F(ConsoleTest, LineEndOnTheLastRowScrollsWithABlankRowInTheCurrentAttribute) {
  // Marks each row with its own letter, A on row 1 to Y on row 25, so that a scroll by one row can
  // be told from none or from two.
  for (int r = 1; r <= pc::kTextRows; ++r) {
    crt::GotoXY(1, r);
    crt::Write(std::string(1, static_cast<char>('A' + r - 1)));
  }
  crt::TextBackground(crt::Blue);
  crt::GotoXY(3, 25);
  crt::WriteLn();
  EXPECT_EQ(Char(1, 1), 'B');
  EXPECT_EQ(Char(1, 24), 'Y');
  EXPECT_EQ(Row(25), std::string(80, ' '));
  // Only the background was set, so the foreground is the 7 left by the reset: 17h. Both ends of
  // the row are checked because the whole new row takes the attribute.
  EXPECT_EQ(Attr(1, 25), 0x17);
  EXPECT_EQ(Attr(80, 25), 0x17);
  EXPECT_EQ(Where(), std::make_pair(1, 25));
}

TEST_F(ConsoleTest, The80thCharacterOfTheLastRowScrollsAtOnce) {
  crt::GotoXY(1, 25);
  // The scroll comes with the 80th character itself and does not wait for an 81st, so a full
  // bottom line is already on row 24 when Write returns.
  crt::Write(std::string(80, '-'));
  EXPECT_EQ(Row(24), std::string(80, '-'));
  EXPECT_EQ(Row(25), std::string(80, ' '));
  EXPECT_EQ(Where(), std::make_pair(1, 25));
}

TEST_F(ConsoleTest, ClrScrBlanksEverythingInTheCurrentBackground) {
  Fill('x', 0x4F);
  crt::GotoXY(40, 12);
  crt::TextBackground(crt::Cyan);
  crt::ClrScr();
  for (int r = 1; r <= pc::kTextRows; ++r) {
    ASSERT_EQ(Row(r), std::string(80, ' ')) << "row " << r;
    // Only the background half is compared: cyan is 3, so the high half is 30h.
    ASSERT_EQ(Attr(1, r) & 0xF0, 0x30);
    ASSERT_EQ(Attr(80, r) & 0xF0, 0x30);
  }
  EXPECT_EQ(Where(), std::make_pair(1, 1));
}

TEST_F(ConsoleTest, ColourSettersKeepTheOtherHalfAndNeverSetBlink) {
  struct Case {
    uint8_t foreground, background, attr;
  };
  // The last row sets too many bits on purpose. 8Fh is cut to a foreground of 0Fh and 0Fh to a
  // background of 7, giving 7Fh with the blink bit, 80h, still clear.
  const Case cases[] = {
      {crt::White, crt::Black, 0x0F},
      {crt::Black, crt::Cyan, 0x30},
      {crt::Brown, crt::LightGray, 0x76},
      {0x8F, 0x0F, 0x7F},  // out-of-range bits are dropped
  };
  for (const Case& c : cases) {
    crt::TextColor(c.foreground);
    crt::TextBackground(c.background);
    EXPECT_EQ(crt::TextAttr, c.attr);
    // The first call ran before the background was set. Only this one shows that TextColor leaves
    // the background half alone.
    crt::TextColor(c.foreground);  // again: the background stays
    EXPECT_EQ(crt::TextAttr, c.attr);
  }
}

TEST_F(ConsoleTest, GotoXYOffTheScreenIsIgnored) {
  // Includes the positions just past each edge. The cursor has to stay where it was, not be held
  // at the nearest valid cell.
  const std::pair<int, int> off[] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-1, -1}, {200, 200}};
  crt::GotoXY(7, 9);
  for (auto [column, row] : off) {
    crt::GotoXY(column, row);
    EXPECT_EQ(Where(), std::make_pair(7, 9)) << column << "," << row;
  }
  crt::GotoXY(80, 25);
  EXPECT_EQ(Where(), std::make_pair(80, 25));
}

TEST_F(ConsoleTest, CharacterWithWidthIsPrecededByBlanks) {
  Fill(kCanary, kCanary);
  crt::GotoXY(1, 1);
  crt::WriteChar('x', 4);
  crt::WriteChar('y');
  // Width 4 means three blanks and the x. The y has no width and follows directly; the canary in
  // column 6 shows that nothing was added after it.
  EXPECT_EQ(Row(1).substr(0, 6), "   xy\xA5");
}

TEST_F(ConsoleTest, NumbersAreWrittenAtTheCursor) {
  crt::GotoXY(1, 2);
  crt::WriteInt(-42, 5);
  crt::WriteReal(0.5_ext, 6, 2);
  // Each number is set to the right in its field: -42 in 5 columns, then 0.50 in 6, so the text
  // ends in column 11.
  EXPECT_EQ(Row(2).substr(0, 12), "  -42  0.50 ");
}

// The run time's own reports go through DOS at the BIOS cursor; they must come
// out where the program's text stopped.
TEST_F(ConsoleTest, DosConsoleOutputContinuesAtTheConsoleCursor) {
  crt::GotoXY(1, 10);
  crt::Write("abc");
  machine().dos().WriteConsole("Z");
  EXPECT_EQ(Char(4, 10), 'Z');
  // The console reports the cursor as DOS left it, so text written next would follow the Z.
  EXPECT_EQ(Where(), std::make_pair(5, 10));
}

// Ctrl-Break is noted inside the keyboard interrupt; the next text output is
// where the program stops, before any of that text reaches the screen.
void BreakThenWrite() {
  crt::InitConsole();
  crt::GotoXY(1, 3);
  // RunProgram takes a plain function, which has no fixture to ask, so the running PC is fetched
  // with pc::This().
  KeyPath keys(pc::This());
  keys.CtrlBreak();
  // Hands over the queued keys now, so that the break is already noted when the first Write
  // starts.
  keys.Deliver();
  crt::Write("abc");
  crt::Write("never");
}

TEST_F(ConsoleTest, CtrlBreakStopsAtTheNextTextOutputWithCaretC) {
  EXPECT_EQ(pc::RunProgram(machine(), &BreakThenWrite), pc::kExitCtrlBreak);
  // The ^C stands where "abc" would have begun, so the program ended before the first character
  // was written.
  EXPECT_EQ(Row(3).substr(0, 3), "^C ");
  EXPECT_EQ(Row(4), std::string(80, ' '));
}

}  // namespace
