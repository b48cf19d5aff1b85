// The keyboard driver: hooks the keyboard interrupt (vector 9) and turns the
// console's keys into 16-bit key words carrying the shift state.
//
// Key word: bits 0-7 the character, or the scan code of an extended key;
// bit 8 right Shift, 9 left Shift, 10 Ctrl, 11 Alt (bits 0-3 of the BIOS
// shift flags when the key is taken); bit 15 extended key.
#pragma once

#include <cstdint>

#include "pc/types.h"

namespace keyboard {

// ---- key words ----
// Modifier bits
inline constexpr uint16_t kbRShift = 0x0100;
inline constexpr uint16_t kbLShift = 0x0200;
inline constexpr uint16_t kbBothShift = 0x0300;
inline constexpr uint16_t kbCtrl = 0x0400;
inline constexpr uint16_t kbAlt = 0x0800;
inline constexpr uint16_t kbAltRShift = 0x0900;
inline constexpr uint16_t kbAltLShift = 0x0A00;
inline constexpr uint16_t kbCtrlAltRShift = 0x0D00;
inline constexpr uint16_t kbCtrlAltLShift = 0x0E00;
inline constexpr uint16_t kbExt = 0x8000;
// Character keys
inline constexpr uint16_t kbBack = 0x0008;
inline constexpr uint16_t kbEnter = 0x000D;
inline constexpr uint16_t kbEsc = 0x001B;
inline constexpr uint16_t kbSpace = 0x0020;
inline constexpr uint16_t kbGrayPlus = 0x002B;
inline constexpr uint16_t kbGrayMinus = 0x002D;
// Character keys with modifiers
inline constexpr uint16_t kbRShiftGrayPlus = 0x012B;
inline constexpr uint16_t kbRShiftGrayMinus = 0x012D;
inline constexpr uint16_t kbLShiftGrayPlus = 0x022B;
inline constexpr uint16_t kbLShiftGrayMinus = 0x022D;
inline constexpr uint16_t kbCtrlEnter = 0x040D;
inline constexpr uint16_t kbCtrlEsc = 0x041B;
inline constexpr uint16_t kbAltEnter = 0x080D;
inline constexpr uint16_t kbAltEsc = 0x081B;
// Function keys
inline constexpr uint16_t kbF1 = 0x803B;
inline constexpr uint16_t kbF2 = 0x803C;
inline constexpr uint16_t kbF3 = 0x803D;
inline constexpr uint16_t kbF4 = 0x803E;
inline constexpr uint16_t kbF5 = 0x803F;
inline constexpr uint16_t kbF6 = 0x8040;
inline constexpr uint16_t kbF7 = 0x8041;
inline constexpr uint16_t kbF8 = 0x8042;
inline constexpr uint16_t kbF9 = 0x8043;
inline constexpr uint16_t kbF10 = 0x8044;
// Cursor keys
inline constexpr uint16_t kbHome = 0x8047;
inline constexpr uint16_t kbUp = 0x8048;
inline constexpr uint16_t kbPgUp = 0x8049;
inline constexpr uint16_t kbLeft = 0x804B;
inline constexpr uint16_t kbRight = 0x804D;
inline constexpr uint16_t kbEnd = 0x804F;
inline constexpr uint16_t kbDown = 0x8050;
inline constexpr uint16_t kbPgDn = 0x8051;
// Cursor keys with right Shift
inline constexpr uint16_t kbRShiftUp = 0x8148;
inline constexpr uint16_t kbRShiftLeft = 0x814B;
inline constexpr uint16_t kbRShiftRight = 0x814D;
inline constexpr uint16_t kbRShiftDown = 0x8150;
// Cursor keys with left Shift
inline constexpr uint16_t kbLShiftUp = 0x8248;
inline constexpr uint16_t kbLShiftLeft = 0x824B;
inline constexpr uint16_t kbLShiftRight = 0x824D;
inline constexpr uint16_t kbLShiftDown = 0x8250;

// ---- module variables ----
// One value-initialised record, so that ResetState is one assignment.
struct State {
  bool IsKeyboardInstalled = false;
  pc::FarPtr OldInt09H = 0;
  bool KeyReleased = false;
  uint8_t GetScan = 0;
  char GetChar = 0;
  char GetExtChar = 0;
  bool IsExitProcAdded = false;  // ExitKeyDriver waits among the exit procedures
};
extern State state;
inline bool& IsKeyboardInstalled = state.IsKeyboardInstalled;  // NewInt09H is the handler of vector 9
inline pc::FarPtr& OldInt09H = state.OldInt09H;                // the handler NewInt09H chains to
inline bool& KeyReleased = state.KeyReleased;  // the last byte from the controller was >= 0x80
inline uint8_t& GetScan = state.GetScan;       // the last press code (< 0x80)
inline char& GetChar = state.GetChar;          // first character KeyWord took for the last key
inline char& GetExtChar = state.GetExtChar;    // scan code of the last extended key

void SetKeyDriver();
void RestoreKeyDriver();
uint16_t KeyWord();
void NewInt09H(pc::Regs& regs);

// Puts every module variable back to its value at program start.
inline void ResetState() { state = State{}; }

}  // namespace keyboard
