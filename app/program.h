// The program's entry: what the PC runs.
#pragma once

namespace app {

// The main program: start-up, the command loop, shut-down.
void Main();

// Every module of the program back at program start: the viewer's modules,
// the keyboard driver, the graphics library and the console.
void ResetState();

}  // namespace app
