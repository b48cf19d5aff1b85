// The narrow surface between the host's main and what a person sees: frames
// out of the PC (pc::VideoAdapter::Snapshot), scan codes into it
// (pc::KeyboardController::Push, through host/pc_keys.h).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace pc {
class Machine;
}

namespace host {

struct Options;

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Opens the display; false (with the reason) when it cannot be opened here.
  virtual bool Open(std::string* error) = 0;
  // Runs on the host's main thread: shows the PC's screen and sends it keys
  // until `finished` turns true (the program has ended). Returns early with
  // true when the user switches the PC off (closes the window).
  virtual bool Run(pc::Machine& machine, const std::atomic<bool>& finished) = 0;
  // Gives the display back (terminal modes, window); safe to call twice.
  virtual void Close() = 0;
  // The program waits for a key; called on the program's thread. A front-end
  // may use it to show the screen at once.
  virtual void ProgramWaits() {}
};

// Sends scan codes to the PC's keyboard controller and wakes a program that
// idles waiting for a key. Front-ends send every key through here.
void SendScanCodes(pc::Machine& machine, const std::vector<uint8_t>& bytes);

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const Options& options);    // SDL2
std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(const Options& options);  // ANSI terminal
std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd();                         // no display

}  // namespace host
