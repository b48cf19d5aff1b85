// The window module's interface: its file and the one symbol the host looks
// up in it to make the window front-end.
#pragma once

#include "host/shared/display_options.h"
#include "host/shared/frontend.h"

namespace host {

inline constexpr const char* kWindowModuleFile = "vorlenta-window.so";
inline constexpr const char* kWindowModuleEntry = "vorlenta_window_front_end";
using WindowModuleEntry = FrontEnd* (*)(const DisplayOptions& options);

}  // namespace host
