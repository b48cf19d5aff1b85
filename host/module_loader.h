// Front-ends built as modules of their own, so that a run loads a display's
// libraries only when it shows that display.
#pragma once

#include <string>

namespace host {

// The symbol `entry` of the module `file`, found beside the executable (the
// build tree) or in the installed module folder; loaded once and kept.
// nullptr, with the reason, when it cannot be loaded.
void* LoadModuleEntry(const char* file, const char* entry, std::string* why);

}  // namespace host
