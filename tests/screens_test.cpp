// The information and help screens, read back from the text cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/screens.h"
#include "explore_fixture.h"

namespace {

using app::Cur;
using app::Man;

// The whole screen as it should read: characters and attributes.
class ExpectedScreen {
 public:
  ExpectedScreen() : chars_(25, std::string(80, ' ')), attrs_(25, std::vector<uint8_t>(80, 0x07)) {}
  void Put(int column, int row, std::string_view text, uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      chars_[row - 1][column - 1 + i] = text[i];
      attrs_[row - 1][column - 1 + i] = attr;
    }
  }
  void Divider(int row) { Put(1, row, std::string(80, '-'), 0x06); }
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
          break;
        }
    }
  }
};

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

TEST_F(ScreensTest, HelpScreenReadsCellForCell) {
  app::ShowHelp();
  ExpectedScreen want;
  want.Banner("   Vorlenta Help   ");
  want.Divider(2);
  want.Put(30, 2, " Keyboard controls ", 0x07);
  struct Key {
    int row, column;
    const char* key;
    int text_column;
    const char* text;
  };
  const Key keys[] = {
      {4, 10, "R", 12, "-render image"},
      {4, 41, "BACK SPACE", 52, "-reset Madnelbrot"},
      {5, 10, "T", 12, "-text info"},
      {5, 50, "P", 52, "-select view point"},
      {6, 6, "ENTER", 12, "-render/text switch"},
      {6, 50, "M", 52, "-select magnify"},
      {7, 8, "ESC", 12, "-render terminate, exit"},
      {7, 50, "O", 52, "-select radius"},
      {8, 10, "Q", 12, "-draft/best render quality"},
      {9, 10, "F", 12, "-save 'MandData.txt' file"},
      {9, 50, "G", 52, "-graphical resolution"},
      {11, 6, "SPACE", 12, "-on/off cursor"},
      {11, 50, "C", 52, "-cursor to center"},
      {12, 1, "Cursor Pad", 12, "-cursor movement"},
      {12, 50, "A", 52, "-apply cursor frame"},
      {13, 3, "Home/End", 12, "-cursor to left/right display edge"},
      {13, 50, "S", 52, "-set viewpoint to cursor"},
      {14, 2, "PgUp/PgDn", 12, "-cursor to top/bottom display edge"},
      {15, 8, "+/-", 12, "-cursor size"},
      {16, 7, "1..0", 12, "-zoom in : cursor size = display * n/10"},
      {17, 1, "SHIFT+1..0", 12, "-zoom out: cursor size = display * n"},
      {19, 1, "with SHIFT", 12, "-fast cursor movement, size etc."},
      {22, 7, "F1,H", 12, "-keyboard help"},
  };
  for (const Key& k : keys) {
    want.Put(k.column, k.row, k.key, 0x0F);
    want.Put(k.text_column, k.row, k.text, 0x02);
  }
  want.Divider(10);
  // Credits: the block's rows are taken from the screen, then checked for shape.
  for (int row = 21; row <= 24; ++row) want.Put(40, row, Text(40, row, 41), 0x17);
  want.Put(1, 24, "Select your command", 0x07);
  ExpectScreen(want);

  EXPECT_EQ(Text(40, 21, 41), std::string(41 - 14, ' ') + "Vorlenta v2.0" + " ");
  for (int row = 22; row <= 24; ++row) {
    const std::string line = Text(40, row, 41);
    EXPECT_EQ(line.back(), ' ') << "row " << row;
    EXPECT_NE(line[39], ' ') << "row " << row << " is right-aligned";
    EXPECT_NE(line.find_first_not_of(' '), std::string::npos) << "row " << row << " has a credit";
  }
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
    EXPECT_EQ(Text(38, 7, 17), std::string("Quality: ") + c.text) << int(c.quality);
  }
}

TEST_F(ScreensTest, WideValueCoversWhatLiesToItsRight) {
  Man->PosX = -12345.5L;  // 22 characters in a field of 18
  app::ShowText();
  EXPECT_EQ(Row(3).substr(11, 55), "View position: -12345.500000000000000 0.000000000000000");
}

TEST_F(ScreensTest, NegativeCursorFractionTakesFiveColumns) {
  Cur->PosX = 160;  // 160/639 - 0.5 = -0.2496
  Cur->PosY = 360;  // 0.5 - 360/479 = -0.2516
  app::ShowText();
  EXPECT_EQ(Row(9).substr(21, 38), "Current cursor position: -0.25 x -0.25");
}

TEST_F(ScreensTest, EitherScreenFirstLeavesThePicture) {
  for (void (*screen)() : {app::ShowText, app::ShowHelp}) {
    app::SetGraphMode();
    ASSERT_TRUE(app::IsGraphInstalled);
    screen();
    EXPECT_FALSE(app::IsGraphInstalled);
    EXPECT_TRUE(machine().video().Snapshot().text);
    EXPECT_EQ(Text(21, 1, 19).substr(3, 8), "Vorlenta");
  }
}

}  // namespace
