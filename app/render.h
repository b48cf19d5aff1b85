// The program's renderer and the geometry it shares with the plain one.
//
// The picture is defined by the plain sequential loop (render_plain.h). The
// program's renderer gives the same pixels, rows in the same order, the same
// progress line and keyboard poll, but has the colours of the rows computed
// ahead by a pool of worker threads. Workers only compute colours; everything
// that reaches the PC happens on the program's thread.
#pragma once

#include <cstdint>
#include <vector>

namespace app {

struct tMandelbrot;

// Where the points of one render lie: one point per pixel (q = 1) or per
// q x q block, at x0 + k steps across and y0 - r steps down, each coordinate
// reached by repeated addition or subtraction as the plain loop does.
struct RenderGrid {
  int q = 1;               // block size
  int cols = 0;            // points per row (band)
  int rows = 0;            // rows (bands); 0 draws nothing
  long double x0 = 0.0L;   // real part of the first point of a row
  long double y0 = 0.0L;   // imaginary part of the first row
  long double step = 0.0L; // distance between neighbouring points
};

// The grid of a view on a viewport with the given largest column and row, at
// block size q, as the plain loop computes it.
RenderGrid GridOf(const tMandelbrot& view, int16_t port_x, int16_t port_y, uint8_t q);

// The coordinates of the grid's columns and rows, by repeated addition and
// subtraction (bit for bit the plain loop's). False when a step leaves the
// 80-bit range; the arrays are then not usable.
bool GridCoordinates(const RenderGrid& grid, std::vector<long double>& xs, std::vector<long double>& ys);

// The colours of one row: out[k] is the colour of (xs[k], cy). Exact: the
// same colours as PointColour, with shortcuts that cannot change one.
void ComputeRow(const long double* xs, int count, long double cy, uint8_t* out);

// All colours of a grid, rows on the pool; out holds rows x cols colours.
// Used by the benchmark and the tests; Show does the same while it draws.
void ComputeColours(const RenderGrid& grid, uint8_t* out);

// Worker threads of the pool: the machine's hardware threads unless set
// (the benchmark compares pool sizes). 0 goes back to the default.
void SetRenderThreads(unsigned threads);
unsigned RenderThreads();

// tMandelbrot::Show: the view into the viewport at RenderQuality.
void ShowView(const tMandelbrot& view);

}  // namespace app
