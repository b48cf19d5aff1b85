// Frames to terminal output: cells compared with what the terminal shows,
// only the differences written; pictures through libchafa.
#include "host/terminal/terminal_draw.h"

#include <chafa.h>

#include <algorithm>
#include <cstdlib>

#include "host/shared/cp437.h"
#include "host/shared/font.h"
#include "host/terminal/terminal_image.h"

namespace host {

namespace {

// libchafa's working pixels per cell in symbols mode.
constexpr int kSymbolCellWidth = 8;
constexpr int kSymbolCellHeight = 8;
// A cell's shape when the terminal does not say: twice as tall as wide, and
// the pixels libchafa assumes for its images.
constexpr int kDefaultCellWidth = 10;
constexpr int kDefaultCellHeight = 20;
// How far a covered box's outstanding pixel is kept: from half at the box's
// first pixel to all of it at its last.
constexpr double kFirstShare = 0.5;

constexpr char32_t kFullBlock = 0x2588;
// The notice under a cut text screen: black on light grey, as a status line.
constexpr uint8_t kNoticeForeground = 0x0;
constexpr uint8_t kNoticeBackground = 0x7;
// The first of the 240 colours every 256-colour terminal gives the same rgb:
// 0, 0, 0 at the corner of the 6 x 6 x 6 cube.
constexpr uint32_t kFixedBlack = 16;

// Every kitty image and its data.
constexpr char kKittyDeleteAll[] = "\x1b_Ga=d,d=A,q=2\x1b\\";

uint32_t Pack(Rgb c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

// The adapter's colour numbers have blue in bit 0 and red in bit 2; ANSI's
// the other way round.
uint32_t AnsiIndex(uint8_t index) {
  return static_cast<uint32_t>(((index & 1) << 2) | (index & 2) | ((index & 4) >> 2) | (index & 8));
}

void AppendNumber(std::string* out, int n) { *out += std::to_string(n); }

void AppendMove(std::string* out, int row, int column) {
  *out += "\x1b[";
  AppendNumber(out, row + 1);
  *out += ';';
  AppendNumber(out, column + 1);
  *out += 'H';
}

// Graphics frames need no font.
const Font& NoFont() {
  static const Font font{};
  return font;
}


uint8_t Toward(int mean, int value, double share) {
  return static_cast<uint8_t>(std::clamp(static_cast<int>(mean + share * (value - mean) + 0.5), 0, 255));
}

}  // namespace

RgbImage KeepLinesDownscale(const RgbImage& image, int shown_height, int width, int height, bool blend) {
  RgbImage out{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
  if (image.width <= 0 || image.height <= 0 || shown_height <= 0) return out;
  // The columns each output column covers, [x0, x1).
  std::vector<int> x0(size_t(width) + 1);
  for (int ox = 0; ox <= width; ++ox) x0[size_t(ox)] = static_cast<int>(int64_t{ox} * image.width / width);
  std::vector<const uint8_t*> rows;
  for (int oy = 0; oy < height; ++oy) {
    int y0 = static_cast<int>(int64_t{oy} * shown_height / height);
    int y1 = std::max(y0 + 1, static_cast<int>(int64_t{oy + 1} * shown_height / height));
    rows.clear();
    for (int y = y0; y < y1; ++y)
      rows.push_back(&image.rgb[size_t(SourceRow(y, image.height, shown_height)) * size_t(image.width) * 3]);
    uint8_t* p = &out.rgb[size_t(oy) * size_t(width) * 3];
    for (int ox = 0; ox < width; ++ox, p += 3) {
      int left = x0[size_t(ox)], right = std::max(left + 1, x0[size_t(ox) + 1]);
      int box_width = right - left, n = box_width * static_cast<int>(rows.size());
      if (n == 1) {
        std::copy_n(rows[0] + size_t(left) * 3, 3, p);
        continue;
      }
      int r = 0, g = 0, b = 0;
      for (const uint8_t* row : rows) {
        for (const uint8_t* q = row + size_t(left) * 3; q < row + size_t(right) * 3; q += 3) {
          r += q[0];
          g += q[1];
          b += q[2];
        }
      }
      // The pixel that stands out most, measured against the sums (a rounded
      // mean would favour one side of a tie); of equals the brighter (a line
      // covering half the box), then the last.
      int best = 0, best_distance = -1, best_light = -1, i = 0;
      const uint8_t* chosen = rows[0] + size_t(left) * 3;
      for (const uint8_t* row : rows) {
        for (const uint8_t* q = row + size_t(left) * 3; q < row + size_t(right) * 3; q += 3, ++i) {
          int d = std::abs(q[0] * n - r) + std::abs(q[1] * n - g) + std::abs(q[2] * n - b);
          int light = q[0] + q[1] + q[2];
          if (d > best_distance || (d == best_distance && light >= best_light)) {
            best_distance = d;
            best_light = light;
            best = i;
            chosen = q;
          }
        }
      }
      if (!blend) {
        std::copy_n(chosen, 3, p);
        continue;
      }
      double share = kFirstShare + (1.0 - kFirstShare) * best / (n - 1);
      p[0] = Toward((r + n / 2) / n, chosen[0], share);
      p[1] = Toward((g + n / 2) / n, chosen[1], share);
      p[2] = Toward((b + n / 2) / n, chosen[2], share);
    }
  }
  return out;
}

// libchafa's objects, made again when the picture's size changes.
struct TerminalPainter::Chafa {
  ChafaSymbolMap* symbols = nullptr;
  ChafaTermInfo* term = nullptr;
  ChafaCanvas* canvas = nullptr;
  int columns = 0, rows = 0, cell_width = 0, cell_height = 0;

  Chafa() {
    symbols = chafa_symbol_map_new();
    // One cell wide everywhere, and drawn by the fonts terminals ship.
    chafa_symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER |
                                                                       CHAFA_SYMBOL_TAG_SPACE));
    chafa_symbol_map_remove_by_tags(symbols,
                                    static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_AMBIGUOUS));
    term = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  }
  ~Chafa() {
    if (canvas != nullptr) chafa_canvas_unref(canvas);
    chafa_term_info_unref(term);
    chafa_symbol_map_unref(symbols);
  }

