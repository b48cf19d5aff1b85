// The terminal's picture: frames of the PC turned into terminal output,
// redrawing only the cells that changed since the last frame.
//
// Text mode: the 80 x 25 cells as characters (code page 437 as UTF-8) in the
// 16 text colours, 24-bit; the attribute's bit 7 is taken as a bright
// background (blink off), as the window front-end does; the terminal's
// cursor stands where the console put its cursor.
// Graphics: each terminal cell shows two pixels, the upper one in the
// foreground of U+2580 (upper half block), the lower one in the background.
// The picture is scaled to fit the terminal, each shown pixel the average of
// the pixels it covers; 320 x 200 and 640 x 400 keep the 4:3 shape a monitor
// gave them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <string>
#include <vector>

#include "host/shared/screen_image.h"
#include "pc/video.h"

namespace host {

class TerminalPainter {
 public:
  // The terminal's size; the next Paint redraws everything.
  void Resize(int columns, int rows);
  // Appends to `out` what makes the terminal show `frame`.
  void Paint(const pc::Frame& frame, std::string* out);
  // The next Paint redraws everything (the screen was disturbed).
  void Invalidate() { valid_ = false; }

 private:
  struct Cell {
    Rgb fg, bg;
    std::string_view glyph;  // UTF-8; static storage
    bool operator==(const Cell&) const = default;
  };
  void PaintText(const pc::Frame& frame, std::vector<Cell>* cells);
  void PaintGraphics(const pc::Frame& frame, std::vector<Cell>* cells);

  int columns_ = 80;          // terminal size in cells
  int rows_ = 24;
  bool valid_ = false;        // shown_ is what the terminal shows
  bool was_text_ = true;      // the mode of the last frame painted
  int was_width_ = 0;         // and its size
  int was_height_ = 0;
  std::vector<Cell> shown_;   // columns_ x rows_ cells on the terminal now
  bool cursor_shown_ = false; // the terminal's cursor is on, at these
  int cursor_row_ = 0;
  int cursor_column_ = 0;
};

}  // namespace host
