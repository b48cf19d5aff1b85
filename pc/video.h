// The video adapter of the virtual PC.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pc {

class Machine;

// What a front-end shows: the text cells, or the indexed pixels with the DAC.
// Taken by the host on its own thread at any time; a frame taken while the
// program draws may show a half-drawn row, as a monitor would.
struct Frame {
  bool text = true;                 // text mode 3, else a 256-colour graphics mode
  uint16_t width = 0;               // pixels, or 80 columns in text mode
  uint16_t height = 0;              // pixels, or 25 rows in text mode
  std::vector<uint8_t> cells;       // text: 80 x 25 pairs of character and attribute
  uint8_t cursor_column = 0;        // text: 0-based cursor position
  uint8_t cursor_row = 0;
  std::vector<uint8_t> pixels;      // graphics: width x height colour indices, row by row
  std::array<uint8_t, 768> dac{};   // 256 x (red, green, blue), 6-bit, as written
  uint64_t changes = 0;             // grows whenever what is shown may have changed
};

class VideoAdapter {
 public:
  VideoAdapter(Machine& machine, uint32_t vram_bytes);

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

  uint8_t mode() const { return mode_; }
  void set_mode(uint8_t mode) { mode_ = mode; }

  // The screen as shown now; safe to call from the host's thread.
  Frame Snapshot() const;

 private:
  Machine& machine_;
  std::vector<uint8_t> vram_;  // video memory
  uint8_t mode_ = 3;           // the BIOS mode number now set
};

}  // namespace pc
