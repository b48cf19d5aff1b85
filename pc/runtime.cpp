#include "pc/runtime.h"

#include <fenv.h>
#include <signal.h>
#include <setjmp.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/extended.h"
#include "pc/machine.h"

#if !defined(__EMSCRIPTEN__)
extern "C" char __executable_start;
#endif

namespace pc {

namespace {

// How the program ends other than by returning: thrown by Halt and friends,
// caught only at the top of the program thread.
struct ProgramEnd {
  int code;
  bool run_exit_procs;
  std::string report;
  std::string host_message;
};

// Floating-point traps cannot be thrown through; the handler jumps to the
// top of whichever thread armed a jump buffer.
thread_local sigjmp_buf* tls_trap_jump = nullptr;
thread_local int tls_trap_code = 0;
thread_local const void* tls_trap_address = nullptr;

#if defined(__EMSCRIPTEN__)
// WebAssembly has no signals: only the software type traps, from plain code,
// so its trap is thrown to the guard. A longjmp would not do: emscripten's
// lowering of it (3.1.6, LLVM 14) stops it at the first frame on its way that
// has C++ cleanups, where the call returns as if nothing had happened, and the
// program goes on past the fault.
struct FpuTrapThrown {
  int code;
  const void* address;
};
thread_local int tls_trap_guards = 0;  // guards armed on this thread

class ArmedTrapGuard {
 public:
  ArmedTrapGuard() { ++tls_trap_guards; }
  ~ArmedTrapGuard() { --tls_trap_guards; }
  ArmedTrapGuard(const ArmedTrapGuard&) = delete;
  ArmedTrapGuard& operator=(const ArmedTrapGuard&) = delete;
};
#endif

constexpr unsigned kX87Invalid = 0x01;
constexpr unsigned kX87Denormal = 0x02;
constexpr unsigned kX87ZeroDivide = 0x04;
constexpr unsigned kX87Overflow = 0x08;
constexpr int kExitTrapOutsideProgram = 70;  // EX_SOFTWARE: an internal fault of the host

#if defined(__x86_64__)
constexpr unsigned kExceptionBits = 0x3F;  // the six exception flags, x87 and SSE alike
constexpr int kMxcsrMaskShift = 7;         // SSE: the mask bits sit above the flags

// x87 control word: precision control 64-bit significand (11b in bits 8-9),
// rounding to nearest (00b in bits 10-11).
constexpr uint16_t kPrecisionRoundingMask = 0x0F00;
constexpr uint16_t kExtendedPrecision = 0x0300;
#endif

int ErrorOfExceptionBits(unsigned bits) {
  if (bits & kX87Invalid) return kErrInvalidFloatOp;
  if (bits & kX87ZeroDivide) return kErrDivisionByZero;
  if (bits & kX87Overflow) return kErrFloatOverflow;
  if (bits & kX87Denormal) return kErrInvalidFloatOp;
  return kErrInvalidFloatOp;
}

[[noreturn]] void JumpToTrapGuard(int code, const void* address) {
#if defined(__EMSCRIPTEN__)
  const bool guarded = tls_trap_guards > 0;
#else
  const bool guarded = tls_trap_jump != nullptr;
#endif
  if (!guarded) {
    static const char msg[] = "vorlenta: floating-point trap outside the program\n";
    ssize_t ignored = write(2, msg, sizeof msg - 1);
    (void)ignored;
    _exit(kExitTrapOutsideProgram);
  }
#if defined(__EMSCRIPTEN__)
  throw FpuTrapThrown{code, address};
#endif
  tls_trap_code = code;
  tls_trap_address = address;
  siglongjmp(*tls_trap_jump, 1);
}

#if defined(__x86_64__)
void TrapHandler(int, siginfo_t* info, void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  const void* pc_address = reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
  int code = kErrInvalidFloatOp;
  const void* address = pc_address;
  if (info->si_code == FPE_INTDIV) {
    code = kErrDivisionByZero;
  } else if (uc->uc_mcontext.fpregs != nullptr) {
    const auto* fp = uc->uc_mcontext.fpregs;
    unsigned x87 = fp->swd & ~fp->cwd & kExceptionBits;
    unsigned sse = fp->mxcsr & ~(fp->mxcsr >> kMxcsrMaskShift) & kExceptionBits;
    if (x87 != 0) {
      // x87 faults arrive at the next x87 instruction; FIP names the faulting one.
      code = ErrorOfExceptionBits(x87);
      address = reinterpret_cast<const void*>(fp->rip);
    } else if (sse != 0) {
      code = ErrorOfExceptionBits(sse);
    }
  }
  JumpToTrapGuard(code, address);
}
#else
// Elsewhere only the software type raises the run time's floating-point errors.
void TrapHandler(int, siginfo_t*, void*) { JumpToTrapGuard(kErrInvalidFloatOp, nullptr); }
#endif

void InstallTrapHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = TrapHandler;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, nullptr);
  });
}

