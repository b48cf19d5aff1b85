// The web display: the PC's screen in a browser tab, served from this
// process on one address (127.0.0.1 unless asked otherwise).
#pragma once

#include <memory>

#include "host/shared/frontend.h"
#include "host/shared/display_options.h"

namespace host {

std::unique_ptr<FrontEnd> MakeWebFrontEnd(const WebOptions& options);

}  // namespace host
