// Code page 437, the character set of the text screen, as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The code point a text cell's character shows as; 0 shows as a blank.
char32_t Cp437ToUnicode(uint8_t c);
// The same as UTF-8.
std::string Cp437ToUtf8(uint8_t c);
void AppendUtf8(char32_t code_point, std::string* out);

}  // namespace host
