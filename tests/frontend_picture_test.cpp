// What the front-ends draw: the window's size, title and scaling, and the
// terminal's cells redrawn only where they changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/shared/screen_image.h"
#include "host/terminal/terminal_caps.h"
#include "host/terminal/terminal_draw.h"
#include "host/window/window_picture.h"
#include "pc/memory.h"
#include "pc/video.h"

namespace {

// Feeds small made-up frames to the drawing code and compares the pixels or escape sequences that
// come out with results worked by hand. The window tests turn a frame into an RGB image, place it
// in a window and scale it, and several draw a changed part over an older buffer and expect the
// same pixels as a full redraw. The terminal tests size a painter, paint a frame and search the
// string it fills. A painter remembers what it last painted, so the order of the Paint calls
// within a test matters. The last test feeds environment values to the functions that choose
// colours and graphics.
constexpr uint8_t kFullBlock = 0xDB;

// A font whose full block is all ink and every other glyph blank: enough to
// tell foreground from background.
host::Font BlockFont() {
  host::Font font;
  // Each glyph takes kHeight consecutive bytes, one per pixel row, so glyph g starts at g *
  // kHeight. A byte of 0xFF sets all eight pixels of its row.
  for (int y = 0; y < host::Font::kHeight; ++y) font.rows[kFullBlock * host::Font::kHeight + y] = 0xFF;
  return font;
}

pc::Frame TextFrame() {
  pc::Frame f;
  f.text = true;
  f.width = pc::kTextColumns;
  f.height = pc::kTextRows;
  // Two bytes per cell, character then attribute: 80 * 25 * 2 = 4000. Zeroes alone would be black
  // on black, so the loop below turns each cell into a space in light grey on black.
  f.cells.assign(size_t{pc::kTextColumns} * pc::kTextRows * 2, 0);
  for (size_t i = 0; i < f.cells.size(); i += 2) {
    f.cells[i] = ' ';
    f.cells[i + 1] = 0x07;
  }
  return f;
}

void SetCell(pc::Frame* f, int column, int row, uint8_t ch, uint8_t attribute) {
  // Column 10 of row 3 lands at (3 * 80 + 10) * 2 = 500. Nothing checks the range, so callers must
  // keep column below 80 and row below 25.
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
  // Components run from 0 to 63, as in the VGA's DAC. Green and the entries from 64 up keep the
  // frame's defaults, so `colour` should return values below 64 when the shade matters.
  for (int i = 0; i < 64; ++i) {
    f.dac[size_t(i) * 3] = static_cast<uint8_t>(i);
    f.dac[size_t(i) * 3 + 2] = static_cast<uint8_t>(63 - i);
  }
  return f;
}

// ---- the window ----

TEST(WindowPicture, ShapesAsAMonitorShowedThem) {
  struct Case {
    int width, height, shown;
  } cases[] = {{320, 200, 240}, {640, 400, 480}, {640, 480, 480}, {800, 600, 600}, {1280, 1024, 1024}};
  // The 200 and 400 line modes filled a 4:3 screen with pixels taller than wide, so 200 lines show
  // as 200 * 6 / 5 = 240. The other modes keep their own height, 1280 x 1024 included, though it
  // is not 4:3.
  for (const Case& c : cases) EXPECT_EQ(host::ShownHeight(c.width, c.height), c.shown) << c.width << "x" << c.height;
}

TEST(WindowPicture, FirstWindowIsTheLargestFourByThreeOrTheScaleAskedForWhenItFits) {
  // A scale of 0 asks for the largest size. In a room of 1280 x 800 the height allows 800 / 3 =
  // 266 units of 4 x 3, which gives 1064 x 798. Scale n means n times 640 x 480; one too large for
  // the room falls back to the largest size with `refused` set. A 2 x 2 room still yields one
  // whole unit, 4 x 3, rather than an empty window.
  struct Case {
    int room_w, room_h, scale;
    host::WindowSize want;
  } cases[] = {
      {1280, 800, 0, {1064, 798, false}},
      {1920, 1080, 0, {1440, 1080, false}},
      {1920, 1080, 2, {1280, 960, false}},
      {1920, 1080, 3, {1440, 1080, true}},  // 1920 x 1440 does not fit
      {1280, 800, 1, {640, 480, false}},
      {2, 2, 0, {4, 3, false}},
  };
  for (const Case& c : cases) {
    host::WindowSize got = host::ChooseWindowSize(c.room_w, c.room_h, c.scale);
    EXPECT_TRUE(got.width == c.want.width && got.height == c.want.height && got.refused == c.want.refused)
        << c.room_w << "x" << c.room_h << " scale " << c.scale << ": " << got.width << "x" << got.height
        << (got.refused ? " refused" : "");
  }
}

TEST(WindowPicture, FitsTheMonitorShapeCentredOnBlack) {
  // The 1280 x 1024 case is limited by height: 798 * 1280 / 1024 = 997.5, cut to 997, and (1064 -
  // 997) / 2 leaves a 33 pixel bar on the left. The 800 x 600 case is limited by width: 1300 * 3 /
  // 4 = 975, and half of the spare 25 rows puts it at y 12. A window of no size, such as a
  // minimised one, gives an empty placement.
  struct Case {
    int frame_w, frame_h, window_w, window_h;
    host::Placement want;
  } cases[] = {
      {640, 400, 1064, 798, {0, 0, 1064, 798}},     // text, 4:3
      {320, 200, 1920, 1080, {240, 0, 1440, 1080}},  // full screen: bars left and right
      {1280, 1024, 1064, 798, {33, 0, 997, 798}},    // square pixels, shrunk
      {800, 600, 1300, 1000, {0, 12, 1300, 975}},    // a resized window
      {640, 480, 0, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::FitPicture(c.frame_w, c.frame_h, c.window_w, c.window_h), c.want)
        << c.frame_w << "x" << c.frame_h << " in " << c.window_w << "x" << c.window_h;
  }
}

// Source row y is red when odd, black when even, with y / 2 in green and
// blue: a window row whose red is 0 or 255 shows one source row alone, any
// other mixes two neighbours.
TEST(WindowPicture, EveryRowGetsTheSameHeightWithinOnePixelAndEdgesStaySharp) {
  struct Case {
    int source, shown;
  } cases[] = {{200, 798}, {200, 1080}, {200, 480}, {400, 798}, {400, 1080}, {600, 798}, {768, 1080}, {480, 960}};
  for (const Case& c : cases) {
    host::RgbImage image{1, c.source, {}};
    for (int y = 0; y < c.source; ++y) {
      // One byte cannot number 768 rows, so y / 2 is split over two. Row 767 has y / 2 = 383,
      // stored as 127 in green and 1 in blue, with red 255 for the odd row.
      uint8_t rgb[] = {uint8_t(y % 2 ? 255 : 0), uint8_t(y / 2 & 0xFF), uint8_t(y / 2 >> 8)};
      image.rgb.insert(image.rgb.end(), rgb, rgb + 3);
    }
    host::Scaler scaler(1, c.source, {0, 0, 1, c.shown});
    std::vector<uint32_t> out(size_t(c.shown));
    scaler.Draw(image, {0, 0, 1, c.shown}, out.data(), 1);

    std::vector<int> pure(size_t(c.source), 0);
    int last_row = -1, blends = 0;
    for (int y = 0; y < c.shown; ++y) {
      uint32_t red = out[size_t(y)] >> 16;
      // A mixed row has no single source row to decode. It is only counted, to be judged when the
      // next unmixed row turns up.
      if (red != 0 && red != 255) {
        ++blends;
        continue;
      }
      // Undoes the packing above. Output pixels are 0xRRGGBB, so green holds the low byte of y / 2
      // and blue the high one; red supplies the odd bit that halving dropped.
      uint32_t half = (out[size_t(y)] >> 8 & 0xFF) | (out[size_t(y)] & 0xFF) << 8;
      int row = int(half) * 2 + (red != 0);
      // Source rows must come out in order. Clamping last_row to 0 lets the first unmixed row be
      // any row from 0 up.
      ASSERT_GE(row, std::max(last_row, 0)) << c.source << " to " << c.shown << " at " << y;
      ASSERT_LT(row, c.source);
      // Each edge crossed blends over one window row at most.
      if (last_row >= 0) {
        // Going from source row 5 to 6 crosses one edge and may cost one mixed row; going from 5
        // to 7 crosses two and may cost two.
        EXPECT_LE(blends, row - last_row) << c.source << " to " << c.shown << " at " << y;
      }
      ++pure[size_t(row)];
      last_row = row;
      blends = 0;
    }
    // `pure` counts how many unmixed window rows each source row received. Uneven counts would
    // show as bands in text and dithered areas, hence a spread of one at most.
    auto [least, most] = std::minmax_element(pure.begin(), pure.end());
    EXPECT_LE(*most - *least, 1) << c.source << " to " << c.shown;
    // A source row at least two window rows tall covers one of them completely wherever it falls,
    // so it must appear unmixed at least once. Below that, as with 400 to 798, a row may exist
    // only in blends.
    if (c.shown >= 2 * c.source) {
      EXPECT_GE(*least, 1) << c.source << " to " << c.shown << ": every row shown";
    }
    // Only 480 to 960 divides evenly among these cases, so it alone reaches this check.
    if (c.shown % c.source == 0) {
      EXPECT_EQ(*most, *least) << "a whole multiple is a plain repeat";
    }
  }
}

TEST(WindowPicture, RedrawingWhatShowsTheCursorMatchesARedrawOfEverything) {
  host::Font font = BlockFont();
  pc::Frame f = TextFrame();
  // A lit cell right beside the cursor, in the bottom row. Blending at the cursor's right edge
  // then has to take in this neighbour, and a partial draw that ignored it would differ from the
  // full one.
  SetCell(&f, 7, 24, kFullBlock, 0x1E);
  f.cursor_column = 6;
  f.cursor_row = 24;
  host::RgbImage plain = host::FrameToImage(f, font), with_cursor = host::FrameToImage(f, font, true);
  // The second placement is off the origin and scales width and height by different uneven
  // factors, so a mistake in offset or rounding shows up.
  for (host::Placement to : {host::Placement{0, 0, 1064, 798}, host::Placement{33, 5, 997, 790}}) {
    host::Scaler scaler(plain.width, plain.height, to);
    // The buffer reaches three columns and two rows past the picture, so the comparison covers the
    // border as well.
    int w = to.x + to.width + 3, h = to.y + to.height + 2;
    std::vector<uint32_t> patched(size_t(w) * h), full(size_t(w) * h);
    scaler.Draw(plain, {0, 0, w, h}, patched.data(), w);
    host::Placement cursor = scaler.Covering(host::TextCursorRect(f));
    ASSERT_FALSE(cursor.empty());
    // A text cell is 8 of 640 pixels wide. At 1064 that is 13 after rounding down, and the 2
    // allows for the partly covered pixels at either side. A larger rectangle would still draw
    // correctly but would lose the point of a partial redraw.
    EXPECT_LE(cursor.width, 8 * to.width / 640 + 2);
    // The rectangle limits what is written, while the pointer and the stride still describe the
    // whole window buffer.
    scaler.Draw(with_cursor, cursor, patched.data(), w);
    scaler.Draw(with_cursor, {0, 0, w, h}, full.data(), w);
    EXPECT_TRUE(patched == full) << to.width << "x" << to.height;
  }
}

// Shrunk, a one-pixel line keeps its colour in every window row it crosses,
// and redrawing only what covers a change matches redrawing everything.
TEST(WindowPicture, AShrunkPictureKeepsOnePixelLinesAndRedrawsChangesInPlace) {
  host::RgbImage image{1280, 1024, std::vector<uint8_t>(size_t(1280) * 1024 * 3, 90)};
  // All three channels get the same value, so each pixel stays grey and can be compared as one
  // repeated byte.
  auto set = [&](host::RgbImage* im, int x, int y, uint8_t v) { std::fill_n(&im->rgb[(size_t(y) * 1280 + x) * 3], 3, v); };
  for (int y = 100; y < 900; ++y) set(&image, 641, y, 250);
  host::Placement to = host::FitPicture(1280, 1024, 1064, 798);
  host::Scaler scaler(1280, 1024, to);
  int w = 1064, h = 798;
  std::vector<uint32_t> before(size_t(w) * h);
  scaler.Draw(image, {0, 0, w, h}, before.data(), w);
  // The line covers source rows 100 to 899, which land on window rows 77 to 701 at 798 / 1024. One
  // row is left out at each end, where line and background may mix, so rows 78 to 699 are checked.
  for (int y = to.y + 100 * to.height / 1024 + 1; y < to.y + 900 * to.height / 1024 - 1; ++y) {
    int bright = 0;
    // 0xFAFAFA is 250 in each channel, the line's exact colour. Averaging would dim it and give a
    // count of 0; smearing it over two columns would not give exactly 1 either.
    for (int x = to.x; x < to.x + to.width; ++x) bright += before[size_t(y) * w + x] == 0xFAFAFAu;
    ASSERT_EQ(bright, 1) << "window row " << y;
  }
  host::RgbImage after = image;
  for (int y = 300; y < 310; ++y) set(&after, 700, y, 0);
  std::vector<uint32_t> patched = before, full(size_t(w) * h);
  // The change passes through both steps: ChangedRect finds it in picture pixels and Covering
  // widens it to the window pixels it can influence. Were Covering too tight, stale pixels would
  // remain at the edge.
  scaler.Draw(after, scaler.Covering(host::ChangedRect(image, after)), patched.data(), w);
  scaler.Draw(after, {0, 0, w, h}, full.data(), w);
  EXPECT_TRUE(patched == full);
}

TEST(WindowPicture, OnlyWhatChangedIsRedrawn) {
  host::RgbImage before{40, 30, std::vector<uint8_t>(40 * 30 * 3, 9)};
  auto with = [&](std::initializer_list<std::pair<int, int>> pixels) {
    host::RgbImage after = before;
    // Only the blue byte changes, from 9 to 1, so a difference in a single channel has to count.
    for (auto [x, y] : pixels) after.rgb[size_t(y * 40 + x) * 3 + 2] = 1;
    return after;
  };
  // Pixels (5, 7) and (12, 3) span columns 5 to 12 and rows 3 to 7, hence {5, 3, 8, 5}. Images of
  // different size cannot be compared pixel by pixel, so the whole new image counts as changed.
  struct Case {
    host::RgbImage after;
    host::PixelRect want;
  } cases[] = {
      {before, {}},
      {with({{0, 0}}), {0, 0, 1, 1}},
      {with({{39, 29}}), {39, 29, 1, 1}},
      {with({{5, 7}, {12, 3}}), {5, 3, 8, 5}},
      {host::RgbImage{20, 30, std::vector<uint8_t>(20 * 30 * 3, 9)}, {0, 0, 20, 30}},  // another size
  };
  for (const Case& c : cases) EXPECT_EQ(host::ChangedRect(before, c.after), c.want);
  // An empty rectangle adds nothing. Treated as a point at the origin it would stretch the result
  // to 0, 0. In the next line columns 0 to 12 and rows 3 to 10 give 13 x 8.
  EXPECT_EQ(host::Union({5, 3, 8, 5}, {}), (host::PixelRect{5, 3, 8, 5}));
  EXPECT_EQ(host::Union({5, 3, 8, 5}, {0, 10, 1, 1}), (host::PixelRect{0, 3, 13, 8}));
}

TEST(WindowPicture, TitleNamesTheModeAndTheHostKeysOrANote) {
  pc::Frame graphics = GraphicsFrame(1280, 1024, [](int, int) { return uint8_t{0}; });
  // An empty note leaves the key hints in the title; any other note takes their place, and the
  // mode stays.
  EXPECT_EQ(host::WindowTitle(TextFrame(), ""), "Vorlenta — 80 × 25 text — F11 full screen, F12 screenshot");
  EXPECT_EQ(host::WindowTitle(graphics, ""), "Vorlenta — 1280 × 1024, 256 colours — F11 full screen, F12 screenshot");
  EXPECT_EQ(host::WindowTitle(graphics, "screenshot vorlenta-002.png"),
            "Vorlenta — 1280 × 1024, 256 colours — screenshot vorlenta-002.png");
}

// ---- the terminal ----

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Goes on after the end of each match, so overlapping matches count once. `what` must not be
  // empty, since the search would then stay where it is and the loop would not end.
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
  // Every cell but the corner is a space, and escape sequences contain none, so the count of
  // spaces equals the count of blank cells written: 1999.
  EXPECT_EQ(Count(first, " "), 80u * 25 - 1);

