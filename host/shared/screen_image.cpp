/*
 * Turns a snapshot of the PC's screen into pixels or text. FrameToIndexed picks the path: text
 * frames are drawn cell by cell from the font, graphics frames are copied with their DAC as the
 * palette. FrameToImage then looks each index up to get RGB, while FrameText skips pixels and
 * reads the characters alone. Cells are read through CellAt, so a frame with too few cells still
 * gives a full-sized result. Nothing is kept between calls.
 */
#include "host/shared/screen_image.h"

#include <algorithm>

#include "host/shared/cp437.h"
#include "pc/memory.h"

namespace host {

namespace {

// The cursor's scan lines in a 16-line character cell: the adapter shows the
// BIOS's 06h-07h shape as lines 13 and 14.
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;

// A frame may be taken mid-change; a short cell array shows as blanks.
void CellAt(const pc::Frame& frame, int column, int row, uint8_t* ch, uint8_t* attr) {
  // Two bytes a cell, character then attribute: column 2 of row 1 starts at (80 + 2) x 2 = 164.
  size_t at = (static_cast<size_t>(row) * pc::kTextColumns + column) * 2;
  if (at + 1 < frame.cells.size()) {
    *ch = frame.cells[at];
    *attr = frame.cells[at + 1];
  } else {
    *ch = ' ';
    *attr = 0x07;
  }
}

IndexedImage TextImage(const pc::Frame& frame, const Font& font, bool show_cursor) {
  IndexedImage image{kTextPixelWidth, kTextPixelHeight, {}, {}};
  // Sized from the 80 x 25 in screen_image.h, while the loops run to pc::kTextColumns and
  // pc::kTextRows; the two must agree or the writes below leave the buffer.
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (size_t i = 0; i < kTextPalette.size(); ++i) image.palette[i] = kTextPalette[i];
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      uint8_t ch, attr;
      CellAt(frame, column, row, &ch, &attr);
      const uint8_t fg = ForegroundIndex(attr), bg = BackgroundIndex(attr);
      bool cursor_here = show_cursor && column == frame.cursor_column && row == frame.cursor_row;
      for (int y = 0; y < Font::kHeight; ++y) {
        uint8_t bits = font.Row(ch, y);
        if (cursor_here && y >= kCursorFirstLine && y <= kCursorLastLine) bits = 0xFF;
        uint8_t* out = &image.pixels[static_cast<size_t>(row * Font::kHeight + y) * image.width + column * Font::kWidth];
        // Bit 7 is the leftmost pixel: a row of 18h sets x = 3 and x = 4 to the foreground.
        for (int x = 0; x < Font::kWidth; ++x) out[x] = (bits & (0x80 >> x)) != 0 ? fg : bg;
      }
    }
  }
  return image;
}

IndexedImage GraphicsImage(const pc::Frame& frame) {
  IndexedImage image{frame.width, frame.height, {}, {}};
  size_t count = static_cast<size_t>(frame.width) * frame.height;
  image.pixels.assign(count, 0);
  // Copies no more than either side holds; pixels a short frame lacks stay at index 0.
  std::copy_n(frame.pixels.begin(), std::min(count, frame.pixels.size()), image.pixels.begin());
  for (int i = 0; i < 256; ++i) image.palette[i] = DacColour(frame, static_cast<uint8_t>(i));
  return image;
}

}  // namespace

// A cursor at column 2, row 1 gives x = 16, y = 16 + 13 = 29, 8 wide and 2 high.
PixelRect TextCursorRect(const pc::Frame& frame) {
  if (!frame.text || frame.cursor_column >= pc::kTextColumns || frame.cursor_row >= pc::kTextRows) return {};
  return {frame.cursor_column * Font::kWidth, frame.cursor_row * Font::kHeight + kCursorFirstLine, Font::kWidth,
          kCursorLastLine - kCursorFirstLine + 1};
}

Rgb DacColour(const pc::Frame& frame, uint8_t index) {
  return {WidenDac(frame.dac[index * 3]), WidenDac(frame.dac[index * 3 + 1]),
          WidenDac(frame.dac[index * 3 + 2])};
}

uint8_t TextCursorIndex(const pc::Frame& frame) {
  if (TextCursorRect(frame).width == 0) return 0;
  uint8_t ch, attr;
  CellAt(frame, frame.cursor_column, frame.cursor_row, &ch, &attr);
  return ForegroundIndex(attr);
}

IndexedImage FrameToIndexed(const pc::Frame& frame, const Font& font, bool show_cursor) {
  return frame.text ? TextImage(frame, font, show_cursor) : GraphicsImage(frame);
}

RgbImage IndexedToImage(const IndexedImage& indexed) {
  RgbImage image{indexed.width, indexed.height, {}};
  image.rgb.resize(indexed.pixels.size() * 3);
  uint8_t* out = image.rgb.data();
  for (uint8_t index : indexed.pixels) {
    // Needs no range check: the index is a byte and the palette has 256 entries.
    const Rgb& c = indexed.palette[index];
    *out++ = c.r;
    *out++ = c.g;
    *out++ = c.b;
  }
  return image;
}

RgbImage FrameToImage(const pc::Frame& frame, const Font& font, bool show_cursor) {
  return IndexedToImage(FrameToIndexed(frame, font, show_cursor));
}

std::string FrameText(const pc::Frame& frame) {
  std::string text;
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      uint8_t ch, attr;
      CellAt(frame, column, row, &ch, &attr);
      AppendUtf8(Cp437ToUnicode(ch), &text);
    }
    text.push_back('\n');
  }
  return text;
}

// Stretches a picture wider than 4:3 to that shape and leaves others alone: 320 x 200 is shown as
// 240 rows, 640 x 400 as 480, and 640 x 480 stays.
int ShownHeight(int width, int height) { return height * 4 < width * 3 ? width * 3 / 4 : height; }

int SourceRow(int y, int height, int shown_height) {
  // Multiplied in 64 bits so that large pictures do not overflow. With 200 rows shown as 240, y =
  // 0 and y = 1 both take row 0, and y = 239 takes row 199. shown_height must not be zero.
  return static_cast<int>(int64_t{y} * height / shown_height);
}

}  // namespace host
