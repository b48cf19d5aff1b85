#include "pc/video.h"

#include "pc/machine.h"

namespace pc {

VideoAdapter::VideoAdapter(Machine& machine, uint32_t vram_bytes) : machine_(machine), vram_(vram_bytes) {}

uint8_t VideoAdapter::In(uint16_t) { return 0xFF; }
void VideoAdapter::Out(uint16_t, uint8_t) {}

}  // namespace pc
