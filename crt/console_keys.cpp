// The console's keys: KeyPressed and ReadKey on int 16h, and Ctrl-Break.
//
// A key word with character 00h is an extended key: ReadKey gives #0 for it
// and keeps the scan code for the next call. Ctrl-Break is only noted by the
// vector-1Bh routine, which runs inside the keyboard interrupt; the program
// stops at the next ReadKey, KeyPressed or text output, where it is safe to.
#include <cstdint>

#include "crt/console.h"
#include "pc/cpu.h"
#include "pc/dos_calls.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/runtime.h"

namespace crt {

namespace {

constexpr uint8_t kBiosReadKey = 0x00;
constexpr uint8_t kBiosKeyStatus = 0x01;

// The key side's variables in one value-initialised record.
struct KeysState {
  bool IsBreakHooked = false;  // CtrlBreakHandler is the handler of vector 1Bh
  pc::FarPtr OldInt1BH = 0;    // the vector-1Bh handler it replaced
  bool IsBreakNoted = false;   // Ctrl-Break came and the program has not stopped yet
  bool IsScanPending = false;  // ReadKey gave #0; PendingScan comes next
  char PendingScan = 0;
};
KeysState keys;
bool& IsBreakHooked = keys.IsBreakHooked;
pc::FarPtr& OldInt1BH = keys.OldInt1BH;
bool& IsBreakNoted = keys.IsBreakNoted;
bool& IsScanPending = keys.IsScanPending;
char& PendingScan = keys.PendingScan;

void CtrlBreakHandler(pc::Regs&) { IsBreakNoted = true; }

using pc::GetIntVec;
using pc::SetIntVec;

void UnhookCtrlBreak() {
  if (!IsBreakHooked) return;
  SetIntVec(pc::kCtrlBreakVector, OldInt1BH);
  IsBreakHooked = false;
}

bool BiosKeyStatus() {
  pc::Regs r;
  r.set_ah(kBiosKeyStatus);
  pc::intr(pc::kKeyboardBiosVector, r);
  return !r.zero();
}

uint16_t BiosReadKey() {
  pc::Regs r;
  r.set_ah(kBiosReadKey);
  pc::intr(pc::kKeyboardBiosVector, r);
  return r.ax;
}

}  // namespace

void HookCtrlBreak() {
  if (IsBreakHooked) return;
  OldInt1BH = GetIntVec(pc::kCtrlBreakVector);
  SetIntVec(pc::kCtrlBreakVector, pc::CodeAddress(&CtrlBreakHandler));
  IsBreakHooked = true;
  pc::AddExitProc(&UnhookCtrlBreak);
}

void CheckBreak() {
  if (!IsBreakNoted) return;
  // Cleared first: the ^C below is text output, which checks again.
  IsBreakNoted = false;
  IsScanPending = false;
  while (BiosKeyStatus()) BiosReadKey();
  WriteLn("^C");
  pc::Halt(pc::kExitCtrlBreak);
}

bool KeyPressed() {
  CheckBreak();
  return IsScanPending || BiosKeyStatus();
}

char ReadKey() {
  CheckBreak();
  if (IsScanPending) {
    IsScanPending = false;
    return PendingScan;
  }
  const uint16_t word = BiosReadKey();
  CheckBreak();  // a break while the read waited leaves a zero word behind
  const char c = static_cast<char>(word & 0xFF);
  if (c == 0) {
    IsScanPending = true;
    PendingScan = static_cast<char>(word >> 8);
  }
  return c;
}

void ResetConsoleKeysState() { keys = KeysState{}; }

}  // namespace crt
