// The rainbow palette of the graphics state: two grey ramps, then seven
// colour ramps from black through magenta, blue, cyan, green, yellow and red
// back to black.
#pragma once

#include "svga/svga.h"

namespace app {

// The module's variables in one value-initialised record.
struct PaletteState {
  svga::pPalette OldPalette = nullptr;
  bool IsPaletteInstalled = false;
};
extern PaletteState palette_state;
inline svga::pPalette& OldPalette = palette_state.OldPalette;  // heap copy of the palette found, while installed
inline bool& IsPaletteInstalled = palette_state.IsPaletteInstalled;

inline void ResetPaletteState() { palette_state = PaletteState{}; }

// The rainbow palette's entry i (6-bit components).
svga::tRGB RainbowColour(uint8_t index);

void SetRainbowPalette();
void RestorePriorPalette();

}  // namespace app
