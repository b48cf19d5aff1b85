// The web front-end, loaded from its module when a run asks for the web display.
#pragma once

#include <memory>

#include "host/shared/display_options.h"
#include "host/shared/frontend.h"
#include "host/web/web_module.h"

namespace host {

// When the module cannot be loaded, a front-end whose Open fails and says why.
std::unique_ptr<FrontEnd> LoadWebFrontEnd(const DisplayOptions& options);

}  // namespace host
