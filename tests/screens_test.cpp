// The information and help screens, read back from the text cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/screens.h"
#include "explore_fixture.h"
#include "pc/extended.h"

using namespace pc::extended_literals;

namespace {

using app::Cur;
using app::Man;

// The whole screen as it should read: characters and attributes.
class ExpectedScreen {
 public:
  // Starts as 25 rows of 80 blanks in attribute 0x07, so any cell a test does not Put must be
  // blank and light grey on the real screen.
  ExpectedScreen() : chars_(25, std::string(80, ' ')), attrs_(25, std::vector<uint8_t>(80, 0x07)) {}
  // Column and row count from 1, as on the console. Later calls overwrite earlier ones, and the
  // text must fit its row because nothing is clipped: column + length - 1 may not pass 80.
  void Put(int column, int row, std::string_view text, uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      chars_[row - 1][column - 1 + i] = text[i];
      attrs_[row - 1][column - 1 + i] = attr;
    }
  }
  void Divider(int row) { Put(1, row, std::string(80, '-'), 0x06); }
  // The divider goes first, as the shades and the title replace its middle. A title of 19
  // characters fills columns 21 to 39 and puts the right-hand shades at 40 to 42.
  void Banner(std::string_view title) {
    Divider(1);
    Put(18, 1, "\xB0\xB1\xB2", 0x03);
    Put(21, 1, title, 0x30);
    Put(21 + static_cast<int>(title.size()), 1, "\xB2\xB1\xB0", 0x03);
  }
  const std::string& Chars(int row) const { return chars_[row - 1]; }
  uint8_t Attr(int column, int row) const { return attrs_[row - 1][column - 1]; }

 private:
  std::vector<std::string> chars_;
  std::vector<std::vector<uint8_t>> attrs_;
};

class ScreensTest : public ViewerTest {
 protected:
  void ExpectScreen(const ExpectedScreen& want) {
    for (int row = 1; row <= 25; ++row) {
      EXPECT_EQ(Row(row), want.Chars(row)) << "row " << row;
      for (int column = 1; column <= 80; ++column)
        if (Attr(column, row) != want.Attr(column, row)) {
          ADD_FAILURE() << "attribute at column " << column << ", row " << row << ": " << int(Attr(column, row))
                        << " instead of " << int(want.Attr(column, row));
          // One attribute failure per row is enough; a wrongly coloured row would otherwise report
          // up to 80.
          break;
        }
    }
  }
};

// Draws nothing itself: the information screen is already up when the test body starts.
TEST_F(ScreensTest, InformationScreenAtStartReadsCellForCell) {
  ExpectedScreen want;
  want.Banner("   Vorlenta v2.0   ");
  want.Put(12, 3, "View position: ", 0x02);
  want.Put(46, 3, " x ", 0x02);
  want.Put(14, 4, "View radius: ", 0x02);
  want.Put(18, 5, "Magnify: ", 0x02);
  want.Divider(6);
  want.Put(15, 7, "Resolution: ", 0x02);
  want.Put(38, 7, "Quality: ", 0x02);
  want.Divider(8);
  want.Put(22, 9, "Current cursor position: ", 0x02);
  want.Put(52, 9, " x ", 0x02);
  want.Put(22, 10, " Current cursor magnify: ", 0x02);
  want.Divider(11);
  want.Put(1, 15, "Press      for help", 0x07);
  // Written over the gap left in the line above, so it must come second. It fills columns 7 to 10
  // and leaves a blank on each side.
  want.Put(7, 15, "[F1]", 0x0F);
  want.Put(27, 3, "-0.500000000000000", 0x07);
  want.Put(49, 3, " 0.000000000000000", 0x07);
  want.Put(27, 4, " 2.000000000000000", 0x07);
  want.Put(26, 5, "       0.500000000", 0x07);  // its first blank replaces the label's
  want.Put(27, 7, "640x480", 0x07);
  want.Put(47, 7, "Best", 0x07);
  want.Put(47, 9, "-0.00", 0x07);  // 319/639 - 0.5 is just below zero
  want.Put(55, 9, "0.00", 0x07);
  want.Put(47, 10, "  5.00", 0x07);
  ExpectScreen(want);
  EXPECT_EQ(crt::WhereX(), 1);
  EXPECT_EQ(crt::WhereY(), 17);
  EXPECT_EQ(crt::TextAttr, 0x07);
}

