// The console's screen side: text straight into text video memory at
// B800:0000 (80 x 25 cells of character and attribute), the cursor kept by
// the video BIOS so that everything else that writes at the cursor (the run
// time's reports through DOS) goes on where the program left off.
#include <algorithm>

#include "crt/console.h"
#include "crt/console_number.h"
#include "pc/cpu.h"
#include "pc/extended.h"
#include "pc/memory.h"

namespace crt {

ScreenState screen_state;

namespace {

constexpr uint8_t kFnSetCursor = 0x02;
constexpr uint8_t kFnGetCursor = 0x03;
constexpr uint8_t kCursorPage = 0;

constexpr uint8_t kForegroundMask = 0x0F;
constexpr uint8_t kBackgroundMask = 0x70;  // the blink bit above stays clear
constexpr int kBackgroundShift = 4;
constexpr uint8_t kBackgroundColours = 0x07;

constexpr char kBell = 0x07;
constexpr char kBackspace = 0x08;
constexpr char kLineFeed = 0x0A;
constexpr char kCarriageReturn = 0x0D;
constexpr char kBlank = ' ';

constexpr int kCellBytes = 2;
constexpr int kRowBytes = kCellBytes * pc::kTextColumns;

// 0-based cursor, as the BIOS keeps it.
struct Cursor {
  int column = 0;
  int row = 0;
};

Cursor GetCursor() {
  pc::Regs r;
  r.set_ah(kFnGetCursor);
  r.set_bh(kCursorPage);
  pc::intr(pc::kVideoBiosVector, r);
  return {r.dl(), r.dh()};
}

void SetCursor(Cursor c) {
  pc::Regs r;
  r.set_ah(kFnSetCursor);
  r.set_bh(kCursorPage);
  r.set_dl(static_cast<uint8_t>(c.column));
  r.set_dh(static_cast<uint8_t>(c.row));
  pc::intr(pc::kVideoBiosVector, r);
}

uint8_t* Cell(int column, int row) {
  return pc::Mem(pc::kTextVideoSeg, static_cast<uint16_t>(row * kRowBytes + column * kCellBytes));
}

void BlankRow(int row) {
  uint8_t* cell = Cell(0, row);
  for (int c = 0; c < pc::kTextColumns; ++c, cell += kCellBytes) {
    cell[0] = kBlank;
    cell[1] = TextAttr;
  }
}

void ScrollUp() {
  uint8_t* text = Cell(0, 0);
  std::copy(text + kRowBytes, text + kRowBytes * pc::kTextRows, text);
  BlankRow(pc::kTextRows - 1);
}

void NextRow(Cursor& c) {
  if (++c.row == pc::kTextRows) {
    ScrollUp();
    c.row = pc::kTextRows - 1;
  }
}

void Put(Cursor& c, char ch) {
  switch (ch) {
    case kBell:
      return;
    case kBackspace:
      if (c.column > 0) --c.column;
      return;
    case kCarriageReturn:
      c.column = 0;
      return;
    case kLineFeed:
      NextRow(c);
      return;
    default:
      break;
  }
  uint8_t* cell = Cell(c.column, c.row);
  cell[0] = static_cast<uint8_t>(ch);
  cell[1] = TextAttr;
  if (++c.column == pc::kTextColumns) {
    c.column = 0;
    NextRow(c);
  }
}

}  // namespace

// Standard output needs no binding here: Write is the console, and the run
// time's own reports follow the same BIOS cursor.
void InitConsole() { HookCtrlBreak(); }

void ClrScr() {
  CheckBreak();
  for (int row = 0; row < pc::kTextRows; ++row) BlankRow(row);
  SetCursor({0, 0});
}

void GotoXY(int column, int row) {
  if (column < 1 || column > pc::kTextColumns || row < 1 || row > pc::kTextRows) return;
  SetCursor({column - 1, row - 1});
}

int WhereX() { return GetCursor().column + 1; }
int WhereY() { return GetCursor().row + 1; }

void TextColor(uint8_t colour) {
  TextAttr = static_cast<uint8_t>((TextAttr & kBackgroundMask) | (colour & kForegroundMask));
}

void TextBackground(uint8_t colour) {
  TextAttr = static_cast<uint8_t>((TextAttr & kForegroundMask) |
                                  ((colour & kBackgroundColours) << kBackgroundShift));
}

void Write(std::string_view text) {
  CheckBreak();
  Cursor c = GetCursor();
  for (char ch : text) Put(c, ch);
  SetCursor(c);
}

void WriteLn(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void WriteChar(char c, int width) {
  std::string text(static_cast<size_t>(std::max(width - 1, 0)), kBlank);
  text += c;
  Write(text);
}

void WriteInt(int32_t value, int width) { Write(IntStr(value, width)); }
void WriteReal(pc::Extended value, int width, int decimals) { Write(RealStr(value, width, decimals)); }

std::string IntStr(int32_t value, int width) { return FormatInt(value, width); }
std::string RealStr(pc::Extended value, int width, int decimals) { return FormatReal(value, width, decimals); }

}  // namespace crt