  ChafaCanvas* CanvasFor(int c, int r, int cw, int ch, ChafaPixelMode pixels, ChafaCanvasMode mode) {
    if (canvas != nullptr && c == columns && r == rows && cw == cell_width && ch == cell_height) return canvas;
    if (canvas != nullptr) chafa_canvas_unref(canvas);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, c, r);
    chafa_canvas_config_set_cell_geometry(config, cw, ch);
    chafa_canvas_config_set_pixel_mode(config, pixels);
    chafa_canvas_config_set_canvas_mode(config, mode);
    chafa_canvas_config_set_symbol_map(config, symbols);
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    // The PC's colours as they are: no contrast or saturation boost.
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    chafa_canvas_config_set_work_factor(config, 0.5f);  // libchafa's own; 1.0 takes three times as long
    canvas = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    columns = c;
    rows = r;
    cell_width = cw;
    cell_height = ch;
    return canvas;
  }
};

TerminalPainter::TerminalPainter(TerminalGraphics graphics, TerminalColours colours)
    : graphics_(graphics == TerminalGraphics::Automatic ? TerminalGraphics::Symbols : graphics),
      colours_(colours == TerminalColours::Automatic ? TerminalColours::Truecolor : colours),
      chafa_(std::make_unique<Chafa>()) {
  if (graphics_ == TerminalGraphics::Kitty) sender_ = std::make_unique<PictureSender>(ImageProtocol::Kitty);
  if (graphics_ == TerminalGraphics::Sixel) sender_ = std::make_unique<PictureSender>(ImageProtocol::Sixel);
}

TerminalPainter::~TerminalPainter() = default;

void TerminalPainter::Resize(int columns, int rows, int cell_width, int cell_height) {
  columns_ = std::max(columns, 1);
  rows_ = std::max(rows, 1);
  cell_width_ = std::max(cell_width, 0);
  cell_height_ = std::max(cell_height, 0);
  valid_ = false;
}

