// Screen pictures: the font file, text cells drawn through it, graphics through
// the DAC, the text dump and PNG files.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/shared/cp437.h"
#include "host/shared/font.h"
#include "host/shared/png.h"
#include "host/shared/screen_image.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder per test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Names of parameterised tests hold slashes, which would turn the one folder into nested ones
    // and leave the outer ones behind after removal.
    for (char& c : name)
      if (c == '/') c = '_';
    // The test's name keeps tests of one process apart, and the process number keeps parallel runs
    // apart.
    path_ = fs::temp_directory_path() / ("vorlenta_image_" + name + "_" + std::to_string(::getpid()));
    fs::create_directories(path_);
  }
  // remove_all deletes a symbolic link itself and does not follow it, so the link to /dev/full
  // made in the PNG test goes without touching the device.
  ~ScratchDir() { fs::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Glyph g is filled with the byte g, so any glyph's rows are known.
std::vector<uint8_t> Psf1Font() {
  // A version 1 header is four bytes: the two magic bytes, a mode of 0 for 256 glyphs with no
  // Unicode table, and the glyph height, 16. With 256 * 16 bytes of rows the whole font is 4100
  // bytes.
  std::vector<uint8_t> b = {0x36, 0x04, 0x00, 16};
  for (int g = 0; g < 256; ++g)
    for (int y = 0; y < 16; ++y) b.push_back(static_cast<uint8_t>(g));
  return b;
}

// Glyph g is filled with g ^ 0xFF, the inverse of the version 1 font, so a test can tell which of
// the two was read. The data holds one byte per row whatever the width, which fits widths up to 8;
// a width of 9 is passed only to be refused.
std::vector<uint8_t> Psf2Font(uint32_t width, uint32_t height) {
  auto word = [](std::vector<uint8_t>& b, uint32_t v) {
    // The low byte goes first, as PSF2 stores its words: 256 becomes 00 01 00 00.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  std::vector<uint8_t> b = {0x72, 0xB5, 0x4A, 0x86};
  word(b, 0);         // version
  word(b, 32);        // header size
  word(b, 0);         // flags
  word(b, 256);       // glyphs
  word(b, height);    // bytes per glyph (one per row at width 8)
  word(b, height);
  word(b, width);
  for (int g = 0; g < 256; ++g)
    for (uint32_t y = 0; y < height; ++y) b.push_back(static_cast<uint8_t>(g ^ 0xFF));
  return b;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, bool gzip) {
  if (gzip) {
    gzFile f = gzopen(path.c_str(), "wb");
    gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(f);
  } else {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
}

// A blank 80 x 25 text screen. Each cell is a character byte followed by an attribute byte, and
// 0x07 is light grey on black, so the cell at a row and column starts at (row * 80 + column) * 2.
pc::Frame TextFrame() {
  pc::Frame f;
  f.text = true;
  f.width = 80;
  f.height = 25;
  f.cells.assign(80 * 25 * 2, 0);
  for (size_t i = 0; i < f.cells.size(); i += 2) {
    f.cells[i] = ' ';
    f.cells[i + 1] = 0x07;
  }
  return f;
}

TEST(HostFont, ReadsBothPsfVersionsPlainOrCompressed) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool gzip;
    uint8_t row_of_glyph_65;
  };
  const Case cases[] = {
      {"v1.psf", Psf1Font(), false, 65},
      {"v1.psf.gz", Psf1Font(), true, 65},
      {"v2.psf.gz", Psf2Font(8, 16), true, 65 ^ 0xFF},
  };
  for (const Case& c : cases) {
    WriteBytes(dir.File(c.name), c.bytes, c.gzip);
    std::string error;
    auto font = host::LoadFont(dir.File(c.name), &error);
    ASSERT_TRUE(font.has_value()) << c.name << ": " << error;
    // The first and last rows are both read because every row of a glyph is alike: being one byte
    // off at either end lands in glyph 64 or 66 and gives another value.
    EXPECT_EQ(font->Row(65, 0), c.row_of_glyph_65) << c.name;
    EXPECT_EQ(font->Row(65, 15), c.row_of_glyph_65) << c.name;
  }
}

TEST(HostFont, RefusesMissingAndUnfitFilesWithAReason) {
  ScratchDir dir;
  std::vector<uint8_t> truncated = Psf1Font();
  // Of the 1000 bytes 4 are header, so 996 remain: 62 glyphs and 4 rows, where the header promises
  // 256 glyphs.
  truncated.resize(1000);
  WriteBytes(dir.File("short.psf"), truncated, false);
  WriteBytes(dir.File("wide.psf"), Psf2Font(9, 16), false);
  WriteBytes(dir.File("junk.psf"), {1, 2, 3}, false);
  struct Case {
    std::string path;
    std::string says;
  };
  // Each refusal must hold both its reason and the path. For a missing file the reason has to
  // mention console-data.
  const Case cases[] = {
      {dir.File("missing.psf.gz"), "console-data"},
      {dir.File("short.psf"), "not an 8 x 16 PSF font"},
      {dir.File("wide.psf"), "not an 8 x 16 PSF font"},
      {dir.File("junk.psf"), "not an 8 x 16 PSF font"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(host::LoadFont(c.path, &error).has_value()) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.path << ": " << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
  }
}

TEST(HostImage, TextCellIsDrawnFromItsGlyphInItsColours) {
  ScratchDir dir;
  WriteBytes(dir.File("f.psf"), Psf1Font(), false);
  std::string error;
  auto font = host::LoadFont(dir.File("f.psf"), &error);
  ASSERT_TRUE(font) << error;

  // Given glyph 0xA5 (rows 1010 0101) in yellow on blue at column 3, row 2,
  // with the blink bit set: the background stays blue, not bright blue, and
  // the character shows.
  pc::Frame f = TextFrame();
  // Row 2, column 3 is cell 163, so its character byte is at 326 and its attribute at 327.
  size_t at = (2 * 80 + 3) * 2;
  f.cells[at] = 0xA5;
  f.cells[at + 1] = 0x80 | (1 << 4) | 14;
  host::RgbImage image = host::FrameToImage(f, *font);

  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 400);
  const host::Rgb yellow{0xFF, 0xFF, 0x55}, blue{0x00, 0x00, 0xAA}, black{0, 0, 0};
  for (int y = 32; y < 48; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The highest bit is the leftmost pixel: 0xA5 lights pixels 0, 2, 5 and 7 of the cell.
      bool on = (0xA5 & (0x80 >> x)) != 0;
      EXPECT_EQ(image.At(24 + x, y), on ? yellow : blue) << x << "," << y;
    }
  }
  // The neighbours are blanks in light grey on black.
  EXPECT_EQ(image.At(23, 32), black);
  // In this font the blank, glyph 0x20, is not empty: its rows are 0010 0000, so its pixel 2 is
  // lit. The two probes are the last pixel of column 2 and the first of column 4, which are
  // background.
  EXPECT_EQ(image.At(32, 32), black);
}

