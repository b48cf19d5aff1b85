// The run time: every way out runs the exit procedures and gives the right
// exit code and report; the coprocessor traps become run-time errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pc/cpu.h"
#include "pc/extended.h"
#include "pc/machine.h"
#include "pc/runtime.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

namespace {

std::vector<int>* g_order = nullptr;
void ExitA() { g_order->push_back(1); }
void ExitB() { g_order->push_back(2); }

using namespace pc::extended_literals;

// Operands the compiler cannot see through, so the faults are not folded away.
// How far into a faulting routine its operation may lie: the software
// type's operations are calls with their flag checks inlined after them, and
// the sanitizers' checks lengthen every routine.
#if defined(__SANITIZE_ADDRESS__)
constexpr uintptr_t kRoutineReach = 1024;
#elif !defined(__EMSCRIPTEN__)  // there a routine is found by its index (InsideRoutine)
constexpr uintptr_t kRoutineReach = pc::kNativeExtended ? 64 : 256;
#endif

template <class T>
T Opaque(T v) {
  __asm__ volatile("" : "+m"(v));
  return v;
}
const pc::Extended kBig = 1e4000_ext;

__attribute__((noinline)) void Overflow() { pc::Materialize(Opaque(kBig) * Opaque(kBig)); }
__attribute__((noinline)) void DivideByZero() { pc::Materialize(1 / Opaque(pc::Extended(0))); }
__attribute__((noinline)) void InvalidOperation() { pc::Materialize(Opaque(pc::Extended(0)) / Opaque(pc::Extended(0))); }

// A fault beneath a frame that has something to clean up on its way out, as
// the renderer's frames do.
volatile int g_cleanups = 0;
struct Cleanup {
  ~Cleanup() { g_cleanups = g_cleanups + 1; }
};
__attribute__((noinline)) void OverflowBeneathACleanup() {
  const Cleanup c;
  Overflow();
}

#if defined(__EMSCRIPTEN__)
// WebAssembly's code is not in memory: a function's address is its place in
// the table, and a reported address is an offset into the module's code. The
// engine names each function of the table by its index, and emscripten's
// offset converter finds the function an offset lies in.
// Both are -1 where they find none.
EM_JS(int, FunctionOfTableEntry, (uintptr_t entry), {
  const f = wasmTable.get(entry);
  const index = f ? Number(f.name) : NaN;
  return Number.isInteger(index) ? index : -1;
});
EM_JS(int, FunctionOfCodeOffset, (uint32_t offset), {
  const index = wasmOffsetConverter.getIndex(offset);
  return Number.isInteger(index) ? index : -1;
});
#endif

// Whether a reported address ("SSSS:OOOO") lies inside the routine fn.
::testing::AssertionResult InsideRoutine(const std::string& addr, void (*fn)()) {
  const auto start = reinterpret_cast<uintptr_t>(fn);
#if defined(__EMSCRIPTEN__)
  const auto offset = static_cast<uint32_t>(std::strtoul(addr.substr(0, 4).c_str(), nullptr, 16) << 16 |
                                            std::strtoul(addr.substr(5, 4).c_str(), nullptr, 16));
  const int in = FunctionOfCodeOffset(offset), want = FunctionOfTableEntry(start);
  if (want >= 0 && in == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << addr << " lies in function " << in << ", not in " << want;
#else
  const std::string first = pc::FormatCodeAddress(reinterpret_cast<const void*>(start));
  const std::string past = pc::FormatCodeAddress(reinterpret_cast<const void*>(start + kRoutineReach));
  if (addr >= first && addr < past) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << addr << " lies outside " << first << " .. " << past;
#endif
}

std::string TextRow(pc::Machine& m, int row) {
  std::string s;
  for (int c = 0; c < pc::kTextColumns; ++c) s += static_cast<char>(m.memory().Read8(pc::kTextVideoSeg, static_cast<uint16_t>((row * 80 + c) * 2)));
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

struct EndCase {
  const char* name;
  void (*entry)();
  int code;
  const char* report_prefix;  // empty: no report
};

const EndCase kEnds[] = {
    {"normal end", [] { pc::AddExitProc(ExitA); pc::AddExitProc(ExitB); }, 0, ""},
    {"halt", [] { pc::AddExitProc(ExitA); pc::AddExitProc(ExitB); pc::Halt(7); }, 7, ""},
    {"run-time error", [] { pc::AddExitProc(ExitA); pc::AddExitProc(ExitB); pc::RunError(101); }, 101, "Runtime error 101 at "},
    {"overflow", [] { pc::AddExitProc(ExitA); pc::AddExitProc(ExitB); Overflow(); }, 205, "Runtime error 205 at "},
    {"overflow beneath a cleanup", [] { pc::AddExitProc(ExitA); pc::AddExitProc(ExitB); OverflowBeneathACleanup(); }, 205,
     "Runtime error 205 at "},
    {"division by zero", [] { pc::AddExitProc(ExitA); pc::AddExitProc(ExitB); DivideByZero(); }, 200, "Runtime error 200 at "},
    {"invalid operation", [] { pc::AddExitProc(ExitA); pc::AddExitProc(ExitB); InvalidOperation(); }, 207, "Runtime error 207 at "},
};

TEST(Runtime, EveryWayOutRunsExitProceduresLastFirstAndReports) {
  for (const EndCase& c : kEnds) {
    SCOPED_TRACE(c.name);
    std::vector<int> order;
    g_order = &order;
    pc::Machine m;
    EXPECT_EQ(pc::RunProgram(m, c.entry), c.code);
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    const std::string& report = m.runtime().report;
    if (*c.report_prefix == '\0') {
      EXPECT_TRUE(report.empty()) << report;
    } else {
      EXPECT_EQ(report.rfind(c.report_prefix, 0), 0u) << report;
      EXPECT_EQ(report.back(), '.');
      EXPECT_EQ(TextRow(m, 0), report);  // written on the console after the exit procedures
    }
  }
  g_order = nullptr;
}

// Each floating-point fault is reported at an address inside the routine
// whose operation failed, with the x87's traps and the software type's alike.
TEST(Runtime, EachFloatingPointFaultIsReportedInsideItsRoutine) {
  struct Case {
    void (*fault)();
    int code;
  };
  for (const Case& c : {Case{Overflow, 205}, Case{DivideByZero, 200}, Case{InvalidOperation, 207}}) {
    static void (*fault)();
    fault = c.fault;
    pc::Machine m;
    EXPECT_EQ(pc::RunProgram(m, [] { fault(); }), c.code);
    const std::string prefix = "Runtime error " + std::to_string(c.code) + " at ";
    const std::string& report = m.runtime().report;
    ASSERT_EQ(report.rfind(prefix, 0), 0u) << report;
    EXPECT_TRUE(InsideRoutine(report.substr(prefix.size(), 9), c.fault)) << report;
  }
}

TEST(Runtime, TrapAddressIsTheFaultingRoutineAndStable) {
  pc::Machine a, b;
  pc::RunProgram(a, [] { Overflow(); });
  pc::RunProgram(b, [] { Overflow(); });
  EXPECT_EQ(a.runtime().report, b.runtime().report);
  // The address lies inside Overflow, not in the run time.
  EXPECT_TRUE(InsideRoutine(a.runtime().report.substr(std::string("Runtime error 205 at ").size(), 9), Overflow));
}

TEST(Runtime, HostEndSkipsExitProceduresAndReport) {
  std::vector<int> order;
  g_order = &order;
  pc::Machine m;
  EXPECT_EQ(pc::RunProgram(m, [] { pc::AddExitProc(ExitA); pc::EndRun(124, "script ended"); }), 124);
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(m.runtime().report.empty());
  EXPECT_EQ(m.runtime().host_message, "script ended");
  g_order = nullptr;
}

TEST(Runtime, HeapExhaustionIsError203) {
  pc::Config config;
  config.memory_kib = 66;  // 2 KiB of heap
  pc::Machine m(config);
  EXPECT_EQ(pc::RunProgram(m, [] {
              for (;;) pc::GetMem(1000);
            }),
            203);
  EXPECT_EQ(m.runtime().report.rfind("Runtime error 203 at ", 0), 0u);
}

TEST(Runtime, HeapBlocksAreReusedAfterRelease) {
  pc::Config config;
  config.memory_kib = 66;
  pc::Machine m(config);
  EXPECT_EQ(pc::RunProgram(m, [] {
              const uint32_t before = pc::MemAvail();
              for (int i = 0; i < 100; ++i) pc::FreeMem(pc::GetMem(1500), 1500);
              if (pc::MemAvail() != before) pc::Halt(1);
            }),
            0);
}

TEST(Runtime, MachineWithoutCoprocessorIsRefused) {
  pc::Config config;
  config.has_fpu = false;
  pc::Machine m(config);
  bool ran = false;
  static bool* ran_ptr;
  ran_ptr = &ran;
  EXPECT_EQ(pc::RunProgram(m, [] { *ran_ptr = true; }), 255);
  EXPECT_FALSE(ran);
  EXPECT_EQ(TextRow(m, 0), "Numeric co-processor required");
}

TEST(Runtime, TrapInsideAGuardIsReportedNotFatal) {
  pc::Machine m;
  EXPECT_EQ(pc::RunProgram(m, [] {
              if (pc::RunTrapGuarded([](void*) { Overflow(); }, nullptr)) pc::Halt(1);
              if (pc::RunTrapGuarded([](void*) { OverflowBeneathACleanup(); }, nullptr)) pc::Halt(3);
              // Traps are still on afterwards.
              if (pc::RunTrapGuarded([](void*) { pc::Materialize(Opaque(1.0_ext) * 2); }, nullptr) == false) pc::Halt(2);
              Overflow();
            }),
            205);
}

}  // namespace
