// The web module's interface: its file and the one symbol the host looks up
// in it to make the web front-end.
#pragma once

#include "host/shared/display_options.h"
#include "host/shared/frontend.h"

namespace host {

inline constexpr const char* kWebModuleFile = "vorlenta-web.so";
inline constexpr const char* kWebModuleEntry = "vorlenta_web_front_end";
using WebModuleEntry = FrontEnd* (*)(const DisplayOptions& options);

}  // namespace host
