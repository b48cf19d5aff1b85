// The resolution menu: lists the modes the user may pick, reads the choice,
// opens it once to learn its geometry and rescales the view and the cursor.
#include "app/resolution.h"

#include <string>

#include "crt/console.h"
#include "app/cursor.h"
#include "app/mandelbrot.h"
#include "app/screens.h"
#include "app/viewer.h"
#include "pc/extended.h"
#include "svga/svga.h"

namespace app {

using namespace crt;

namespace {

// The largest entry of the table is kept out of the menu.
constexpr int16_t kLastOffered = kLastMode - 1;
constexpr int kFieldWidth = 20;

constexpr uint8_t kTopDividerRow = 2;
constexpr uint8_t kBottomDividerRow = 11;
constexpr uint8_t kFirstEntryRow = 4;  // entry k stands on row 3 + k
constexpr uint8_t kDigitColumn = 28;
constexpr uint8_t kSizeColumn = 30;
constexpr uint8_t kMarkerColumn = 42;
constexpr int kPromptRow = 17;

constexpr uint8_t EntryRow(int16_t entry) { return static_cast<uint8_t>(kFirstEntryRow - 1 + entry); }
static_assert(EntryRow(kLastOffered) < kBottomDividerRow, "the menu's entries stand above its bottom divider");

void DrawMenu() {
  OpenTextScreen(kHelpTitle);
  Divider(kTopDividerRow, Brown);
  Typs(15, kTopDividerRow, " Avaiable display resolutions (only 256 colors)", LightGray);
  for (int16_t k = kFirstMode; k <= kLastOffered; ++k) {
    Typs(kDigitColumn, EntryRow(k), IntStr(k), White);
    Typs(kSizeColumn, EntryRow(k), "- " + IntStr(MoTab[k].x) + "x" + IntStr(MoTab[k].y), Green);
  }
  Typs(kMarkerColumn, EntryRow(CurMo), "[prev. selected]", LightGray);
  Divider(kBottomDividerRow, Brown);
  GotoXY(1, kPromptRow);
  WriteLn("Select preffered resolution...");
  Write("Mode No: ");
}

// Reads until a number of an offered entry is typed; anything else blanks
// the field and reads again.
int16_t ReadChoice() {
  const int column = WhereX(), row = WhereY();
  for (;;) {
    GotoXY(column, row);
    WriteChar(' ', kFieldWidth);
    GotoXY(column, row);
    const int32_t choice = ReadInt();
    if (IOResult() == 0 && choice >= kFirstMode && choice <= kLastOffered) return static_cast<int16_t>(choice);
  }
}

int16_t RoundToPixel(pc::Extended v) { return static_cast<int16_t>(pc::RoundToInteger(v)); }

}  // namespace

void SetGraphResolution() {
  if (IsGraphInstalled) RetTextMode();
  DrawMenu();
  // Where the cursor stands, as fractions of the mode opened last.
  const pc::Extended px = static_cast<pc::Extended>(Cur->PosX) / svga::GetPortX;
  const pc::Extended py = static_cast<pc::Extended>(Cur->PosY) / svga::GetPortY;
  CurMo = ReadChoice();

  // Opened once for its geometry; a mode the adapter refuses ends the program there.
  SetGraphMode();
  SetViewScale();
  RetTextMode();

  Man->Delta = Man->Radius / DRadius;
  Cur->SetPos(RoundToPixel(svga::GetPortX * px), RoundToPixel(svga::GetPortY * py));
  RefreshDisplay();
}

}  // namespace app
