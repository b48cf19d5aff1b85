// Frames to terminal output: cells compared with what the terminal shows,
// only the differences written.
#include "host/terminal/terminal_draw.h"

#include <algorithm>
#include <array>

#include "host/shared/cp437.h"
#include "host/shared/screen_image.h"

namespace host {

namespace {

// Each character's UTF-8, made once.
const std::array<std::string, 256>& Utf8Glyphs() {
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> g;
    for (int c = 0; c < 256; ++c) g[size_t(c)] = Cp437ToUtf8(static_cast<uint8_t>(c));
    return g;
  }();
  return glyphs;
}

constexpr std::string_view kUpperHalfBlock = "\u2580";
constexpr std::string_view kBlank = " ";

void AppendNumber(std::string* out, int n) { *out += std::to_string(n); }

void AppendColour(std::string* out, bool foreground, Rgb c) {
  *out += foreground ? "\x1b[38;2;" : "\x1b[48;2;";
  AppendNumber(out, c.r);
  *out += ';';
  AppendNumber(out, c.g);
  *out += ';';
  AppendNumber(out, c.b);
  *out += 'm';
}

void AppendMove(std::string* out, int row, int column) {
  *out += "\x1b[";
  AppendNumber(out, row + 1);
  *out += ';';
  AppendNumber(out, column + 1);
  *out += 'H';
}

}  // namespace

void TerminalPainter::Resize(int columns, int rows) {
  columns_ = std::max(columns, 1);
  rows_ = std::max(rows, 1);
  valid_ = false;
}

void TerminalPainter::PaintText(const pc::Frame& frame, std::vector<Cell>* cells) {
  int columns = std::min<int>(frame.width, columns_);
  int rows = std::min<int>(frame.height, rows_);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      size_t at = (size_t(row) * frame.width + size_t(column)) * 2;
      if (at + 1 >= frame.cells.size()) return;
      uint8_t attribute = frame.cells[at + 1];
      Cell& cell = (*cells)[size_t(row) * size_t(columns_) + size_t(column)];
      cell.glyph = Utf8Glyphs()[frame.cells[at]];
      cell.fg = kTextPalette[attribute & kAttrForegroundMask];
      cell.bg = kTextPalette[attribute >> kAttrBackgroundShift];  // bit 7: bright, not blinking
    }
  }
}

void TerminalPainter::PaintGraphics(const pc::Frame& frame, std::vector<Cell>* cells) {
  int width = frame.width, height = frame.height;
  if (width == 0 || height == 0 || frame.pixels.size() < size_t(width) * size_t(height)) return;
  // Fit the shown shape into columns_ x 2 rows_ square half-cells.
  int shown_height = ShownHeight(width, height);
  int dots_down = rows_ * 2;
  int out_width = columns_;
  int out_height = static_cast<int>(int64_t{shown_height} * out_width / width);
  if (out_height > dots_down) {
    out_height = dots_down;
    out_width = std::max(1, static_cast<int>(int64_t{width} * out_height / shown_height));
  }
  out_height = std::max(out_height, 1);
  int left = (columns_ - out_width) / 2;
  int top = (dots_down - out_height) / 2 / 2 * 2;  // start on a cell boundary

  std::array<Rgb, 256> colours;
  for (int i = 0; i < 256; ++i) colours[size_t(i)] = DacColour(frame, static_cast<uint8_t>(i));
  // The colour of the shown dot (x, y): the average of the pixels it covers.
  auto dot = [&](int x, int y) {
    int x0 = static_cast<int>(int64_t{x} * width / out_width);
    int x1 = std::max(x0 + 1, static_cast<int>(int64_t{x + 1} * width / out_width));
    int y0 = static_cast<int>(int64_t{y} * height / out_height);
    int y1 = std::max(y0 + 1, static_cast<int>(int64_t{y + 1} * height / out_height));
    uint32_t r = 0, g = 0, b = 0, n = 0;
    for (int sy = y0; sy < y1; ++sy) {
      const uint8_t* line = frame.pixels.data() + size_t(sy) * size_t(width);
      for (int sx = x0; sx < x1; ++sx) {
        Rgb c = colours[line[sx]];
        r += c.r;
        g += c.g;
        b += c.b;
        ++n;
      }
    }
    return Rgb{uint8_t(r / n), uint8_t(g / n), uint8_t(b / n)};
  };

  for (int y = 0; y < out_height; y += 2) {
    int row = (top + y) / 2;
    if (row >= rows_) break;
    for (int x = 0; x < out_width; ++x) {
      Cell& cell = (*cells)[size_t(row) * size_t(columns_) + size_t(left + x)];
      cell.glyph = kUpperHalfBlock;
      cell.fg = dot(x, y);
      cell.bg = y + 1 < out_height ? dot(x, y + 1) : Rgb{};
    }
  }
}

void TerminalPainter::Paint(const pc::Frame& frame, std::string* out) {
  if (frame.text != was_text_ || frame.width != was_width_ || frame.height != was_height_) valid_ = false;
  std::vector<Cell> cells(size_t(columns_) * size_t(rows_), Cell{Rgb{}, Rgb{}, kBlank});
  if (frame.text) {
    PaintText(frame, &cells);
  } else {
    PaintGraphics(frame, &cells);
  }

  if (!valid_) {
    *out += "\x1b[0m\x1b[2J";
    shown_.assign(cells.size(), Cell{});
  }
  // Where the terminal's cursor and colours stand; unknown at first.
  int at_row = -1, at_column = -1;
  bool colours_known = false;
  Rgb fg, bg;
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      size_t i = size_t(row) * size_t(columns_) + size_t(column);
      const Cell& want = cells[i];
      if (valid_ && shown_[i] == want) continue;
      if (row != at_row || column != at_column) AppendMove(out, row, column);
      if (!colours_known || want.fg != fg) AppendColour(out, true, want.fg);
      if (!colours_known || want.bg != bg) AppendColour(out, false, want.bg);
      colours_known = true;
      fg = want.fg;
      bg = want.bg;
      *out += want.glyph;
      shown_[i] = want;
      at_row = row;
      at_column = column + 1;
    }
  }

  bool cursor_shown = frame.text && frame.cursor_column < std::min<int>(frame.width, columns_) &&
                      frame.cursor_row < std::min<int>(frame.height, rows_);
  bool wrote = at_row >= 0 || !valid_;
  if (cursor_shown && (wrote || !cursor_shown_ || frame.cursor_row != cursor_row_ ||
                       frame.cursor_column != cursor_column_)) {
    AppendMove(out, frame.cursor_row, frame.cursor_column);
    *out += "\x1b[?25h";
  } else if (!cursor_shown && (cursor_shown_ || !valid_)) {
    *out += "\x1b[?25l";
  }
  cursor_shown_ = cursor_shown;
  cursor_row_ = frame.cursor_row;
  cursor_column_ = frame.cursor_column;
  valid_ = true;
  was_text_ = frame.text;
  was_width_ = frame.width;
  was_height_ = frame.height;
}

}  // namespace host
