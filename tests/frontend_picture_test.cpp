// What the front-ends draw: the window's picture and scaling, and the
// terminal's cells redrawn only where they changed.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/shared/screen_image.h"
#include "host/terminal/terminal_draw.h"
#include "host/window/window_picture.h"
#include "pc/memory.h"
#include "pc/video.h"

namespace {

constexpr uint8_t kFullBlock = 0xDB;
constexpr uint32_t kOpaque = 0xFF000000u;

// A font whose full block is all ink and every other glyph blank: enough to
// tell foreground from background.
host::Font BlockFont() {
  host::Font font;
  for (int y = 0; y < host::Font::kHeight; ++y) font.rows[kFullBlock * host::Font::kHeight + y] = 0xFF;
  return font;
}

pc::Frame TextFrame() {
  pc::Frame f;
  f.text = true;
  f.width = pc::kTextColumns;
  f.height = pc::kTextRows;
  f.cells.assign(size_t{pc::kTextColumns} * pc::kTextRows * 2, 0);
  for (size_t i = 0; i < f.cells.size(); i += 2) {
    f.cells[i] = ' ';
    f.cells[i + 1] = 0x07;
  }
  return f;
}

void SetCell(pc::Frame* f, int column, int row, uint8_t ch, uint8_t attribute) {
  size_t at = (size_t(row) * pc::kTextColumns + size_t(column)) * 2;
  f->cells[at] = ch;
  f->cells[at + 1] = attribute;
}

// A graphics frame whose pixel (x, y) has colour `colour(x, y)`, DAC entry i
// being (i, 0, 63 - i) for i below 64.
template <class F>
pc::Frame GraphicsFrame(int width, int height, F colour) {
  pc::Frame f;
  f.text = false;
  f.width = static_cast<uint16_t>(width);
  f.height = static_cast<uint16_t>(height);
  f.pixels.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) f.pixels[size_t(y) * width + x] = colour(x, y);
  for (int i = 0; i < 64; ++i) {
    f.dac[size_t(i) * 3] = static_cast<uint8_t>(i);
    f.dac[size_t(i) * 3 + 2] = static_cast<uint8_t>(63 - i);
  }
  return f;
}

