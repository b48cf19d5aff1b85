// What program code sees of the PC: the instructions that reach hardware
// (IN, OUT, INT, CLI, STI, far calls) and memory, on the machine that the
// calling thread runs. Every call here is one use of the PC, so a pending
// keyboard interrupt is delivered at it.
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "pc/types.h"

namespace pc {

// The machine this thread runs program code on; set by RunProgram or a test.
// Inline: every pixel the program draws goes through it.
inline thread_local constinit Machine* tls_machine = nullptr;
[[noreturn]] void NoMachine();
inline Machine& This() {
  if (tls_machine == nullptr) [[unlikely]] NoMachine();
  return *tls_machine;
}
inline Machine* Bound() { return tls_machine; }
inline void Bind(Machine* machine) { tls_machine = machine; }

// Binds a machine to the current thread for a scope (tests).
class ScopedBind {
 public:
  explicit ScopedBind(Machine& m) : previous_(Bound()) { Bind(&m); }
  ~ScopedBind() { Bind(previous_); }
  ScopedBind(const ScopedBind&) = delete;
  ScopedBind& operator=(const ScopedBind&) = delete;

 private:
  Machine* previous_;
};

inline uint8_t inb(uint16_t port) { return This().In(port); }
inline void outb(uint16_t port, uint8_t value) { This().Out(port, value); }
inline void intr(uint8_t n, Regs& regs) { This().Interrupt(n, regs); }
inline void cli() { This().Cli(); }
inline void sti() { This().Sti(); }
inline void CallFar(FarPtr target, Regs& regs) { This().CallFar(target, regs); }
inline void CallInterrupt(FarPtr handler, Regs& regs) { This().CallInterruptHandler(handler, regs); }
inline FarPtr CodeAddress(FarRoutine routine) { return This().CodeAddress(routine); }

// Host pointer to seg:off. Inside the graphics window it is valid until the
// window moves and reaches to the window's end.
inline uint8_t* Mem(uint16_t seg, uint16_t off) {
  Machine& m = This();
  m.Touch();
  return m.memory().At(seg, off);
}
inline uint8_t* Mem(FarPtr p) { return Mem(FarSeg(p), FarOff(p)); }
template <class T>
T* MemAs(FarPtr p) { return reinterpret_cast<T*>(Mem(p)); }

// The far pointer of a host pointer into conventional memory (normalised:
// offset below 16).
FarPtr FarOf(const void* host);

}  // namespace pc
