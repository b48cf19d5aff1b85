// Files written whole or not at all: the bytes go to a temporary file in the
// same folder, which is then renamed over the name, so a kill or a full disk
// leaves the old file or the new one, never a torn one.
#pragma once

#include <string>
#include <string_view>

namespace host {

// False, with the reason, when `path` names something other than a regular
// file (a FIFO, a socket, a device, a folder), which is refused without being
// opened; a link is followed. A name that is not there yet is fine.
bool WritableAsFile(const std::string& path, std::string* error);

// Writes `bytes` as the file `path`, whole. Without `replace`, a file that is
// there already is not written over (EEXIST). False, with the reason.
bool WriteWholeFile(const std::string& path, std::string_view bytes, bool replace, std::string* error);

}  // namespace host
