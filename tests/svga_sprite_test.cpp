// Sprite buffers: sizes, descriptors, result codes, and copies to and from
// the screen with clipping and the 64 KiB split.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc/runtime.h"
#include "svga_pc.h"

namespace {

using svga::SVGAResult;

// Checks the life of a sprite buffer and the copies between it and the screen. A sprite is one
// heap block, a descriptor followed by its images, and the two helpers here look into it directly.
// The fixture opens mode 0x101 over a canary fill; a test then opens a sprite into sprite_, fills
// its pixels, calls PutSprite or GetSprite and compares the buffer with video memory. SVGAResult
// is shared by all these calls, so it is read right after the one it belongs to.
const svga::tSpriteDescriptor& Descriptor(const void* sprite) {
  return *static_cast<const svga::tSpriteDescriptor*>(sprite);
}
// Images lie one after another, so image n of a colour map starts at n * width * height, with the
// signs of the sizes ignored.
uint8_t* Pixels(void* sprite) { return static_cast<uint8_t*>(sprite) + sizeof(svga::tSpriteDescriptor); }

// The size is 10 bytes of descriptor plus Max + 1 images, at one byte a pixel for colour maps and
// one bit for bit maps. For example, -4 x 5 gives 20 + 10 = 30.
TEST(SvgaSpriteSize, SizesCountTheDescriptorAndIgnoreSigns) {
  struct Case {
    uint8_t format, max;
    int16_t x, y;
    uint16_t size;
    uint8_t result;
  };
  // The limit lies a little below 64 KiB: 109 * 601 + 10 = 65519 passes, while the 724 x 724 bit
  // map is refused at 65522 + 10 = 65532, although that still fits in 16 bits. The 32768-sided
  // cases would look small if the product were cut to 32 bits.
  const Case cases[] = {
      {svga::sfColorMap, 0, 33, 33, 33 * 33 + 10, svga::grOk},
      {svga::sfColorMap, 3, 18, 18, 4 * 18 * 18 + 10, svga::grOk},
      {svga::sfColorMap, 0, 5, 5, 35, svga::grOk},
      {svga::sfBitMap, 0, 3, 3, 12, svga::grOk},  // 9 bits take 2 bytes
      {svga::sfColorFont, 255, 8, 8, 256 * 8 * 8 + 10, svga::grOk},
      {svga::sfBitFont, 255, 8, 8, 256 * 8 * 8 / 8 + 10, svga::grOk},
      {svga::sfColorMap, 0, -4, 5, 30, svga::grOk},
      {svga::sfColorMap, 0, 0, 5, 10, svga::grOk},
      {svga::sfColorMap, 0, 109, 601, 109 * 601 + 10, svga::grOk},  // the largest accepted
      {svga::sfColorMap, 0, 110, 602, 0, svga::grDataTooLarge},
      {svga::sfColorMap, 0, 65509 / 601 + 1, 601, 0, svga::grDataTooLarge},
      {svga::sfColorMap, 255, -32768, -32768, 0, svga::grDataTooLarge},  // needs more than 32 bits
      {svga::sfBitMap, 0, 720, 720, 720 * 720 / 8 + 10, svga::grOk},
      {svga::sfBitMap, 0, 724, 724, 0, svga::grDataTooLarge},
      {svga::sfBitMap, 255, -32768, 32767, 0, svga::grDataTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y) + " max " + std::to_string(c.max));
    // None of the expected results has this value, so even grOk must be written by the call.
    SVGAResult = 0x77;
    EXPECT_EQ(svga::SizeOfSprite(c.format, c.max, c.x, c.y), c.size);
    EXPECT_EQ(SVGAResult, c.result);
  }
}

class SvgaSpriteTest : public SvgaTest {
 protected:
  void SetUp() override { OpenFilled(0x101); }
  void TearDown() override {
    // CloseSprite sets the variable to null, so a test that closed its sprite has nothing left to
    // free. TearDown runs before the fixture is destroyed, while the machine and its heap still
    // exist.
    if (sprite_ != nullptr) svga::CloseSprite(sprite_);
  }
  // Overwrites sprite_, so an earlier sprite must be closed first or its block is lost.
  void Open(uint8_t format, uint8_t max, int16_t x, int16_t y) {
    svga::OpenSprite(format, max, x, y, sprite_);
    ASSERT_EQ(SVGAResult, svga::grOk);
  }
  // Pixel (x, y) of the screen holds a pattern no two neighbours share.
  static uint8_t Pattern(int x, int y) { return static_cast<uint8_t>((x * 7 + y * 13) % 251); }
  void PaintPattern() {
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) At(x, y) = Pattern(x, y);
  }

  void* sprite_ = nullptr;
};

