// What the front-ends are told by the command line: which display shows the
// PC's screen, and the options each front-end reads. A front-end's option goes
// here, beside the ones already in DisplayOptions.
#pragma once

namespace host {

enum class Display {
  Automatic,  // a window where one can be opened, else the terminal
  Window,
  Terminal,
  None,
};

// How the terminal front-end draws pictures; Automatic asks the terminal's
// description which graphics protocol it speaks.
enum class TerminalGraphics { Automatic, Symbols, Sixel, Kitty, Iterm2 };
// The terminal's colour depth; Automatic reads COLORTERM and TERM.
enum class TerminalColours { Automatic, Truecolor, Indexed256, Ansi16 };

inline constexpr int kMaxScale = 16;

struct DisplayOptions {
  Display display = Display::Automatic;
  int scale = 0;  // the window is scale x 640 x 480; 0: the front-end chooses
  TerminalGraphics terminal_graphics = TerminalGraphics::Automatic;
  TerminalColours terminal_colours = TerminalColours::Automatic;
};

}  // namespace host
