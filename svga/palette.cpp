// The DAC's colour table through the VGA registers. Components go to the DAC
// unchanged; a 6-bit DAC keeps their low six bits.
#include "pc/cpu.h"
#include "pc/ports.h"
#include "svga/svga.h"

namespace svga {

namespace {
constexpr uint16_t PaletteGetPortAddr = pc::kDacReadIndexPort;
constexpr uint16_t PaletteSetPortAddr = pc::kDacWriteIndexPort;
constexpr uint16_t PaletteDataPortAddr = pc::kDacDataPort;
constexpr int kEntries = 256;
}  // namespace

void SetColor(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  pc::outb(PaletteSetPortAddr, index);
  pc::outb(PaletteDataPortAddr, red);
  pc::outb(PaletteDataPortAddr, green);
  pc::outb(PaletteDataPortAddr, blue);
}

// One index write, then the DAC advances from entry to entry by itself.
void SetPalette(const tPalette& palette) {
  pc::outb(PaletteSetPortAddr, 0);
  for (int i = 0; i < kEntries; ++i) {
    pc::outb(PaletteDataPortAddr, palette[i].Red);
    pc::outb(PaletteDataPortAddr, palette[i].Green);
    pc::outb(PaletteDataPortAddr, palette[i].Blue);
  }
}

void GetPalette(tPalette& palette) {
  pc::outb(PaletteGetPortAddr, 0);
  for (int i = 0; i < kEntries; ++i) {
    palette[i].Red = pc::inb(PaletteDataPortAddr);
    palette[i].Green = pc::inb(PaletteDataPortAddr);
    palette[i].Blue = pc::inb(PaletteDataPortAddr);
  }
}

}  // namespace svga
