// The information and help screens, and the positioned writers they use.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/extended.h"

namespace app {

// Write at column X, row Y and put the console cursor back.
void Typs(uint8_t X, uint8_t Y, std::string_view S, uint8_t colour);
void Typf(uint8_t X, uint8_t Y, pc::Extended V, uint8_t W, uint8_t D);
void Divider(uint8_t Y, uint8_t colour);

inline constexpr std::string_view kInfoTitle = "   Vorlenta v2.0   ";
inline constexpr std::string_view kHelpTitle = "   Vorlenta Help   ";

// Leaves graphics mode, clears the screen and draws the banner of row 1 with
// this title; the cursor ends at column 1 of row 2.
void OpenTextScreen(std::string_view title);

void ShowText();
void ShowHelp();

}  // namespace app
