// The window front-end as a module of its own, so that only a run that shows a
// window loads SDL2 and the libraries behind it. The host finds the module
// beside its executable or where it is installed and asks it for the front-end.
#include "host/window/window.h"
#include "host/window/window_module.h"

extern "C" __attribute__((visibility("default"))) host::FrontEnd* vorlenta_window_front_end(
    const host::DisplayOptions& options) {
  return host::MakeWindowFrontEnd(options).release();
}
