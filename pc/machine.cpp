#include "pc/machine.h"

#include <cstdio>
#include <cstdlib>

#include "pc/bios_keyboard.h"
#include "pc/dos.h"
#include "pc/keyboard_controller.h"
#include "pc/runtime.h"
#include "pc/video.h"
#include "pc/video_bios.h"

namespace pc {

namespace {
constexpr uint8_t kIretOpcode = 0xCF;
constexpr uint16_t kRomTablesStart = 0x0000;  // F000:0000 upwards: BIOS tables
constexpr uint16_t kRomTablesEnd = kRomCodeOffset;
constexpr uint16_t kRomEntryBytes = 4;      // room of one far entry in the ROM
constexpr uint16_t kRomTableAlign = 16;     // tables start on a paragraph
constexpr int kVectorCount = 256;
constexpr uint8_t kFloatingBus = 0xFF;      // what a port nothing decodes reads
}  // namespace

Machine::Machine(Config config) : config_(std::move(config)) {
  // ROM: a bare IRET at the end so that every vector starts somewhere harmless.
  memory_.Write8(kRomSeg, kRomIret, kIretOpcode);
  FarPtr iret = RegisterRoutine([](Regs&) {});
  for (int n = 0; n < kVectorCount; ++n) memory_.SetVector(static_cast<uint8_t>(n), iret);

  kbc_ = std::make_unique<KeyboardController>(*this);
  video_ = std::make_unique<VideoAdapter>(*this, config_.video_memory_bytes);
  video_bios_ = std::make_unique<VideoBios>(*this);
  bios_keyboard_ = std::make_unique<BiosKeyboard>(*this);
  dos_ = std::make_unique<Dos>(*this);
  runtime_ = std::make_unique<Runtime>();

  memory_.SetVector(kVideoBiosVector, RegisterRoutine([this](Regs& r) { video_bios_->Service(r); }));
  memory_.SetVector(kKeyboardIrqVector, RegisterRoutine([this](Regs& r) { bios_keyboard_->Irq(r); }));
  memory_.SetVector(kKeyboardBiosVector, RegisterRoutine([this](Regs& r) { bios_keyboard_->Service(r); }));
  memory_.SetVector(kDosVector, RegisterRoutine([this](Regs& r) { dos_->Service(r); }));
  video_bios_->SetTextMode();
}

Machine::~Machine() = default;

uint8_t Machine::In(uint16_t port) {
  Touch();
  if (port == kKeyboardDataPort) return kbc_->ReadData();
  if (port >= kVgaFirstPort && port <= kVgaLastPort) return video_->In(port);
  return kFloatingBus;  // nothing decodes the port
}

void Machine::Out(uint16_t port, uint8_t value) {
  Touch();
  if (port == kPicCommandPort) {
    if (value == kPicEndOfInterrupt) irq_in_service_ = false;
    return;
  }
  if (port >= kVgaFirstPort && port <= kVgaLastPort) video_->Out(port, value);
}

void Machine::Interrupt(uint8_t n, Regs& regs) {
  Touch();
  CallInterruptHandler(memory_.Vector(n), regs);
}

void Machine::CallInterruptHandler(FarPtr handler, Regs& regs) {
  // INT pushes the flags and clears IF; IRET brings the caller's IF back.
  // A program end that unwinds through the handler restores it as well.
  struct RestoreIf {
    bool& flag;
    bool saved;
    ~RestoreIf() { flag = saved; }
  } restore{interrupts_enabled_, interrupts_enabled_};
  interrupts_enabled_ = false;
  RunRoutineAt(handler, regs);
}

void Machine::CallFar(FarPtr target, Regs& regs) {
  Touch();
  RunRoutineAt(target, regs);
}

void Machine::RunRoutineAt(FarPtr target, Regs& regs) {
  if (FarSeg(target) == kRomSeg && FarOff(target) >= kRomCodeOffset &&
      ((FarOff(target) - kRomCodeOffset) % kRomEntryBytes) == 0) {
    size_t k = (FarOff(target) - kRomCodeOffset) / kRomEntryBytes;
    if (k < routines_.size()) {
      routines_[k](regs);
      return;
    }
  }
  if (FarSeg(target) == kRomSeg && FarOff(target) == kRomIret) return;
  // A jump into nowhere: a real PC would run garbage. Stop loudly instead.
  std::fprintf(stderr, "vorlenta: the CPU jumped to %04X:%04X, where no code is\n", FarSeg(target),
               FarOff(target));
  std::abort();
}

FarPtr Machine::RegisterRoutine(std::function<void(Regs&)> routine) {
  size_t k = routines_.size();
  if (kRomCodeOffset + kRomEntryBytes * k >= kRomIret) {
    std::fprintf(stderr, "vorlenta: ROM entry table full\n");
    std::abort();
  }
  routines_.push_back(std::move(routine));
  return MakeFar(kRomSeg, static_cast<uint16_t>(kRomCodeOffset + kRomEntryBytes * k));
}

FarPtr Machine::CodeAddress(FarRoutine routine) {
  auto it = program_routines_.find(routine);
  if (it != program_routines_.end()) return it->second;
  FarPtr p = RegisterRoutine([routine](Regs& r) { routine(r); });
  program_routines_.emplace(routine, p);
  return p;
}

FarPtr Machine::AllocateRom(uint16_t bytes) {
  uint16_t start = static_cast<uint16_t>(kRomTablesStart + rom_top_);
  if (uint32_t{start} + bytes > kRomTablesEnd) {
    std::fprintf(stderr, "vorlenta: ROM table area full\n");
    std::abort();
  }
  rom_top_ = static_cast<uint16_t>(rom_top_ + ((bytes + kRomTableAlign - 1) & ~(kRomTableAlign - 1)));
  return MakeFar(kRomSeg, start);
}

void Machine::SetAlarm(uint64_t work_use) {
  alarm_work_ = work_use;
  alarm_at_ = work_use + irq_uses_;
}

void Machine::ClearAlarm() { alarm_work_ = alarm_at_ = kNoAlarm; }

void Machine::RingAlarm() {
  // Inside the keyboard interrupt the work count stands still; the alarm's
  // use is worked out again once the handler is done.
  if (irq_depth_ > 0) return;
  ClearAlarm();
  if (host_ != nullptr) host_->OnAlarm();
}

void Machine::Attend() {
  const uint8_t wanted = attention_.load(std::memory_order_relaxed);
  if ((wanted & kAttendFrame) != 0) {
    attention_.fetch_and(static_cast<uint8_t>(~kAttendFrame), std::memory_order_relaxed);
    video_->ServeFrame();
  }
  if ((wanted & kAttendIrq1) != 0 && interrupts_enabled_ && !irq_in_service_) DeliverIrq1();
}

void Machine::SetParked(bool parked) { video_->SetParked(parked); }

void Machine::DeliverIrq1() {
  attention_.fetch_and(static_cast<uint8_t>(~kAttendIrq1), std::memory_order_relaxed);
  if (!kbc_->LoadNext()) return;
  if (kbc_->HasPending()) RequestIrq1();
  irq_in_service_ = true;
  if (host_ != nullptr) host_->OnKeyByte(kbc_->ReadData());
  // The handler's uses are not the program's work; counted even if the run
  // ends inside it.
  struct CountHandlerUses {
    Machine& m;
    uint64_t before;
    ~CountHandlerUses() {
      m.irq_uses_ += m.uses_ - before;
      --m.irq_depth_;
      if (m.alarm_work_ != kNoAlarm) m.alarm_at_ = m.alarm_work_ + m.irq_uses_;
    }
  } count{*this, uses_};
  ++irq_depth_;
  Regs regs;
  CallInterruptHandler(memory_.Vector(kKeyboardIrqVector), regs);
  // A byte that came while this one was in service waits for the next use.
  if (kbc_->HasPending()) RequestIrq1();
}

void Machine::ProgramWaits() {
  if (host_ == nullptr) return;
  // The host may idle here: the screen is its to copy meanwhile.
  struct Parked {
    Machine& m;
    explicit Parked(Machine& machine) : m(machine) { m.SetParked(true); }
    ~Parked() { m.SetParked(false); }
  } parked{*this};
  host_->OnWait();
}

}  // namespace pc
