// The program's renderer.
//
// The picture is defined by the plain sequential loop (render_plain.h). The
// program's renderer gives the same pixels, rows in the same order, the same
// progress line and keyboard poll, but has the colours of the rows computed
// ahead by a pool of worker threads. Workers only compute colours; everything
// that reaches the PC happens on the program's thread.
#pragma once

#include <cstdint>

#include "app/grid.h"
#include "pc/extended.h"

namespace app {

// The colours of one row: out[k] is the colour of (xs[k], cy). Exact: the
// same colours as PointColour, with shortcuts that cannot change one.
void ComputeRow(const pc::Extended* xs, int count, pc::Extended cy, uint8_t* out);

// All colours of a grid, rows on the pool; out holds rows x cols colours.
// The program does not call it (Show computes the same rows while it draws):
// it is the entry of the kernel benchmark and of the renderer's tests.
void ComputeColours(const RenderGrid& grid, uint8_t* out);

// Worker threads of the pool: the CPUs the process may use unless set
// (the benchmark compares pool sizes). 0 goes back to the default.
void SetRenderThreads(unsigned threads);
unsigned RenderThreads();

// tMandelbrot::Show: the view into the viewport at RenderQuality.
void ShowView(const tMandelbrot& view);

}  // namespace app
