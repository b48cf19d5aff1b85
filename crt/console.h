// The text console services of the program's run-time library: the 80 x 25
// colour text screen (written straight into text video memory, the cursor
// kept through the video BIOS), number formatting, line input with tokens,
// and KeyPressed/ReadKey on the BIOS keyboard services.
//
// Positions are 1-based: column 1 to 80, row 1 to 25.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/extended.h"

namespace crt {

// Colour numbers of the console.
inline constexpr uint8_t Black = 0;
inline constexpr uint8_t Blue = 1;
inline constexpr uint8_t Green = 2;
inline constexpr uint8_t Cyan = 3;
inline constexpr uint8_t Red = 4;
inline constexpr uint8_t Magenta = 5;
inline constexpr uint8_t Brown = 6;
inline constexpr uint8_t LightGray = 7;
inline constexpr uint8_t DarkGray = 8;
inline constexpr uint8_t Yellow = 14;
inline constexpr uint8_t White = 15;

// The screen side's one variable, in a value-initialised record.
struct ScreenState {
  uint8_t TextAttr = LightGray;
};
extern ScreenState screen_state;
inline uint8_t& TextAttr = screen_state.TextAttr;  // attribute of text written from now on: background << 4 | colour

// Binds standard input and output to the console and hooks Ctrl-Break
// (vector 1Bh, given back by an exit procedure). The run time's start-up.
void InitConsole();

void ClrScr();
void GotoXY(int column, int row);  // a position off the screen is ignored
int WhereX();
int WhereY();
void TextColor(uint8_t colour);      // 0 to 15
void TextBackground(uint8_t colour); // 0 to 7

// Writing: characters at the cursor, wrapping after column 80, scrolling
// below row 25; CR LF as the line end.
void Write(std::string_view text);
void WriteLn(std::string_view text = {});
void WriteChar(char c, int width = 0);             // width-1 blanks, then c
void WriteInt(int32_t value, int width = 0);
void WriteReal(pc::Extended value, int width, int decimals);

// Numbers to text, as Write formats them.
std::string IntStr(int32_t value, int width = 0);
std::string RealStr(pc::Extended value, int width, int decimals);

// Reading numbers: the next token of the typed input, lines read as needed.
// A token of the wrong form gives 0 and a non-zero IOResult.
pc::Extended ReadReal();
int32_t ReadInt();
int IOResult();  // the result of the last read; asking resets it to 0

// ---- keys (console_keys.cpp) ----
bool KeyPressed();   // a key is waiting in the BIOS buffer
char ReadKey();      // its character; a key without one gives #0, then its scan code
// Ctrl-Break: the console's vector-1Bh handler notes it; the next ReadKey or
// text output empties the keyboard buffer, writes ^C and ends with 255.
void HookCtrlBreak();    // InitConsole calls it; an exit procedure gives 1Bh back
void CheckBreak();       // ends the program if Ctrl-Break was noted
// The key side's module variables (pending scan code, break noted, 1Bh hook)
// back to their start values; ResetConsoleState calls it.
void ResetConsoleKeysState();

// Puts every module variable back to its value at program start (tests).
void ResetConsoleState();

}  // namespace crt