TEST(HostImage, CursorIsAnUnderlineOnlyWhenAskedFor) {
  ScratchDir dir;
  WriteBytes(dir.File("f.psf"), Psf1Font(), false);
  std::string error;
  auto font = host::LoadFont(dir.File("f.psf"), &error);
  ASSERT_TRUE(font) << error;
  pc::Frame f = TextFrame();
  f.cursor_column = 5;
  f.cursor_row = 1;
  const host::Rgb grey{0xAA, 0xAA, 0xAA};
  // The cell's lines 13 and 14, as the adapter shows the BIOS's shape; not its last line.
  EXPECT_NE(host::FrameToImage(f, *font).At(40, 29), grey);
  // The third argument asks for the cursor; without it the same frame shows none.
  EXPECT_EQ(host::FrameToImage(f, *font, true).At(40, 29), grey);
  EXPECT_EQ(host::FrameToImage(f, *font, true).At(40, 30), grey);
  EXPECT_NE(host::FrameToImage(f, *font, true).At(40, 28), grey);
  EXPECT_NE(host::FrameToImage(f, *font, true).At(40, 31), grey);
}

TEST(HostImage, GraphicsPixelsGoThroughTheDacWidenedToEightBits) {
  pc::Frame f;
  f.text = false;
  f.width = 4;
  f.height = 2;
  // The second row is the first one reversed, so a wrong row stride shows up at (0, 1).
  f.pixels = {0, 1, 2, 3, 3, 2, 1, 0};
  // Index 1: full components; 2: the high bits beyond six are dropped; 3: mid values.
  const uint8_t dac[] = {0, 0, 0, 63, 63, 63, 0xC0 | 1, 0x40 | 32, 0xFF, 16, 31, 48};
  std::copy(std::begin(dac), std::end(dac), f.dac.begin());
  // Graphics frames draw no glyphs, so an empty font will do.
  host::Font unused;
  host::RgbImage image = host::FrameToImage(f, unused);
  ASSERT_EQ(image.width, 4);
  ASSERT_EQ(image.height, 2);
  EXPECT_EQ(image.At(0, 0), (host::Rgb{0, 0, 0}));
  EXPECT_EQ(image.At(1, 0), (host::Rgb{255, 255, 255}));
  // A six-bit component v widens to (v << 2) | (v >> 4), so that 63 reaches 255. Here 0xC0 | 1
  // keeps 1 and gives 4, 0x40 | 32 keeps 32 and gives 128 + 2 = 130, and 0xFF keeps 63 and gives
  // 255.
  EXPECT_EQ(image.At(2, 0), (host::Rgb{4, 130, 255}));
  EXPECT_EQ(image.At(3, 0), (host::Rgb{65, 125, 195}));
  EXPECT_EQ(image.At(0, 1), (host::Rgb{65, 125, 195}));
}

