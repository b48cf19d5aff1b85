// The host's command line:
//
//   vorlenta [--display window|terminal|none] [--keys SCRIPT | --keys-file FILE]
//            [--vbe none|1.2|2.0|3.0] [--modes HEX,HEX,...] [--no-window-function]
//            [--memory KIB] [--scale N] [--terminal-graphics auto|symbols|sixel|kitty|iterm2]
//            [--terminal-colors auto|truecolor|256|16] [--record FILE] [--verify]
//            [--frames DIR] [--help] [--version]
//
// Every value may also follow its option after "=". Everything is checked
// before the PC starts; the script itself is checked by host/script/script.h.
#pragma once

#include <string>

#include "pc/machine.h"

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

struct Options {
  Display display = Display::Automatic;
  std::string keys;       // the key script: given with --keys, or read from keys_file
  std::string keys_file;  // where --keys-file read it from, empty otherwise
  bool has_script = false;
  int scale = 0;          // the window is scale x 640 x 480; 0: the front-end chooses
  TerminalGraphics terminal_graphics = TerminalGraphics::Automatic;
  TerminalColours terminal_colours = TerminalColours::Automatic;
  std::string record_file;  // --record: where what is typed goes, as a key script
  bool verify = false;      // --verify: the script's screen digests are checked
  std::string frames_dir;   // --frames: a PNG of the screen at each wait goes here
  pc::Config config;      // --vbe, --modes, --no-window-function, --memory
};

inline constexpr int kMinMemoryKib = 64;
inline constexpr int kMaxMemoryKib = 640;
inline constexpr int kMaxScale = 16;

// Exit status of a refused command line.
inline constexpr int kUsageStatus = 2;

enum class ParseOutcome {
  Run,      // options filled in
  Help,     // --help: print UsageText, exit 0
  Version,  // --version: print the program's name and version, exit 0
  Refused,  // *error names the option or value
};

ParseOutcome ParseOptions(int argc, char** argv, Options* options, std::string* error);

// The help text, for the program called `program`.
std::string UsageText(const std::string& program);

// The program's name as called (the last part of argv[0]).
std::string ProgramName(const char* argv0);

}  // namespace host
