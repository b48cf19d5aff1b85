/*
 * Turns successive looks at the PC's screen into binary messages, each built against the picture
 * the encoder last returned bytes for. The first look, or one whose mode or size differs, goes out
 * whole; later ones carry only a changed palette, a changed cursor and runs of changed pixels.
 * Since each update builds on the one before, a receiver needs every non-empty result, in order,
 * from a single encoder.
 */
#include "host/web/web_frames.h"

#include <algorithm>
#include <cstring>

namespace host::web {

namespace {

// Unchanged pixels between two changed ones cost less sent along than a run
// header of their own.
constexpr int kRunJoinGap = static_cast<int>(kRunHeaderBytes);

// Low byte first; bits above the sixteenth are dropped, so 0x1234 goes out as 34 12.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void PutPalette(std::vector<uint8_t>* out, const IndexedImage& picture) {
  for (const Rgb& c : picture.palette) {
    out->push_back(c.r);
    out->push_back(c.g);
    out->push_back(c.b);
  }
}

void PutCursor(std::vector<uint8_t>* out, const CursorMark& c) {
  Put16(out, c.x);
  Put16(out, c.y);
  Put16(out, c.width);
  Put16(out, c.height);
  out->push_back(c.index);
}

}  // namespace

CursorMark CursorOf(const pc::Frame& frame) {
  PixelRect at = TextCursorRect(frame);
  // With no cursor to draw the mark is empty, so a cursor that vanishes compares unequal to the
  // last one and is sent as a change.
  if (at.width <= 0) return {};
  return {static_cast<uint16_t>(at.x), static_cast<uint16_t>(at.y), static_cast<uint16_t>(at.width),
          static_cast<uint16_t>(at.height), TextCursorIndex(frame)};
}

std::vector<uint8_t> PictureEncoder::Encode(const pc::Frame& frame, const IndexedImage& picture) {
  std::vector<uint8_t> out;
  const CursorMark cursor = CursorOf(frame);
  // The row comparison below indexes both pictures with one width and height, so any difference in
  // size must take this branch or it would read outside shown_.
  const bool whole = !sent_ || frame.text != text_ || frame.width != mode_width_ || frame.height != mode_height_ ||
                     picture.width != shown_.width || picture.height != shown_.height ||
                     picture.pixels.size() != shown_.pixels.size();
  if (whole) {
    out.reserve(kPictureHeaderBytes + picture.pixels.size());
    out.push_back(kPictureMessage);
    out.push_back(frame.text ? kPictureTextFlag : 0);
    Put16(&out, frame.width);
    Put16(&out, frame.height);
    Put16(&out, static_cast<uint32_t>(picture.width));
    Put16(&out, static_cast<uint32_t>(picture.height));
    PutPalette(&out, picture);
    PutCursor(&out, cursor);
    out.insert(out.end(), picture.pixels.begin(), picture.pixels.end());
  } else {
    const bool palette = picture.palette != shown_.palette;
    out.push_back(kUpdateMessage);
    out.push_back(static_cast<uint8_t>((palette ? kUpdatePaletteFlag : 0) | (cursor != cursor_ ? kUpdateCursorFlag : 0)));
    if (palette) PutPalette(&out, picture);
    if (cursor != cursor_) PutCursor(&out, cursor);
    const size_t count_at = out.size();
    // Holds the place of the run count, which is known only after the rows are scanned and is then
    // patched in low byte first.
    Put32(&out, 0);
    uint32_t runs = 0;
    const int width = picture.width;
    for (int y = 0; y < picture.height; ++y) {
      const uint8_t* now = picture.pixels.data() + static_cast<size_t>(y) * width;
      const uint8_t* was = shown_.pixels.data() + static_cast<size_t>(y) * width;
      if (std::memcmp(now, was, static_cast<size_t>(width)) == 0) continue;
      int x = 0;
      while (x < width) {
        while (x < width && now[x] == was[x]) ++x;
        if (x == width) break;
        int end = x + 1, gap = 0;
        // Changes at x = 10 and 13 leave a gap of 2: if kRunJoinGap allows that, end moves from 11
        // to 14 and one run of 4 pixels is sent. Trailing unchanged pixels are never included, as
        // end moves only on a change.
        for (int i = end; i < width && gap <= kRunJoinGap; ++i) {
          if (now[i] != was[i]) {
            end = i + 1;
            gap = 0;
          } else {
            ++gap;
          }
        }
        Put16(&out, static_cast<uint32_t>(y));
        Put16(&out, static_cast<uint32_t>(x));
        Put16(&out, static_cast<uint32_t>(end - x));
        out.insert(out.end(), now + x, now + end);
        ++runs;
        x = end;
      }
    }
    if (runs == 0 && !palette && cursor == cursor_) return {};
    for (int i = 0; i < 4; ++i) out[count_at + i] = static_cast<uint8_t>(runs >> (8 * i));
  }
  sent_ = true;
  text_ = frame.text;
  mode_width_ = frame.width;
  mode_height_ = frame.height;
  shown_ = picture;
  cursor_ = cursor;
  return out;
}

}  // namespace host::web
