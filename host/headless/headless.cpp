// The front-end with no display: scripts, tests and batch runs. The program's
// waits are answered by the script alone.
#include "host/headless/headless.h"

namespace host {

namespace {

class HeadlessFrontEnd final : public FrontEnd {
 public:
  bool Open(std::string*) override { return true; }
  bool Run(const FrameSource&, KeySink&, const std::atomic<bool>& finished) override {
    finished.wait(false);
    return false;
  }
  void Close() override {}
};

}  // namespace

std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd() { return std::make_unique<HeadlessFrontEnd>(); }

}  // namespace host