TEST(HostImage, TextDumpIsTwentyFiveLinesOfCodePage437AsUtf8) {
  pc::Frame f = TextFrame();
  const uint8_t line[] = {'O', 'K', 0xC9, 0xCD, 0xBB, 0x00, 0xE3};
  for (size_t i = 0; i < sizeof line; ++i) f.cells[i * 2] = line[i];
  std::string text = host::FrameText(f);
  size_t first_end = text.find('\n');
  // Seven cells were set and 73 blanks follow, which makes 80 characters, though more bytes, since
  // the box characters and pi take several each in UTF-8. Character 0x00 comes out as a space.
  EXPECT_EQ(text.substr(0, first_end), "OK╔═╗ π" + std::string(73, ' '));
  // The last row ends in a newline too.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
  EXPECT_EQ(host::Cp437ToUtf8(0x01), "☺");
  EXPECT_EQ(host::Cp437ToUtf8(0x7F), "⌂");
  EXPECT_EQ(host::Cp437ToUtf8(0xFF), "\u00A0");
}

TEST(HostPng, WritesAReadablePictureAndReportsAFileThatCannotBeMade) {
  ScratchDir dir;
  host::RgbImage image{3, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  std::string error;
  ASSERT_TRUE(host::WritePng(dir.File("a.png"), image, &error)) << error;

  png_image read{};
  // libpng's simplified reader wants the version set before it opens the file. The format is
  // chosen afterwards, and PNG_IMAGE_SIZE depends on it: 3 * 2 pixels of 3 bytes are 18.
  read.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&read, dir.File("a.png").c_str()));
  read.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(read));
  // A row stride of 0 means rows packed without padding, the layout of image.rgb, so the two can
  // be compared directly.
  ASSERT_TRUE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr));
  EXPECT_EQ(read.width, 3u);
  EXPECT_EQ(read.height, 2u);
  EXPECT_EQ(pixels, image.rgb);

  EXPECT_FALSE(host::WritePng(dir.File("no/such/dir/b.png"), image, &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  // A device is refused without a byte written to it; a link to a file is
  // written through and stays a link.
  if (fs::exists("/dev/full")) {
    fs::create_symlink("/dev/full", dir.File("full.png"));
    EXPECT_FALSE(host::WritePng(dir.File("full.png"), image, &error));
    // The message names the path that was asked for, not the device behind the link.
    EXPECT_NE(error.find("full.png: not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists("/dev/full"));
  }
  fs::create_symlink(dir.File("a.png"), dir.File("link.png"));
  ASSERT_TRUE(host::WritePng(dir.File("link.png"), host::RgbImage{1, 1, {9, 9, 9}}, &error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir.File("link.png")));
  EXPECT_LT(fs::file_size(dir.File("a.png")), 100u) << "the link's file has the new picture";
  // Without replace, a file that is there stays.
  EXPECT_FALSE(host::WritePng(dir.File("a.png"), image, &error, false));
  EXPECT_NE(error.find("File exists"), std::string::npos) << error;
}

}  // namespace
