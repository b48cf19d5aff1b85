// What SDL does not tell about the desktop; kept apart because X's headers
// define names that clash with the host's.
#pragma once

#include <SDL.h>

namespace host {

// Whether a window manager will act on a request for full screen. Only X
// can lack one; there the manager announces itself on the root window.
bool WindowManagerRuns(SDL_Window* window);

}  // namespace host
