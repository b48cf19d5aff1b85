// The keyboard BIOS: its own vector-9 handler and the int 16h services.
//
// The vector-9 handler reads the scan code at port 60h, keeps the shift flags
// at 0040:0017 (and 0040:0018, 0040:0096 for held keys and the E0 prefix),
// translates make codes with the US layout (Shift, Ctrl, Alt, Caps Lock,
// Num Lock and the keypad) into key words (scan code high, character low) in
// the 16-word ring buffer at 0040:001E, and acknowledges the interrupt
// controller. Ctrl-Break empties the buffer, stores a zero word and raises
// vector 1Bh.
//
// int 16h: AH=00h read (waits), AH=01h status (ZF set when empty, else AX the
// next key word, left in the buffer), AH=02h shift flags in AL.
//
// Waiting: a status call that finds the buffer empty right after another
// empty status call, with no other use of the PC in between, means the
// program is waiting for a key, and so does a read that finds it empty. The
// machine's host is told then (Machine::ProgramWaits); a read keeps waiting
// with interrupts enabled until a key arrives.
#pragma once

#include <cstdint>

#include "pc/scan_codes.h"
#include "pc/types.h"

namespace pc {

class Machine;

// Bits of the shift flags byte at 0040:0017.
constexpr uint8_t kFlagRightShift = 0x01;
constexpr uint8_t kFlagLeftShift = 0x02;
constexpr uint8_t kFlagCtrl = 0x04;
constexpr uint8_t kFlagAlt = 0x08;
constexpr uint8_t kFlagScrollLock = 0x10;
constexpr uint8_t kFlagNumLock = 0x20;
constexpr uint8_t kFlagCapsLock = 0x40;
constexpr uint8_t kFlagInsert = 0x80;

// Bits of the held-keys byte at 0040:0018: keys that are down right now, so a
// toggle flips once per press and not on every typematic repeat.
constexpr uint8_t kHeldLeftCtrl = 0x01;
constexpr uint8_t kHeldLeftAlt = 0x02;
constexpr uint8_t kHeldScrollLock = 0x10;
constexpr uint8_t kHeldNumLock = 0x20;
constexpr uint8_t kHeldCapsLock = 0x40;
constexpr uint8_t kHeldInsert = 0x80;

// Bits of 0040:0096: prefixes seen and the right-hand Ctrl and Alt.
constexpr uint8_t kLastWasE1 = 0x01;
constexpr uint8_t kLastWasE0 = 0x02;
constexpr uint8_t kHeldRightCtrl = 0x04;
constexpr uint8_t kHeldRightAlt = 0x08;
constexpr uint8_t kEnhancedKeyboard = 0x10;

// Bit 7 of 0040:0071: Ctrl-Break was pressed.
constexpr uint8_t kBreakSeen = 0x80;

class BiosKeyboard {
 public:
  explicit BiosKeyboard(Machine& machine);

  void Irq(Regs& regs);      // the BIOS's vector-9 handler
  void Service(Regs& regs);  // int 16h

  // Typed services behind the dispatcher.
  bool KeyAvailable(uint16_t* word);   // AH=01h
  uint16_t ReadKey();                  // AH=00h
  uint8_t ShiftFlags();                // AH=02h

  // The ring buffer, for tests and the services above.
  bool PushKeyWord(uint16_t word);     // false when full
  bool PopKeyWord(uint16_t* word);
  int BufferedKeys();
  void ClearBuffer();

 private:
  void Translate(uint8_t scan, bool extended);
  void HandleByte(uint8_t code);
  bool HandleModifier(uint8_t scan, bool release, bool extended);
  void CtrlBreak();
  // A word the program takes from the buffer: the host hears of it.
  uint16_t Taken(uint16_t word);
  uint8_t Bda(uint16_t off);
  void SetBda(uint16_t off, uint8_t value);

  Machine& machine_;
  uint64_t last_empty_status_use_ = ~uint64_t{0};  // use count at the last empty status
};

}  // namespace pc
