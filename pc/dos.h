// DOS services (int 21h) of the virtual PC, and the memory it manages.
//
//   AH=25h  set interrupt vector AL to DS:DX
//   AH=35h  get interrupt vector AL into ES:BX
//   AH=3Ch  create or empty the file named by the ASCIIZ string at DS:DX -> AX handle
//   AH=3Eh  close handle BX
//   AH=40h  write CX bytes from DS:DX to handle BX -> AX bytes written (fewer: disk full)
// Errors set the carry flag with the DOS error number in AX: 3 path not found,
// 4 too many open files, 5 access denied (also a directory or a read-only file
// of that name, and a FIFO, socket or device), 6 invalid handle, 29 write fault
// (on close: bytes a write took did not reach the disk). A write that fails
// other than for a full disk sets the carry with the error of its errno.
// Writes to a file are kept back and reach the host in large pieces, but only
// as far as the disk has room reserved for them: a short write still comes in
// the call that makes it.
// Files live in the host's current directory; the PC's DOS has no other.
// Handles 1 and 2 are the console: text goes to the screen at the BIOS cursor.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pc/types.h"

namespace pc {

class Machine;

constexpr uint8_t kDosSetVector = 0x25;
constexpr uint8_t kDosGetVector = 0x35;
constexpr uint8_t kDosCreateFile = 0x3C;
constexpr uint8_t kDosCloseFile = 0x3E;
constexpr uint8_t kDosWriteFile = 0x40;

constexpr uint16_t kDosErrPathNotFound = 3;
constexpr uint16_t kDosErrTooManyFiles = 4;
constexpr uint16_t kDosErrAccessDenied = 5;
constexpr uint16_t kDosErrInvalidHandle = 6;
constexpr uint16_t kDosErrWriteFault = 29;

constexpr uint16_t kStdOutHandle = 1;
constexpr uint16_t kStdErrHandle = 2;

class Dos {
 public:
  explicit Dos(Machine& machine);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  void Service(Regs& regs);  // int 21h

  // Typed services behind the dispatcher; results as DOS gives them.
  struct Result {
    uint16_t value = 0;   // handle or bytes written
    uint16_t error = 0;   // DOS error number, 0 on success
  };
  Result CreateFile(const std::string& name);
  Result WriteFile(uint16_t handle, const uint8_t* data, uint16_t count);
  Result CloseFile(uint16_t handle);

  // Console output through the video BIOS teletype (handles 1 and 2).
  void WriteConsole(const std::string& text);

  // ---- the heap arena in conventional memory, paragraph granular ----
  uint32_t HeapStart() const { return heap_start_; }
  uint32_t HeapEnd() const { return heap_end_; }
  FarPtr Allocate(uint16_t bytes);            // 0 when it cannot be met
  void Release(FarPtr block, uint16_t bytes);
  uint32_t FreeBytes() const;
  uint32_t LargestFree() const;

 private:
  // Bytes a file was given and the host has not been handed yet. Only bytes
  // the disk has room for are kept back (see WriteFile), so a write that
  // would come up short still does so in the call that makes it.
  struct WriteBehind {
    uint64_t offset = 0;          // where the kept bytes go in the file
    uint64_t reserved_end = 0;    // the file's room ends here
    int room_fd = -1;             // a nameless file holding the room not yet written
    bool reservable = true;       // false: every write goes straight through
    bool lost = false;            // a flush came up short; the next call says so
    std::vector<uint8_t> kept;
  };
  bool Keep(int fd, WriteBehind& w, uint16_t count);
  bool FlushKept(int fd, WriteBehind& w);
  void ReleaseRoom(int fd, WriteBehind& w);

  Machine& machine_;
  std::map<uint16_t, int> files_;           // DOS handle -> host descriptor
  std::map<uint16_t, WriteBehind> kept_;    // DOS handle -> its unwritten bytes
  std::map<uint32_t, uint32_t> free_;       // free blocks: linear start -> bytes
  uint32_t heap_start_ = 0;
  uint32_t heap_end_ = 0;
};

}  // namespace pc
