#include "pc/zeroed_memory.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace pc {

ZeroedMemory::ZeroedMemory(size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  bytes_ = static_cast<uint8_t*>(p);
}

ZeroedMemory::~ZeroedMemory() {
  if (bytes_ != nullptr) munmap(bytes_, size_);
}

void ZeroedMemory::Clear() {
  if (bytes_ == nullptr) return;
  // Private anonymous pages read as zeros once dropped; only touched pages cost.
#if defined(__EMSCRIPTEN__)
  // emscripten's madvise succeeds and drops nothing: the bytes must be cleared.
  std::memset(bytes_, 0, size_);
#else
  if (madvise(bytes_, size_, MADV_DONTNEED) != 0) std::memset(bytes_, 0, size_);
#endif
}

}  // namespace pc
