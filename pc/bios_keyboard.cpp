// Placeholder: the full keyboard BIOS comes next.
#include "pc/bios_keyboard.h"

#include "pc/machine.h"

namespace pc {

BiosKeyboard::BiosKeyboard(Machine& machine) : machine_(machine) {}
void BiosKeyboard::Irq(Regs&) {}
void BiosKeyboard::Service(Regs&) {}
bool BiosKeyboard::KeyAvailable(uint16_t*) { return false; }
uint16_t BiosKeyboard::ReadKey() { return 0; }
uint8_t BiosKeyboard::ShiftFlags() { return 0; }
bool BiosKeyboard::PushKeyWord(uint16_t) { return false; }
bool BiosKeyboard::PopKeyWord(uint16_t*) { return false; }
int BiosKeyboard::BufferedKeys() { return 0; }
void BiosKeyboard::ClearBuffer() {}
void BiosKeyboard::Translate(uint8_t, bool) {}

}  // namespace pc
