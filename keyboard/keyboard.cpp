// Placeholder until the driver lands.
#include "keyboard/keyboard.h"

namespace keyboard {
bool IsKeyboardInstalled = false;
pc::FarPtr OldInt09H = 0;
bool KeyReleased = false;
uint8_t GetScan = 0;
char GetChar = 0;
char GetExtChar = 0;
void SetKeyDriver() {}
void RestoreKeyDriver() {}
uint16_t KeyWord() { return 0x001B; }
void NewInt09H(pc::Regs&) {}
void ResetState() {}
}  // namespace keyboard