  std::string again;
  painter.Paint(f, &again);
  EXPECT_EQ(again, "") << "nothing changed";

  SetCell(&f, 10, 3, 'x', 0x07);
  std::string one;
  painter.Paint(f, &one);
  EXPECT_EQ(Count(one, "x"), 1u);
  EXPECT_EQ(Count(one, " "), 0u);
  // Terminal positions are row first and start at 1, so column 10 of row 3 becomes 4;11.
  EXPECT_NE(one.find("\x1b[4;11H"), std::string::npos);

  // After a change of size what the terminal shows is unknown, so the painter has to drop its
  // record of earlier cells although the frame is the same.
  painter.Resize(100, 30);
  std::string resized;
  painter.Paint(f, &resized);
  EXPECT_EQ(resized.find("\x1b[0m\x1b[2J"), 0u) << "a new size redraws everything";
}

TEST(TerminalPainter, TextColoursAtEachDepthWithTheBlinkBitAndTheCursor) {
  struct Case {
    host::TerminalColours colours;
    const char* yellow_on_blue;
  } cases[] = {
      {host::TerminalColours::Truecolor, "\x1b[38;2;255;255;85m\x1b[48;2;0;0;170mA"},
      {host::TerminalColours::Indexed256, "\x1b[38;5;11m\x1b[48;5;4mA"},
      {host::TerminalColours::Ansi16, "\x1b[93m\x1b[44mA"},
  };
  for (const Case& c : cases) {
    host::TerminalPainter painter(host::TerminalGraphics::Symbols, c.colours);
    painter.Resize(80, 25);
    pc::Frame f = TextFrame();
    // 0x9E is 1 001 1110 in binary: the blink bit, background 1 and foreground 14. The expected
    // background is the ordinary blue, so the top bit must not be taken for a bright background.
    // The adapter and ANSI swap red and blue, which turns 14 into 11 and 1 into 4.
    SetCell(&f, 0, 0, 'A', 0x9E);  // yellow on blue, blinking
    SetCell(&f, 1, 0, 'B', 0x04);  // red: the adapter's 4 is ANSI's 1
    f.cursor_column = 5;
    f.cursor_row = 16;
    std::string out;
    painter.Paint(f, &out);
    EXPECT_NE(out.find(c.yellow_on_blue), std::string::npos) << out.substr(0, 80);
    if (c.colours == host::TerminalColours::Ansi16) {
      EXPECT_NE(out.find("\x1b[31m\x1b[40mB"), std::string::npos);
    }
    EXPECT_NE(out.find("\x1b[17;6H\x1b[?25h"), std::string::npos) << "the cursor stands where the console put it";
    EXPECT_FALSE(painter.TextScreenWasCut());

    f.cursor_column = 6;
    std::string moved;
    painter.Paint(f, &moved);
    // Moving the cursor alone must write no cell and no colour, just the new position, 17;7 for
    // column 6 of row 16.
    EXPECT_EQ(moved, "\x1b[17;7H\x1b[?25h");
  }
}

