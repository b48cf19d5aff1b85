// What the window shows, worked out without SDL: its size, its title, and the
// PC's screen scaled into it.
//
// The screen keeps the shape a monitor gave it (320 x 200 and 640 x 400
// filled a 4:3 screen; the other modes have square pixels), as large as the
// window holds, centred on black. Scaling is sharp: the picture is first
// repeated a whole number of times in each direction, to at least the size
// it is shown at, and that is then filtered linearly down to the shown size.
// Every source row and column so covers the same number of window pixels to
// within one, and an edge blends over at most one window pixel; where the
// shown size is a whole multiple, the result is the plain repeat.
// Shrunk (1280 x 1024 in a smaller window), each window pixel shows the one
// of the pixels it covers that stands out most from their mean, as the
// terminal's downscale does: a one-pixel line (the zoom cursor) keeps its
// colour instead of blending into grey.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/shared/screen_image.h"
#include "pc/frame.h"

namespace host {

struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Placement&) const = default;
  bool empty() const { return width <= 0 || height <= 0; }
};

// The size the text screen is shown at by scale 1: 640 x 400 as 640 x 480.
inline constexpr int kWindowUnitWidth = kTextPixelWidth;
inline constexpr int kWindowUnitHeight = kTextPixelWidth * 3 / 4;

// The window's first size in a desktop area of room_width x room_height: the
// largest 4:3 size that fits, or `scale` times 640 x 480 when asked (scale >
// 0) and it fits. `refused` says a scale was asked and did not fit.
struct WindowSize {
  int width = 0, height = 0;
  bool refused = false;
};
WindowSize ChooseWindowSize(int room_width, int room_height, int scale);

// Where a frame of width x height goes in a window: its monitor shape, as
// large as fits, centred.
Placement FitPicture(int width, int height, int window_width, int window_height);

// "Vorlenta — 640 × 480, 256 colours — F11 full screen, F12 screenshot";
// a note (what a screenshot did) takes the keys' place.
std::string WindowTitle(const pc::Frame& frame, const std::string& note);

// The smallest rectangle holding every pixel that differs between two
// pictures; the whole of `after` when their sizes differ, empty when they
// are the same.
PixelRect ChangedRect(const RgbImage& before, const RgbImage& after);

// The smallest rectangle holding both; an empty one counts as nothing.
PixelRect Union(const PixelRect& a, const PixelRect& b);

// Scales one picture size into one place of a window.
class Scaler {
 public:
  Scaler() = default;
  Scaler(int source_width, int source_height, Placement to);

  const Placement& to() const { return to_; }
  bool Maps(int source_width, int source_height, const Placement& to) const {
    return source_width == source_width_ && source_height == source_height_ && to == to_;
  }

  // Draws the part of the picture that falls inside `clip` (window
  // coordinates) into a window of 0x00RRGGBB pixels, `pitch` pixels a row.
  void Draw(const RgbImage& image, Placement clip, uint32_t* window, int pitch) const;

  // The window pixels that show any of the source rectangle, blends included.
  Placement Covering(const PixelRect& source) const;

 private:
  // One window row or column: the source rows or columns it mixes, and the
  // second one's share in 256ths.
  struct Tap {
    int first = 0, second = 0;
    int weight = 0;
  };
  static std::vector<Tap> Taps(int source, int shown);
  // Shrunk: window pixel i covers source pixels [starts[i], starts[i + 1]).
  static std::vector<int> Starts(int source, int shown);
  void DrawShrunk(const RgbImage& image, const Placement& area, uint32_t* window, int pitch) const;

  int source_width_ = 0, source_height_ = 0;
  Placement to_;
  std::vector<Tap> columns_, rows_;
  bool shrunk_ = false;  // smaller than the source both ways: a pick, no blend
  std::vector<int> column_starts_, row_starts_;
};

}  // namespace host
