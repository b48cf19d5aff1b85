// Front-ends built as modules of their own, so that a run loads a display's
// libraries only when it shows that display.
#pragma once

#include <memory>
#include <string>

#include "host/shared/frontend.h"

namespace host {

// The symbol `entry` of the module `file` (the `name` module, as the reasons
// call it), found beside the executable (the build tree) or in the installed
// module folder; loaded once and kept. nullptr, with the reason, when it
// cannot be loaded.
void* LoadModuleEntry(const char* file, const char* entry, const char* name, std::string* why);

// Stands in for a display whose module did not load: it opens nowhere, and
// says why.
std::unique_ptr<FrontEnd> UnloadedFrontEnd(std::string why);

}  // namespace host
