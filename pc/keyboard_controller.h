// The keyboard controller, as the CPU sees it at port 60h.
//
// The host (any thread) pushes set-1 scan code bytes, E0/E1 prefixes included.
// Each byte raises IRQ 1; the machine loads the next byte into the data
// register only when it delivers the interrupt, so the byte stays readable
// (and re-readable) at port 60h for every handler in the chain until the
// interrupt controller gets its end of interrupt.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace pc {

class Machine;

class KeyboardController {
 public:
  explicit KeyboardController(Machine& machine) : machine_(machine) {}

  // Host side: bytes as the keyboard sends them.
  void Push(uint8_t byte);
  void Push(std::initializer_list<uint8_t> bytes);
  bool HasPending() const { return pending_.load(std::memory_order_relaxed); }
  // The bytes not yet seen by the CPU, oldest first.
  std::vector<uint8_t> PendingBytes() const;

  // Machine side, at interrupt delivery: the next byte into the data register.
  bool LoadNext();

  // Port 60h.
  uint8_t ReadData() const { return data_; }

 private:
  Machine& machine_;
  mutable std::mutex mutex_;
  std::deque<uint8_t> queue_;          // bytes not yet seen by the CPU
  std::atomic<bool> pending_{false};   // queue_ is not empty
  uint8_t data_ = 0;                   // the output buffer at port 60h
};

}  // namespace pc
