// The rainbow palette: installed right after the graphics mode is opened,
// with a heap copy of the palette it replaces, which comes back right before
// the mode is closed.
#include "app/palette.h"

#include "pc/runtime.h"
#include "svga/svga.h"

namespace app {

PaletteState palette_state;

namespace {

constexpr int kEntries = 256;
constexpr uint16_t kPaletteBytes = sizeof(svga::tPalette);
static_assert(kPaletteBytes == 768);

// One ramp: entries first .. first + count - 1, each component a + step * i.
struct Ramp {
  int first;
  int count;
  int red, red_step;
  int green, green_step;
  int blue, blue_step;
};

constexpr Ramp kRamps[] = {
    {0, 16, 0, 4, 0, 4, 0, 4},          // black to grey
    {16, 16, 62, -4, 62, -4, 62, -4},   // near-white to dark grey
    {32, 32, 0, 2, 0, 0, 0, 2},         // black to magenta
    {64, 32, 62, -2, 0, 0, 62, 0},      // magenta to blue
    {96, 32, 0, 0, 0, 2, 62, 0},        // blue to cyan
    {128, 32, 0, 0, 62, 0, 62, -2},     // cyan to green
    {160, 32, 0, 2, 62, 0, 0, 0},       // green to yellow
    {192, 32, 62, 0, 62, -2, 0, 0},     // yellow to red
    {224, 32, 62, -2, 0, 0, 0, 0},      // red to black
};

constexpr svga::tRGB ColourOf(int index) {
  for (const Ramp& r : kRamps) {
    if (index < r.first || index >= r.first + r.count) continue;
    const int i = index - r.first;
    return {static_cast<uint8_t>(r.red + r.red_step * i), static_cast<uint8_t>(r.green + r.green_step * i),
            static_cast<uint8_t>(r.blue + r.blue_step * i)};
  }
  return {0, 0, 0};
}

static_assert(ColourOf(15).Red == 60 && ColourOf(16).Green == 62 && ColourOf(63).Blue == 62);
static_assert(ColourOf(255).Red == 0 && ColourOf(224).Red == 62);

}  // namespace

svga::tRGB RainbowColour(uint8_t index) { return ColourOf(index); }

void SetRainbowPalette() {
  if (IsPaletteInstalled) return;
  const pc::FarPtr block = pc::TryGetMem(kPaletteBytes);
  if (block == 0) {
    // No room for the copy: stop in order, with the text mode back so the
    // report can be read. The keyboard comes back through the exit procedures.
    svga::CloseSVGA();
    pc::RunError(pc::kErrHeapOverflow);
  }
  OldPalette = static_cast<svga::pPalette>(pc::HostOf(block));
  svga::GetPalette(*OldPalette);
  for (int i = 0; i < kEntries; ++i) {
    const svga::tRGB c = ColourOf(i);
    svga::SetColor(static_cast<uint8_t>(i), c.Red, c.Green, c.Blue);
  }
  IsPaletteInstalled = true;
}

void RestorePriorPalette() {
  if (!IsPaletteInstalled) return;
  svga::SetPalette(*OldPalette);
  pc::FreeMem(pc::FarOfHeap(OldPalette), kPaletteBytes);
  OldPalette = nullptr;
  IsPaletteInstalled = false;
}

}  // namespace app