TEST(TerminalPainter, ASmallTerminalShowsThePartWithTheCursor) {
  // One terminal row goes to the notice. With 24 rows, 23 remain, and a cursor on row 24 needs 24
  // - 23 + 1 = 2 as the first row. With 60 columns, a cursor in column 70 needs 70 - 60 + 1 = 11
  // as the first column.
  struct Case {
    int columns, rows, cursor_column, cursor_row;
    int first_row, first_column;  // of the screen, at the terminal's top left
  } cases[] = {
      {80, 24, 0, 24, 2, 0},   // on row 25: rows 3 to 25, the notice under them
      {80, 24, 0, 3, 0, 0},
      {60, 20, 70, 10, 0, 11},
      {80, 10, 79, 24, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    host::TerminalPainter painter;
    painter.Resize(c.columns, c.rows);
    pc::Frame f = TextFrame();
    // Each row has its own letter, A to Y, so a letter in the output tells which row was drawn.
    // Neighbouring cells differ in foreground, and none is black, so the colour is set anew from
    // cell to cell.
    for (int row = 0; row < pc::kTextRows; ++row)
      for (int column = 0; column < pc::kTextColumns; ++column)
        SetCell(&f, column, row, static_cast<uint8_t>('A' + row), static_cast<uint8_t>(1 + column % 15));
    f.cursor_column = static_cast<uint8_t>(c.cursor_column);
    f.cursor_row = static_cast<uint8_t>(c.cursor_row);
    std::string out;
    painter.Paint(f, &out);
    std::string first_cell = "\x1b[1;1H\x1b[38;2;";
    size_t at = out.find(first_cell);
    ASSERT_NE(at, std::string::npos);
    // Skips the first cell's foreground and background sequences: the character after the `m` that
    // closes the background is the glyph itself.
    size_t glyph = out.find('m', out.find("48;2;", at)) + 1;
    EXPECT_EQ(out[glyph], 'A' + c.first_row);
    const int shown = c.rows - 1;  // the last row says which part is shown
    EXPECT_EQ(Count(out, std::string(1, static_cast<char>('A' + c.first_row + shown))), 0u) << "a row below";
    std::string notice = "Rows " + std::to_string(c.first_row + 1) + "-" + std::to_string(c.first_row + shown);
    EXPECT_NE(out.find("\x1b[" + std::to_string(c.rows) + ";1H"), std::string::npos);
    EXPECT_NE(out.find(notice), std::string::npos) << "the notice";
    // The cursor is placed relative to the part shown. In the 60 x 20 case it goes to row 10 - 0 +
    // 1 = 11 and column 70 - 11 + 1 = 60, the last one.
    EXPECT_NE(out.find("\x1b[" + std::to_string(c.cursor_row - c.first_row + 1) + ";" +
                       std::to_string(c.cursor_column - c.first_column + 1) + "H\x1b[?25h"),
              std::string::npos);
    EXPECT_TRUE(painter.TextScreenWasCut());
  }
}

// A 640 x 480 black picture with a one-pixel white line, vertical at x or
// horizontal at y (the other -1), as an image.
host::RgbImage LineImage(int x, int y) {
  // The loops start at 0, so a coordinate of -1 matches no pixel and leaves that direction without
  // a line.
  host::RgbImage image{640, 480, std::vector<uint8_t>(640 * 480 * 3, 0)};
  for (int py = 0; py < image.height; ++py)
    for (int px = 0; px < image.width; ++px)
      if (px == x || py == y)
        for (int k = 0; k < 3; ++k) image.rgb[(size_t(py) * 640 + px) * 3 + k] = 255;
  return image;
}

TEST(TerminalPainter, TheDownscaleKeepsThinLinesAndTellsEveryPositionApart) {
  // libchafa's working sizes at 80 x 25, 120 x 40 and 40 x 12 terminals.
  struct Size {
    int width, height;
  } sizes[] = {{528, 200}, {848, 320}, {256, 96}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    host::RgbImage before;
    // 80 positions: more than one period of how the boxes fall on the pixels.
    for (int x = 280; x < 360; ++x) {
      host::RgbImage shown = host::KeepLinesDownscale(LineImage(x, -1), 480, size.width, size.height);
      // A plain average over a box of several pixels could fade the line almost to black; at least
      // half brightness must survive.
      EXPECT_GE(*std::max_element(shown.rgb.begin(), shown.rgb.end()), 128) << "line at x " << x;
      if (x > 280) {
        // Two neighbouring positions giving the same picture would mean that a slowly moving line
        // stands still and then jumps.
        EXPECT_NE(shown.rgb, before.rgb) << "line moved to x " << x;
      }
      before = std::move(shown);
    }
    for (int y = 200; y < 280; ++y) {
      host::RgbImage shown = host::KeepLinesDownscale(LineImage(-1, y), 480, size.width, size.height);
      EXPECT_GE(*std::max_element(shown.rgb.begin(), shown.rgb.end()), 128) << "line at y " << y;
      if (y > 200) {
        EXPECT_NE(shown.rgb, before.rgb) << "line moved to y " << y;
      }
      before = std::move(shown);
    }
    // Without blending the picture keeps to its own colours, the line too.
    host::RgbImage plain = host::KeepLinesDownscale(LineImage(321, -1), 480, size.width, size.height, false);
    // The first check rules out mixed shades, and the one after it makes sure the line was not
    // simply dropped.
    for (uint8_t v : plain.rgb) EXPECT_TRUE(v == 0 || v == 255) << int(v);
    EXPECT_EQ(*std::max_element(plain.rgb.begin(), plain.rgb.end()), 255);
  }
  // A plain picture stays itself; an enlargement repeats pixels.
  host::RgbImage grey{2, 2, std::vector<uint8_t>(12, 90)};
  // Four equal pixels must give the same 90, so the emphasis on lines may not brighten or darken a
  // flat area.
  EXPECT_EQ(host::KeepLinesDownscale(grey, 2, 1, 1).rgb, (std::vector<uint8_t>{90, 90, 90}));
  host::RgbImage two{2, 1, {10, 20, 30, 40, 50, 60}};
  EXPECT_EQ(host::KeepLinesDownscale(two, 1, 4, 1).rgb,
            (std::vector<uint8_t>{10, 20, 30, 10, 20, 30, 40, 50, 60, 40, 50, 60}));
}

// The SGR parameters of every ESC [ ... m in `out`.
std::vector<std::string> SgrParameters(const std::string& out) {
  std::vector<std::string> all;
  // The parameters are the digits and semicolons after ESC [. A sequence that ends in another
  // letter, like a cursor move, is passed over, and so is ESC [ ? 25 h, where the scan stops at
  // the question mark.
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 2)) {
    size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && out[end] == 'm') all.push_back(out.substr(at + 2, end - at - 2));
  }
  return all;
}