// OpenSprite decides the texture and font flags from the sizes and Max, whatever the caller
// passed. Texture (0x08) needs both sides to be powers of two by magnitude, and font (0x10) needs
// Max 255: 8 x 8 with 255 gives 0x02 + 0x08 + 0x10 = 0x1A, while a font request with 254 is stored
// as 0x02. Transparent and inverse are kept as given.
TEST_F(SvgaSpriteTest, OpenFillsTheDescriptorAndDecidesTheFontAndTextureFlags) {
  struct Case {
    uint8_t format, max;
    int16_t x, y;
    uint8_t stored;
  };
  const Case cases[] = {
      {svga::sfColorMap, 0, 16, 32, 0x0A},
      {svga::sfColorMap, 0, 33, 33, 0x02},
      {svga::sfColorMap | svga::sfTexture, 0, 33, 33, 0x02},
      {svga::sfColorMap, 255, 8, 8, 0x1A},
      {svga::sfColorMap | svga::sfFont, 254, 3, 3, 0x02},
      {svga::sfColorMap, 0, 0, 12, 0x02},
      {svga::sfColorMap, 0, 0, 16, 0x0A},  // a width of 0 counts as a power of two
      {svga::sfColorMap, 0, -16, 4, 0x0A},
      {svga::sfColorMap | svga::sfTransparent | svga::sfInverse, 1, 3, 5, 0xA2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y));
    void* s = nullptr;
    svga::OpenSprite(c.format, c.max, c.x, c.y, s);
    ASSERT_EQ(SVGAResult, svga::grOk);
    ASSERT_NE(s, nullptr);
    const svga::tSpriteDescriptor& d = Descriptor(s);
    EXPECT_EQ(d.Size, svga::SizeOfSprite(c.format, c.max, c.x, c.y));
    EXPECT_EQ(d.Format, c.stored);
    EXPECT_EQ(d.Max, c.max);
    EXPECT_EQ(d.ShiftX, c.x);
    EXPECT_EQ(d.ShiftY, c.y);
    EXPECT_EQ(d.Filler, 0);
    EXPECT_EQ(d.Mask, 0);
    EXPECT_EQ(svga::GetSpriteSize(s), d.Size);
    svga::CloseSprite(s);
  }
}

TEST_F(SvgaSpriteTest, BuffersComeFromTheHeapAndGoBack) {
  uint32_t free_before = pc::MemAvail();
  Open(svga::sfColorMap, 3, 18, 18);
  // An inequality, since the heap may take more than the 1306 bytes asked for.
  EXPECT_LE(pc::MemAvail() + 4 * 18 * 18 + 10, free_before);
  svga::CloseSprite(sprite_);
  EXPECT_EQ(SVGAResult, svga::grOk);
  EXPECT_EQ(sprite_, nullptr);
  EXPECT_EQ(pc::MemAvail(), free_before);
  svga::CloseSprite(sprite_);
  EXPECT_EQ(SVGAResult, svga::grNilPointer) << "a second close";
  EXPECT_EQ(svga::GetSpriteSize(nullptr), 0);
}

TEST_F(SvgaSpriteTest, ATooLargeSpriteAllocatesNothingAndKeepsTheVariable) {
  uint32_t free_before = pc::MemAvail();
  int marker = 0;
  // A non-null start value shows that a refused open does not even clear the variable.
  void* s = &marker;
  svga::OpenSprite(svga::sfColorMap, 0, 110, 602, s);
  EXPECT_EQ(SVGAResult, svga::grDataTooLarge);
  EXPECT_EQ(s, &marker);
  EXPECT_EQ(pc::MemAvail(), free_before);
}

TEST_F(SvgaSpriteTest, TheLargestSpriteOpensAndRoundTrips) {
  Open(svga::sfColorMap, 0, 109, 601);  // taller than the screen: rows past 479 read as 0
  PaintPattern();
  svga::GetSprite(500, 0, 0, sprite_);
  EXPECT_EQ(SVGAResult, svga::grOk);
  EXPECT_EQ(Pixels(sprite_)[0], Pattern(500, 0));
  // Offset 479 * 109 + 108 = 52319 is the last pixel on the screen; from 52320 on, the image lies
  // below row 479.
  EXPECT_EQ(Pixels(sprite_)[479 * 109 + 108], Pattern(608, 479));
  EXPECT_EQ(Pixels(sprite_)[480 * 109], 0);
  EXPECT_EQ(Pixels(sprite_)[601 * 109 - 1], 0);
}

