// The plain sequential renderer: the escape-time loop as the picture is
// defined, one point after the other, the coordinates stepped inline. The
// program falls back on it where the fast renderer cannot promise the same
// result; the tests and the benchmark measure the fast one against it.
#pragma once

#include <cstdint>

#include "app/grid.h"
#include "pc/extended.h"

namespace app {

struct tMandelbrot;

// The colours of every point of the view on a viewport with the given largest
// column and row at block size q, into out (rows x cols of GridOf).
void PlainColours(const tMandelbrot& view, int16_t port_x, int16_t port_y, uint8_t q, uint8_t* out);

// Rows first_row onward of a render, drawn as the plain loop draws them: the
// progress line, each pixel or block, the abort test. y is the imaginary part
// of first_row. False when Esc stopped it.
bool PlainRows(const RenderGrid& grid, int first_row, pc::Extended y);

// The whole view as the plain loop renders it.
void ShowPlain(const tMandelbrot& view);

// After a row or band: a waiting key is taken; true when it was Esc.
bool EscPressed();

}  // namespace app
