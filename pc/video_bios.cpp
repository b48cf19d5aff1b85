#include "pc/video_bios.h"

#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/video.h"

#include <cstring>

namespace pc {

namespace {
constexpr uint8_t kFnSetMode = 0x00;
constexpr uint8_t kFnSetCursor = 0x02;
constexpr uint8_t kFnGetCursor = 0x03;
constexpr uint8_t kFnTeletype = 0x0E;
constexpr uint8_t kFnGetMode = 0x0F;
constexpr uint8_t kTextMode = 0x03;
constexpr uint16_t kBlankCell = 0x0720;  // a blank in light grey on black
}  // namespace

VideoBios::VideoBios(Machine& machine) : machine_(machine) {}

void VideoBios::Service(Regs& r) {
  switch (r.ah()) {
    case kFnSetMode:
      if ((r.al() & 0x7F) == kTextMode) SetTextMode();
      return;
    case kFnSetCursor:
      SetCursor(r.dl(), r.dh());
      return;
    case kFnGetCursor: {
      uint8_t col = 0, row = 0;
      GetCursor(&col, &row);
      r.set_dl(col);
      r.set_dh(row);
      r.cx = 0x0607;  // the underline cursor shape
      return;
    }
    case kFnTeletype:
      Teletype(r.al());
      return;
    case kFnGetMode:
      r.set_al(machine_.memory().Read8(kBiosDataSeg, kBdaVideoMode));
      r.set_ah(kTextColumns);
      r.set_bh(0);
      return;
    default:
      return;
  }
}

void VideoBios::SetTextMode() {
  Memory& mem = machine_.memory();
  for (int i = 0; i < kTextColumns * kTextRows; ++i)
    mem.Write16(kTextVideoSeg, static_cast<uint16_t>(2 * i), kBlankCell);
  mem.Write8(kBiosDataSeg, kBdaVideoMode, kTextMode);
  mem.Write16(kBiosDataSeg, kBdaScreenColumns, kTextColumns);
  mem.Write8(kBiosDataSeg, kBdaScreenRows, kTextRows - 1);
  mem.Write8(kBiosDataSeg, kBdaActivePage, 0);
  machine_.video().set_mode(kTextMode);
  SetCursor(0, 0);
}

void VideoBios::SetCursor(uint8_t column, uint8_t row) {
  machine_.memory().Write8(kBiosDataSeg, kBdaCursorPos, column);
  machine_.memory().Write8(kBiosDataSeg, kBdaCursorPos + 1, row);
}

void VideoBios::GetCursor(uint8_t* column, uint8_t* row) {
  *column = machine_.memory().Read8(kBiosDataSeg, kBdaCursorPos);
  *row = machine_.memory().Read8(kBiosDataSeg, kBdaCursorPos + 1);
}

void VideoBios::ScrollUp() {
  Memory& mem = machine_.memory();
  uint8_t* text = mem.At(kTextVideoSeg, 0);
  constexpr int kRowBytes = 2 * kTextColumns;
  std::memmove(text, text + kRowBytes, kRowBytes * (kTextRows - 1));
  for (int c = 0; c < kTextColumns; ++c)
    mem.Write16(kTextVideoSeg, static_cast<uint16_t>(kRowBytes * (kTextRows - 1) + 2 * c), kBlankCell);
}

void VideoBios::Teletype(uint8_t ch) {
  uint8_t col = 0, row = 0;
  GetCursor(&col, &row);
  switch (ch) {
    case 0x07:  // bell
      return;
    case 0x08:
      if (col > 0) --col;
      break;
    case 0x0D:
      col = 0;
      break;
    case 0x0A:
      ++row;
      break;
    default:
      machine_.memory().Write8(kTextVideoSeg, static_cast<uint16_t>(2 * (row * kTextColumns + col)), ch);
      if (++col >= kTextColumns) {
        col = 0;
        ++row;
      }
      break;
  }
  if (row >= kTextRows) {
    ScrollUp();
    row = kTextRows - 1;
  }
  SetCursor(col, row);
}

}  // namespace pc
