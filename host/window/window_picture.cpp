// The window's size, title and sharp scaling.
#include "host/window/window_picture.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

constexpr const char* kTitle = "Vorlenta";
constexpr const char* kTitleKeys = "F11 full screen, F12 screenshot";
constexpr int kWeightOne = 256;  // a tap's weight is in 256ths

// The largest 4:3 size inside width x height, a multiple of 4 x 3 so the shape is exact.
WindowSize LargestFourByThree(int width, int height) {
  int units = std::max(1, std::min(width / 4, height / 3));
  return {units * 4, units * 3, false};
}

uint32_t Xrgb(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }

uint32_t Blend(uint32_t a, uint32_t b, int weight) {
  uint32_t w = static_cast<uint32_t>(weight), v = kWeightOne - w;
  uint32_t rb = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
  uint32_t g = (((a & 0x00FF00u) * v + (b & 0x00FF00u) * w) >> 8) & 0x00FF00u;
  return rb | g;
}

Placement Intersect(const Placement& a, const Placement& b) {
  int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

}  // namespace

WindowSize ChooseWindowSize(int room_width, int room_height, int scale) {
  if (scale > 0 && kWindowUnitWidth * scale <= room_width && kWindowUnitHeight * scale <= room_height)
    return {kWindowUnitWidth * scale, kWindowUnitHeight * scale, false};
  WindowSize size = LargestFourByThree(room_width, room_height);
  size.refused = scale > 0;
  return size;
}

Placement FitPicture(int width, int height, int window_width, int window_height) {
  if (width <= 0 || height <= 0 || window_width <= 0 || window_height <= 0) return {};
  int64_t shown_height = ShownHeight(width, height);
  int w, h;
  if (int64_t{window_width} * shown_height <= int64_t{window_height} * width) {
    w = window_width;
    h = static_cast<int>(std::max<int64_t>(1, shown_height * window_width / width));
  } else {
    h = window_height;
    w = static_cast<int>(std::max<int64_t>(1, int64_t{width} * window_height / shown_height));
  }
  return {(window_width - w) / 2, (window_height - h) / 2, w, h};
}

std::string WindowTitle(const pc::Frame& frame, const std::string& note) {
  std::string mode = std::to_string(frame.width) + " × " + std::to_string(frame.height);
  mode += frame.text ? " text" : ", 256 colours";
  return std::string(kTitle) + " — " + mode + " — " + (note.empty() ? kTitleKeys : note);
}

Scaler::Scaler(int source_width, int source_height, Placement to)
    : source_width_(source_width), source_height_(source_height), to_(to) {
  if (source_width <= 0 || source_height <= 0 || to.empty()) {
    to_ = {};
    return;
  }
  columns_ = Taps(source_width, to.width);
  rows_ = Taps(source_height, to.height);
}

// Window pixel i samples the repeated picture (k copies of each source pixel,
// k the least that reaches the shown size) at its centre; between two copies'
// centres it mixes them linearly, which only changes anything where the two
// belong to different source pixels.
std::vector<Scaler::Tap> Scaler::Taps(int source, int shown) {
  int64_t k = std::max<int64_t>(1, (int64_t{shown} + source - 1) / source);
  int64_t repeated = source * k;
  std::vector<Tap> taps(static_cast<size_t>(shown));
  for (int64_t i = 0; i < shown; ++i) {
    // The centre in repeated pixels, minus half a pixel, times 2 * shown.
    int64_t at = (2 * i + 1) * repeated - shown;
    int64_t copy = at / (2 * shown);
    int64_t next = std::min(copy + 1, repeated - 1);
    Tap& t = taps[static_cast<size_t>(i)];
    t.first = static_cast<int>(copy / k);
    t.second = static_cast<int>(next / k);
    t.weight = t.first == t.second ? 0 : static_cast<int>(at % (2 * shown) * kWeightOne / (2 * shown));
    if (t.weight == 0) t.second = t.first;
  }
  return taps;
}

void Scaler::Row(const RgbImage& image, int source_row, int left, int right, uint32_t* out) const {
  const uint8_t* line = image.rgb.data() + static_cast<size_t>(source_row) * image.width * 3;
  for (int x = left; x < right; ++x) {
    const Tap& t = columns_[static_cast<size_t>(x - to_.x)];
    uint32_t a = Xrgb(line + t.first * 3);
    out[x - left] = t.weight == 0 ? a : Blend(a, Xrgb(line + t.second * 3), t.weight);
  }
}

void Scaler::Draw(const RgbImage& image, Placement clip, uint32_t* window, int pitch) const {
  if (image.width != source_width_ || image.height != source_height_ || to_.empty()) return;
  Placement area = Intersect(clip, to_);
  if (area.empty()) return;
  int left = area.x, right = area.x + area.width;
  std::vector<uint32_t> second(static_cast<size_t>(area.width));
  const Tap* previous = nullptr;
  uint32_t* previous_out = nullptr;
  for (int y = area.y; y < area.y + area.height; ++y) {
    const Tap& t = rows_[static_cast<size_t>(y - to_.y)];
    uint32_t* out = window + static_cast<size_t>(y) * pitch + left;
    if (previous != nullptr && previous->first == t.first && previous->second == t.second &&
        previous->weight == t.weight) {
      std::memcpy(out, previous_out, second.size() * sizeof(uint32_t));
    } else {
      Row(image, t.first, left, right, out);
      if (t.weight != 0) {
        Row(image, t.second, left, right, second.data());
        for (size_t i = 0; i < second.size(); ++i) out[i] = Blend(out[i], second[i], t.weight);
      }
    }
    previous = &t;
    previous_out = out;
  }
}

Placement Scaler::Covering(const PixelRect& source) const {
  if (to_.empty() || source.width <= 0 || source.height <= 0) return {};
  auto span = [](const std::vector<Tap>& taps, int from, int count, int offset, int* start, int* length) {
    int first = -1, last = -1;
    for (size_t i = 0; i < taps.size(); ++i) {
      bool hit = (taps[i].first >= from && taps[i].first < from + count) ||
                 (taps[i].weight != 0 && taps[i].second >= from && taps[i].second < from + count);
      if (!hit) continue;
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
    }
    *start = offset + first;
    *length = first < 0 ? 0 : last - first + 1;
  };
  Placement p;
  span(columns_, source.x, source.width, to_.x, &p.x, &p.width);
  span(rows_, source.y, source.height, to_.y, &p.y, &p.height);
  return p.empty() ? Placement{} : p;
}

}  // namespace host
