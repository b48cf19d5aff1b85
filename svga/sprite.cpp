// Sprite buffers: a descriptor and equal images of screen rectangles, kept on
// the program's heap and copied to and from the screen row by row.
#include <cstring>

#include "pc/runtime.h"
#include "svga/state.h"

namespace svga {

namespace {
constexpr uint32_t kDescriptorBytes = sizeof(tSpriteDescriptor);
// A buffer must leave this much room below 64 KiB.
constexpr uint32_t kSizeReserve = 16;
constexpr uint32_t kLargestSize = 0xFFFF - kSizeReserve;

inline uint16_t Magnitude(int16_t v) {
  return v < 0 ? static_cast<uint16_t>(-static_cast<int32_t>(v)) : static_cast<uint16_t>(v);
}
inline bool AtMostOneBit(uint16_t v) { return (v & (v - 1)) == 0; }

// One axis of a sprite against the viewport: the first visible display
// coordinate, how many are cut off before it and how many are visible.
struct Span {
  int first = 0;
  int skip = 0;
  int visible = 0;
};

// False when nothing of the axis is visible. `size` is the signed stored size,
// `at` the caller's coordinate (the far end for a negative size).
bool ClipAxis(int16_t size, int16_t at, int16_t shift, int16_t min, int16_t max, int& extent, Span& span) {
  int n = size, pos = at;
  if (n == 0) return false;
  if (n < 0) {
    pos = pos + n + 1;
    n = -n;
  }
  auto start = static_cast<int16_t>(pos + shift);
  if (start > max) return false;
  int lo = start > min ? start : min;
  if (start + n <= min) return false;
  int hi = start + n - 1 < max ? start + n - 1 : max;
  extent = n;
  span = {lo, lo - start, hi - lo + 1};
  return true;
}

enum class Direction { kToScreen, kFromScreen };

// What PutSprite and GetSprite share: checks, clipping and the row copies.
void Transfer(int16_t X, int16_t Y, uint8_t Index, uint8_t* sprite, Direction dir) {
  if (sprite == nullptr) {
    SVGAResult = grNilPointer;
    return;
  }
  tSpriteDescriptor d;
  std::memcpy(&d, sprite, sizeof d);
  SVGAResult = grOutOfRange;
  if (Index > d.Max) return;
  int w = 0, h = 0;
  Span cols, rows;
  if (!ClipAxis(d.ShiftX, X, VPShiftX, VPMinX, VPMaxX, w, cols)) return;
  if (!ClipAxis(d.ShiftY, Y, VPShiftY, VPMinY, VPMaxY, h, rows)) return;
  if ((d.Format & sfBitMap) != 0 || (d.Format & sfColorMap) == 0) return;

  uint32_t screen = static_cast<uint32_t>(APAddress) +
                    uint32_t{static_cast<uint16_t>(rows.first)} * VPLenghtX + static_cast<uint16_t>(cols.first);
  uint8_t* image = sprite + kDescriptorBytes + static_cast<size_t>(Index) * w * h;
  uint8_t* row = image + static_cast<size_t>(rows.skip) * w + cols.skip;

  if (dir == Direction::kFromScreen && (cols.skip != 0 || rows.skip != 0 || cols.visible < w || rows.visible < h))
    std::memset(image, 0, static_cast<size_t>(w) * h);  // what lies outside reads as colour 0

  auto count = static_cast<uint32_t>(cols.visible);
  for (int i = 0; i < rows.visible; ++i, row += w, screen += VPLenghtX) {
    if (dir == Direction::kToScreen)
      ForRun(screen, count, [row](uint8_t* at, uint32_t n, uint32_t done) { std::memcpy(at, row + done, n); });
    else
      ForRun(screen, count, [row](uint8_t* at, uint32_t n, uint32_t done) { std::memcpy(row + done, at, n); });
  }
  SVGAResult = grOk;
}
}  // namespace

uint16_t SizeOfSprite(uint8_t Format, uint8_t Max, int16_t SizeX, int16_t SizeY) {
  SVGAResult = grOk;
  uint64_t n = uint64_t{Magnitude(SizeX)} * Magnitude(SizeY) * (uint32_t{Max} + 1);
  if ((Format & sfBitMap) != 0) n = (n + 7) / 8;
  uint64_t total = n + kDescriptorBytes;
  if (total > kLargestSize) {
    SVGAResult = grDataTooLarge;
    return 0;
  }
  return static_cast<uint16_t>(total);
}

void OpenSprite(uint8_t Format, uint8_t Max, int16_t SizeX, int16_t SizeY, void*& Sprite) {
  uint16_t total = SizeOfSprite(Format, Max, SizeX, SizeY);
  if (total == 0) return;
  // The program's heap ends the run (error 203) rather than answer nil; the
  // nil branch stays for an allocator that does.
  pc::FarPtr block = pc::GetMem(total);
  if (block == 0) {
    Sprite = nullptr;
    SVGAResult = grMemError;
    return;
  }
  Sprite = pc::HostOf(block);

  uint8_t format = Format;
  format = Max == 0xFF ? (format | sfFont) : (format & ~sfFont);
  bool texture = AtMostOneBit(Magnitude(SizeX)) && AtMostOneBit(Magnitude(SizeY));
  format = texture ? (format | sfTexture) : (format & ~sfTexture);
  tSpriteDescriptor d{total, format, Max, SizeX, SizeY, 0, 0};
  std::memcpy(Sprite, &d, sizeof d);
  SVGAResult = grOk;
}

uint16_t GetSpriteSize(const void* Sprite) {
  if (Sprite == nullptr) return 0;
  tSpriteDescriptor d;
  std::memcpy(&d, Sprite, sizeof d);
  return d.Size;
}

void PutSprite(int16_t X, int16_t Y, uint8_t Index, const void* Sprite) {
  // The buffer is only read on this path.
  Transfer(X, Y, Index, static_cast<uint8_t*>(const_cast<void*>(Sprite)), Direction::kToScreen);
}

void GetSprite(int16_t X, int16_t Y, uint8_t Index, void* Sprite) {
  Transfer(X, Y, Index, static_cast<uint8_t*>(Sprite), Direction::kFromScreen);
}

void CloseSprite(void*& Sprite) {
  if (Sprite == nullptr) {
    SVGAResult = grNilPointer;
    return;
  }
  pc::FreeMem(pc::FarOfHeap(Sprite), GetSpriteSize(Sprite));
  Sprite = nullptr;
  SVGAResult = grOk;
}

}  // namespace svga
