// The PC's screen as 24-bit pixels: what the window and a screenshot show.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/shared/font.h"
#include "pc/frame.h"

namespace host {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // red, green, blue per pixel, row by row

  Rgb At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

// The sixteen colours of text mode, as the adapter's default palette sets them.
inline constexpr std::array<Rgb, 16> kTextPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// Text attribute: foreground in bits 0-3, background in bits 4-6, bit 7 blink.
inline constexpr uint8_t kAttrForegroundMask = 0x0F;
inline constexpr uint8_t kAttrBackgroundMask = 0x70;
inline constexpr int kAttrBackgroundShift = 4;

struct CellColours {
  Rgb fg, bg;
};

// The one rule every front-end draws a text cell by. The BIOS's mode set
// leaves the adapter's blink enable on, so a real screen shows bit 7 as
// blinking, never as a bright background: the background takes bits 4-6
// only, and the character is shown steadily (a picture cannot blink, and the
// window shows what a screenshot of it shows).
constexpr uint8_t ForegroundIndex(uint8_t attribute) { return static_cast<uint8_t>(attribute & kAttrForegroundMask); }
constexpr uint8_t BackgroundIndex(uint8_t attribute) {
  return static_cast<uint8_t>((attribute & kAttrBackgroundMask) >> kAttrBackgroundShift);
}
constexpr CellColours AttributeColours(uint8_t attribute) {
  return {kTextPalette[ForegroundIndex(attribute)], kTextPalette[BackgroundIndex(attribute)]};
}

inline constexpr int kTextPixelWidth = 80 * Font::kWidth;    // 640
inline constexpr int kTextPixelHeight = 25 * Font::kHeight;  // 400

// A 6-bit DAC component as an 8-bit one: the top bits repeat into the bottom
// so 63 is full white. The adapter keeps only six bits of what was written.
constexpr uint8_t WidenDac(uint8_t v) {
  v &= 0x3F;
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// The number of rows a monitor showed `height` lines of `width` pixels as.
int ShownHeight(int width, int height);
// The row of the frame shown at row `y` of the picture.
int SourceRow(int y, int height, int shown_height);

Rgb DacColour(const pc::Frame& frame, uint8_t index);

// The text cursor's underline in the 640 x 400 text picture; width 0 when the
// cursor is off the screen or the frame is not text.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};
PixelRect TextCursorRect(const pc::Frame& frame);

// The PC's screen as colour indices and the colours they stand for: the
// graphics modes' own pixels and DAC, or the text screen drawn in the sixteen
// text colours (entries 0-15; the rest black).
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // one index per pixel, row by row
  std::array<Rgb, 256> palette{};
};

// The one rasteriser of the PC's screen (window, screenshots, terminal
// pictures, the web page): text mode at 640 x 400 from the cells, graphics
// mode pixel for pixel through the DAC. With show_cursor the text cursor is
// drawn as an underline over the cell's lines 13 and 14, in the character's
// colour.
IndexedImage FrameToIndexed(const pc::Frame& frame, const Font& font, bool show_cursor = false);
// The same picture in its colours.
RgbImage FrameToImage(const pc::Frame& frame, const Font& font, bool show_cursor = false);
RgbImage IndexedToImage(const IndexedImage& indexed);

// The colour index the text cursor is drawn in (its cell's foreground); 0
// when the frame is not text or the cursor is off the screen.
uint8_t TextCursorIndex(const pc::Frame& frame);

// The text screen as 25 lines of 80 characters, UTF-8, each ending in a line feed.
std::string FrameText(const pc::Frame& frame);

}  // namespace host
