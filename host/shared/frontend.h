// The narrow surface between the host's main and what a person sees. A
// front-end gets a frame source (the screen as the PC shows it) and a key sink
// (set-1 scan codes into the keyboard controller), never the machine itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/frame.h"

namespace host {

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The screen as the program last left it (it polled the keyboard or waits
  // for a key, so no half-drawn screen): mode, palette, video memory or text
  // cells, text cursor. Any thread.
  virtual pc::Frame Snapshot() const = 0;
  // That frame's `changes`, cheaper to look at than the frame.
  virtual uint64_t Changes() const { return Snapshot().changes; }
};

class KeySink {
 public:
  virtual ~KeySink() = default;
  // Set-1 bytes for the keyboard controller; wakes a program that idles
  // waiting for a key.
  virtual void Send(const std::vector<uint8_t>& scan_codes) = 0;
  // Bytes sent that the PC has not read yet.
  virtual bool Pending() const = 0;
  // Presses Caps Lock and Num Lock where the PC's state differs from the
  // host's lock lights; does nothing while keys are on their way.
  virtual void SyncLocks(bool caps_lock, bool num_lock) = 0;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Opens the display; false (with the reason) when it cannot be opened here.
  virtual bool Open(std::string* error) = 0;
  // Runs on the host's main thread: shows the screen and sends keys until
  // `finished` turns true (the program has ended). Returns early with true
  // when the user switches the PC off (closes the window).
  virtual bool Run(const FrameSource& screen, KeySink& keys, const std::atomic<bool>& finished) = 0;
  // Gives the display back (terminal modes, window); safe to call twice.
  virtual void Close() = 0;
  // The program waits for a key and draws nothing meanwhile: the screen has
  // settled. Called on the program's thread as the wait begins and again at
  // each host event that wakes it (a key, the PC switched off); between them
  // the program sleeps. A front-end may use it to show the screen at once, or
  // to stop looking at it until keys go in.
  virtual void ProgramWaits() {}
  // The program has ended with this exit status: `finished` has turned
  // true. Called once, on the program's thread; a front-end that sleeps on
  // its own events (and not on `finished`) wakes here.
  virtual void ProgramStopped(int status) { (void)status; }
};

}  // namespace host