TEST(TerminalPainter, PicturesAsSymbolsInTheTerminalsColours) {
  // Tiles of 40 x 40 pixels coloured along the diagonals. The highest index is 15 + 11 = 26,
  // within the DAC entries that GraphicsFrame fills.
  pc::Frame f = GraphicsFrame(640, 480, [](int x, int y) { return static_cast<uint8_t>((x / 40 + y / 40) % 64); });
  struct Case {
    host::TerminalColours colours;
    // For the two richer depths the match must start at the second character, which leaves the
    // first free to be 3 for foreground or 4 for background. A bare 0, the reset, is accepted at
    // every depth.
    bool (*allowed)(const std::string& sgr);
  } cases[] = {
      {host::TerminalColours::Truecolor, [](const std::string& p) { return p == "0" || p.rfind("8;2;", 1) == 1; }},
      {host::TerminalColours::Indexed256, [](const std::string& p) { return p == "0" || p.rfind("8;5;", 1) == 1; }},
      {host::TerminalColours::Ansi16,
       [](const std::string& p) {
         // stoi stops at the first semicolon and would read 38;5;11 as 38, so the semicolon is
         // tested for separately.
         int n = std::stoi(p);
         return p.find(';') == std::string::npos &&
                (n == 0 || (n >= 30 && n <= 37) || (n >= 40 && n <= 47) || (n >= 90 && n <= 97) || (n >= 100 && n <= 107));
       }},
  };
  for (const Case& c : cases) {
    host::TerminalPainter painter(host::TerminalGraphics::Symbols, c.colours);
    painter.Resize(80, 25);
    std::string out;
    painter.Paint(f, &out);
    std::vector<std::string> sgr = SgrParameters(out);
    // Without a minimum the loop below would pass on an output with no colours in it.
    EXPECT_GT(sgr.size(), 10u);
    for (const std::string& p : sgr) EXPECT_TRUE(c.allowed(p)) << p;
    EXPECT_NE(out.find("\x1b[?25l"), std::string::npos) << "no text cursor over a picture";
    std::string again;
    painter.Paint(f, &again);
    EXPECT_EQ(again, "") << "nothing changed";
  }
}

