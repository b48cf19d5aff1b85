#include "host/front_ends.h"

#include "host/headless/headless.h"
#include "host/page/page.h"

namespace host {

namespace {

// The WebAssembly build shows the PC on the page that loaded it, or nothing.
const FrontEndRow kFrontEnds[] = {
    {Display::Web, "web", MakePageFrontEnd, true, false, false},
    {Display::None, "none", [](const DisplayOptions&) { return MakeHeadlessFrontEnd(); }, false, false, true},
};

}  // namespace

std::span<const FrontEndRow> FrontEnds() { return kFrontEnds; }

}  // namespace host