uint32_t TerminalPainter::TextColour(uint8_t index) const {
  if (colours_ == TerminalColours::Truecolor) return Pack(kTextPalette[index & 0x0F]);
  return AnsiIndex(index & 0x0F);
}

void TerminalPainter::AppendColour(bool foreground, uint32_t colour, std::string* out) const {
  switch (colours_) {
    case TerminalColours::Automatic:
    case TerminalColours::Truecolor:
      *out += foreground ? "\x1b[38;2;" : "\x1b[48;2;";
      AppendNumber(out, int(colour >> 16 & 0xFF));
      *out += ';';
      AppendNumber(out, int(colour >> 8 & 0xFF));
      *out += ';';
      AppendNumber(out, int(colour & 0xFF));
      break;
    case TerminalColours::Indexed256:
      *out += foreground ? "\x1b[38;5;" : "\x1b[48;5;";
      AppendNumber(out, int(colour & 0xFF));
      break;
    case TerminalColours::Ansi16: {
      int index = int(colour & 0x0F);
      int base = index < 8 ? (foreground ? 30 : 40) : (foreground ? 90 : 100);
      *out += "\x1b[";
      AppendNumber(out, base + (index & 7));
      break;
    }
  }
  *out += 'm';
}

void TerminalPainter::PaintText(const pc::Frame& frame, std::vector<Cell>* cells) {
  int width = frame.width, height = frame.height;
  bool cut = width > columns_ || height > rows_;
  if (cut) text_cut_ = true;
  text_shown_cut_ = cut;
  // A cut screen gives the terminal's last row to a line that says so.
  bool notice = cut && rows_ >= 2;
  int area_rows = notice ? rows_ - 1 : rows_;
  int columns = std::min(width, columns_);
  int rows = std::min(height, area_rows);
  int max_top = std::max(0, height - area_rows), max_left = std::max(0, width - columns_);
  // The part of the screen that holds the cursor, unless the user scrolled.
  int top = std::clamp(int(frame.cursor_row) - area_rows + 1, 0, max_top);
  int left = std::clamp(int(frame.cursor_column) - columns_ + 1, 0, max_left);
  if (scrolled_) {
    top = std::clamp(scroll_top_, 0, max_top);
    left = std::clamp(scroll_left_, 0, max_left);
  }
  scroll_top_ = top;
  scroll_left_ = left;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      size_t at = (size_t(row + top) * size_t(width) + size_t(column + left)) * 2;
      if (at + 1 >= frame.cells.size()) return;
      uint8_t attribute = frame.cells[at + 1];
      Cell& cell = (*cells)[size_t(row) * size_t(columns_) + size_t(column)];
      cell.glyph = Cp437ToUnicode(frame.cells[at]);
      cell.fg = TextColour(ForegroundIndex(attribute));
      cell.bg = TextColour(BackgroundIndex(attribute));
    }
  }
  text_top_ = top;
  text_left_ = left;
  text_rows_ = rows;
  if (!notice) return;
  std::string line = "Rows " + std::to_string(top + 1) + "-" + std::to_string(top + rows) + ", columns " +
                     std::to_string(left + 1) + "-" + std::to_string(left + columns) + " of " +
                     std::to_string(width) + " x " + std::to_string(height) + "; Alt+arrows scroll";
  if (int(line.size()) > columns_) line.resize(size_t(columns_));
  line.resize(size_t(columns_), ' ');
  for (int column = 0; column < columns_; ++column) {
    Cell& cell = (*cells)[size_t(rows_ - 1) * size_t(columns_) + size_t(column)];
    cell.glyph = static_cast<unsigned char>(line[size_t(column)]);
    cell.fg = TextColour(kNoticeForeground);
    cell.bg = TextColour(kNoticeBackground);
  }
}

void TerminalPainter::ScrollText(int rows, int columns) {
  if (!text_shown_cut_) return;  // all of it is shown: nothing to scroll
  scrolled_ = true;
  scroll_top_ += rows;
  scroll_left_ += columns;
}