TEST(TerminalPainter, AThinLineChangesTheCellsUnderIt) {
  // Black, then with a white one-pixel line down column 320: the cells the
  // line crosses are written again, brighter.
  pc::Frame black = GraphicsFrame(640, 480, [](int, int) { return uint8_t{0}; });
  // Clears the ramp GraphicsFrame made, whose entry 0 is full blue. Both frames then agree in
  // every colour but entry 1, which is bytes 3 to 5 of the DAC.
  black.dac.fill(0);
  pc::Frame lined = black;
  for (int y = 0; y < 480; ++y) lined.pixels[size_t(y) * 640 + 320] = 1;
  lined.dac[3] = lined.dac[4] = lined.dac[5] = 63;
  host::TerminalPainter painter;
  painter.Resize(80, 25);
  std::string out;
  painter.Paint(black, &out);
  std::string changed;
  painter.Paint(lined, &changed);
  // Each cursor move ends in H, so 25 of them mean one separate cell per row.
  EXPECT_EQ(Count(changed, "H"), 25u) << "one cell in each row: " << changed;
  EXPECT_EQ(Count(changed, " "), 0u) << changed;
  // At 80 columns a cell covers 8 picture pixels, so pixel 320 falls in cell 40, which the
  // terminal calls 41. The DAC's 63 must come out as a full 255.
  EXPECT_EQ(changed.find("\x1b[1;41H\x1b[38;2;255;255;255m"), 0u) << changed;
}

