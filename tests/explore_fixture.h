// A virtual PC with the viewer started as the program starts it (640 x 480,
// the default view, the cursor centred and off, the information screen up),
// and readers for the text cells and the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crt/console.h"
#include "app/cursor.h"
#include "app/mandelbrot.h"
#include "app/program.h"
#include "app/viewer.h"
#include "pc/memory.h"
#include "pc/video.h"
#include "svga/svga.h"
#include "test_pc.h"

class ViewerTest : public PcTest {
 protected:
  void SetUp() override {
    app::ResetState();
    crt::InitConsole();
    app::StartUp();
  }
  void TearDown() override { app::ShutDown(); }

  // Row 1 to 25 of the text screen, all 80 characters.
  std::string Row(int row) {
    std::string s;
    for (int c = 1; c <= pc::kTextColumns; ++c) s += static_cast<char>(Cell(c, row));
    return s;
  }
  std::string Text(int column, int row, std::size_t length) { return Row(row).substr(column - 1, length); }
  uint8_t Cell(int column, int row) { return memory().Read8(pc::kTextVideoSeg, Offset(column, row)); }
  uint8_t Attr(int column, int row) { return memory().Read8(pc::kTextVideoSeg, static_cast<uint16_t>(Offset(column, row) + 1)); }

  std::vector<uint8_t> Pixels() { return machine().video().Snapshot().pixels; }
  uint8_t Pixel(int x, int y) { return Pixels()[static_cast<std::size_t>(y) * (svga::GetMaxX + 1) + x]; }

  // A picture in which no two neighbouring pixels match and no pixel has the
  // cursor's colours 0 or 15, so any mark or any misplaced restore shows.
  static uint8_t PatternAt(int x, int y) { return static_cast<uint8_t>(16 + (x * 7 + y * 13) % 200); }
  void PaintPattern() {
    for (int y = 0; y <= svga::GetMaxY; ++y)
      for (int x = 0; x <= svga::GetMaxX; ++x)
        svga::PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(y), PatternAt(x, y));
  }

 private:
  static uint16_t Offset(int column, int row) { return static_cast<uint16_t>(((row - 1) * pc::kTextColumns + (column - 1)) * 2); }
};
