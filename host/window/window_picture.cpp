// The window's size, title and sharp scaling.
#include "host/window/window_picture.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// Does the window's arithmetic on plain numbers and pixel buffers: sizes and placement, the title,
// the changed area between two pictures, and scaling. A Scaler is built for one source size and
// one placement, and works out its row and column tables once, in the constructor. Draw then uses
// them to paint a clipped part of the window, and Covering reads the same tables backwards, from
// source pixels to window pixels, so a changed rectangle can become a clip for Draw. Rectangles
// are half-open: x + width is the first column outside.
constexpr const char* kTitle = "Vorlenta";
constexpr const char* kTitleKeys = "F11 full screen, F12 screenshot";
constexpr int kWeightOne = 256;  // a tap's weight is in 256ths

// The largest 4:3 size inside width x height, a multiple of 4 x 3 so the shape is exact.
WindowSize LargestFourByThree(int width, int height) {
  // Counts whole 4 x 3 units: 1366 x 768 gives min(341, 256) = 256 units, so 1024 x 768. The floor
  // of one unit keeps the size positive even when there is no room.
  int units = std::max(1, std::min(width / 4, height / 3));
  return {units * 4, units * 3, false};
}

uint32_t Xrgb(const uint8_t* p) { return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]; }

// Mixes red and blue in one multiplication and green in another; the gaps between channels take
// the carries. As the two weights add up to 256, the largest sum is 0xFF00FF00, which still fits
// 32 bits. Weight must be 0 to 256; 0 returns a's colour exactly.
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
  // In 1920 x 1080, scale 2 fits as 1280 x 960. Scale 3 needs 1440 rows, so the size falls back to
  // 1440 x 1080 and is marked refused.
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
  // Compares the two shapes by cross-multiplying in 64 bits, avoiding rounding. A 640-wide picture
  // with shown height 480 in 1920 x 1080 gives 921600 against 691200, so the height limits: h is
  // 1080, w is 1440, and x is 240.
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