TEST(TerminalCaps, AutoReadsTheEnvironment) {
  using host::TerminalColours;
  // COLORTERM is decisive when it names true colour, even if TERM promises less. An empty value
  // counts like an unset one, and TERM then decides.
  struct ColourCase {
    const char* colorterm;
    const char* term;
    TerminalColours want;
  } colour_cases[] = {
      {"truecolor", "xterm-256color", TerminalColours::Truecolor},
      {"24bit", "screen", TerminalColours::Truecolor},
      {nullptr, "xterm-direct", TerminalColours::Truecolor},
      {nullptr, "xterm-256color", TerminalColours::Indexed256},
      {"", "tmux-256color", TerminalColours::Indexed256},
      {nullptr, "linux", TerminalColours::Ansi16},
      {nullptr, "vt100", TerminalColours::Ansi16},
      {nullptr, nullptr, TerminalColours::Ansi16},
  };
  for (const ColourCase& c : colour_cases) {
    EXPECT_EQ(host::ResolveColours(TerminalColours::Automatic, c.colorterm, c.term), c.want)
        << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-");
  }
  // An explicit choice wins over whatever the environment says.
  EXPECT_EQ(host::ResolveColours(TerminalColours::Ansi16, "truecolor", "xterm-direct"), TerminalColours::Ansi16);

  using host::TerminalGraphics;
  struct GraphicsCase {
    std::vector<std::string> env;
    TerminalGraphics want;
  } graphics_cases[] = {
      {{"TERM=xterm-kitty"}, TerminalGraphics::Kitty},
      {{"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"}, TerminalGraphics::Iterm2},
      {{"TERM=mlterm"}, TerminalGraphics::Sixel},
      {{"TERM=xterm-256color"}, TerminalGraphics::Symbols},
      {{"TERM=linux"}, TerminalGraphics::Symbols},
      {{}, TerminalGraphics::Symbols},
  };
  for (GraphicsCase& c : graphics_cases) {
    // Built like a process environment: pointers to NAME=value strings, closed by a null. They
    // point into c.env, which has to stay unchanged while envp is in use.
    std::vector<char*> envp;
    for (std::string& e : c.env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(host::ResolveGraphics(TerminalGraphics::Automatic, envp.data()), c.want)
        << (c.env.empty() ? "no TERM" : c.env[0]);
  }
  char* no_env[] = {nullptr};
  EXPECT_EQ(host::ResolveGraphics(TerminalGraphics::Sixel, no_env), TerminalGraphics::Sixel);
}

}  // namespace
