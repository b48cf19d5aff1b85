// The program's entry: what the PC runs.
#pragma once

namespace app {

// The main program: start-up, the command loop, shut-down.
void Main();

}  // namespace app
