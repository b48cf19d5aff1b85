// How a program that waits for a key idles on the host: a short sleep that a
// key from the front-end cuts short, so a waiting program costs no host core
// and still answers at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pc {
class Machine;
}

namespace host {

class KeyWake {
 public:
  // Wakes the waiter; any thread.
  void Notify();
  // Sleeps until Notify or the time-out; a Notify since the last wait
  // returns at once.
  void Wait(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  uint64_t notified_ = 0;  // Notify calls so far
  uint64_t seen_ = 0;      // of those, the ones a Wait has used up
};

// The one the host's program waits on.
KeyWake& HostKeyWake();

// Sends scan codes to the PC's keyboard controller and wakes a program that
// idles waiting for a key: the one way keys go in.
void SendScanCodes(pc::Machine& machine, const std::vector<uint8_t>& bytes);

}  // namespace host
