// The SDL2 window; nullptr in a build without SDL2.
#pragma once

#include <memory>

#include "host/shared/frontend.h"
#include "host/shared/display_options.h"

namespace host {

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const DisplayOptions& options);

}  // namespace host
