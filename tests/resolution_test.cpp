// The resolution menu, typed through the keyboard path.
#include <gtest/gtest.h>

#include <string>

#include "app/resolution.h"
#include "explore_fixture.h"
#include "key_path.h"
#include "pc/extended.h"

using namespace pc::extended_literals;

namespace {

using app::Cur;
using app::Man;

class ResolutionTest : public ViewerTest {};

TEST_F(ResolutionTest, MenuListsSixEntriesAndMarksTheCurrentOne) {
  // The checks sit in a script step because SetGraphResolution returns only after a choice: the
  // step runs while the menu waits for input, and its "3" and Enter let the call finish.
  KeyScript script(machine());
  script.Then([&](KeyPath& keys) {
    EXPECT_EQ(Text(18, 1, 25), "\xB0\xB1\xB2   Vorlenta Help   \xB2\xB1\xB0");
    const std::string title = " Avaiable display resolutions (only 256 colors)";
    EXPECT_EQ(Row(2), std::string(14, '-') + title + std::string(80 - 14 - title.size(), '-'));
    const char* entries[] = {"1 - 320x200", "2 - 640x400", "3 - 640x480", "4 - 800x600", "5 - 1024x768", "6 - 1280x1024"};
    for (int k = 1; k <= 6; ++k) {
      std::string want = std::string(27, ' ') + entries[k - 1];
      // Padding to 41 characters puts the mark at column 42, where its own attribute is checked
      // below.
      if (k == 3) want += std::string(41 - want.size(), ' ') + "[prev. selected]";
      EXPECT_EQ(Row(3 + k).substr(0, want.size()), want);
      // The last non-blank must be the end of the expected text, so an unwanted mark on another
      // entry fails here.
      EXPECT_EQ(Row(3 + k).find_last_not_of(' '), want.size() - 1) << "row " << 3 + k;
      EXPECT_EQ(Attr(28, 3 + k), 0x0F);
      EXPECT_EQ(Attr(30, 3 + k), 0x02);
    }
    EXPECT_EQ(Attr(42, 6), 0x07);
    EXPECT_EQ(Row(10), std::string(80, ' ')) << "no seventh entry";
    EXPECT_EQ(Row(11), std::string(80, '-'));
    EXPECT_EQ(Text(1, 17, 30), "Select preffered resolution...");
    EXPECT_EQ(Text(1, 18, 9), "Mode No: ");
    // The prompt is nine characters long, so typing starts at column 10.
    EXPECT_EQ(crt::WhereX(), 10);
    EXPECT_EQ(crt::WhereY(), 18);
    keys.TypeText("3\r");
  });
  app::SetGraphResolution();
  EXPECT_EQ(app::CurMo, 3);
}

TEST_F(ResolutionTest, OnlyTheNumbersOneToSixAreTaken) {
  const char* typed[] = {"7\r", "0\r", "-1\r", "two\r", "2.5\r", "4\r"};
  KeyScript script(machine());
  script.ThenText(typed[0]);
  // Each step checks what the previous entry left behind and then types the next. It captures i by
  // value because it runs after this loop has ended.
  for (std::size_t i = 1; i < std::size(typed); ++i)
    script.Then([&, i](KeyPath& keys) {
      // Nine cells of prompt and twenty blanks: a refused entry is wiped from the line before the
      // next is read.
      EXPECT_EQ(Text(1, 18, 29), "Mode No: " + std::string(20, ' ')) << "after " << typed[i - 1];
      EXPECT_EQ(app::CurMo, 3);
      keys.TypeText(typed[i]);
    });
  app::SetGraphResolution();
  EXPECT_EQ(app::CurMo, 4);
}

struct ChangeCase {
  const char* name;
  const char* typed;
  // Where the cursor should land from the centre, (320, 240) of 640x480: half of the new width and
  // height.
  int16_t want_x, want_y;
  // Half the highest row number, rounded down: 599 / 2 = 299 for 800x600. The numerator of kxy is
  // found alike from the width: 799 / 2 = 399.
  int16_t d_radius;
  pc::Extended kxy;
  // Eight cells, the last one blank, so that nothing may follow the shorter names.
  const char* shown;
};

const ChangeCase kChanges[] = {
    {"to 800 x 600", "4\r", 400, 300, 299, 399.0_ext / 299, "800x600 "},
    {"to 320 x 200", "1\r", 160, 100, 99, 159.0_ext / 99, "320x200 "},
    {"to the same mode", "3\r", 320, 240, 239, 319.0_ext / 239, "640x480 "},
};

TEST_F(ResolutionTest, ChangeRescalesTheViewAndKeepsTheCursorInPlace) {
  for (const ChangeCase& c : kChanges) {
    SCOPED_TRACE(c.name);
    // Every case starts again from 640x480, since the case before has left its own mode and scale
    // behind.
    app::CurMo = 3;
    app::SetGraphMode();  // entered from the picture
    app::DRadius = 239;
    app::Kxy = 319.0_ext / 239;
    Cur->SetPos(320, 240);
    Cur->hY = 48;
    KeyScript script(machine());
    script.ThenText(c.typed);
    app::SetGraphResolution();
    EXPECT_EQ(Cur->PosX, c.want_x);
    EXPECT_EQ(Cur->PosY, c.want_y);
    EXPECT_EQ(Cur->hY, 48) << "the size stays";
    EXPECT_EQ(app::DRadius, c.d_radius);
    EXPECT_EQ(app::Kxy, c.kxy);
    EXPECT_EQ(Man->Radius, 2);
    // The radius stays at 2 while the step per pixel follows the new height: 2/299 at 800x600,
    // 2/99 at 320x200.
    EXPECT_EQ(Man->Delta, 2 / static_cast<pc::Extended>(c.d_radius));
    EXPECT_FALSE(app::IsGraphInstalled);
    EXPECT_EQ(Text(27, 7, 8), c.shown) << "the information screen follows";
  }
}

}  // namespace