PixelRect ChangedRect(const RgbImage& before, const RgbImage& after) {
  // The row comparison below reads both buffers with one stride, so it needs equal sizes.
  if (before.width != after.width || before.height != after.height || before.rgb.size() != after.rgb.size())
    return {0, 0, after.width, after.height};
  size_t stride = static_cast<size_t>(after.width) * 3;
  int top = -1, bottom = -1, left = after.width, right = -1;
  for (int y = 0; y < after.height; ++y) {
    const uint8_t* a = before.rgb.data() + y * stride;
    const uint8_t* b = after.rgb.data() + y * stride;
    if (std::memcmp(a, b, stride) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    // These are byte offsets within the row. Both searches need no bound because memcmp has just
    // found a difference; dividing by 3 turns a byte into its pixel, so byte 7 is in pixel 2.
    size_t first = 0, last = stride - 1;
    while (a[first] == b[first]) ++first;
    while (a[last] == b[last]) --last;
    left = std::min(left, static_cast<int>(first / 3));
    right = std::max(right, static_cast<int>(last / 3));
  }
  if (top < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

PixelRect Union(const PixelRect& a, const PixelRect& b) {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

Scaler::Scaler(int source_width, int source_height, Placement to)
    : source_width_(source_width), source_height_(source_height), to_(to) {
  if (source_width <= 0 || source_height <= 0 || to.empty()) {
    // An empty to_ marks a scaler with no tables; Draw and Covering test it before they index
    // anything.
    to_ = {};
    return;
  }
  columns_ = Taps(source_width, to.width);
  rows_ = Taps(source_height, to.height);
  // Holds when neither direction grows and at least one gets smaller. If one grows while the other
  // shrinks, the taps do the work.
  shrunk_ = to.width <= source_width && to.height <= source_height &&
            (to.width < source_width || to.height < source_height);
  if (shrunk_) {
    column_starts_ = Starts(source_width, to.width);
    row_starts_ = Starts(source_height, to.height);
  }
}

std::vector<int> Scaler::Starts(int source, int shown) {
  // One entry more than there are window pixels, so the last box has an end too. Source 5 shown at
  // 3 gives 0, 1, 3, 5: boxes of one, two and two pixels.
  std::vector<int> starts(static_cast<size_t>(shown) + 1);
  for (int i = 0; i <= shown; ++i) starts[size_t(i)] = static_cast<int>(int64_t{i} * source / shown);
  return starts;
}

// Of the pixels a window pixel covers, the one farthest from their mean
// (measured against the sums, so a rounded mean favours no side); of equals
// the brighter, then the last.
void Scaler::DrawShrunk(const RgbImage& image, const Placement& area, uint32_t* window, int pitch) const {
  const size_t stride = static_cast<size_t>(image.width) * 3;
  for (int y = area.y; y < area.y + area.height; ++y) {
    int top = row_starts_[size_t(y - to_.y)], bottom = std::max(top + 1, row_starts_[size_t(y - to_.y) + 1]);
    // This points to the start of the window row, since x below is already a window coordinate.
    uint32_t* out = window + static_cast<size_t>(y) * pitch;
    for (int x = area.x; x < area.x + area.width; ++x) {
      int left = column_starts_[size_t(x - to_.x)];
      int right = std::max(left + 1, column_starts_[size_t(x - to_.x) + 1]);
      int n = (right - left) * (bottom - top), r = 0, g = 0, b = 0;
      for (int row = top; row < bottom; ++row) {
        for (const uint8_t* q = image.rgb.data() + size_t(row) * stride + size_t(left) * 3,
                           *end = q + size_t(right - left) * 3;
             q < end; q += 3) {
          r += q[0];
          g += q[1];
          b += q[2];
        }
      }
      const uint8_t* chosen = nullptr;
      // Starting below any real distance makes the first pixel win at once, so chosen is set
      // before it is read.
      int best_distance = -1, best_light = -1;
      for (int row = top; row < bottom; ++row) {
        for (const uint8_t* q = image.rgb.data() + size_t(row) * stride + size_t(left) * 3,
                           *end = q + size_t(right - left) * 3;
             q < end; q += 3) {
          // Scaling the pixel by n avoids dividing the sums. With three black pixels and one
          // white, n is 4 and each sum 255: white is 765 away per channel, black 255, so white is
          // shown.
          int d = std::abs(q[0] * n - r) + std::abs(q[1] * n - g) + std::abs(q[2] * n - b);
          int light = q[0] + q[1] + q[2];
          if (d > best_distance || (d == best_distance && light >= best_light)) {
            best_distance = d;
            best_light = light;
            chosen = q;
          }
        }
      }
      out[x] = Xrgb(chosen);
    }
  }
}

// Window pixel i samples the repeated picture (k copies of each source pixel,
// k the least that reaches the shown size) at its centre; between two copies'
// centres it mixes them linearly, which only changes anything where the two
// belong to different source pixels.
std::vector<Scaler::Tap> Scaler::Taps(int source, int shown) {
  // Rounded up, so repeated is never less than shown and the centre computed below is never
  // negative. Source 2 shown at 3 gives k = 2 and four repeated pixels; the taps are source pixel
  // 0, then 0 and 1 at weight 128, then 1.
  int64_t k = std::max<int64_t>(1, (int64_t{shown} + source - 1) / source);
  int64_t repeated = source * k;
  std::vector<Tap> taps(static_cast<size_t>(shown));
  for (int64_t i = 0; i < shown; ++i) {
    // The centre in repeated pixels, minus half a pixel, times 2 * shown.
    int64_t at = (2 * i + 1) * repeated - shown;
    int64_t copy = at / (2 * shown);
    // Without the limit, the last window pixel of an exact multiple would name a source pixel past
    // the end.
    int64_t next = std::min(copy + 1, repeated - 1);
    Tap& t = taps[static_cast<size_t>(i)];
    t.first = static_cast<int>(copy / k);
    t.second = static_cast<int>(next / k);
    t.weight = t.first == t.second ? 0 : static_cast<int>(at % (2 * shown) * kWeightOne / (2 * shown));
    // Keeps Draw from converting a source pixel that adds nothing.
    if (t.weight == 0) t.second = t.first;
  }
  return taps;
}

void Scaler::Draw(const RgbImage& image, Placement clip, uint32_t* window, int pitch) const {
  // The tables hold indices for one source size; a picture of another size could be read out of
  // bounds, so nothing is drawn.
  if (image.width != source_width_ || image.height != source_height_ || to_.empty()) return;
  Placement area = Intersect(clip, to_);
  if (area.empty()) return;
  if (shrunk_) {
    DrawShrunk(image, area, window, pitch);
    return;
  }
  const Tap* columns = columns_.data() + (area.x - to_.x);
  size_t width = static_cast<size_t>(area.width);
  // Taps never step backwards, so the first tap's first and the last tap's second bound every
  // source column this clip needs.
  int first_column = columns[0].first, last_column = columns[width - 1].second;
  std::vector<uint32_t> source(static_cast<size_t>(image.width));
  // The two source rows a window row mixes, scaled across; going down the
  // window, each source row is scaled once.
  std::vector<uint32_t> upper(width), lower(width);
  int upper_row = -1, lower_row = -1;
  auto scale_row = [&](int row, std::vector<uint32_t>* into) {
    const uint8_t* line = image.rgb.data() + static_cast<size_t>(row) * image.width * 3;
    for (int x = first_column; x <= last_column; ++x) source[size_t(x)] = Xrgb(line + size_t(x) * 3);
    for (size_t i = 0; i < width; ++i) {
      const Tap& t = columns[i];
      (*into)[i] = Blend(source[size_t(t.first)], source[size_t(t.second)], t.weight);
    }
  };
  for (int y = area.y; y < area.y + area.height; ++y) {
    const Tap& t = rows_[static_cast<size_t>(y - to_.y)];
    // The row that was the lower half of a blend often becomes the upper one next. Buffers and
    // their row numbers are swapped together, or the cache would name the wrong row.
    if (lower_row == t.first) {
      upper.swap(lower);
      std::swap(upper_row, lower_row);
    }
    if (upper_row != t.first) {
      scale_row(t.first, &upper);
      upper_row = t.first;
    }
    uint32_t* out = window + static_cast<size_t>(y) * pitch + area.x;
    // No second row is needed here, and copying keeps whole-multiple scaling an exact repeat.
    if (t.weight == 0) {
      std::memcpy(out, upper.data(), width * sizeof(uint32_t));
      continue;
    }
    if (lower_row != t.second) {
      scale_row(t.second, &lower);
      lower_row = t.second;
    }
    for (size_t i = 0; i < width; ++i) out[i] = Blend(upper[i], lower[i], t.weight);
  }
}

Placement Scaler::Covering(const PixelRect& source) const {
  if (to_.empty() || source.width <= 0 || source.height <= 0) return {};
  auto span = [](const std::vector<Tap>& taps, int from, int count, int offset, int* start, int* length) {
    int first = -1, last = -1;
    for (size_t i = 0; i < taps.size(); ++i) {
      // The second pixel counts only when it has a share in the blend.
      bool hit = (taps[i].first >= from && taps[i].first < from + count) ||
                 (taps[i].weight != 0 && taps[i].second >= from && taps[i].second < from + count);
      if (!hit) continue;
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
    }
    *start = offset + first;
    *length = first < 0 ? 0 : last - first + 1;
  };
  // Shrunk: the window pixels whose boxes reach into the source's span.
  auto boxes = [](const std::vector<int>& starts, int from, int count, int offset, int* start, int* length) {
    int first = -1, last = -1;
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
      int end = std::max(starts[i] + 1, starts[i + 1]);
      // Skips boxes that end at or before the span, or begin at or after its end.
      if (end <= from || starts[i] >= from + count) continue;
      if (first < 0) first = static_cast<int>(i);
      last = static_cast<int>(i);
    }
    *start = offset + first;
    *length = first < 0 ? 0 : last - first + 1;
  };
  Placement p;
  if (shrunk_) {
    boxes(column_starts_, source.x, source.width, to_.x, &p.x, &p.width);
    boxes(row_starts_, source.y, source.height, to_.y, &p.y, &p.height);
  } else {
    span(columns_, source.x, source.width, to_.x, &p.x, &p.width);
    span(rows_, source.y, source.height, to_.y, &p.y, &p.height);
  }
  // With no hit in a direction, its length is 0 and its start is meaningless, so a plain empty
  // placement is returned.
  return p.empty() ? Placement{} : p;
}

}  // namespace host