void TerminalPainter::Fit(const pc::Frame& frame, int area_rows, int* left, int* top, int* columns, int* rows) const {
  int width = frame.width, shown_height = ShownHeight(frame.width, frame.height);
  int64_t cw = cell_width_ > 0 && cell_height_ > 0 ? cell_width_ : 1;
  int64_t ch = cell_width_ > 0 && cell_height_ > 0 ? cell_height_ : 2;
  // columns * cw : rows * ch as width : shown_height
  int c = columns_;
  int r = static_cast<int>(c * cw * shown_height / (width * ch));
  if (r > area_rows) {
    r = area_rows;
    c = static_cast<int>(std::min<int64_t>(columns_, r * ch * width / (shown_height * cw)));
  }
  *columns = std::max(c, 1);
  *rows = std::max(r, 1);
  *left = (columns_ - *columns) / 2;
  *top = (area_rows - *rows) / 2;
}

void TerminalPainter::PaintSymbols(const pc::Frame& frame, std::vector<Cell>* cells) {
  int left, top, columns, rows;
  Fit(frame, rows_, &left, &top, &columns, &rows);
  RgbImage work = KeepLinesDownscale(FrameToImage(frame, NoFont()), ShownHeight(frame.width, frame.height),
                                     columns * kSymbolCellWidth, rows * kSymbolCellHeight);
  // The 16 colours below 16 are each terminal's own choice (xterm's 8 is
  // #7f7f7f, others differ): a picture takes the 240 fixed ones only.
  ChafaCanvasMode mode = colours_ == TerminalColours::Indexed256 ? CHAFA_CANVAS_MODE_INDEXED_240
                         : colours_ == TerminalColours::Ansi16   ? CHAFA_CANVAS_MODE_INDEXED_16
                                                                 : CHAFA_CANVAS_MODE_TRUECOLOR;
  ChafaCanvas* canvas =
      chafa_->CanvasFor(columns, rows, kDefaultCellWidth, kDefaultCellHeight, CHAFA_PIXEL_MODE_SYMBOLS, mode);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, work.rgb.data(), work.width, work.height, work.width * 3);
  for (int y = 0; y < rows && top + y < rows_; ++y) {
    for (int x = 0; x < columns; ++x) {
      Cell& cell = (*cells)[size_t(top + y) * size_t(columns_) + size_t(left + x)];
      cell.glyph = chafa_canvas_get_char_at(canvas, x, y);
      gint fg = 0, bg = 0;
      if (colours_ == TerminalColours::Truecolor) {
        chafa_canvas_get_colors_at(canvas, x, y, &fg, &bg);
      } else {
        chafa_canvas_get_raw_colors_at(canvas, x, y, &fg, &bg);
      }
      cell.fg = fg < 0 ? 0 : uint32_t(fg);
      cell.bg = bg < 0 ? 0 : uint32_t(bg);
      // A colour no pixel of the cell shows would rewrite it for nothing.
      if (cell.glyph == ' ') cell.fg = cell.bg;
      if (cell.glyph == kFullBlock) cell.bg = cell.fg;
    }
  }
}

void TerminalPainter::PaintImage(const pc::Frame& frame, std::string* picture) {
  // A sixel image that reaches the last row scrolls the terminal.
  int area_rows = graphics_ == TerminalGraphics::Sixel ? std::max(1, rows_ - 1) : rows_;
  int left, top, columns, rows;
  Fit(frame, area_rows, &left, &top, &columns, &rows);
  int cw = cell_width_ > 0 && cell_height_ > 0 ? cell_width_ : kDefaultCellWidth;
  int ch = cell_width_ > 0 && cell_height_ > 0 ? cell_height_ : kDefaultCellHeight;
  bool sixel = graphics_ == TerminalGraphics::Sixel;
  RgbImage image = KeepLinesDownscale(FrameToImage(frame, NoFont()), ShownHeight(frame.width, frame.height),
                                      columns * cw, rows * ch, !sixel);
  if (sender_ != nullptr) {
    sender_->Show(image, top, left, cw, ch, picture);
    return;
  }
  AppendMove(picture, top, left);
  ChafaCanvas* canvas = chafa_->CanvasFor(columns, rows, cw, ch, CHAFA_PIXEL_MODE_ITERM2, CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, image.rgb.data(), image.width, image.height,
                               image.width * 3);
  GString* printed = chafa_canvas_print(canvas, chafa_->term);
  picture->append(printed->str, printed->len);
  g_string_free(printed, TRUE);
}

