// What the window shows, worked out without SDL: the frame as ARGB pixels in
// the shape a monitor gave it, and where that picture goes in the window.
//
// Text mode is drawn from the cells with the 8 x 16 font at 640 x 400, the
// attribute's bit 7 taken as a bright background (blink off), as the
// terminal front-end does. 320 x 200 and 640 x 400 filled a 4:3 monitor, so
// their rows are repeated to 240 and 480 (every fifth row twice); the other
// modes have square pixels. The picture is then scaled by a whole number,
// the largest that fits the window, and centred on black.
#pragma once

#include <cstdint>
#include <vector>

#include "host/shared/font.h"
#include "pc/video.h"

namespace host {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // row by row, 0xAARRGGBB
};

struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Placement&) const = default;
};

// The frame as the window shows it, before scaling.
void DrawPicture(const pc::Frame& frame, const Font& font, Picture* picture);

// Where a picture goes in a window: the largest whole multiple that fits,
// centred; a window smaller than the picture shrinks it, keeping its shape.
Placement FitPicture(int picture_width, int picture_height, int window_width, int window_height);

// The text cursor's underline (the cell's lines 13 and 14) in picture rows
// and columns; empty when the cursor is off the screen or not in text mode.
Placement CursorInPicture(const pc::Frame& frame);

}  // namespace host
