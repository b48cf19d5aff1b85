// What the front-ends are told by the command line: which display shows the
// PC's screen, and the options each front-end reads. A front-end's option goes
// here, beside the ones already in DisplayOptions.
#pragma once

#include <cstdint>
#include <string>

namespace host {

enum class Display {
  Automatic,  // a window where one can be opened, else the terminal
  Window,
  Terminal,
  Web,        // a page for a browser, served on the loopback address
  None,
};

// How the terminal front-end draws pictures; Automatic asks the terminal's
// description which graphics protocol it speaks.
enum class TerminalGraphics { Automatic, Symbols, Sixel, Kitty, Iterm2 };
// The terminal's colour depth; Automatic reads COLORTERM and TERM.
enum class TerminalColours { Automatic, Truecolor, Indexed256, Ansi16 };

inline constexpr int kMaxScale = 16;

inline constexpr const char* kWebLoopbackAddress = "127.0.0.1";

// Where the web display listens and whether it opens the page itself.
struct WebOptions {
  std::string address = kWebLoopbackAddress;  // --web-address: another one only when asked, with a warning
  uint16_t port = 0;                          // --web-port: 0 lets the kernel pick a free one
  bool open = false;                          // --web-open: xdg-open the page's address
};

struct DisplayOptions {
  Display display = Display::Automatic;
  int scale = 0;  // the window is scale x 640 x 480; 0: the front-end chooses
  TerminalGraphics terminal_graphics = TerminalGraphics::Automatic;
  TerminalColours terminal_colours = TerminalColours::Automatic;
  WebOptions web;  // --web-port, --web-address, --web-open
};

}  // namespace host
