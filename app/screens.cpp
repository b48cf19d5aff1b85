// The information and help screens, and the positioned writers that the
// screens, the prompts and the resolution menu share.
#include "app/screens.h"

#include <array>
#include <span>
#include <string>

#include "crt/console.h"
#include "app/cursor.h"
#include "app/mandelbrot.h"
#include "app/viewer.h"
#include "pc/extended.h"
#include "svga/svga.h"

namespace app {

using namespace crt;

namespace {

// Draws the text-mode information and help screens from constant tables that pair each text or
// value with its column and row. OpenTextScreen clears the screen and draws the banner; the tables
// are then written through Typs, Typf and Divider, which move the console cursor and bring it
// back. Each screen therefore places the waiting cursor with its own GotoXY, and the order of
// writes matters where two of them share cells. ShowText reads the view and the zoom cursor
// through Man and Cur, so both must exist before it is called.
constexpr int kScreenColumns = 80;
constexpr char kDash = '-';

// Code page 437 shades, light to dark.
constexpr char kLightShade = '\xB0';
constexpr char kMediumShade = '\xB1';
constexpr char kDarkShade = '\xB2';
constexpr std::string_view kShadesUp{"\xB0\xB1\xB2", 3};
constexpr std::string_view kShadesDown{"\xB2\xB1\xB0", 3};
static_assert(kShadesUp[0] == kLightShade && kShadesUp[1] == kMediumShade && kShadesUp[2] == kDarkShade);

// Three shades, a 19-character title and three more shades fill columns 18 to 42; a title of
// another length moves the right end.
constexpr int kBannerColumn = 18;
constexpr int kBannerRow = 1;

// ---- the credits block of the help screen ----
constexpr int kCreditsColumn = 40;
constexpr int kCreditsFirstRow = 21;
constexpr std::size_t kCreditsWidth = 41;  // reaches the last column
constexpr std::array<std::string_view, 4> kCredits = {
    "Vorlenta v2.0",
    "Escape-time renderer, 80-bit",
    "Runs on its own virtual PC",
    "Keyboard-driven since day one",
};

// Right-aligned in the block's width, one blank kept at the right.
std::string CreditLine(std::string_view text) {
  // The text may have 40 characters at most: the count is unsigned, so a longer one would wrap to
  // a huge number of blanks. "Vorlenta v2.0" has 13, which gives 27 blanks, the text and one
  // blank, 41 in all.
  std::string line(kCreditsWidth - 1 - text.size(), ' ');
  line += text;
  line += ' ';
  return line;
}

// ---- the key list of the help screen ----
struct HelpLine {
  uint8_t row;
  // Set by hand from the key's length: 11 minus it on the left, 51 minus it on the right. ESC thus
  // starts at 8 and BACK SPACE at 41.
  uint8_t key_column;
  std::string_view key;  // ends at column 10 (left) or 50 (right)
  uint8_t text_column;
  std::string_view text;
};

constexpr uint8_t kLeftText = 12;
constexpr uint8_t kRightText = 52;
constexpr uint8_t kHelpDividerRow = 10;

// Above the divider: the display commands; below it: the cursor.
constexpr HelpLine kHelpTop[] = {
    {4, 10, "R", kLeftText, "-render image"},
    {4, 41, "BACK SPACE", kRightText, "-reset Madnelbrot"},
    {5, 10, "T", kLeftText, "-text info"},
    {5, 50, "P", kRightText, "-select view point"},
    {6, 6, "ENTER", kLeftText, "-render/text switch"},
    {6, 50, "M", kRightText, "-select magnify"},
    {7, 8, "ESC", kLeftText, "-render terminate, exit"},
    {7, 50, "O", kRightText, "-select radius"},
    {8, 10, "Q", kLeftText, "-draft/best render quality"},
    {9, 10, "F", kLeftText, "-save 'MandData.txt' file"},
    {9, 50, "G", kRightText, "-graphical resolution"},
};
// Row 22 is shared with the credits, which start at column 40; its text runs from column 12 to 25
// and must stay short of them.
constexpr HelpLine kHelpBottom[] = {
    {11, 6, "SPACE", kLeftText, "-on/off cursor"},
    {11, 50, "C", kRightText, "-cursor to center"},
    {12, 1, "Cursor Pad", kLeftText, "-cursor movement"},
    {12, 50, "A", kRightText, "-apply cursor frame"},
    {13, 3, "Home/End", kLeftText, "-cursor to left/right display edge"},
    {13, 50, "S", kRightText, "-set viewpoint to cursor"},
    {14, 2, "PgUp/PgDn", kLeftText, "-cursor to top/bottom display edge"},
    {15, 8, "+/-", kLeftText, "-cursor size"},
    {16, 7, "1..0", kLeftText, "-zoom in : cursor size = display * n/10"},
    {17, 1, "SHIFT+1..0", kLeftText, "-zoom out: cursor size = display * n"},
    {19, 1, "with SHIFT", kLeftText, "-fast cursor movement, size etc."},
    {22, 7, "F1,H", kLeftText, "-keyboard help"},
};

// ---- the labels of the information screen ----
struct Label {
  uint8_t column;
  uint8_t row;
  std::string_view text;
};

// Labels and value fields are placed separately and must move together: "View position: " has 15
// characters from column 12, ends at 26, and its field starts at 27.
constexpr Label kInfoLabels[] = {
    {12, 3, "View position: "},
    {46, 3, " x "},
    {14, 4, "View radius: "},
    {18, 5, "Magnify: "},
};
constexpr Label kSettingLabels[] = {
    {15, 7, "Resolution: "},
    {38, 7, "Quality: "},
};
constexpr Label kCursorLabels[] = {
    {22, 9, "Current cursor position: "},
    {52, 9, " x "},
    {22, 10, " Current cursor magnify: "},
};

// The values of the information screen: where each stands, its width and decimals.
struct Field {
  uint8_t column;
  uint8_t row;
  uint8_t width;
  uint8_t decimals;
};
// A width of 18 with 15 decimals leaves room for a sign, one digit and the point, as in
// -0.500000000000000.
constexpr Field kPosXField{27, 3, 18, 15};
constexpr Field kPosYField{49, 3, 18, 15};
constexpr Field kRadiusField{27, 4, 18, 15};
constexpr Field kMagnifyField{26, 5, 18, 9};
constexpr Field kCursorXField{47, 9, 4, 2};
constexpr Field kCursorYField{55, 9, 4, 2};
constexpr Field kCursorMagField{47, 10, 6, 2};
// Used for its position alone; ShowText supplies the text through WriteText.
constexpr Label kResolutionAt{27, 7, ""};
constexpr Label kQualityAt{47, 7, ""};
// The six blanks are columns 6 to 11, and the key name fills 7 to 10 of them.
constexpr Label kHelpHint{1, 15, "Press      for help"};
constexpr Label kHelpHintKey{7, 15, "[F1]"};

constexpr uint8_t kViewDividerRow = 6;
constexpr uint8_t kSettingDividerRow = 8;
constexpr uint8_t kCursorDividerRow = 11;

// Where the prompts begin writing below the information screen.
constexpr int kPromptColumn = 1;
constexpr int kPromptRow = 17;
// The help screen's heading and its last line; the cursor waits one blank
// after "Select your command".
constexpr uint8_t kHelpHeadingRow = 2;
constexpr Label kHelpHeading{30, kHelpHeadingRow, " Keyboard controls "};
constexpr uint8_t kCommandRow = 24;
constexpr Label kCommandLine{1, kCommandRow, "Select your command"};
constexpr int kCommandColumn = kCommandLine.column + static_cast<int>(kCommandLine.text.size()) + 1;
// 1 + 19 + 1: the text fills columns 1 to 19 and column 20 stays blank.
static_assert(kCommandColumn == 21);

constexpr int kFirstColumn = 1;

void WriteLabels(std::span<const Label> labels) {
  for (const Label& l : labels) Typs(l.column, l.row, l.text, Green);
}

void WriteField(const Field& f, pc::Extended value) { Typf(f.column, f.row, value, f.width, f.decimals); }
void WriteText(const Label& at, std::string_view text, uint8_t colour) { Typs(at.column, at.row, text, colour); }
void WriteLabel(const Label& l, uint8_t colour) { WriteText(l, l.text, colour); }

void WriteHelpLines(std::span<const HelpLine> lines) {
  for (const HelpLine& h : lines) {
    Typs(h.key_column, h.row, h.key, White);
    Typs(h.text_column, h.row, h.text, Green);
  }
}

}  // namespace

void OpenTextScreen(std::string_view title) {
  if (IsGraphInstalled) RetTextMode();
  ClrScr();
  // The divider fills the whole row, so it has to come before the banner that is written over it.
  Divider(kBannerRow, Brown);
  GotoXY(kBannerColumn, kBannerRow);
  TextColor(Cyan);
  TextBackground(Black);
  Write(kShadesUp);
  TextColor(Black);
  TextBackground(Cyan);
  Write(title);
  TextColor(Cyan);
  TextBackground(Black);
  Write(kShadesDown);
  WriteLn();
}

// ---- positioned writers ----

void Typs(uint8_t X, uint8_t Y, std::string_view S, uint8_t colour) {
  const int column = WhereX(), row = WhereY();
  TextColor(colour);
  GotoXY(X, Y);
  Write(S);
  // The colour goes to light gray, not back to what it was, and the background is left alone;
  // ShowHelp relies on that for its blue credits.
  TextColor(LightGray);
  GotoXY(column, row);
}

void Typf(uint8_t X, uint8_t Y, pc::Extended V, uint8_t W, uint8_t D) {
  const int column = WhereX(), row = WhereY();
  TextColor(LightGray);
  GotoXY(X, Y);
  WriteReal(V, W, D);
  GotoXY(column, row);
}

void Divider(uint8_t Y, uint8_t colour) {
  const int column = WhereX(), row = WhereY();
  TextColor(colour);
  GotoXY(kFirstColumn, Y);
  Write(std::string(kScreenColumns, kDash));
  TextColor(LightGray);
  GotoXY(column, row);
}

// ---- the screens ----

void ShowText() {
  OpenTextScreen(kInfoTitle);
  WriteLabels(kInfoLabels);
  Divider(kViewDividerRow, Brown);
  WriteLabels(kSettingLabels);
  Divider(kSettingDividerRow, Brown);
  WriteLabels(kCursorLabels);
  Divider(kCursorDividerRow, Brown);
  WriteLabel(kHelpHint, LightGray);
  // Written after the hint, whose blanks would otherwise wipe the key name out.
  WriteLabel(kHelpHintKey, White);
  // The writers below restore this position, so the cursor still stands here on return, ready for
  // a prompt.
  GotoXY(kPromptColumn, kPromptRow);

  WriteField(kPosXField, Man->PosX);
  WriteField(kPosYField, Man->PosY);
  WriteField(kRadiusField, Man->Radius);
  WriteField(kMagnifyField, Man->Magnify);
  const MoRec& mode = MoTab[CurMo];
  WriteText(kResolutionAt, IntStr(mode.x) + "x" + IntStr(mode.y), LightGray);
  // Any quality but the best shows its number, so 8 would read Draft/8.
  WriteText(kQualityAt, RenderQuality == kBestQuality ? std::string("Best") : "Draft/" + IntStr(RenderQuality),
            LightGray);
  pc::Extended x = 0, y = 0;
  Cur->GetPos(x, y);
  WriteField(kCursorXField, x);
  WriteField(kCursorYField, y);
  WriteField(kCursorMagField, Cur->Mag);
}

void ShowHelp() {
  OpenTextScreen(kHelpTitle);
  Divider(kHelpHeadingRow, Brown);
  WriteLabel(kHelpHeading, LightGray);
  WriteHelpLines(kHelpTop);
  Divider(kHelpDividerRow, Brown);
  WriteHelpLines(kHelpBottom);
  // Typs sets no background, so this one holds for the whole loop; the equal length of the credit
  // lines makes them a solid block on rows 21 to 24.
  TextBackground(Blue);
  for (std::size_t i = 0; i < kCredits.size(); ++i)
    Typs(kCreditsColumn, static_cast<uint8_t>(kCreditsFirstRow + i), CreditLine(kCredits[i]), LightGray);
  // Must be reset before the command line, or that and later text would stand on blue.
  TextBackground(Black);
  WriteLabel(kCommandLine, LightGray);
  GotoXY(kCommandColumn, kCommandRow);
}

}  // namespace app
