// The window front-end, loaded from its module when a run asks for a window.
#pragma once

#include <memory>

#include "host/script/options.h"
#include "host/shared/frontend.h"

namespace host {

// The module's file, and the symbol that makes its front-end.
inline constexpr const char* kWindowModuleFile = "vorlenta-window.so";
inline constexpr const char* kWindowModuleEntry = "vorlenta_window_front_end";
using WindowModuleEntry = FrontEnd* (*)(const Options& options);

// nullptr in a build without the window. When the module or a library it
// needs cannot be loaded, a front-end whose Open fails and says why.
std::unique_ptr<FrontEnd> LoadWindowFrontEnd(const Options& options);

}  // namespace host