TEST_F(SvgaSpriteTest, CopiesRefuseNilPointersIndexesAndFormatsTheyCannotCopy) {
  svga::PutSprite(0, 0, 0, nullptr);
  EXPECT_EQ(SVGAResult, svga::grNilPointer);
  svga::GetSprite(0, 0, 0, nullptr);
  EXPECT_EQ(SVGAResult, svga::grNilPointer);

  Open(svga::sfColorMap, 3, 18, 18);
  std::memset(Pixels(sprite_), 1, 4 * 18 * 18);
  // Max is the last valid index, so a sprite with Max 3 has images 0 to 3.
  svga::PutSprite(0, 0, 4, sprite_);
  EXPECT_EQ(SVGAResult, svga::grOutOfRange) << "index Max + 1";
  svga::CloseSprite(sprite_);

  // bit map, no flag, bit map with colour map, polygon only
  for (int format : {0x01, 0x00, 0x03, 0x04}) {
    SCOPED_TRACE(format);
    Open(static_cast<uint8_t>(format), 0, 8, 8);
    // An 8 x 8 bit map has only 64 bits, so filling 64 bytes would run past its buffer.
    std::memset(Pixels(sprite_), 1, 8);
    svga::PutSprite(0, 0, 0, sprite_);
    EXPECT_EQ(SVGAResult, svga::grOutOfRange);
    svga::GetSprite(0, 0, 0, sprite_);
    EXPECT_EQ(SVGAResult, svga::grOutOfRange);
    EXPECT_EQ(Pixels(sprite_)[0], 1);
    svga::CloseSprite(sprite_);
  }
  EXPECT_EQ(At(0, 0), kCanary);
}

TEST_F(SvgaSpriteTest, ASpriteWhollyOutsideTheViewportCopiesNothing) {
  struct Case {
    int16_t x, y, w, h;
  };
  // The edges are exact: 33 columns from -33 end at -1, and width -5 at x = 644 covers 640 to 644.
  // A zero width or height counts as wholly outside too.
  for (Case c : {Case{640, 0, 33, 33}, Case{-33, 0, 33, 33}, Case{0, 480, 33, 33}, Case{0, -33, 33, 33},
                 Case{-1, 0, -5, 5}, Case{0, 0, 0, 5}, Case{0, 0, 5, 0}, Case{644, 0, -5, 5}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + " x " +
                 std::to_string(c.h));
    Open(svga::sfColorMap, 0, c.w, c.h);
    size_t bytes = static_cast<size_t>(std::abs(c.w)) * std::abs(c.h);
    std::memset(Pixels(sprite_), 1, bytes);
    svga::PutSprite(c.x, c.y, 0, sprite_);
    EXPECT_EQ(SVGAResult, svga::grOutOfRange);
    svga::GetSprite(c.x, c.y, 0, sprite_);
    EXPECT_EQ(SVGAResult, svga::grOutOfRange);
    // A sprite with a zero side owns no pixel that could be read.
    if (bytes > 0) {
      EXPECT_EQ(Pixels(sprite_)[0], 1) << "the buffer is untouched";
    }
    svga::CloseSprite(sprite_);
  }
  // Both side columns are checked because x = 640 in one row is the same address as x = 0 in the
  // next, so a clipping error shows up at the opposite edge.
  for (int y = 0; y < 480; ++y)
    for (int x : {0, 1, 638, 639}) ASSERT_EQ(At(x, y), kCanary) << x << "," << y;
}

TEST_F(SvgaSpriteTest, PutDrawsTheVisiblePartOfTheImage) {
  Open(svga::sfColorMap, 1, 33, 33);
  // Each byte tells its column and image: 0 to 32 in image 0, 100 to 132 in image 1.
  for (int i = 0; i < 2 * 33 * 33; ++i) Pixels(sprite_)[i] = static_cast<uint8_t>(i % 33 + (i / (33 * 33)) * 100);

  svga::PutSprite(-10, 5, 1, sprite_);  // image 1, columns 10 to 32 visible
  EXPECT_EQ(SVGAResult, svga::grOk);
  for (int y = 5; y < 38; ++y) {
    // Screen column 0 shows sprite column 10, so its value is 110.
    for (int x = 0; x < 23; ++x) ASSERT_EQ(At(x, y), 100 + x + 10) << x << "," << y;
    ASSERT_EQ(At(23, y), kCanary);
  }
  EXPECT_EQ(At(0, 4), kCanary);
  EXPECT_EQ(At(0, 38), kCanary);
}

