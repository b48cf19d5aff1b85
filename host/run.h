// The host's main: options, the PC, the program on its own thread, a front-end
// on the main thread, and what the user must see once the program has ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Runs `entry` as the program on a virtual PC set up from the command line and
// returns the exit status: the program's exit code, 2 for a refused command
// line or display, 124 when a headless script runs out while the program waits,
// 125 when --verify finds a screen unlike the recording's.
// `program` names the program in what --record writes (default: as called).
int RunHost(int argc, char** argv, void (*entry)(), const char* version, const char* program = nullptr);

// The lines of the text screen `after` (80 x 25 character and attribute pairs)
// that the program wrote since `before`, allowing for the screen having
// scrolled; UTF-8, trailing blanks dropped, blank lines left out.
std::vector<std::string> LinesWrittenSince(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);

}  // namespace host
