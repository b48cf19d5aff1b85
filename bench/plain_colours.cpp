// The plain sequential loop's colours of one view, for timing a whole run
// against: plain_colours PORT_X PORT_Y CENTRE_X CENTRE_Y RADIUS
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/mandelbrot.h"
#include "app/render_plain.h"
#include "crt/console_number.h"
#include "pc/extended.h"

using namespace pc::extended_literals;

// Computes one view's colours with the plain loop and prints their sum; an argument that does not
// parse as a real counts as 0.
static pc::Extended Number(const char* text) { return crt::ParseRealToken(text).value_or(0.0_ext); }

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: plain_colours PORT_X PORT_Y CENTRE_X CENTRE_Y RADIUS\n");
    return 2;
  }
  const auto port_x = static_cast<int16_t>(std::atoi(argv[1]));
  const auto port_y = static_cast<int16_t>(std::atoi(argv[2]));
  // The scale globals are set before Init, as the benchmark's Prepare does.
  app::DRadius = static_cast<int16_t>(port_y / 2);
  app::Kxy = static_cast<pc::Extended>(port_x / 2) / app::DRadius;
  app::tMandelbrot m;
  // Init takes a magnification, the reciprocal of the radius: 2 gives 0.5.
  m.Init(Number(argv[3]), Number(argv[4]), 1.0_ext / Number(argv[5]));
  // Ports are the highest coordinates: 639 and 479 need 640 * 480 bytes.
  std::vector<uint8_t> out(static_cast<size_t>(port_x + 1) * (port_y + 1));
  app::PlainColours(m, port_x, port_y, 1, out.data());
  unsigned sum = 0;
  for (uint8_t c : out) sum += c;
  std::printf("%u\n", sum);
  return 0;
}
