// Placeholder until the console lands.
#include "app/console.h"

namespace app {
uint8_t TextAttr = 0x07;
void InitConsole() {}
void ClrScr() {}
void GotoXY(int, int) {}
// Columns and rows count from 1, so this is the top-left corner.
int WhereX() { return 1; }
int WhereY() { return 1; }
void TextColor(uint8_t) {}
void TextBackground(uint8_t) {}
void Write(std::string_view) {}
void WriteLn(std::string_view) {}
void WriteChar(char, int) {}
void WriteInt(int32_t, int) {}
void WriteReal(long double, int, int) {}
std::string IntStr(int32_t, int) { return {}; }
std::string RealStr(long double, int, int) { return {}; }
long double ReadReal() { return 0; }
int32_t ReadInt() { return 0; }
int IOResult() { return 0; }
void ResetConsoleState() {}
}  // namespace app