void ClearFpuAfterTrap() {
#if defined(__x86_64__)
  __asm__ volatile("fnclex");
#endif
  feclearexcept(FE_ALL_EXCEPT);
#if VORLENTA_SOFT_EXTENDED
  tls_soft_flags = 0;
#endif
}


std::string ReportLine(int code, const void* address) {
  return "Runtime error " + std::to_string(code) + " at " + FormatCodeAddress(address) + ".";
}

void RunExitProcs(Runtime& rt) {
  // An exit procedure that itself ends the program ends only itself.
  while (!rt.exit_procs.empty()) {
    ExitProc proc = rt.exit_procs.back();
    rt.exit_procs.pop_back();
    try {
      proc();
    } catch (ProgramEnd&) {
    }
  }
}

}  // namespace

std::string FormatCodeAddress(const void* code_address) {
#if defined(__EMSCRIPTEN__)
  const uintptr_t base = 0;  // WebAssembly's code is not in memory: its addresses are offsets
#else
  const uintptr_t base = reinterpret_cast<uintptr_t>(&__executable_start);
#endif
  auto offset = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code_address) - base);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", (offset >> 16) & 0xFFFF, offset & 0xFFFF);
  return buf;
}

void EnableFpuTraps() {
#if defined(__x86_64__)
  // 80-bit arithmetic: precision control at 64 bits, rounding to nearest.
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  cw = static_cast<uint16_t>((cw & ~kPrecisionRoundingMask) | kExtendedPrecision);
  __asm__ volatile("fldcw %0" : : "m"(cw));
#endif
  feclearexcept(FE_ALL_EXCEPT);
#if !defined(__EMSCRIPTEN__)  // WebAssembly's floating point has no traps
  feenableexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
#endif
#if VORLENTA_SOFT_EXTENDED
  tls_soft_flags = 0;
  tls_soft_traps = kFpuTrapped;
#endif
}

void DisableFpuTraps() {
#if !defined(__EMSCRIPTEN__)
  fedisableexcept(FE_ALL_EXCEPT);
#endif
#if VORLENTA_SOFT_EXTENDED
  tls_soft_traps = 0;
#endif
}

void RaiseFpuTrap(unsigned exceptions, const void* address) {
  JumpToTrapGuard(ErrorOfExceptionBits(exceptions), address);
}

