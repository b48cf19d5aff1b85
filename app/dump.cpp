// The pixel dump: the display read back pixel by pixel into "MandData.txt",
// through a buffered text stream of its own over the DOS file services.
//
// Every operation is checked and the first failure ends the program with a
// run-time error: DOS's error number when the file cannot be created (or a
// DOS call fails), 101 when DOS takes fewer bytes than it was given. Bytes
// that DOS took stay in the file; the handle is closed before the program
// ends, so nothing is written after the failure either.
#include "app/dump.h"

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
  uint8_t buffer[kBufferBytes];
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
uint16_t FormatNumber(uint8_t value, uint8_t* out) {
  uint16_t n = 0;
  if (value >= 100) out[n++] = static_cast<uint8_t>('0' + value / 100);
  if (value >= 10) out[n++] = static_cast<uint8_t>('0' + value / 10 % 10);
  out[n++] = static_cast<uint8_t>('0' + value % 10);
  out[n++] = kBlank;
  return n;
}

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
    for (int16_t x = 0; x <= last_column; ++x) {
      uint8_t text[4];
      const uint16_t n = FormatNumber(svga::GetPixel(x, y), text);
      if (IoResult e = Put(*f, text, n)) Fail(f, true, e);
      if (x == INT16_MAX) break;
    }
    if (IoResult e = Put(*f, kLineEnd, sizeof kLineEnd)) Fail(f, true, e);
    if (y == INT16_MAX) break;
  }
  if (IoResult e = Close(*f)) Fail(f, false, e);
  pc::Dispose(f);
}

}  // namespace app
