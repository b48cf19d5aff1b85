// A program that fails on purpose, run by the host like the viewer: the
// console's start-up and the keyboard driver, then the fault that
// VORLENTA_FAULT names. The end-to-end tests check how each one ends.
//
//   overflow  an 80-bit multiplication past the largest value     (205)
//   divide    an 80-bit division by zero                         (200)
//   invalid   0 / 0 in 80 bits                                    (207)
//   heap      heap requests until the configured memory is used  (203)
//   echo      no fault: writes "ready", then each key word in hex until Esc
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crt/console.h"
#include "host/run.h"
#include "keyboard/keyboard.h"
#include "pc/extended.h"
#include "pc/runtime.h"

namespace {

using namespace pc::extended_literals;

// Operands the compiler cannot see through, so the faults are not folded away.
template <class T>
T Opaque(T v) {
  __asm__ volatile("" : "+m"(v));
  return v;
}
const pc::Extended kHuge = 1e4000_ext;
const pc::Extended kZero = 0;

__attribute__((noinline)) void Overflow() { pc::Materialize(Opaque(kHuge) * Opaque(kHuge)); }
__attribute__((noinline)) void DivideByZero() { pc::Materialize(Opaque(kHuge) / Opaque(kZero)); }
__attribute__((noinline)) void InvalidOperation() { pc::Materialize(Opaque(kZero) / Opaque(kZero)); }
__attribute__((noinline)) void ExhaustHeap() {
  constexpr uint16_t kBlockBytes = 0xFFF0;
  for (;;) pc::GetMem(kBlockBytes);
}

void EchoKeys() {
  crt::WriteLn("ready");
  for (;;) {
    uint16_t word = keyboard::KeyWord();
    if (word == keyboard::kbEsc) return;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", word);
    crt::WriteLn(hex);
  }
}

void ProbeMain() {
  crt::InitConsole();
  keyboard::SetKeyDriver();
  const char* fault = std::getenv("VORLENTA_FAULT");
  if (fault == nullptr) fault = "";
  if (std::strcmp(fault, "overflow") == 0) Overflow();
  else if (std::strcmp(fault, "divide") == 0) DivideByZero();
  else if (std::strcmp(fault, "invalid") == 0) InvalidOperation();
  else if (std::strcmp(fault, "heap") == 0) ExhaustHeap();
  else if (std::strcmp(fault, "echo") == 0) EchoKeys();
  keyboard::RestoreKeyDriver();
}

}  // namespace

int main(int argc, char** argv) { return host::RunHost(argc, argv, &ProbeMain, "probe"); }
