// What SDL does not tell about the desktop; kept apart because X's headers
// define names that clash with the host's.
#pragma once

#include <SDL.h>

namespace host {

// Whether a window manager will act on a request for full screen. Only X
// can lack one; there the manager announces itself on the root window.
bool WindowManagerRuns(SDL_Window* window);

// SDL wakes its own event wait by sending the window an event over a second
// connection to X; one sent just before the window closes comes back as an
// error, which Xlib by default answers by ending the process. This lets
// that one error pass and leaves every other to the handler before it.
// Called before SDL starts: SDL hands errors on to the handler it found
// and puts that handler back as it ends, when the error comes in.
void ForgiveLateWakeUps();

}  // namespace host
