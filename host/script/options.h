// The host's command line:
//
//   vorlenta [--display window|terminal|web|none] [--keys SCRIPT | --keys-file FILE]
//            [--vbe none|1.2|2.0|3.0] [--modes HEX,HEX,...] [--no-window-function]
//            [--memory KIB] [--scale N] [--terminal-graphics auto|symbols|sixel|kitty|iterm2]
//            [--terminal-colors auto|truecolor|256|16] [--record FILE] [--verify]
//            [--frames DIR] [--movie FILE [--movie-from VIEW] [--movie-to VIEW]
//            [--movie-seconds S] [--movie-fps F] [--movie-size WxH]]
//            [--web-port N] [--web-address ADDR] [--web-open] [--help] [--version]
//
// Every value may also follow its option after "=". Everything is checked
// before the PC starts; the script itself is checked by host/script/script.h.
#pragma once

#include <string>
#include <vector>

#include "host/shared/display_options.h"
#include "pc/machine.h"

namespace host {

// What a front-end reads of the options is DisplayOptions; the rest is the host's.
struct Options : DisplayOptions {
  std::string keys;       // the key script: given with --keys, or read from keys_file
  std::string keys_file;  // where --keys-file read it from, empty otherwise
  bool has_script = false;
  std::string record_file;  // --record: where what is typed goes, as a key script
  bool verify = false;      // --verify: the script's screen digests are checked
  std::string frames_dir;   // --frames: a PNG of the screen at each wait goes here
  pc::Config config;      // --vbe, --modes, --no-window-function, --memory
  // --movie FILE: a zoom video of the flight below; the other --movie-
  // options only with it.
  std::string movie_file;
  std::string movie_from;   // "CX CY R" as given, empty: the start view
  std::string movie_to;     // "CX CY R" as given, empty: the key script's last view
  double movie_seconds = 10.0;
  int movie_fps = 30;
  int movie_width = 640, movie_height = 480;
  std::string movie_option;  // the first --movie- option given, for a refusal without --movie
  std::vector<std::string> given;  // the options the command line gave, by name
};

inline constexpr double kMaxMovieSeconds = 3600.0;
inline constexpr int kMaxMovieFps = 120;

inline constexpr int kMinMemoryKib = 64;
inline constexpr int kMaxMemoryKib = 640;

// Exit status of a refused command line.
inline constexpr int kUsageStatus = 2;

enum class ParseOutcome {
  Run,      // options filled in
  Help,     // --help: print UsageText, exit 0
  Version,  // --version: print the program's name and version, exit 0
  Refused,  // *error names the option or value
};

// The frames of the flight --movie asks for: its seconds times its rate.
int MovieFrames(const Options& options);

ParseOutcome ParseOptions(int argc, char** argv, Options* options, std::string* error);

// One option of the command line. A new option is one row in the table
// (host/script/options.cpp): --help shows it and the manual page must list it.
struct OptionSpec {
  using Take = ParseOutcome (*)(const std::string& value, Options* options, std::string* why);
  std::string name;                // "--scale"
  std::string value;               // what it takes, as the help shows it; empty for a flag
  std::string missing;             // the refusal when the value is missing
  std::vector<std::string> help;   // the help's lines
  Take take;                       // fills in *options; Refused with *why
  std::string alias = {};          // another name for it ("-h")
};

// The options, in the order the help shows them.
const std::vector<OptionSpec>& OptionTable();

// The PC's options as a command line gives them: "--vbe 3.0 --memory 640",
// then "--modes ..." and "--no-window-function" where they apply.
std::string PcOptionsText(const pc::Config& config);
// A recording's "## pc:" words (the program, then the PC's options) applied to
// *options: the options the command line left out are taken from it; one it
// gave otherwise, or another program, is refused with the difference named.
bool TakeRecordedPc(const std::vector<std::string>& words, const std::string& program, Options* options,
                    std::string* why);

// The help text, for the program called `program`.
std::string UsageText(const std::string& program);

// The program's name as called (the last part of argv[0]).
std::string ProgramName(const char* argv0);

}  // namespace host
