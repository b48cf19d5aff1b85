/*
 * Idles a waiting program on a condition variable: Notify counts under the mutex and Wait compares
 * the counts, so a wake sent before the wait is not lost.
 */
#include "host/shared/idle.h"

#include "pc/keyboard_controller.h"
#include "pc/machine.h"

namespace host {

void KeyWake::Notify() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++notified_;
  }
  cv_.notify_all();
}

void KeyWake::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait_for(lock, timeout, [this] { return notified_ != seen_; });
  seen_ = notified_;
}

KeyWake& HostKeyWake() {
  static KeyWake wake;
  return wake;
}

void SendScanCodes(pc::Machine& machine, const std::vector<uint8_t>& bytes) {
  auto& kbc = machine.kbc();
  for (uint8_t b : bytes) kbc.Push(b);
  // Comes after the pushes, so the woken program finds all the bytes.
  HostKeyWake().Notify();
}

}  // namespace host
