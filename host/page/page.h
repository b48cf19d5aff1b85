// The page's own front-end in the WebAssembly build: the PC and the program
// run on a Web Worker of the page, and this hands the page what its canvas
// shows and takes the keys it sends, in the same picture protocol as the
// web display's socket (host/web/web_frames.h).
#pragma once

#include <memory>

#include "host/shared/display_options.h"
#include "host/shared/frontend.h"

namespace host {

std::unique_ptr<FrontEnd> MakePageFrontEnd(const DisplayOptions& options);

}  // namespace host
