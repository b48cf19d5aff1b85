#include "host/shared/screen_image.h"

#include "host/shared/cp437.h"
#include "pc/memory.h"

namespace host {

namespace {

// The cursor's scan lines in a 16-line character cell: the adapter shows the
// BIOS's 06h-07h shape as lines 13 and 14.
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;

void Put(RgbImage* image, int x, int y, Rgb c) {
  uint8_t* p = &image->rgb[(static_cast<size_t>(y) * image->width + x) * 3];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

// A frame may be taken mid-change; a short cell array shows as blanks.
void CellAt(const pc::Frame& frame, int column, int row, uint8_t* ch, uint8_t* attr) {
  size_t at = (static_cast<size_t>(row) * pc::kTextColumns + column) * 2;
  if (at + 1 < frame.cells.size()) {
    *ch = frame.cells[at];
    *attr = frame.cells[at + 1];
  } else {
    *ch = ' ';
    *attr = 0x07;
  }
}

RgbImage TextImage(const pc::Frame& frame, const Font& font, bool show_cursor) {
  RgbImage image{kTextPixelWidth, kTextPixelHeight, {}};
  image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      uint8_t ch, attr;
      CellAt(frame, column, row, &ch, &attr);
      auto [fg, bg] = AttributeColours(attr);
      bool cursor_here = show_cursor && column == frame.cursor_column && row == frame.cursor_row;
      for (int y = 0; y < Font::kHeight; ++y) {
        uint8_t bits = font.Row(ch, y);
        if (cursor_here && y >= kCursorFirstLine && y <= kCursorLastLine) bits = 0xFF;
        for (int x = 0; x < Font::kWidth; ++x) {
          bool on = (bits & (0x80 >> x)) != 0;
          Put(&image, column * Font::kWidth + x, row * Font::kHeight + y, on ? fg : bg);
        }
      }
    }
  }
  return image;
}

RgbImage GraphicsImage(const pc::Frame& frame) {
  RgbImage image{frame.width, frame.height, {}};
  size_t count = static_cast<size_t>(frame.width) * frame.height;
  image.rgb.resize(count * 3);
  std::array<Rgb, 256> colours;
  for (int i = 0; i < 256; ++i) colours[i] = DacColour(frame, static_cast<uint8_t>(i));
  for (size_t i = 0; i < count; ++i) {
    Rgb c = colours[i < frame.pixels.size() ? frame.pixels[i] : 0];
    image.rgb[i * 3] = c.r;
    image.rgb[i * 3 + 1] = c.g;
    image.rgb[i * 3 + 2] = c.b;
  }
  return image;
}

}  // namespace

PixelRect TextCursorRect(const pc::Frame& frame) {
  if (!frame.text || frame.cursor_column >= pc::kTextColumns || frame.cursor_row >= pc::kTextRows) return {};
  return {frame.cursor_column * Font::kWidth, frame.cursor_row * Font::kHeight + kCursorFirstLine, Font::kWidth,
          kCursorLastLine - kCursorFirstLine + 1};
}

Rgb DacColour(const pc::Frame& frame, uint8_t index) {
  return {WidenDac(frame.dac[index * 3]), WidenDac(frame.dac[index * 3 + 1]),
          WidenDac(frame.dac[index * 3 + 2])};
}

RgbImage FrameToImage(const pc::Frame& frame, const Font& font, bool show_cursor) {
  return frame.text ? TextImage(frame, font, show_cursor) : GraphicsImage(frame);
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

int ShownHeight(int width, int height) { return height * 4 < width * 3 ? width * 3 / 4 : height; }

int SourceRow(int y, int height, int shown_height) {
  return static_cast<int>(int64_t{y} * height / shown_height);
}

}  // namespace host
