// The floor for process start: a C++ program with the viewer's libraries
// except the window's (libpng, zlib, threads, the C++ run time), that
// prints a version line as `--version` does.
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <string>

int main() {
  const std::string line = "floor " + std::to_string(png_access_version_number()) + " " + zlibVersion();
  std::puts(line.c_str());
  return 0;
}