int RunProgram(Machine& machine, void (*entry)()) {
  ScopedBind bind(machine);
  // Program code runs on this thread until the end: the host asks it for frames.
  struct Running {
    Machine& m;
    explicit Running(Machine& machine) : m(machine) { m.SetParked(false); }
    ~Running() { m.SetParked(true); }
  } running{machine};
  Runtime& rt = machine.runtime();
  rt.report.clear();
  rt.host_message.clear();
  if (!machine.config().has_fpu) {
    machine.dos().WriteConsole("Numeric co-processor required\r\n");
    rt.exit_code = kExitCtrlBreak;
    return rt.exit_code;
  }
  InstallTrapHandler();

  // Both survive the jump back from a trap, so they live in memory.
  volatile int code = 0;
  volatile bool run_exit_procs = true;
  // The program's end by Halt, a run-time error or Ctrl-Break.
  auto take_end = [&](ProgramEnd& end) {
    code = end.code;
    run_exit_procs = end.run_exit_procs;
    rt.report = std::move(end.report);
    rt.host_message = std::move(end.host_message);
  };
#if defined(__EMSCRIPTEN__)
  {
    const ArmedTrapGuard guard;
    EnableFpuTraps();
    try {
      entry();
    } catch (ProgramEnd& end) {
      take_end(end);
    } catch (const FpuTrapThrown& trap) {
      ClearFpuAfterTrap();
      code = trap.code;
      rt.report = ReportLine(trap.code, trap.address);
    }
  }
  DisableFpuTraps();
#else
  sigjmp_buf jump;
  sigjmp_buf* saved_jump = tls_trap_jump;
  if (sigsetjmp(jump, 1) == 0) {
    tls_trap_jump = &jump;
    EnableFpuTraps();
    try {
      entry();
    } catch (ProgramEnd& end) {
      take_end(end);
    }
  } else {
    ClearFpuAfterTrap();
    code = tls_trap_code;
    rt.report = ReportLine(code, tls_trap_address);
  }
  DisableFpuTraps();
  tls_trap_jump = saved_jump;
#endif
  machine.ResetCpu();

  if (run_exit_procs) RunExitProcs(rt);
  if (!rt.report.empty()) machine.dos().WriteConsole(rt.report + "\r\n");
  rt.exit_code = code;
  return code;
}

void AddExitProc(ExitProc proc) { This().runtime().exit_procs.push_back(proc); }

void Halt(int code) { throw ProgramEnd{code, true, {}, {}}; }

__attribute__((noinline)) void RunError(int code) { RunErrorAt(code, __builtin_return_address(0)); }

void RunErrorAt(int code, const void* code_address) {
  throw ProgramEnd{code, true, ReportLine(code, code_address), {}};
}

void EndRun(int status, std::string message) { throw ProgramEnd{status, false, {}, std::move(message)}; }

bool RunTrapGuarded(void (*fn)(void*), void* arg) {
#if defined(__EMSCRIPTEN__)
  try {
    const ArmedTrapGuard guard;
    fn(arg);
    return true;
  } catch (const FpuTrapThrown&) {
  }
  ClearFpuAfterTrap();
  EnableFpuTraps();
  return false;
#else
  InstallTrapHandler();
  sigjmp_buf jump;
  sigjmp_buf* saved_jump = tls_trap_jump;
  if (sigsetjmp(jump, 1) == 0) {
    tls_trap_jump = &jump;
    fn(arg);
    tls_trap_jump = saved_jump;
    return true;
  }
  ClearFpuAfterTrap();
  tls_trap_jump = saved_jump;
  EnableFpuTraps();  // the kernel hands a trap handler a fresh FPU state
  return false;
#endif
}

// ---- heap ----

__attribute__((noinline)) FarPtr GetMem(uint16_t bytes) {
  FarPtr p = This().dos().Allocate(bytes);
  if (p == 0) RunErrorAt(kErrHeapOverflow, __builtin_return_address(0));
  return p;
}

FarPtr TryGetMem(uint16_t bytes) { return This().dos().Allocate(bytes); }
void FreeMem(FarPtr block, uint16_t bytes) { This().dos().Release(block, bytes); }
uint32_t MemAvail() { return This().dos().FreeBytes(); }
uint32_t MaxAvail() { return This().dos().LargestFree(); }
void* HostOf(FarPtr p) { return This().memory().At(p); }
FarPtr FarOfHeap(const void* host) { return This().memory().FarOf(host); }

}  // namespace pc
