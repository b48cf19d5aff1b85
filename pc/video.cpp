#include "pc/video.h"

#include <cstring>

#include "pc/machine.h"

namespace pc {

VideoAdapter::VideoAdapter(Machine& machine, uint32_t vram_bytes) : machine_(machine), vram_(vram_bytes) {}

uint8_t VideoAdapter::In(uint16_t) { return 0xFF; }
void VideoAdapter::Out(uint16_t, uint8_t) {}

Frame VideoAdapter::Snapshot() const {
  Frame f;
  f.width = 80;
  f.height = 25;
  f.cells.resize(80 * 25 * 2);
  std::memcpy(f.cells.data(), machine_.memory().At(0xB800, 0), f.cells.size());
  return f;
}

}  // namespace pc
