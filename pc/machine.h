// The virtual PC: one object that owns every device, the memory and the
// interrupt machinery. A test builds as many as it likes; a thread runs program
// code on one machine at a time (see pc/cpu.h).
//
// Interrupts: `Interrupt(n)` runs whatever far routine vector n points at, as
// INT n does. The keyboard's IRQ 1 is delivered on the program's thread at its
// next use of the PC (any call of pc/cpu.h) while the interrupt flag is set and
// the interrupt controller has no interrupt in service. That is where the
// asynchrony of a real PC is cut.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pc/memory.h"
#include "pc/ports.h"
#include "pc/types.h"

namespace pc {

class KeyboardController;
class BiosKeyboard;
class VideoAdapter;
class VideoBios;
class Dos;
class Runtime;

// What the host sets before the PC starts; tests set it too.
struct Config {
  bool vbe_present = true;              // false: int 10h AX=4Fxx comes back unchanged
  uint16_t vbe_version = 0x0300;        // BCD, as function 00h reports it
  std::vector<uint16_t> vbe_modes;      // modes the BIOS knows; empty: the whole table
  bool window_function = true;          // mode records carry a direct WinFuncPtr
  int memory_kib = 640;                 // conventional memory; the heap ends here
  uint32_t video_memory_bytes = 4u << 20;
  bool has_fpu = true;                  // false: the run time refuses to start
};

// The host's side of the PC: told when the program waits for a key, so that a
// script can type the next one or a front-end can idle until the user does.
class HostLink {
 public:
  virtual ~HostLink() = default;
  // Called on the program's thread. May push scan codes into the keyboard
  // controller, may block briefly, may end the run (pc::EndRun).
  virtual void OnWait() = 0;
  // A byte from the keyboard controller reaches the CPU (IRQ 1 is being
  // delivered); program's thread. For a recorder of what was typed.
  virtual void OnKeyByte(uint8_t /*byte*/) {}
  // The keyboard BIOS stored a key word from the byte being delivered, and
  // the program took one from the buffer with int 16h (with the shift flags
  // at 0040:0017 then); program's thread. For a recorder that writes a key with
  // the modifiers the program took it with.
  virtual void OnKeyStored() {}
  virtual void OnKeyTaken(uint8_t /*shift_flags*/) {}
  // The alarm set with Machine::SetAlarm rings; program's thread. Scan codes
  // pushed here reach the CPU at this very use of the PC when it may take them.
  virtual void OnAlarm() {}
};

class Machine {
 public:
  explicit Machine(Config config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const Config& config() const { return config_; }
  Memory& memory() { return memory_; }
  KeyboardController& kbc() { return *kbc_; }
  BiosKeyboard& bios_keyboard() { return *bios_keyboard_; }
  VideoAdapter& video() { return *video_; }
  VideoBios& video_bios() { return *video_bios_; }
  Dos& dos() { return *dos_; }
  Runtime& runtime() { return *runtime_; }

  void SetHost(HostLink* host) { host_ = host; }
  HostLink* host() const { return host_; }

  // ---- CPU side: called on the thread that runs program code ----

  // One use of the PC: counts it, rings the host's alarm when its use has
  // come, and delivers a pending IRQ 1 if it may.
  void Touch() {
    if (++uses_ >= alarm_at_) [[unlikely]] RingAlarm();
    // One load for both calls on the CPU: IRQ 1 and a frame the host wants.
    if (attention_.load(std::memory_order_relaxed) != 0) [[unlikely]] Attend();
  }
  uint64_t uses() const { return uses_; }
  // The uses outside the keyboard interrupt: the program's own work, which does
  // not grow with the number of key bytes nor with when they came.
  uint64_t work_uses() const { return uses_ - irq_uses_; }
  // The host's OnAlarm runs once, at the use where work_uses() reaches
  // `work_use` (at the next use when it is already there), before that use
  // delivers IRQ 1. Program's thread, or before the program starts.
  void SetAlarm(uint64_t work_use);
  void ClearAlarm();

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

  // INT n: the routine at vector n, with the interrupt flag clear while it runs.
  void Interrupt(uint8_t n, Regs& regs);
  // What INT does, to a given handler address: how a hooked handler chains.
  void CallInterruptHandler(FarPtr handler, Regs& regs);
  // CALL FAR to a registered routine.
  void CallFar(FarPtr target, Regs& regs);

  void Cli() { interrupts_enabled_ = false; }
  void Sti() { interrupts_enabled_ = true; Touch(); }
  bool InterruptsEnabled() const { return interrupts_enabled_; }
  // After a run: the CPU's interrupt flag on, no interrupt in service (a trap
  // may have jumped out of a handler).
  void ResetCpu() {
    interrupts_enabled_ = true;
    irq_in_service_ = false;
  }

  // A far code address in ROM for a routine of the PC (a BIOS service).
  FarPtr RegisterRoutine(std::function<void(Regs&)> routine);
  // The far code address of a program routine; the same routine gets the same
  // address every time.
  FarPtr CodeAddress(FarRoutine routine);

  // ---- device side ----

  // The keyboard controller has a byte for the CPU: IRQ 1 is requested.
  void RequestIrq1() { attention_.fetch_or(kAttendIrq1, std::memory_order_relaxed); }
  // The host wants a frame copied at the program's next use of the PC.
  void RequestFrame() { attention_.fetch_or(kAttendFrame, std::memory_order_relaxed); }
  // The program's thread stops running program code, or starts again (see
  // pc/video.h: who copies the screen). Any thread that runs program code.
  void SetParked(bool parked);
  bool Irq1InService() const { return irq_in_service_; }

  // The program waits for a key (the keyboard BIOS decides when): the host is told.
  void ProgramWaits();

  // Where the heap, the ROM tables and the far entries live.
  FarPtr AllocateRom(uint16_t bytes);

 private:
  void DeliverIrq1();
  void Attend();
  void RingAlarm();
  void RunRoutineAt(FarPtr target, Regs& regs);

  Config config_;
  Memory memory_;
  std::unique_ptr<KeyboardController> kbc_;
  std::unique_ptr<BiosKeyboard> bios_keyboard_;
  std::unique_ptr<VideoAdapter> video_;
  std::unique_ptr<VideoBios> video_bios_;
  std::unique_ptr<Dos> dos_;
  std::unique_ptr<Runtime> runtime_;
  HostLink* host_ = nullptr;

  static constexpr uint64_t kNoAlarm = ~uint64_t{0};
  uint64_t uses_ = 0;                      // uses of the PC by the program thread
  uint64_t irq_uses_ = 0;                  // of those, the ones inside the keyboard interrupt
  int irq_depth_ = 0;                      // keyboard interrupts being delivered
  uint64_t alarm_work_ = kNoAlarm;         // the work use the alarm is set for
  uint64_t alarm_at_ = kNoAlarm;           // the same in uses_, as far as known
  bool interrupts_enabled_ = true;         // the CPU's interrupt flag
  bool irq_in_service_ = false;            // the interrupt controller's IRQ 1 in-service bit
  static constexpr uint8_t kAttendIrq1 = 1;   // the controller's request line
  static constexpr uint8_t kAttendFrame = 2;  // the host waits for a frame
  std::atomic<uint8_t> attention_{0};         // what the CPU must see to at its next use

  std::vector<std::function<void(Regs&)>> routines_;  // ROM entry k at kRomCodeOffset + 4k
  std::unordered_map<FarRoutine, FarPtr> program_routines_;
  uint16_t rom_top_ = 0;                   // ROM bytes handed out for tables
};

constexpr uint16_t kRomCodeOffset = 0x8000;  // far entries: F000:8000 upwards
constexpr uint16_t kRomIret = 0xFFF0;        // a bare IRET, for unused vectors

}  // namespace pc
