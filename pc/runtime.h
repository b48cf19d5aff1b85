// The run time of the program: what a compiler's system library does on a PC.
//
// - RunProgram starts the program on the calling thread: binds the machine,
//   refuses a machine without a coprocessor, turns on the FPU traps (overflow,
//   division by zero, invalid operation), and catches every way out.
// - Exit procedures run on every way out, last added first: the normal end,
//   Halt, a run-time error, Ctrl-Break.
// - A run-time error ends with "Runtime error N at ADDR." on standard output
//   and exit code N. ADDR is the failing instruction's address relative to the
//   start of the executable, as SSSS:OOOO, so it is stable from run to run.
// - The heap: GetMem serves every request of the program from conventional
//   memory and ends the program with run-time error 203 when it cannot.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "pc/types.h"

namespace pc {

class Machine;

using ExitProc = void (*)();

constexpr int kErrDivisionByZero = 200;
constexpr int kErrHeapOverflow = 203;
constexpr int kErrFloatOverflow = 205;
constexpr int kErrInvalidFloatOp = 207;
constexpr int kErrDiskWrite = 101;
constexpr int kExitCtrlBreak = 255;

// Per-machine state of the run time.
class Runtime {
 public:
  std::vector<ExitProc> exit_procs;  // run last first
  int exit_code = 0;                 // of the run that ended
  std::string report;                // the run-time error line, empty otherwise
  std::string host_message;          // why the host ended the run, empty otherwise
};

// Runs entry as the program on the calling thread and returns its exit code.
int RunProgram(Machine& machine, void (*entry)());

void AddExitProc(ExitProc proc);

// End the program with an exit code, running the exit procedures.
[[noreturn]] void Halt(int code);
// End with a run-time error report; ADDR is the caller's return address.
[[noreturn]] void RunError(int code);
[[noreturn]] void RunErrorAt(int code, const void* code_address);
// The host ends the run (a script ran out): no exit procedures, no report;
// the message goes to the host's standard error.
[[noreturn]] void EndRun(int status, std::string message);

// "SSSS:OOOO" for a code address, relative to the executable's start.
std::string FormatCodeAddress(const void* code_address);

// Turns on the coprocessor traps for the calling thread (the run time does it
// for the program thread; threads started after it inherit them).
void EnableFpuTraps();
// Turns them off again.
void DisableFpuTraps();

// Ends the program with the run-time error of an unmasked floating-point
// exception (kFpu* flags) raised at code_address, as the coprocessor's trap
// does: the software type's operations call it.
[[noreturn]] void RaiseFpuTrap(unsigned exceptions, const void* code_address);

// Runs fn on a helper thread of the program with a trap guard: a floating-point
// trap inside it returns false instead of ending the program, so the program
// thread can redo the work and fail where the program itself would.
bool RunTrapGuarded(void (*fn)(void*), void* arg);

// ---- heap ----
FarPtr GetMem(uint16_t bytes);          // run-time error 203 when it cannot be met
FarPtr TryGetMem(uint16_t bytes);       // 0 when it cannot be met
void FreeMem(FarPtr block, uint16_t bytes);
uint32_t MemAvail();                    // free bytes in all
uint32_t MaxAvail();                    // the largest free block

void* HostOf(FarPtr p);

// New/Dispose of an object on the program's heap.
template <class T, class... Args>
T* New(Args&&... args) {
  static_assert(sizeof(T) < 0xFFF0);
  void* raw = HostOf(GetMem(static_cast<uint16_t>(sizeof(T))));
  return ::new (raw) T(static_cast<Args&&>(args)...);
}
FarPtr FarOfHeap(const void* host);
template <class T>
void Dispose(T*& p) {
  if (p == nullptr) return;
  p->~T();
  FreeMem(FarOfHeap(p), static_cast<uint16_t>(sizeof(T)));
  p = nullptr;
}

}  // namespace pc
