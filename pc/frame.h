// The screen as the video adapter shows it, and its refresh rate: all that a
// front-end needs of the PC to show it, in a header that includes nothing else
// of the PC.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pc {

// What a front-end shows: the text cells, or the indexed pixels with the DAC.
// Asked for by the host on its own thread at any time and copied where the
// program's drawing cannot be under way (see pc/video.h); a frame may show a
// half-drawn picture, as a monitor would, never a torn byte.
struct Frame {
  bool text = true;                 // text mode 3, else a 256-colour graphics mode
  uint16_t width = 0;               // pixels, or 80 columns in text mode
  uint16_t height = 0;              // pixels, or 25 rows in text mode
  std::vector<uint8_t> cells;       // text: 80 x 25 pairs of character and attribute
  uint8_t cursor_column = 0;        // text: 0-based cursor position
  uint8_t cursor_row = 0;
  std::vector<uint8_t> pixels;      // graphics: width x height colour indices, row by row
  std::array<uint8_t, 768> dac{};   // 256 x (red, green, blue), 6-bit, as written
  uint8_t keyboard_flags = 0;       // the BIOS's shift and lock flags at 0040:0017
  uint64_t changes = 0;             // grows whenever what is shown may have changed
};

// Frames a second of the monitor: the vertical retrace comes at this rate.
inline constexpr int kRetraceHz = 70;

}  // namespace pc
