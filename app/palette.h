// The rainbow palette of the graphics state: two grey ramps, then seven
// colour ramps from black through magenta, blue, cyan, green, yellow and red
// back to black.
#pragma once

#include "svga/svga.h"

namespace app {

extern svga::pPalette OldPalette;  // heap copy of the palette found, while installed
extern bool IsPaletteInstalled;

// The rainbow palette's entry i (6-bit components).
svga::tRGB RainbowColour(uint8_t index);

void SetRainbowPalette();
void RestorePriorPalette();

}  // namespace app
