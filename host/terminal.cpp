// Placeholder until the terminal front-end lands.
#include "host/frontend.h"

namespace host {
std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(const Options&) { return nullptr; }
}  // namespace host
