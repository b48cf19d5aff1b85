// The pixel dump: the display read back row by row into "MandData.txt",
// through a buffered text stream of its own over the DOS file services.
//
// Every operation is checked and the first failure ends the program with a
// run-time error: DOS's error number when the file cannot be created (or a
// DOS call fails), 101 when DOS takes fewer bytes than it was given. Bytes
// that DOS took stay in the file; the handle is closed before the program
// ends, so nothing is written after the failure either.
#include "app/dump.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "svga/svga.h"

namespace app {

namespace {

constexpr uint16_t kBufferBytes = 4096;
constexpr uint16_t kNormalAttributes = 0;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kBlank = 0x20;

// The text file record, on the program's heap so that DOS can reach the name
// and the buffer.
struct TextFile {
  uint16_t handle;
  uint16_t used;                 // bytes waiting in buffer
  char name[sizeof kDumpFileName];
  uint8_t buffer[kBufferBytes + 3];  // past the end: room for a whole number's four bytes
};

// 0 when the call succeeded, else the error number to end with.
using IoResult = int;

IoResult CreateFile(TextFile& f) {
  pc::Regs r;
  r.set_ah(pc::kDosCreateFile);
  r.cx = kNormalAttributes;
  const pc::FarPtr name = pc::FarOfHeap(f.name);
  r.ds = pc::FarSeg(name);
  r.dx = pc::FarOff(name);
  pc::intr(pc::kDosVector, r);
  if (r.carry()) return r.ax;
  f.handle = r.ax;
  f.used = 0;
  return 0;
}

IoResult Flush(TextFile& f) {
  if (f.used == 0) return 0;
  pc::Regs r;
  r.set_ah(pc::kDosWriteFile);
  r.bx = f.handle;
  r.cx = f.used;
  const pc::FarPtr data = pc::FarOfHeap(f.buffer);
  r.ds = pc::FarSeg(data);
  r.dx = pc::FarOff(data);
  pc::intr(pc::kDosVector, r);
  if (r.carry()) return r.ax;
  const bool complete = r.ax == f.used;
  // What DOS did not take is gone; the bytes it took stay in the file.
  f.used = 0;
  return complete ? 0 : pc::kErrDiskWrite;
}

IoResult Put(TextFile& f, const uint8_t* bytes, uint16_t count) {
  if (f.used + count > kBufferBytes) {
    if (IoResult e = Flush(f)) return e;
  }
  std::memcpy(f.buffer + f.used, bytes, count);
  f.used = static_cast<uint16_t>(f.used + count);
  return 0;
}

IoResult CloseHandle(TextFile& f) {
  pc::Regs r;
  r.set_ah(pc::kDosCloseFile);
  r.bx = f.handle;
  pc::intr(pc::kDosVector, r);
  return r.carry() ? r.ax : 0;
}

IoResult Close(TextFile& f) {
  const IoResult flushed = Flush(f);
  const IoResult closed = CloseHandle(f);
  return flushed != 0 ? flushed : closed;
}

// A colour index in decimal, no leading zeros, and its blank.
struct alignas(8) Number {
  uint8_t text[4];
  uint8_t length;
};

constexpr auto kNumbers = [] {
  std::array<Number, 256> table{};
  for (int value = 0; value < 256; ++value) {
    Number& n = table[value];
    if (value >= 100) n.text[n.length++] = static_cast<uint8_t>('0' + value / 100);
    if (value >= 10) n.text[n.length++] = static_cast<uint8_t>('0' + value / 10 % 10);
    n.text[n.length++] = static_cast<uint8_t>('0' + value % 10);
    n.text[n.length++] = kBlank;
  }
  return table;
}();

// Put of each colour's number in turn: the same flushes, four bytes copied
// whatever the length, the fill level kept out of memory meanwhile.
IoResult PutNumbers(TextFile& f, const uint8_t* colours, int count) {
  uint16_t used = f.used;
  int i = 0;
  while (i < count) {
    // As many numbers as surely fit go in without a look at the fill level.
    int sure = (kBufferBytes - used) / static_cast<int>(sizeof(Number::text));
    if (sure > count - i) sure = count - i;
    for (const int end = i + sure; i < end; ++i) {
      const Number& n = kNumbers[colours[i]];
      std::memcpy(f.buffer + used, n.text, sizeof n.text);
      used = static_cast<uint16_t>(used + n.length);
    }
    if (i == count) break;
    const Number& n = kNumbers[colours[i]];
    if (used + n.length > kBufferBytes) {
      f.used = used;
      if (IoResult e = Flush(f)) return e;
      used = f.used;
    }
    std::memcpy(f.buffer + used, n.text, sizeof n.text);
    used = static_cast<uint16_t>(used + n.length);
    ++i;
  }
  f.used = used;
  return 0;
}

// Pixels are read a stretch of a row at a time.
constexpr int kStretch = 256;

[[noreturn]] __attribute__((noinline)) void Fail(TextFile* f, bool open, IoResult code) {
  if (open) CloseHandle(*f);
  pc::Dispose(f);
  pc::RunError(code);
}

}  // namespace

void SaveBitMap() {
  TextFile* f = pc::New<TextFile>();
  std::memcpy(f->name, kDumpFileName, sizeof kDumpFileName);
  if (IoResult e = CreateFile(*f)) Fail(f, false, e);

  static constexpr uint8_t kLineEnd[] = {kCr, kLf};
  const int16_t last_row = svga::GetMaxY;
  for (int16_t y = 0; y <= last_row; ++y) {
    const int16_t last_column = svga::GetMaxX;
    for (int x = 0; x <= last_column; x += kStretch) {
      const int count = last_column - x + 1 < kStretch ? last_column - x + 1 : kStretch;
      uint8_t colours[kStretch];
      svga::GetPixels(static_cast<int16_t>(x), y, static_cast<int16_t>(count), colours);
      if (IoResult e = PutNumbers(*f, colours, count)) Fail(f, true, e);
    }
    if (IoResult e = Put(*f, kLineEnd, sizeof kLineEnd)) Fail(f, true, e);
    if (y == INT16_MAX) break;
  }
  if (IoResult e = Close(*f)) Fail(f, false, e);
  pc::Dispose(f);
}

}  // namespace app
