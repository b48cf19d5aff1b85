// Memory that comes zeroed from the kernel: pages are mapped on first touch,
// so a PC's megabytes cost nothing until the program uses them, and clearing
// gives the pages back instead of writing zeros over them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

class ZeroedMemory {
 public:
  explicit ZeroedMemory(size_t bytes);
  ~ZeroedMemory();
  ZeroedMemory(const ZeroedMemory&) = delete;
  ZeroedMemory& operator=(const ZeroedMemory&) = delete;

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }

  // Every byte reads 0 afterwards. Another thread may read meanwhile and sees
  // old bytes or zeros.
  void Clear();

 private:
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

}  // namespace pc
