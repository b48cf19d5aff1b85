/*
 * Carries scan codes from host threads to the program's thread: Push queues them under the mutex,
 * and LoadNext moves one at a time into data_.
 */
#include "pc/keyboard_controller.h"

#include "pc/machine.h"

namespace pc {

void KeyboardController::Push(uint8_t byte) { Push({byte}); }

void KeyboardController::Push(std::initializer_list<uint8_t> bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint8_t b : bytes) queue_.push_back(b);
    pending_.store(!queue_.empty(), std::memory_order_relaxed);
  }
  machine_.RequestIrq1();
}

std::vector<uint8_t> KeyboardController::PendingBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {queue_.begin(), queue_.end()};
}

bool KeyboardController::LoadNext() {
  std::lock_guard<std::mutex> lock(mutex_);
  // With nothing queued, data_ keeps the last byte, so port 60h still reads it.
  if (queue_.empty()) return false;
  data_ = queue_.front();
  queue_.pop_front();
  pending_.store(!queue_.empty(), std::memory_order_relaxed);
  return true;
}

}  // namespace pc
