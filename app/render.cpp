// tMandelbrot::Show: the colours of the rows are computed ahead on the pool
// while the program thread draws the finished rows in order, with the plain
// loop's progress line and keyboard poll, so the result on the screen and the
// keys taken are the plain loop's.
#include "app/render.h"

#include <vector>

#include "app/mandelbrot.h"
#include "app/render_plain.h"
#include "app/render_pool.h"
#include "pc/extended.h"
#include "svga/svga.h"

namespace app {

namespace {

struct ColourWork {
  const pc::Extended* xs;
  const pc::Extended* ys;
  int cols;
  uint8_t* out;
};

void ComputeColourRow(void* context, int row) {
  const auto* w = static_cast<const ColourWork*>(context);
  ComputeRow(w->xs, w->cols, w->ys[row], w->out + static_cast<size_t>(row) * w->cols);
}

// Workers must be off the job before its buffers go, whichever way Show ends.
class JobGuard {
 public:
  explicit JobGuard(render_pool::Job& job) : job_(job) {}
  ~JobGuard() { render_pool::Finish(job_); }
  JobGuard(const JobGuard&) = delete;
  JobGuard& operator=(const JobGuard&) = delete;

 private:
  render_pool::Job& job_;
};

// A trap in the plain loop jumps to the run time past every destructor, so
// what the fast path holds is given back before the plain loop takes over.
template <class T>
void FreeNow(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

void DrawRow(const RenderGrid& g, int r, const uint8_t* colours) {
  const int16_t q = static_cast<int16_t>(g.q);
  const int16_t top = static_cast<int16_t>(r * q);
  if (q == 1) {
    svga::PutPixels(0, top, static_cast<int16_t>(g.cols), colours);
    return;
  }
  int16_t left = 0;
  for (int k = 0; k < g.cols; ++k) {
    svga::Bar(left, top, q, q, colours[k]);
    left = static_cast<int16_t>(left + q);
  }
}

// Hands the rows of a grid to the pool, from the first row on.
void StartRows(render_pool::Job& job, ColourWork& work, int rows) {
  job.compute = ComputeColourRow;
  job.context = &work;
  job.rows = rows;
  render_pool::Start(job);
}
}  // namespace

void ComputeColours(const RenderGrid& g, uint8_t* out) {
  std::vector<pc::Extended> xs, ys;
  if (g.rows == 0 || g.cols == 0) return;
  if (!GridCoordinates(g, xs, ys)) {
    pc::Extended y = g.y0;
    for (int r = 0; r < g.rows; ++r, y = y - g.step) {
      pc::Extended x = g.x0;
      for (int k = 0; k < g.cols; ++k, x = x + g.step) out[r * g.cols + k] = PointColour(x, y);
    }
    return;
  }
  ColourWork work{xs.data(), ys.data(), g.cols, out};
  render_pool::Job job;
  StartRows(job, work, g.rows);
  JobGuard guard(job);
  for (int r = 0; r < g.rows; ++r) {
    if (render_pool::WaitRow(job, r) == render_pool::kTrapped) {
      uint8_t* row = out + static_cast<size_t>(r) * g.cols;
      for (int k = 0; k < g.cols; ++k) row[k] = PointColour(xs[k], ys[r]);
    }
  }
}

void SetRenderThreads(unsigned threads) { render_pool::SetThreads(threads); }
unsigned RenderThreads() { return render_pool::Threads(); }

void ShowView(const tMandelbrot& view) {
  // The grid's edges are worked out here as the plain loop does, with the
  // traps on: a view whose edges overflow fails before anything is drawn.
  const RenderGrid g = GridOf(view, svga::GetPortX, svga::GetPortY, RenderQuality);
  if (g.rows == 0) return;
  std::vector<pc::Extended> xs, ys;
  if (g.cols == 0 || !GridCoordinates(g, xs, ys)) {
    // A step overflows somewhere: only the plain loop fails where it should.
    FreeNow(xs);
    FreeNow(ys);
    PlainRows(g, 0, g.y0);
    return;
  }
  std::vector<uint8_t> colours(static_cast<size_t>(g.rows) * g.cols);
  ColourWork work{xs.data(), ys.data(), g.cols, colours.data()};
  render_pool::Job job;
  StartRows(job, work, g.rows);
  JobGuard guard(job);

  const int16_t width = static_cast<int16_t>(svga::GetPortX + 1);
  const int16_t q = static_cast<int16_t>(g.q);
  for (int r = 0; r < g.rows; ++r) {
    svga::HLine(0, static_cast<int16_t>(r * q + q), width, 0);
    if (render_pool::WaitRow(job, r) == render_pool::kTrapped) {
      // This row traps. The program thread takes over from here with the
      // plain loop, which fails at the same pixel as the plain program; the
      // workers are stopped and the buffers freed first.
      render_pool::Finish(job);
      const pc::Extended y = ys[r];
      FreeNow(xs);
      FreeNow(ys);
      FreeNow(colours);
      job.state.reset();
      PlainRows(g, r, y);
      return;
    }
    DrawRow(g, r, colours.data() + static_cast<size_t>(r) * g.cols);
    if (EscPressed()) return;
  }
}

}  // namespace app
