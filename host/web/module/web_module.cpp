// The web display as a module of its own: only a run that shows the screen in
// a browser loads it, and with it Boost.Beast's server.
#include "host/web/web.h"
#include "host/web/web_module.h"

extern "C" __attribute__((visibility("default"))) host::FrontEnd* vorlenta_web_front_end(
    const host::DisplayOptions& options) {
  return host::MakeWebFrontEnd(options.web).release();
}
