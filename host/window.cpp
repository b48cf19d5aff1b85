// Placeholder until the window front-end lands: no window can be opened.
#include "host/frontend.h"

namespace host {
std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const Options&) { return nullptr; }
}  // namespace host
