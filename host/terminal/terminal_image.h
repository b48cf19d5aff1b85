// The picture in a terminal image protocol, sent again only where it changed:
// over a slow link (ssh) a cursor step must cost little.
//
// Kitty: the picture goes zlib-compressed (o=z) as a base image; a change
// goes as one overlay above it, the part of the picture that differs from the
// base, clear where it does not, which replaces the overlay before it. While
// the picture keeps close to its base (a cursor moving over a view), every
// step costs about as much as two cursors. When the overlay would cost a good
// part of a new base, a new base goes instead. New images are placed before
// the old ones go, so the terminal never shows a gap.
// Sixel: only the cells that changed, as a sixel image whose unchanged pixels
// are transparent (P2 = 1), so they keep what the terminal shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/shared/screen_image.h"

namespace host {

// A sixel picture (DCS q ... ST) of `image`, in its own colours when it has
// no more than 256, else in 256 chosen by libsixel. With `keep`, one flag a
// pixel, the pixels not kept are transparent (when the kept ones have at most
// 255 colours; else all are drawn). False when libsixel fails.
bool EncodeSixel(const RgbImage& image, std::string* out, const std::vector<bool>* keep = nullptr);

// One kitty image transmitted and placed at the cursor (C=1: the cursor stays):
// `pixels` as RGB (3 bytes a pixel) or RGBA (4), zlib-compressed, in chunks.
// `x_offset`, `y_offset` place it within the cursor's cell; `z` stacks it.
void AppendKittyImage(uint32_t id, const uint8_t* pixels, int width, int height, int bytes_per_pixel, int x_offset,
                      int y_offset, int z, std::string* out);

enum class ImageProtocol { Sixel, Kitty };

class PictureSender {
 public:
  explicit PictureSender(ImageProtocol protocol) : protocol_(protocol) {}

  // The terminal shows none of it any more (the screen was cleared).
  void Forget();
  // Appends what makes the terminal show `image` with its top left at cell
  // (`top`, `left`), cells of `cell_width` x `cell_height` pixels.
  void Show(const RgbImage& image, int top, int left, int cell_width, int cell_height, std::string* out);
  // Whether the terminal shows a picture of ours.
  bool showing() const { return showing_; }

 private:
  void SendWhole(const RgbImage& image, std::string* out);
  void SendKittyChange(const RgbImage& image, std::string* out);
  void SendSixelChange(const RgbImage& image, std::string* out);
  void Move(int pixel_x, int pixel_y, std::string* out) const;

  ImageProtocol protocol_;
  bool showing_ = false;
  int top_ = 0, left_ = 0, cell_width_ = 1, cell_height_ = 1;  // where it stands
  RgbImage shown_;         // what the terminal shows
  // Kitty's images: the base, and the overlay above it (0: none).
  RgbImage base_;
  size_t base_bytes_ = 0;  // what sending the base cost
  uint32_t base_id_ = 0;
  uint32_t overlay_id_ = 0;
};

}  // namespace host
