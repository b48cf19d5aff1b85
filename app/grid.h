// The grid of a render: where its points lie, shared by the plain loop and
// the program's renderer so both step to bit for bit the same coordinates.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/extended.h"

namespace app {

using namespace pc::extended_literals;

struct tMandelbrot;

// Where the points of one render lie: one point per pixel (q = 1) or per
// q x q block, at x0 + k steps across and y0 - r steps down, each coordinate
// reached by repeated addition or subtraction as the plain loop does.
struct RenderGrid {
  int q = 1;               // block size
  int cols = 0;            // points per row (band)
  int rows = 0;            // rows (bands); 0 draws nothing
  pc::Extended x0 = 0.0_ext;   // real part of the first point of a row
  pc::Extended y0 = 0.0_ext;   // imaginary part of the first row
  pc::Extended step = 0.0_ext; // distance between neighbouring points
};

// The grid of a view on a viewport with the given largest column and row, at
// block size q, as the plain loop computes it.
RenderGrid GridOf(const tMandelbrot& view, int16_t port_x, int16_t port_y, uint8_t q);

// The coordinates of the grid's columns and rows, by repeated addition and
// subtraction (bit for bit the plain loop's). False when a step leaves the
// 80-bit range; the arrays are then not usable.
bool GridCoordinates(const RenderGrid& grid, std::vector<pc::Extended>& xs, std::vector<pc::Extended>& ys);

}  // namespace app
