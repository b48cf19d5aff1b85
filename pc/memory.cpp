/*
 * Backs the graphics window with bytes_ itself until SetWindow redirects it.
 */
#include "pc/memory.h"

namespace pc {

Memory::Memory() : bytes_(kMemorySize) { window_ = bytes_.data() + kWindowLinear; }

}  // namespace pc