// Width -5 at x = 10 covers 6 to 10, and height -3 at y = 20 covers 18 to 20. The image is moved,
// not mirrored: byte 1 lands at (6, 18) and byte 15 at (10, 20).
TEST_F(SvgaSpriteTest, NegativeSizesReachLeftAndUpFromThePoint) {
  Open(svga::sfColorMap, 0, -5, -3);
  for (int i = 0; i < 15; ++i) Pixels(sprite_)[i] = static_cast<uint8_t>(i + 1);
  svga::PutSprite(10, 20, 0, sprite_);
  EXPECT_EQ(SVGAResult, svga::grOk);
  // Scans one pixel beyond the rectangle on each side.
  for (int y = 17; y <= 21; ++y)
    for (int x = 5; x <= 11; ++x) {
      bool inside = x >= 6 && x <= 10 && y >= 18 && y <= 20;
      EXPECT_EQ(At(x, y), inside ? (y - 18) * 5 + (x - 6) + 1 : kCanary) << x << "," << y;
    }
}

TEST_F(SvgaSpriteTest, GetZeroesWhatLiesOutsideTheViewport) {
  PaintPattern();
  Open(svga::sfColorMap, 0, 33, 33);
  // Filled with a nonzero value, so the zeroes outside the viewport must come from GetSprite.
  std::memset(Pixels(sprite_), 0xEE, 33 * 33);
  svga::GetSprite(620, 470, 0, sprite_);  // 20 columns and 10 rows visible
  EXPECT_EQ(SVGAResult, svga::grOk);
  for (int y = 0; y < 33; ++y)
    for (int x = 0; x < 33; ++x) {
      uint8_t expected = x < 20 && y < 10 ? Pattern(620 + x, 470 + y) : 0;
      ASSERT_EQ(Pixels(sprite_)[y * 33 + x], expected) << x << "," << y;
    }
}

TEST_F(SvgaSpriteTest, ARowAcrossTheWindowBoundaryIsSplit) {
  Open(svga::sfColorMap, 0, 33, 1);
  for (int i = 0; i < 33; ++i) Pixels(sprite_)[i] = static_cast<uint8_t>(i + 1);
  svga::PutPixel(0, 0, kCanary);  // window at position 0
  // 102 * 640 + 240 = 65520 = 0xFFF0, which leaves 16 pixels in position 0 and 17 for position 1.
  svga::PutSprite(240, 102, 0, sprite_);  // starts 16 bytes before the end of position 0
  EXPECT_EQ(SVGAResult, svga::grOk);
  EXPECT_EQ(svga::ActiveWin, 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(vram()[0xFFF0 + i], i + 1);
  for (int i = 16; i < 33; ++i) EXPECT_EQ(vram()[0x10000 + i - 16], i + 1);
  EXPECT_EQ(vram()[0xFFEF], kCanary);
  EXPECT_EQ(vram()[0x10011], kCanary);

  std::memset(Pixels(sprite_), 0, 33);
  // Brings the window back to position 0, so the read has to cross the boundary as well.
  svga::PutPixel(0, 0, kCanary);
  svga::GetSprite(240, 102, 0, sprite_);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(Pixels(sprite_)[i], i + 1);
}

TEST_F(SvgaSpriteTest, GetThenPutRestoresTheScreenAtEveryEdge) {
  PaintPattern();
  struct Case {
    int16_t x, y;
  };
  // At (300, 90) the window boundary falls between rows 101 and 102 of the screen, so the window
  // changes between two rows and not within one.
  for (Case c : {Case{100, 100}, Case{-10, -10}, Case{620, 470}, Case{-20, 460}, Case{630, -5}, Case{300, 90}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    Open(svga::sfColorMap, 0, 33, 33);
    svga::GetSprite(c.x, c.y, 0, sprite_);
    ASSERT_EQ(SVGAResult, svga::grOk);
    // Wipes the same rectangle, so the picture can only come back from the sprite. The zeroes
    // saved for hidden parts are clipped again by PutSprite.
    svga::Bar(c.x, c.y, 33, 33, 0);
    svga::PutSprite(c.x, c.y, 0, sprite_);
    ASSERT_EQ(SVGAResult, svga::grOk);
    svga::CloseSprite(sprite_);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) ASSERT_EQ(At(x, y), Pattern(x, y)) << x << "," << y;
  }
}

}  // namespace
