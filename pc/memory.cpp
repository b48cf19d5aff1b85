#include "pc/memory.h"

namespace pc {

Memory::Memory() : bytes_(new uint8_t[kMemorySize]()) { window_ = bytes_.get() + kWindowLinear; }

}  // namespace pc
