// What the terminal can show: its graphics protocol and colour depth, from
// the options or, for "auto", from the environment.
#pragma once

#include "host/shared/display_options.h"

namespace host {

// Automatic: what libchafa's terminal database says the terminal (TERM and
// the emulators' own variables in `envp`) speaks, kitty before iTerm2 before
// sixel; symbols when it speaks none.
TerminalGraphics ResolveGraphics(TerminalGraphics asked, char** envp);

// Automatic: truecolor when COLORTERM says so (truecolor, 24bit) or TERM ends
// in -direct; 256 when TERM names 256 colours; else the 16 ANSI colours.
// Either may be null.
TerminalColours ResolveColours(TerminalColours asked, const char* colorterm, const char* term);

}  // namespace host
