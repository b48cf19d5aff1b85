// The plain sequential loop's colours of one view, for timing a whole run
// against: plain_colours PORT_X PORT_Y CENTRE_X CENTRE_Y RADIUS
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/mandelbrot.h"
#include "app/render_plain.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: plain_colours PORT_X PORT_Y CENTRE_X CENTRE_Y RADIUS\n");
    return 2;
  }
  const auto port_x = static_cast<int16_t>(std::atoi(argv[1]));
  const auto port_y = static_cast<int16_t>(std::atoi(argv[2]));
  app::DRadius = static_cast<int16_t>(port_y / 2);
  app::Kxy = static_cast<long double>(port_x / 2) / app::DRadius;
  app::tMandelbrot m;
  m.Init(std::strtold(argv[3], nullptr), std::strtold(argv[4], nullptr), 1.0L / std::strtold(argv[5], nullptr));
  std::vector<uint8_t> out(static_cast<size_t>(port_x + 1) * (port_y + 1));
  app::PlainColours(m, port_x, port_y, 1, out.data());
  unsigned sum = 0;
  for (uint8_t c : out) sum += c;
  std::printf("%u\n", sum);
  return 0;
}
