// The terminal's picture: frames of the PC turned into terminal output,
// written only where what the terminal shows changes.
//
// Text mode: the 80 x 25 cells as characters (code page 437 as UTF-8) in the
// 16 text colours, 24-bit or as the 16 ANSI colours, by the rule the
// screenshots and the window use (AttributeColours); the terminal's cursor
// stands where the console put its cursor. A terminal smaller than the
// screen shows the part that holds the text cursor, or the part the user
// scrolled to, and says on its last row which part that is.
// Graphics: the picture (FrameToImage) fitted to the terminal, 320 x 200 and
// 640 x 400 in the 4:3 shape a monitor gave them, drawn by libchafa as
// symbols chosen by shape (in 256 colours from the 240 fixed ones only, as
// colours 0 to 15 are each terminal's own) or as an iTerm2 image; or as a
// sixel image in the picture's own colours or a kitty image, both sent again
// only where they changed (terminal_image.h; libchafa's sixel palette drops
// most of a picture's rarer colours). The picture is first scaled by a
// downscale that keeps one-pixel lines (the zoom cursor); for symbols, at
// libchafa's working size, it also tells their positions apart.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/shared/display_options.h"
#include "host/shared/screen_image.h"
#include "pc/frame.h"

namespace host {

// The picture at width x height pixels from `image`, whose rows are shown
// `shown_height` tall. Each pixel is the colour of the pixels it covers that
// stands out most from their mean: a thin line keeps its colour. With
// `blend`, that colour is pulled towards the mean by a share that depends on
// where in the covered box it lies, so that moving a line by one pixel
// changes the result; without, the picture keeps to its own colours.
RgbImage KeepLinesDownscale(const RgbImage& image, int shown_height, int width, int height, bool blend = true);

class PictureSender;

class TerminalPainter {
 public:
  // `graphics` and `colours` resolved: neither is Automatic.
  explicit TerminalPainter(TerminalGraphics graphics = TerminalGraphics::Symbols,
                           TerminalColours colours = TerminalColours::Truecolor);
  ~TerminalPainter();
  TerminalPainter(const TerminalPainter&) = delete;
  TerminalPainter& operator=(const TerminalPainter&) = delete;

  // The terminal's size in cells and, when it says, one cell's size in
  // pixels (0: unknown); the next Paint redraws everything.
  void Resize(int columns, int rows, int cell_width = 0, int cell_height = 0);
  // Appends to `out` what makes the terminal show `frame`; nothing when the
  // terminal shows it already.
  void Paint(const pc::Frame& frame, std::string* out);
  // The next Paint redraws everything (the screen was disturbed).
  void Invalidate() { valid_ = false; }
  // A text screen was painted on a terminal too small to hold it.
  bool TextScreenWasCut() const { return text_cut_; }
  // Moves the part of a cut text screen shown by rows and columns; it stays
  // there, instead of following the text cursor, until the mode changes.
  // Nothing when the screen painted last is not a cut text screen.
  void ScrollText(int rows, int columns);

 private:
  struct Cell {
    uint32_t glyph = ' ';  // Unicode code point
    uint32_t fg = 0, bg = 0;  // 0xRRGGBB, or a palette index without truecolor
    bool operator==(const Cell&) const = default;
  };
  struct Chafa;
  void PaintText(const pc::Frame& frame, std::vector<Cell>* cells);
  void PaintSymbols(const pc::Frame& frame, std::vector<Cell>* cells);
  // The image protocols: the whole picture as one escape sequence.
  void PaintImage(const pc::Frame& frame, std::string* picture);
  void WriteCells(const std::vector<Cell>& cells, std::string* out);
  void AppendColour(bool foreground, uint32_t colour, std::string* out) const;
  uint32_t TextColour(uint8_t index) const;
  // Where the picture goes, in cells: columns x rows from (left, top).
  void Fit(const pc::Frame& frame, int area_rows, int* left, int* top, int* columns, int* rows) const;

  TerminalGraphics graphics_;
  TerminalColours colours_;
  std::unique_ptr<Chafa> chafa_;
  std::unique_ptr<PictureSender> sender_;  // kitty and sixel
  int columns_ = 80;          // terminal size in cells
  int rows_ = 24;
  int cell_width_ = 0;        // pixels, 0: unknown
  int cell_height_ = 0;
  bool valid_ = false;        // shown_ is what the terminal shows
  bool was_text_ = true;      // the mode of the last frame painted
  int was_width_ = 0;         // and its size
  int was_height_ = 0;
  std::vector<Cell> shown_;   // columns_ x rows_ cells on the terminal now
  std::string shown_image_;   // the iTerm2 image sequence last written
  bool cursor_shown_ = false; // the terminal's cursor is on, at these
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  int text_top_ = 0;          // the screen's row and column at the
  int text_left_ = 0;         // terminal's top left
  int text_rows_ = 0;         // the screen's rows shown
  bool text_cut_ = false;
  bool text_shown_cut_ = false;  // the text screen painted last was cut
  bool scrolled_ = false;     // the user moved the part shown: it stays
  int scroll_top_ = 0;        // the part shown, as the user moved it
  int scroll_left_ = 0;
};

}  // namespace host
