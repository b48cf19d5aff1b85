// Placeholder until the palette lands.
#include "app/palette.h"

namespace app {
svga::pPalette OldPalette = nullptr;
bool IsPaletteInstalled = false;
svga::tRGB RainbowColour(uint8_t) { return {0, 0, 0}; }
void SetRainbowPalette() {}
void RestorePriorPalette() {}
}  // namespace app
