// Frames to ARGB pictures and the window's scaling.
#include "host/window/window_picture.h"

#include <algorithm>
#include <array>

#include "host/shared/screen_image.h"
#include "pc/memory.h"

namespace host {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr int kCursorFirstLine = 13;  // of a 16-line cell: the adapter shows the BIOS's 06h-07h shape as 13-14
constexpr int kCursorLines = 2;

uint32_t Argb(Rgb c) { return kOpaque | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

void DrawText(const pc::Frame& frame, const Font& font, std::vector<uint32_t>* out) {
  out->assign(size_t{kTextPixelWidth} * kTextPixelHeight, Argb(kTextPalette[0]));
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      size_t at = (size_t(row) * pc::kTextColumns + size_t(column)) * 2;
      if (at + 1 >= frame.cells.size()) return;  // a frame taken mid-change
      uint8_t ch = frame.cells[at];
      uint8_t attribute = frame.cells[at + 1];
      uint32_t fg = Argb(kTextPalette[attribute & kAttrForegroundMask]);
      uint32_t bg = Argb(kTextPalette[attribute >> kAttrBackgroundShift]);  // bit 7: bright
      for (int y = 0; y < Font::kHeight; ++y) {
        uint8_t bits = font.Row(ch, y);
        uint32_t* line = out->data() + size_t(row * Font::kHeight + y) * kTextPixelWidth + column * Font::kWidth;
        for (int x = 0; x < Font::kWidth; ++x) line[x] = (bits & (0x80 >> x)) ? fg : bg;
      }
    }
  }
}

void DrawGraphics(const pc::Frame& frame, std::vector<uint32_t>* out) {
  std::array<uint32_t, 256> colours;
  for (int i = 0; i < 256; ++i) colours[size_t(i)] = Argb(DacColour(frame, static_cast<uint8_t>(i)));
  size_t count = size_t(frame.width) * frame.height;
  out->resize(count);
  for (size_t i = 0; i < count; ++i) (*out)[i] = colours[i < frame.pixels.size() ? frame.pixels[i] : 0];
}

}  // namespace

void DrawPicture(const pc::Frame& frame, const Font& font, Picture* picture) {
  int width = frame.text ? kTextPixelWidth : frame.width;
  int height = frame.text ? kTextPixelHeight : frame.height;
  std::vector<uint32_t> native;
  if (frame.text) {
    DrawText(frame, font, &native);
  } else {
    DrawGraphics(frame, &native);
  }
  int shown = ShownHeight(width, height);
  picture->width = width;
  picture->height = shown;
  if (shown == height) {
    picture->argb.swap(native);
    return;
  }
  picture->argb.resize(size_t(width) * shown);
  for (int y = 0; y < shown; ++y) {
    const uint32_t* from = native.data() + size_t(SourceRow(y, height, shown)) * width;
    std::copy(from, from + width, picture->argb.data() + size_t(y) * width);
  }
}

Placement FitPicture(int picture_width, int picture_height, int window_width, int window_height) {
  if (picture_width <= 0 || picture_height <= 0 || window_width <= 0 || window_height <= 0) return {};
  int scale = std::min(window_width / picture_width, window_height / picture_height);
  int width, height;
  if (scale >= 1) {
    width = picture_width * scale;
    height = picture_height * scale;
  } else if (int64_t{window_width} * picture_height <= int64_t{window_height} * picture_width) {
    width = window_width;
    height = std::max(1, static_cast<int>(int64_t{picture_height} * window_width / picture_width));
  } else {
    height = window_height;
    width = std::max(1, static_cast<int>(int64_t{picture_width} * window_height / picture_height));
  }
  return {(window_width - width) / 2, (window_height - height) / 2, width, height};
}

Placement CursorInPicture(const pc::Frame& frame) {
  if (!frame.text || frame.cursor_column >= pc::kTextColumns || frame.cursor_row >= pc::kTextRows) return {};
  int shown = ShownHeight(kTextPixelWidth, kTextPixelHeight);
  int first = frame.cursor_row * Font::kHeight + kCursorFirstLine;
  // The picture rows that show the cursor's lines.
  int top = static_cast<int>((int64_t{first} * shown + kTextPixelHeight - 1) / kTextPixelHeight);
  int bottom = static_cast<int>((int64_t{first + kCursorLines} * shown + kTextPixelHeight - 1) / kTextPixelHeight);
  return {frame.cursor_column * Font::kWidth, top, Font::kWidth, bottom - top};
}

}  // namespace host
