/*
 * Turns pictures into sixel or kitty escape sequences and sends as little as it can when one
 * picture follows another. Show compares the new picture with the last one: a new place, cell size
 * or picture size goes whole through SendWhole, a change in place goes to the protocol's own
 * change method. Kitty changes are measured against the base image, sixel changes against what is
 * shown, as sixel pixels are painted over the old ones. These stored copies must match the
 * terminal, so Forget has to be called when the screen is cleared.
 */
#include "host/terminal/terminal_image.h"

#include <glib.h>
#include <sixel.h>
#include <zlib.h>

#include <algorithm>
#include <unordered_map>

namespace host {

namespace {

// Kitty takes a payload in chunks of at most 4096 base64 characters.
constexpr size_t kKittyChunk = 4096;
// Two ids each for the base and the overlay: the new one is placed before
// the old one goes.
constexpr uint32_t kKittyBaseIds[] = {1, 2};
constexpr uint32_t kKittyOverlayIds[] = {3, 4};
// The overlay's z is higher, so it lies above the base whichever was sent last.
constexpr int kBaseLayer = 0, kOverlayLayer = 1;
// An overlay costing more than this share of a base is replaced by a new base.
constexpr size_t kOverlayShareOfBase = 4;

// The pixels where two pictures of one size differ: [x0, x1) x [y0, y1),
// empty when they are the same.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Both pictures must have the same size, as one width and height index both. A differing row is
// narrowed from both ends and the box grows to cover it: with pixels (5, 2) and (9, 4) changed it
// is [5, 10) x [2, 5).
Box Differences(const RgbImage& a, const RgbImage& b) {
  Box box{a.width, a.height, 0, 0};
  const size_t row_bytes = size_t(a.width) * 3;
  for (int y = 0; y < a.height; ++y) {
    const uint8_t* p = &a.rgb[size_t(y) * row_bytes];
    const uint8_t* q = &b.rgb[size_t(y) * row_bytes];
    if (std::equal(p, p + row_bytes, q)) continue;
    // This row is known to differ, so both scans stop at a differing pixel without a bounds check.
    int first = 0, last = a.width - 1;
    while (std::equal(p + first * 3, p + first * 3 + 3, q + first * 3)) ++first;
    while (std::equal(p + last * 3, p + last * 3 + 3, q + last * 3)) --last;
    box.x0 = std::min(box.x0, first);
    box.x1 = std::max(box.x1, last + 1);
    box.y0 = std::min(box.y0, y);
    box.y1 = y + 1;
  }
  if (box.x1 == 0) return {};
  return box;
}

void AppendKittyDelete(uint32_t id, std::string* out) {
  *out += "\x1b_Ga=d,d=I,q=2,i=";
  *out += std::to_string(id);
  *out += "\x1b\\";
}

int AppendSixel(char* data, int size, void* out) {
  static_cast<std::string*>(out)->append(data, size_t(size));
  return size;
}

// An id of 0 (no image yet) gives the first of the pair; after that the two take turns.
uint32_t Other(const uint32_t (&ids)[2], uint32_t id) { return id == ids[0] ? ids[1] : ids[0]; }

}  // namespace

namespace {

// A sixel picture in colours of its own (at most 256): each band of six
// rows, for each colour in it, the columns that show it, runs repeated with
// '!'. Pixels of `transparent` are in no colour: with P2 = 1 the terminal
// keeps what it showed there. (libsixel's own transparent colour loses the
// columns before a colour's first pixel.)
void AppendOwnSixel(const std::vector<uint8_t>& indices, const std::vector<uint8_t>& palette, int width, int height,
                    int transparent, std::string* out) {
  *out += transparent >= 0 ? "\x1bP0;1q" : "\x1bPq";
  *out += "\"1;1;" + std::to_string(width) + ";" + std::to_string(height);
  int colours = int(palette.size() / 3);
  // Percentages are rounded to the nearest: 255 gives 25627 / 255 = 100, 128 gives 12927 / 255 =
  // 50.
  for (int c = 0; c < colours; ++c) {
    if (c == transparent) continue;
    // Sixel colours are percentages.
    auto percent = [&](int k) { return std::to_string((palette[size_t(c) * 3 + size_t(k)] * 100 + 127) / 255); };
    *out += "#" + std::to_string(c) + ";2;" + percent(0) + ";" + percent(1) + ";" + percent(2);
  }
  // One byte for each colour and column: the six pixels of the current band, top row in bit 0.
  // Writing a colour out zeroes its columns, so each band starts with all bits 0.
  std::vector<uint8_t> bits(size_t(colours) * size_t(width));
  std::vector<int> first(static_cast<size_t>(colours)), last(static_cast<size_t>(colours));
  std::vector<int> present;
  // Up to three repeats are written plainly, as the '!' form would be no shorter. A count of 0
  // writes nothing, which covers the empty run at the start.
  auto run = [&](char sixel, int count) {
    if (count <= 0) return;
    if (count > 3) {
      *out += '!' + std::to_string(count) + sixel;
    } else {
      out->append(size_t(count), sixel);
    }
  };
  for (int top = 0; top < height; top += 6) {
    present.clear();
    for (int k = 0; k < 6 && top + k < height; ++k) {
      const uint8_t* row = &indices[size_t(top + k) * size_t(width)];
      for (int x = 0; x < width; ++x) {
        int c = row[x];
        if (c == transparent) continue;
        uint8_t& b = bits[size_t(c) * size_t(width) + size_t(x)];
        // first and last may still hold an earlier band's columns, so they are set anew when a
        // colour is first met in this band.
        if (std::find(present.begin(), present.end(), c) == present.end()) {
          present.push_back(c);
          first[size_t(c)] = x;
          last[size_t(c)] = x;
        }
        first[size_t(c)] = std::min(first[size_t(c)], x);
        last[size_t(c)] = std::max(last[size_t(c)], x);
        b = uint8_t(b | 1 << k);
      }
    }
    for (size_t i = 0; i < present.size(); ++i) {
      int c = present[i];
      // '$' goes back to the left edge of the same band, so the next colour is added to those
      // already drawn.
      if (i > 0) *out += '$';
      *out += '#' + std::to_string(c);
      run('?', first[size_t(c)]);
      uint8_t* b = &bits[size_t(c) * size_t(width)];
      char at = 0;
      int count = 0;
      for (int x = first[size_t(c)]; x <= last[size_t(c)]; ++x) {
        // Six bits give the characters '?' to '~': rows 0 and 2 set make 5, which is 'D'.
        char sixel = char('?' + b[x]);
        b[x] = 0;
        if (sixel != at) {
          run(at, count);
          at = sixel;
          count = 0;
        }
        ++count;
      }
      run(at, count);
    }
    if (top + 6 < height) *out += '-';
  }
  *out += "\x1b\\";
}

}  // namespace

// False also for an empty picture or one with too few bytes. libsixel writes into out as it goes,
// so a failure may leave part of a picture there: pass a string that can be thrown away.
bool EncodeSixel(const RgbImage& image, std::string* out, const std::vector<bool>* keep) {
  size_t count = size_t(image.width) * size_t(image.height);
  if (count == 0 || image.rgb.size() < count * 3) return false;
  if (keep != nullptr && keep->size() < count) keep = nullptr;
  // The colours of the pixels drawn, numbered in order of appearance; the
  // transparent ones take the number after them.
  std::unordered_map<uint32_t, uint8_t> numbers;
  std::vector<uint8_t> palette, indices(count);
  auto number_colours = [&](bool skip_transparent) {
    numbers.clear();
    palette.clear();
    // Stops at the 257th colour, whose number would wrap to 0 in a byte; the indices and palette
    // are not used then.
    for (size_t i = 0; i < count && numbers.size() <= 256; ++i) {
      if (skip_transparent && !(*keep)[i]) continue;
      const uint8_t* p = &image.rgb[i * 3];
      uint32_t colour = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
      auto [at, added] = numbers.try_emplace(colour, static_cast<uint8_t>(numbers.size()));
      if (added && numbers.size() <= 256) palette.insert(palette.end(), p, p + 3);
      indices[i] = at->second;
    }
  };
  bool transparent = keep != nullptr;
  number_colours(transparent);
  if (transparent && numbers.size() > 255) {
    transparent = false;  // no number left for the clear pixels: draw them all
    number_colours(false);
  }
  if (numbers.size() <= 256) {
    int transparent_index = -1;
    if (transparent) {
      // The number after the last colour, at most 255, so it fits both the byte and the 256
      // registers.
      transparent_index = int(numbers.size());
      palette.insert(palette.end(), {0, 0, 0});
      for (size_t i = 0; i < count; ++i)
        if (!(*keep)[i]) indices[i] = uint8_t(transparent_index);
    }
    AppendOwnSixel(indices, palette, image.width, image.height, transparent_index, out);
    return true;
  }
  // More colours than sixel registers: 256 chosen by libsixel.
  sixel_dither_t* dither = nullptr;
  sixel_output_t* output = nullptr;
  bool ok = SIXEL_SUCCEEDED(sixel_dither_new(&dither, 256, nullptr)) &&
            SIXEL_SUCCEEDED(sixel_output_new(&output, AppendSixel, out, nullptr));
  std::vector<uint8_t> rgb = image.rgb;
  ok = ok && SIXEL_SUCCEEDED(sixel_dither_initialize(dither, rgb.data(), image.width, image.height,
                                                     SIXEL_PIXELFORMAT_RGB888, SIXEL_LARGE_AUTO, SIXEL_REP_AUTO,
                                                     SIXEL_QUALITY_AUTO));
  if (ok) {
    sixel_dither_set_diffusion_type(dither, SIXEL_DIFFUSE_NONE);
    ok = SIXEL_SUCCEEDED(sixel_encode(rgb.data(), image.width, image.height, 0, dither, output));
  }
  if (output != nullptr) sixel_output_unref(output);
  if (dither != nullptr) sixel_dither_unref(dither);
  return ok;
}

// The cursor must already stand on the image's cell, and the pixels must have no padding between
// rows. Nothing is appended when compression fails.
void AppendKittyImage(uint32_t id, const uint8_t* pixels, int width, int height, int bytes_per_pixel, int x_offset,
                      int y_offset, int z, std::string* out) {
  uLong raw = uLong(width) * uLong(height) * uLong(bytes_per_pixel);
  std::vector<Bytef> packed(compressBound(raw));
  uLongf packed_size = packed.size();
  if (compress2(packed.data(), &packed_size, pixels, raw, Z_DEFAULT_COMPRESSION) != Z_OK) return;
  gchar* text = g_base64_encode(packed.data(), packed_size);
  std::string_view payload(text);
  // f is the bits a pixel, 24 or 32. q=2 keeps the terminal from answering, as its replies would
  // arrive among the typed keys.
  std::string control = "a=T,q=2,C=1,o=z,f=" + std::to_string(bytes_per_pixel * 8) + ",s=" + std::to_string(width) +
                        ",v=" + std::to_string(height) + ",i=" + std::to_string(id) + ",z=" + std::to_string(z);
  if (x_offset > 0) control += ",X=" + std::to_string(x_offset);
  if (y_offset > 0) control += ",Y=" + std::to_string(y_offset);
  // Only the first chunk carries the control keys, and m=0 marks the last. A payload of 10000
  // characters goes as 4096, 4096 and 1808.
  for (size_t at = 0; at < payload.size() || at == 0; at += kKittyChunk) {
    bool more = at + kKittyChunk < payload.size();
    *out += "\x1b_G";
    if (at == 0) *out += control + ",";
    *out += more ? "m=1;" : "m=0;";
    out->append(payload.substr(at, kKittyChunk));
    *out += "\x1b\\";
  }
  g_free(text);
}

// With the ids at 0 no delete is sent for images already gone. With showing_ false the next Show
// sends the whole picture, before the old shown_ or base_ is read.
void PictureSender::Forget() {
  showing_ = false;
  base_id_ = overlay_id_ = 0;
}

void PictureSender::Show(const RgbImage& image, int top, int left, int cell_width, int cell_height, std::string* out) {
  // Must be worked out before the members below are overwritten.
  bool same_place = showing_ && top == top_ && left == left_ && cell_width == cell_width_ &&
                    cell_height == cell_height_ && image.width == shown_.width && image.height == shown_.height;
  top_ = top;
  left_ = left;
  // At least 1, as Move and the change methods divide by them.
  cell_width_ = std::max(cell_width, 1);
  cell_height_ = std::max(cell_height, 1);
  if (!same_place) {
    SendWhole(image, out);
    return;
  }
  if (image.rgb == shown_.rgb) return;
  if (protocol_ == ImageProtocol::Kitty) {
    SendKittyChange(image, out);
  } else {
    SendSixelChange(image, out);
  }
}

// Terminal rows and columns count from 1. With left_ 4 and cells 10 pixels wide, pixel 25 is in
// column 4 + 2 + 1 = 7; the 5 pixels left over are the caller's to handle.
void PictureSender::Move(int pixel_x, int pixel_y, std::string* out) const {
  *out += "\x1b[";
  *out += std::to_string(top_ + pixel_y / cell_height_ + 1);
  *out += ';';
  *out += std::to_string(left_ + pixel_x / cell_width_ + 1);
  *out += 'H';
}

void PictureSender::SendWhole(const RgbImage& image, std::string* out) {
  Move(0, 0, out);
  if (protocol_ == ImageProtocol::Sixel) {
    // Encoded apart, so a failure adds no part of a picture to out, and the next Show tries the
    // whole picture again.
    std::string picture;
    showing_ = EncodeSixel(image, &picture);
    if (!showing_) return;
    *out += picture;
    shown_ = image;
    return;
  }
  uint32_t id = Other(kKittyBaseIds, base_id_);
  size_t before = out->size();
  AppendKittyImage(id, image.rgb.data(), image.width, image.height, 3, 0, 0, kBaseLayer, out);
  base_bytes_ = out->size() - before;
  if (base_id_ != 0) AppendKittyDelete(base_id_, out);
  if (overlay_id_ != 0) AppendKittyDelete(overlay_id_, out);
  base_id_ = id;
  overlay_id_ = 0;
  base_ = image;
  shown_ = image;
  showing_ = true;
}

// Built against base_, not shown_, so the overlay holds every change since the base and can
// replace the one before it outright.
void PictureSender::SendKittyChange(const RgbImage& image, std::string* out) {
  Box box = Differences(image, base_);
  if (box.empty()) {  // back to the base: the overlay goes
    if (overlay_id_ != 0) AppendKittyDelete(overlay_id_, out);
    overlay_id_ = 0;
    shown_ = image;
    return;
  }
  // Where the picture is as its base the overlay is clear.
  int width = box.x1 - box.x0, height = box.y1 - box.y0;
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* now = &image.rgb[(size_t(box.y0 + y) * size_t(image.width) + size_t(box.x0)) * 3];
    const uint8_t* base = &base_.rgb[(size_t(box.y0 + y) * size_t(image.width) + size_t(box.x0)) * 3];
    uint8_t* to = &rgba[size_t(y) * size_t(width) * 4];
    for (int x = 0; x < width; ++x, now += 3, base += 3, to += 4) {
      if (std::equal(now, now + 3, base)) continue;
      std::copy_n(now, 3, to);
      to[3] = 0xFF;
    }
  }
  std::string overlay;
  // The cursor stands on whole cells, so the rest goes as an offset: with 10 x 20 cells a box at
  // (25, 50) goes to the picture's cell (2, 2) with offsets 5 and 10.
  Move(box.x0, box.y0, &overlay);
  uint32_t id = Other(kKittyOverlayIds, overlay_id_);
  AppendKittyImage(id, rgba.data(), width, height, 4, box.x0 % cell_width_, box.y0 % cell_height_, kOverlayLayer,
                   &overlay);
  // With a base of 40000 bytes an overlay of 10000 still goes; one of 10001 is dropped for a new
  // base.
  if (overlay.size() * kOverlayShareOfBase > base_bytes_) {
    SendWhole(image, out);
    return;
  }
  *out += overlay;
  if (overlay_id_ != 0) AppendKittyDelete(overlay_id_, out);
  overlay_id_ = id;
  shown_ = image;
}

