// The video adapter of the virtual PC.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

class Machine;

class VideoAdapter {
 public:
  VideoAdapter(Machine& machine, uint32_t vram_bytes);

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

  uint8_t mode() const { return mode_; }
  void set_mode(uint8_t mode) { mode_ = mode; }

 private:
  Machine& machine_;
  std::vector<uint8_t> vram_;  // video memory
  uint8_t mode_ = 3;           // the BIOS mode number now set
};

}  // namespace pc
