// The ANSI terminal the host runs in.
#pragma once

#include <memory>

#include "host/shared/frontend.h"
#include "host/shared/display_options.h"

namespace host {

std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(const DisplayOptions& options);

}  // namespace host
