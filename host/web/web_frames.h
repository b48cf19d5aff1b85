// The page's picture protocol: what the host sends a browser tab so that its
// canvas shows the PC's screen. Binary WebSocket messages, little-endian; the
// WebSocket's permessage-deflate compresses them.
//
//   picture (kind 1): the whole screen, sent first and at every mode change
//     u8 kind, u8 flags (bit 0 text mode), u16 mode width, u16 mode height
//     (80 x 25 in text mode), u16 picture width, u16 picture height,
//     768 bytes palette (256 x red, green, blue, 8-bit), cursor (below),
//     width x height colour indices, row by row
//   update (kind 2): what changed since the last message to that tab
//     u8 kind, u8 flags (bit 0 a palette follows, bit 1 a cursor follows),
//     [768 bytes palette], [cursor], u32 run count, then per run
//     u16 row, u16 first column, u16 length, that many colour indices
//   cursor: u16 x, u16 y, u16 width, u16 height (0: none), u8 colour index;
//     the text cursor's underline, which the page blinks itself
//
// The page sends (binary): kind 1 and set-1 scan codes; kind 2, Caps Lock
// and Num Lock as the host's keyboard has them (one byte each, 0 or 1).
#pragma once

#include <cstdint>
#include <vector>

#include "host/shared/screen_image.h"
#include "pc/frame.h"

namespace host::web {

inline constexpr uint8_t kPictureMessage = 1;
inline constexpr uint8_t kUpdateMessage = 2;
inline constexpr uint8_t kPictureTextFlag = 0x01;
inline constexpr uint8_t kUpdatePaletteFlag = 0x01;
inline constexpr uint8_t kUpdateCursorFlag = 0x02;
inline constexpr size_t kPaletteBytes = 256 * 3;
inline constexpr size_t kCursorBytes = 9;
inline constexpr size_t kPictureHeaderBytes = 10 + kPaletteBytes + kCursorBytes;
inline constexpr size_t kRunHeaderBytes = 6;

inline constexpr uint8_t kKeysInput = 1;
inline constexpr uint8_t kLocksInput = 2;

struct CursorMark {
  uint16_t x = 0, y = 0, width = 0, height = 0;
  uint8_t index = 0;
  bool operator==(const CursorMark&) const = default;
};

// The text cursor of a frame as the page draws it.
CursorMark CursorOf(const pc::Frame& frame);

// One tab's view of the screen: what it was last sent, so that the next
// message carries only what changed.
class PictureEncoder {
 public:
  // The message that brings the tab from what it shows to `picture` (the
  // frame rasterised without the cursor); empty when nothing changed.
  std::vector<uint8_t> Encode(const pc::Frame& frame, const IndexedImage& picture);

 private:
  bool sent_ = false;          // the tab has a picture
  bool text_ = false;          // ... of text mode
  uint16_t mode_width_ = 0;    // ... in a mode of this size
  uint16_t mode_height_ = 0;
  IndexedImage shown_;         // ... showing this
  CursorMark cursor_;
};

}  // namespace host::web