void PictureSender::SendSixelChange(const RgbImage& image, std::string* out) {
  Box box = Differences(image, shown_);
  // Sixel images start at a cell's top left: the cells that changed.
  int x0 = box.x0 / cell_width_ * cell_width_, y0 = box.y0 / cell_height_ * cell_height_;
  // Rounded out to whole cells, but not past the picture: with cells 10 wide, columns 23 to 46
  // become [20, 50), or [20, 48) in a picture 48 wide.
  int x1 = std::min(image.width, (box.x1 + cell_width_ - 1) / cell_width_ * cell_width_);
  int y1 = std::min(image.height, (box.y1 + cell_height_ - 1) / cell_height_ * cell_height_);
  RgbImage part{x1 - x0, y1 - y0, {}};
  part.rgb.reserve(size_t(part.width) * size_t(part.height) * 3);
  std::vector<bool> keep;
  keep.reserve(size_t(part.width) * size_t(part.height));
  // part takes all the new pixels of these cells, not just the changed ones, as EncodeSixel may
  // ignore the flags and draw them all.
  for (int y = y0; y < y1; ++y) {
    const uint8_t* now = &image.rgb[(size_t(y) * size_t(image.width) + size_t(x0)) * 3];
    const uint8_t* was = &shown_.rgb[(size_t(y) * size_t(image.width) + size_t(x0)) * 3];
    part.rgb.insert(part.rgb.end(), now, now + size_t(part.width) * 3);
    for (int x = 0; x < part.width; ++x) keep.push_back(!std::equal(now + x * 3, now + x * 3 + 3, was + x * 3));
  }
  std::string picture;
  if (!EncodeSixel(part, &picture, &keep)) return;  // tried again at the next change
  Move(x0, y0, out);
  *out += picture;
  // Set only once the change is in out: after a failure shown_ keeps the old picture, so the next
  // difference includes this change too.
  shown_ = image;
}

}  // namespace host