void TerminalPainter::WriteCells(const std::vector<Cell>& cells, std::string* out) {
  // Where the terminal's cursor and colours stand; unknown at first.
  int at_row = -1, at_column = -1;
  bool colours_known = false;
  uint32_t fg = 0, bg = 0;
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      size_t i = size_t(row) * size_t(columns_) + size_t(column);
      const Cell& want = cells[i];
      if (valid_ && shown_[i] == want) continue;
      if (row != at_row || column != at_column) AppendMove(out, row, column);
      if (!colours_known || want.fg != fg) AppendColour(true, want.fg, out);
      if (!colours_known || want.bg != bg) AppendColour(false, want.bg, out);
      colours_known = true;
      fg = want.fg;
      bg = want.bg;
      AppendUtf8(want.glyph, out);
      shown_[i] = want;
      at_row = row;
      at_column = column + 1;
    }
  }
}

void TerminalPainter::Paint(const pc::Frame& frame, std::string* out) {
  if (frame.text != was_text_ || frame.width != was_width_ || frame.height != was_height_) {
    valid_ = false;
    scrolled_ = false;  // a new screen: the view follows its cursor again
  }
  if (!frame.text) text_shown_cut_ = false;
  if (!valid_ && sender_ != nullptr) sender_->Forget();  // the screen is cleared below
  bool image_mode = !frame.text && graphics_ != TerminalGraphics::Symbols;
  // Around a picture the monitor is black; in 256 colours the fixed black.
  uint32_t blank = frame.text || colours_ != TerminalColours::Indexed256 ? TextColour(0) : kFixedBlack;
  std::vector<Cell> cells(size_t(columns_) * size_t(rows_), Cell{' ', blank, blank});
  std::string picture;
  text_top_ = text_left_ = text_rows_ = 0;
  if (frame.width > 0 && frame.height > 0) {
    if (frame.text) {
      PaintText(frame, &cells);
    } else if (!image_mode) {
      if (frame.pixels.size() >= size_t(frame.width) * frame.height) PaintSymbols(frame, &cells);
    } else if (frame.pixels.size() >= size_t(frame.width) * frame.height) {
      PaintImage(frame, &picture);
    }
  }

  size_t written_from = out->size();
  if (!valid_) {
    *out += "\x1b[0m\x1b[2J";
    if (graphics_ == TerminalGraphics::Kitty) *out += kKittyDeleteAll;
    shown_.assign(cells.size(), Cell{});
    shown_image_.clear();
  }
  WriteCells(cells, out);
  if (sender_ != nullptr) {
    *out += picture;  // what changed
  } else if (!frame.text && picture != shown_image_) {
    *out += picture;
    shown_image_ = std::move(picture);
  }
  if (frame.text) shown_image_.clear();

  int cursor_row = int(frame.cursor_row) - text_top_;
  int cursor_column = int(frame.cursor_column) - text_left_;
  bool cursor_shown = frame.text && cursor_row >= 0 && cursor_column >= 0 &&
                      cursor_column < std::min<int>(frame.width, columns_) && cursor_row < text_rows_;
  bool wrote = out->size() != written_from;
  if (cursor_shown && (wrote || !cursor_shown_ || cursor_row != cursor_row_ || cursor_column != cursor_column_)) {
    AppendMove(out, cursor_row, cursor_column);
    *out += "\x1b[?25h";
  } else if (!cursor_shown && (cursor_shown_ || !valid_)) {
    *out += "\x1b[?25l";
  }
  cursor_shown_ = cursor_shown;
  cursor_row_ = cursor_row;
  cursor_column_ = cursor_column;
  valid_ = true;
  was_text_ = frame.text;
  was_width_ = frame.width;
  was_height_ = frame.height;
}

}  // namespace host
