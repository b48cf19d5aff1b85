// A PC in the 1280 x 1024 mode, bound to the benchmark's thread.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "svga/svga.h"

class Screen {
 public:
  Screen() : bind_(machine_) {
    svga::ResetState();
    svga::OpenSVGA(0x107);
    if (svga::SVGAResult != svga::grOk) std::abort();
  }
  ~Screen() { svga::CloseSVGA(); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  uint8_t* vram() { return machine_.video().vram(); }

 private:
  pc::Machine machine_;
  pc::ScopedBind bind_;
};
