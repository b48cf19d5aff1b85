// The keyboard driver: a vector-9 hook that notes press and release and
// chains to the BIOS, and KeyWord, which adds the shift state to each key.
#include "keyboard/keyboard.h"

#include "crt/console.h"
#include "pc/cpu.h"
#include "pc/dos_calls.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/runtime.h"

namespace keyboard {

State state;

namespace {

constexpr uint8_t kReleaseBit = 0x80;       // release codes and prefix bytes
constexpr uint8_t kShiftStateMask = 0x0F;   // right/left Shift, Ctrl, Alt
constexpr int kShiftStateShift = 8;

bool& IsExitProcAdded = state.IsExitProcAdded;

using pc::GetIntVec;
using pc::SetIntVec;

// The exit procedure: runs once per program end, so the next run adds it anew.
void ExitKeyDriver() {
  IsExitProcAdded = false;
  RestoreKeyDriver();
}

}  // namespace

void NewInt09H(pc::Regs& regs) {
  // The interrupted code's registers go back to it whatever the chain does.
  const pc::Regs saved = regs;
  const uint8_t code = pc::inb(pc::kKeyboardDataPort);
  if (code < kReleaseBit) {
    GetScan = code;
    KeyReleased = false;
  } else {
    KeyReleased = true;
  }
  // The BIOS reads the same byte again, fills its buffer and acknowledges.
  pc::CallInterrupt(OldInt09H, regs);
  regs = saved;
}

void SetKeyDriver() {
  if (IsKeyboardInstalled) return;
  OldInt09H = GetIntVec(pc::kKeyboardIrqVector);
  SetIntVec(pc::kKeyboardIrqVector, pc::CodeAddress(&NewInt09H));
  IsKeyboardInstalled = true;
  // Every way out of the program gives vector 9 back, not only the exit command.
  if (!IsExitProcAdded) {
    pc::AddExitProc(&ExitKeyDriver);
    IsExitProcAdded = true;
  }
}

void RestoreKeyDriver() {
  if (!IsKeyboardInstalled) return;
  SetIntVec(pc::kKeyboardIrqVector, OldInt09H);
  IsKeyboardInstalled = false;
}

uint16_t KeyWord() {
  while (!crt::KeyPressed()) {
  }
  GetChar = crt::ReadKey();
  uint16_t word;
  if (GetChar == 0) {
    GetExtChar = crt::ReadKey();
    word = static_cast<uint16_t>(kbExt + static_cast<uint8_t>(GetExtChar));
  } else {
    word = static_cast<uint8_t>(GetChar);
  }
  // The shift state at the moment the key is taken, not when it was typed.
  const uint8_t shift = *pc::Mem(pc::kBiosDataSeg, pc::kBdaKeyboardFlags) & kShiftStateMask;
  const auto high = static_cast<uint8_t>((word >> kShiftStateShift) + shift);
  return static_cast<uint16_t>((high << kShiftStateShift) | (word & 0xFF));
}

}  // namespace keyboard