// The key list's rule, read off the screen: every key name is white and ends
// at column 10 or 50, its description is green and starts two columns on, and
// nothing else stands on the key rows (the credits block aside).
TEST_F(ScreensTest, HelpKeysEndAtTheirColumnWithTheDescriptionTwoOn) {
  app::ShowHelp();
  // Row 10 is a divider and is skipped. From row 21 on, the credits take the right half, so the
  // scan stops at column 39 there.
  constexpr int kFirstKeyRow = 4, kLastKeyRow = 22, kDividerRow = 10, kCreditsRow = 21, kCreditsColumn = 40;
  int keys = 0;
  for (int row = kFirstKeyRow; row <= kLastKeyRow; ++row) {
    if (row == kDividerRow) continue;
    const int last = row >= kCreditsRow ? kCreditsColumn - 1 : 80;
    int column = 1;
    while (column <= last) {
      // Keys are recognised by colour, not by characters, so a name with a blank inside, such as
      // BACK SPACE, remains one key. Any cell outside a key and its description must be blank,
      // whatever its attribute.
      if (Attr(column, row) != 0x0F) {
        EXPECT_EQ(Cell(column, row), ' ') << "stray text at column " << column << ", row " << row;
        ++column;
        continue;
      }
      int end = column;
      while (end < last && Attr(end + 1, row) == 0x0F) ++end;
      // Names are right-aligned: BACK SPACE starts at column 41 and R at column 10, yet both end
      // on a permitted column.
      EXPECT_TRUE(end == 10 || end == 50) << "key " << Text(column, row, end - column + 1) << " on row " << row
                                          << " ends at column " << end;
      EXPECT_EQ(Cell(end + 1, row), ' ');
      int text = end + 2;
      EXPECT_EQ(Attr(text, row), 0x02) << "description after key on row " << row;
      while (text <= last && Attr(text, row) == 0x02) ++text;
      ++keys;
      // Goes on behind the description, so a second key in the right half of the same row is found
      // too.
      column = text;
    }
  }
  // Without this count a screen with no white cells would pass, as the loop would have found
  // nothing to check.
  EXPECT_EQ(keys, 23) << "key lines";
  // A few rows in full: the first, one in the right half, the last.
  EXPECT_EQ(Text(10, 4, 15), "R -render image");
  EXPECT_EQ(Text(41, 4, 28), "BACK SPACE -reset Madnelbrot");
  EXPECT_EQ(Text(7, 22, 19), "F1,H -keyboard help");
}

TEST_F(ScreensTest, HelpScreenFrameCreditsAndCommandLine) {
  app::ShowHelp();
  EXPECT_EQ(Text(21, 1, 19), "   Vorlenta Help   ");
  EXPECT_EQ(Row(2).substr(0, 29), std::string(29, '-'));
  EXPECT_EQ(Text(30, 2, 19), " Keyboard controls ");
  EXPECT_EQ(Row(10), std::string(80, '-'));
  EXPECT_EQ(Attr(1, 10), 0x06);
  // The credits: 41 cells of light grey on blue at columns 40 to 80 of rows
  // 21 to 24, each line right-aligned with one blank after it, the title first.
  for (int row = 21; row <= 24; ++row) {
    for (int column = 40; column <= 80; ++column)
      ASSERT_EQ(Attr(column, row), 0x17) << "column " << column << ", row " << row;
    EXPECT_EQ(Cell(80, row), ' ') << "row " << row;
    EXPECT_NE(Cell(79, row), ' ') << "row " << row << " is right-aligned";
    EXPECT_EQ(Attr(39, row), 0x07) << "row " << row << ": the block starts at column 40";
  }
  // 27 blanks and 14 characters fill the 41 cells of the block, the last character being the blank
  // at the right edge.
  EXPECT_EQ(Text(40, 21, 41), std::string(27, ' ') + "Vorlenta v2.0 ");
  EXPECT_EQ(Text(1, 24, 19), "Select your command");
  EXPECT_EQ(Attr(1, 24), 0x07);
  // The prompt ends at column 19, so one blank separates it from the cursor.
  EXPECT_EQ(crt::WhereX(), 21);
  EXPECT_EQ(crt::WhereY(), 24);
  EXPECT_EQ(crt::TextAttr, 0x07);
}

TEST_F(ScreensTest, QualityReadsBestOrDraftWithTheBlockSize) {
  const struct {
    uint8_t quality;
    const char* text;
  } cases[] = {{1, "Best    "}, {2, "Draft/2 "}, {4, "Draft/4 "}, {8, "Draft/8 "}, {16, "Draft/16"}, {32, "Draft/32"}};
  for (const auto& c : cases) {
    app::RenderQuality = c.quality;
    app::ShowText();
    // Nine characters of label and eight of value; the shorter values are padded, so the cells
    // after them must be blank.
    EXPECT_EQ(Text(38, 7, 17), std::string("Quality: ") + c.text) << int(c.quality);
  }
}

TEST_F(ScreensTest, WideValueCoversWhatLiesToItsRight) {
  Man->PosX = -12345.5_ext;  // 22 characters in a field of 18
  app::ShowText();
  // The value runs from column 27 to 48 and so hides the " x " at 46 to 48. The second coordinate,
  // at column 49, stays whole.
  EXPECT_EQ(Row(3).substr(11, 55), "View position: -12345.500000000000000 0.000000000000000");
}

TEST_F(ScreensTest, NegativeCursorFractionTakesFiveColumns) {
  Cur->PosX = 160;  // 160/639 - 0.5 = -0.2496
  // Rows count downwards, so a cursor in the lower half gives a negative fraction.
  Cur->PosY = 360;  // 0.5 - 360/479 = -0.2516
  app::ShowText();
  EXPECT_EQ(Row(9).substr(21, 38), "Current cursor position: -0.25 x -0.25");
}

TEST_F(ScreensTest, EitherScreenFirstLeavesThePicture) {
  for (void (*screen)() : {app::ShowText, app::ShowHelp}) {
    // Entered anew for each screen, because the one before has already switched back to text.
    app::SetGraphMode();
    ASSERT_TRUE(app::IsGraphInstalled);
    screen();
    EXPECT_FALSE(app::IsGraphInstalled);
    EXPECT_TRUE(machine().video().Snapshot().text);
    // Both banners have the name three cells into the title, so this one check shows that either
    // screen was drawn after the switch.
    EXPECT_EQ(Text(21, 1, 19).substr(3, 8), "Vorlenta");
  }
}

}  // namespace
