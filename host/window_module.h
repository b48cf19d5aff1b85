// The window front-end, loaded from its module when a run asks for a window.
#pragma once

#include <memory>

#include "host/shared/display_options.h"
#include "host/shared/frontend.h"
#include "host/window/window_module.h"

namespace host {

// nullptr in a build without the window. When the module or a library it
// needs cannot be loaded, a front-end whose Open fails and says why.
std::unique_ptr<FrontEnd> LoadWindowFrontEnd(const DisplayOptions& options);

}  // namespace host