uint32_t Argb(host::Rgb c) { return kOpaque | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

// ---- the window ----

TEST(WindowPicture, ShapesAsAMonitorShowedThem) {
  struct Case {
    int width, height, shown;
  } cases[] = {{320, 200, 240}, {640, 400, 480}, {640, 480, 480}, {800, 600, 600}, {1280, 1024, 1024}};
  for (const Case& c : cases) EXPECT_EQ(host::ShownHeight(c.width, c.height), c.shown) << c.width << "x" << c.height;
}

TEST(WindowPicture, FitsByWholeMultiplesAndShrinksOnlyWhenItMust) {
  struct Case {
    int picture_w, picture_h, window_w, window_h;
    host::Placement want;
  } cases[] = {
      {640, 480, 640, 480, {0, 0, 640, 480}},
      {640, 480, 1300, 1000, {10, 20, 1280, 960}},   // 2x, centred
      {320, 240, 1920, 1080, {320, 60, 1280, 960}},  // 4x: height limits
      {640, 480, 1279, 959, {319, 239, 640, 480}},   // just short of 2x stays 1x
      {640, 480, 320, 480, {0, 120, 320, 240}},      // smaller window: shrunk, shape kept
      {1280, 1024, 1280, 800, {140, 0, 1000, 800}},
      {640, 480, 0, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::FitPicture(c.picture_w, c.picture_h, c.window_w, c.window_h), c.want)
        << c.picture_w << "x" << c.picture_h << " in " << c.window_w << "x" << c.window_h;
  }
}

TEST(WindowPicture, TwoHundredLinesStretchToFourByThreeWithoutLosingARow) {
  pc::Frame f = GraphicsFrame(320, 200, [](int, int y) { return static_cast<uint8_t>(y % 64); });
  host::Picture p;
  host::DrawPicture(f, BlockFont(), &p);
  ASSERT_EQ(p.width, 320);
  ASSERT_EQ(p.height, 240);
  std::set<int> rows_shown;
  for (int y = 0; y < p.height; ++y) {
    int source = host::SourceRow(y, 200, 240);
    rows_shown.insert(source);
    EXPECT_EQ(p.argb[size_t(y) * 320 + 5], Argb(host::DacColour(f, static_cast<uint8_t>(source % 64)))) << y;
  }
  EXPECT_EQ(rows_shown.size(), 200u);
}

TEST(WindowPicture, SquarePixelModesPassThroughTheDac) {
  pc::Frame f = GraphicsFrame(640, 480, [](int x, int y) { return static_cast<uint8_t>((x + y) % 64); });
  host::Picture p;
  host::DrawPicture(f, BlockFont(), &p);
  ASSERT_EQ(p.width, 640);
  ASSERT_EQ(p.height, 480);
  EXPECT_EQ(p.argb[0], Argb({0, 0, 255}));
  EXPECT_EQ(p.argb[size_t(479) * 640 + 639], Argb(host::DacColour(f, (639 + 479) % 64)));
}

TEST(WindowPicture, TextTakesBitSevenAsABrightBackground) {
  pc::Frame f = TextFrame();
  SetCell(&f, 0, 0, kFullBlock, 0x1E);  // yellow on blue
  SetCell(&f, 1, 0, ' ', 0xF0);         // blank on bright white
  host::Picture p;
  host::DrawPicture(f, BlockFont(), &p);
  ASSERT_EQ(p.width, 640);
  ASSERT_EQ(p.height, 480);
  EXPECT_EQ(p.argb[0], Argb(host::kTextPalette[0x0E]));
  EXPECT_EQ(p.argb[8], Argb(host::kTextPalette[0x0F]));
  EXPECT_EQ(p.argb[16], Argb(host::kTextPalette[0x00]));
}

TEST(WindowPicture, CursorCoversTheRowsThatShowItsLines) {
  for (int row = 0; row < pc::kTextRows; ++row) {
    pc::Frame f = TextFrame();
    f.cursor_row = static_cast<uint8_t>(row);
    f.cursor_column = 79;
    host::Placement c = host::CursorInPicture(f);
    EXPECT_EQ(c.x, 79 * 8);
    EXPECT_EQ(c.width, 8);
    ASSERT_GT(c.height, 0);
    int first = row * 16 + 13;
    auto shows_cursor = [&](int y) {
      int line = host::SourceRow(y, 400, 480);
      return line == first || line == first + 1;
    };
    for (int y = c.y; y < c.y + c.height; ++y) EXPECT_TRUE(shows_cursor(y)) << row << " " << y;
    EXPECT_FALSE(shows_cursor(c.y - 1)) << row;
    if (c.y + c.height < 480) {
      EXPECT_FALSE(shows_cursor(c.y + c.height)) << row;
    }
  }
  pc::Frame hidden = TextFrame();
  hidden.cursor_row = pc::kTextRows;  // off the screen
  EXPECT_EQ(host::CursorInPicture(hidden).height, 0);
  EXPECT_EQ(host::CursorInPicture(GraphicsFrame(8, 8, [](int, int) { return uint8_t{0}; })).height, 0);
}

// ---- the terminal ----

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(TerminalPainter, RedrawsOnlyTheCellsThatChanged) {
  host::TerminalPainter painter;
  painter.Resize(80, 25);
  pc::Frame f = TextFrame();
  SetCell(&f, 0, 0, 0xC9, 0x0F);  // box corner
  std::string first;
  painter.Paint(f, &first);
  EXPECT_EQ(first.find("\x1b[0m\x1b[2J"), 0u) << "a first paint clears";
  EXPECT_NE(first.find("\u2554"), std::string::npos);
  EXPECT_EQ(Count(first, " "), 80u * 25 - 1);

  std::string again;
  painter.Paint(f, &again);
  EXPECT_EQ(again, "") << "nothing changed";

  SetCell(&f, 10, 3, 'x', 0x07);
  std::string one;
  painter.Paint(f, &one);
  EXPECT_EQ(Count(one, "x"), 1u);
  EXPECT_EQ(Count(one, " "), 0u);
  EXPECT_NE(one.find("\x1b[4;11H"), std::string::npos);

  painter.Resize(100, 30);
  std::string resized;
  painter.Paint(f, &resized);
  EXPECT_EQ(resized.find("\x1b[0m\x1b[2J"), 0u) << "a new size redraws everything";
}

TEST(TerminalPainter, TextColoursWithBrightBackgroundsAndTheCursor) {
  host::TerminalPainter painter;
  painter.Resize(80, 25);
  pc::Frame f = TextFrame();
  SetCell(&f, 0, 0, 'A', 0x9E);  // yellow on bright blue
  f.cursor_column = 5;
  f.cursor_row = 16;
  std::string out;
  painter.Paint(f, &out);
  EXPECT_NE(out.find("\x1b[38;2;255;255;85m\x1b[48;2;85;85;255mA"), std::string::npos);
  EXPECT_NE(out.find("\x1b[17;6H\x1b[?25h"), std::string::npos) << "the cursor stands where the console put it";

  f.cursor_column = 6;
  std::string moved;
  painter.Paint(f, &moved);
  EXPECT_EQ(moved, "\x1b[17;7H\x1b[?25h");
}

TEST(TerminalPainter, GraphicsAsHalfBlocksAveraged) {
  // 8 x 6 pixels, left half colour 10, right half colour 50, into 4 x 3 cells:
  // 4 x 3 dots of 2 x 2 pixels each, in two rows of cells.
  pc::Frame f = GraphicsFrame(8, 6, [](int x, int) { return static_cast<uint8_t>(x < 4 ? 10 : 50); });
  host::TerminalPainter painter;
  painter.Resize(4, 3);
  std::string out;
  painter.Paint(f, &out);
  host::Rgb left = host::DacColour(f, 10), right = host::DacColour(f, 50);
  auto colours = [](host::Rgb fg, host::Rgb bg) {
    return "\x1b[38;2;" + std::to_string(fg.r) + ";" + std::to_string(fg.g) + ";" + std::to_string(fg.b) +
           "m\x1b[48;2;" + std::to_string(bg.r) + ";" + std::to_string(bg.g) + ";" + std::to_string(bg.b) + "m";
  };
  EXPECT_EQ(Count(out, "\u2580"), 8u);
  EXPECT_NE(out.find("\x1b[1;1H" + colours(left, left) + "\u2580\u2580" + colours(right, right) + "\u2580\u2580"),
            std::string::npos);
  // The third row of dots has no partner below it: black.
  EXPECT_NE(out.find("\x1b[2;1H" + colours(left, {}) + "\u2580\u2580"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25l"), std::string::npos) << "no text cursor over a picture";

  // Two pixels mixed in one dot give their average.
  pc::Frame mixed = GraphicsFrame(8, 6, [](int x, int) { return static_cast<uint8_t>(x % 2 ? 60 : 0); });
  std::string mixed_out;
  painter.Paint(mixed, &mixed_out);
  host::Rgb a = host::DacColour(mixed, 0), b = host::DacColour(mixed, 60);
  host::Rgb average{uint8_t((a.r + b.r) / 2), uint8_t((a.g + b.g) / 2), uint8_t((a.b + b.b) / 2)};
  EXPECT_NE(mixed_out.find(colours(average, average)), std::string::npos);
}

}  // namespace
