/*
 * Turns the command line into an Options record by looking each argument up in one table of
 * options, whose rows hold the handler that checks a value and stores it. ParseOptions drives
 * this: it splits off the value, calls the row's handler, stops at the first refusal, and checks
 * combinations once the arguments are read. The help text is made from the same table. A
 * recording's PC setup is written as option text and later parsed by the same route, then merged
 * into options already parsed, since the merge relies on their list of given names.
 */
#include "host/script/options.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <string_view>

#include "host/movie/flight.h"
#include "host/shared/culprit.h"
#include "pc/video.h"

namespace host {

namespace {

// One word the user may type and the value it stands for. The tables of these serve the parser,
// the refusals and the help alike, so a new row reaches all three.
template <class T>
struct NamedChoice {
  std::string_view text;
  T value;
};

// What one --vbe word sets. The version counts only while present is true, so code that compares
// two of these settings looks at present first.
struct Vbe {
  bool present;
  uint16_t version;  // BCD, as the BIOS reports it
};

// Read in both directions: --vbe looks up the text, and PcOptionsText finds the text again from
// the version. Each version may therefore stand in one row only.
constexpr NamedChoice<Vbe> kVbeChoices[] = {
    {"none", {false, 0}},
    {"1.2", {true, 0x0102}},
    {"2.0", {true, 0x0200}},
    {"3.0", {true, 0x0300}},
};

constexpr NamedChoice<TerminalGraphics> kGraphicsChoices[] = {
    {"auto", TerminalGraphics::Automatic}, {"symbols", TerminalGraphics::Symbols},
    {"sixel", TerminalGraphics::Sixel},    {"kitty", TerminalGraphics::Kitty},
    {"iterm2", TerminalGraphics::Iterm2},
};

constexpr NamedChoice<TerminalColours> kColourChoices[] = {
    {"auto", TerminalColours::Automatic},
    {"truecolor", TerminalColours::Truecolor},
    {"256", TerminalColours::Indexed256},
    {"16", TerminalColours::Ansi16},
};

// Matches the whole word exactly, upper and lower case being different. When nothing matches,
// *value keeps what it held, so the caller's default survives.
template <class T, size_t N>
bool FindChoice(const NamedChoice<T> (&choices)[N], std::string_view text, T* value) {
  for (const auto& c : choices) {
    if (c.text == text) {
      *value = c.value;
      return true;
    }
  }
  return false;
}

// The --display names: a front-end's name here and its row in the host's
// list of front-ends (host/run.cpp) add it.
constexpr NamedChoice<Display> kDisplayChoices[] = {
    {"window", Display::Window},
    {"terminal", Display::Terminal},
    {"web", Display::Web},
    {"none", Display::None},
};

// The choices joined: "a, b, c" for a refusal, "a|b|c" for the help.
template <class T, size_t N>
std::string ChoiceList(const NamedChoice<T> (&choices)[N], std::string_view separator = ", ") {
  // The separator goes in front of each word but the first, which is recognised by the list still
  // being empty; this holds as long as no choice has an empty text.
  std::string list;
  for (const auto& c : choices) {
    if (!list.empty()) list += separator;
    list += c.text;
  }
  return list;
}

// "a, b or c": what a missing value may be.
template <class T, size_t N>
std::string ChoiceAlternatives(const NamedChoice<T> (&choices)[N]) {
  std::string list;
  for (size_t i = 0; i < N; ++i) {
    // The last word is joined with "or", those between with a comma. The four VBE rows give "none,
    // 1.2, 2.0 or 3.0".
    if (i > 0) list += i + 1 == N ? " or " : ", ";
    list += choices[i].text;
  }
  return list;
}

// Takes a named choice into *value, or says what the choices are.
template <class T, size_t N>
ParseOutcome TakeChoice(const NamedChoice<T> (&choices)[N], const std::string& text, T* value, std::string* why) {
  if (FindChoice(choices, text, value)) return ParseOutcome::Run;
  *why = QuotedCulprit(text) + " is not one of " + ChoiceList(choices);
  return ParseOutcome::Refused;
}

// The highest value that fits the 16-bit port field, so the cast in the --web-port handler loses
// nothing.
constexpr int kMaxPort = 65535;
constexpr uint32_t kMaxModeNumber = 0x7FFF;  // bit 15 asks the BIOS to keep video memory

// Whole decimal number, nothing else.
bool ParseInt(std::string_view text, int* value) {
  // from_chars skips no blanks and takes no plus sign, but it does take a minus, so callers must
  // check the range. "12x" fails because the end falls short of the text, and a number too large
  // for an int fails through ec.
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The adapter's graphics modes in hex, for a refusal.
std::string KnownModes() {
  // Text modes are left out because ParseModes refuses them as well; the list shows just what
  // would be accepted.
  std::string list;
  for (const pc::DisplayMode& m : pc::kDisplayModes) {
    if (m.text) continue;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", m.number);
    if (!list.empty()) list += ", ";
    list += hex;
  }
  return list;
}

// Splits at commas and checks each item before it is stored. "101,103" gives 0x101 and 0x103 in
// that order, and repeats are kept. A trailing comma leaves an empty last item, which is refused.
// After a refusal the list may hold the items before the bad one.
bool ParseModes(std::string_view text, std::vector<uint16_t>* modes, std::string* why) {
  modes->clear();
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    // For the last item comma is npos, which as a length means "to the end of the text".
    std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    std::string_view digits = item;
    // from_chars does not know the 0x prefix in base 16, so it is cut off here. A bare "0x" is
    // left alone: the 0 is read, the x remains, and the item is refused.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
    uint32_t mode = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), mode, 16);
    // The limit also guards the casts to 16 bits below. Without it 10101 would lose its top digit
    // and pass as mode 101.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || mode > kMaxModeNumber) {
      *why = item.empty() ? "an empty mode in the list" : QuotedCulprit(item) + " is not a mode number in hex (0 to 7FFF)";
      return false;
    }
    // A number the adapter has no mode for would silently leave the BIOS without the mode meant.
    const pc::DisplayMode* known = pc::FindDisplayMode(static_cast<uint16_t>(mode));
    if (known == nullptr || known->text) {
      *why = QuotedCulprit(item) + " is not a graphics mode of the adapter (" + KnownModes() + ")";
      return false;
    }
    modes->push_back(static_cast<uint16_t>(mode));
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

// A key script is typed by hand or written by a tool; this is far more than either.
constexpr off_t kMaxKeyFileBytes = 1 << 20;

// A regular file of at most kMaxKeyFileBytes, without a leading byte-order
// mark. Opened non-blocking: a FIFO with no writer must not hang the start.
bool ReadKeyFile(const std::string& path, std::string* text, std::string* why) {
  // The path in the form used for messages; the file itself is opened by the path as given.
  const std::string name = Culprit(path);
  // O_NOCTTY keeps a terminal named by mistake from becoming the controlling one, and O_CLOEXEC
  // keeps the descriptor out of programs started later.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // Asked of the open descriptor and not of the path, so the file checked is the file read even if
  // the name is moved meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *why = "cannot read " + name + ": not a regular file";
    return false;
  }
  text->clear();
  // Read to one byte past the limit, so a file that grows meanwhile is caught too.
  char buffer[4096];
  // Keeps the error of a failed read, since close may change errno before the message is made.
  int errnum = 0;
  // At exactly the limit the loop goes round once more: a read of 0 bytes then means the file
  // fits, and a single further byte takes it over. The text never grows past the limit by more
  // than one buffer.
  while (static_cast<off_t>(text->size()) <= kMaxKeyFileBytes) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // A signal that arrives before any data is not a failure; the read is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) errnum = errno;
    if (got <= 0) break;
    text->append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  if (errnum != 0) {
    *why = "cannot read " + name + ": " + std::strerror(errnum);
    return false;
  }
  if (static_cast<off_t>(text->size()) > kMaxKeyFileBytes) {
    *why = name + " is larger than " + std::to_string(kMaxKeyFileBytes >> 20) + " MiB";
    return false;
  }
  // The mark's length is the difference between the two sizes: 3 for a UTF-8 mark, 0 without one,
  // when the erase does nothing.
  const size_t mark = text->size() - WithoutByteOrderMark(*text).size();
  text->erase(0, mark);
  return true;
}

// ---- the options ----
//
// One row per option: its name, the value it takes (shown in the help), what
// a missing value is told, the help's lines and the handler that takes the
// value. The help is made from the rows; the manual page is checked against
// them (tests/host_options_test.cpp).

ParseOutcome TakeKeys(const std::string& value, Options* options, std::string* why) {
  // A flag of its own, because an empty script is a script too: --keys "" must still rule out a
  // second one and satisfy the checks that ask for a script.
  if (options->has_script) {
    *why = "give one key script, with --keys or --keys-file, once";
    return ParseOutcome::Refused;
  }
  options->has_script = true;
  options->keys = value;
  return ParseOutcome::Run;
}

// Shares has_script with TakeKeys, so the two options exclude each other in either order. The
// file's text goes where --keys puts its own, and the path is kept beside it.
ParseOutcome TakeKeysFile(const std::string& value, Options* options, std::string* why) {
  if (options->has_script) {
    *why = "give one key script, with --keys or --keys-file, once";
    return ParseOutcome::Refused;
  }
  options->has_script = true;
  if (value.empty()) {
    *why = "needs a file name";
    return ParseOutcome::Refused;
  }
  if (!ReadKeyFile(value, &options->keys, why)) return ParseOutcome::Refused;
  options->keys_file = value;
  return ParseOutcome::Run;
}

// A whole number from `low` to `high`, or the refusal `what` names.
ParseOutcome TakeNumber(const std::string& value, int low, int high, const std::string& what, int* number,
                        std::string* why) {
  // Parsed into a local first, so *number changes only when the value is accepted. Both limits are
  // themselves allowed.
  int n = 0;
  if (!ParseInt(value, &n) || n < low || n > high) {
    *why = QuotedCulprit(value) + " is not " + what + " from " + std::to_string(low) + " to " + std::to_string(high);
    return ParseOutcome::Refused;
  }
  *number = n;
  return ParseOutcome::Run;
}

// A value that may not be empty, kept as given.
ParseOutcome TakeName(const std::string& value, const char* needs, std::string* to, std::string* why) {
  if (value.empty()) {
    *why = needs;
    return ParseOutcome::Refused;
  }
  *to = value;
  return ParseOutcome::Run;
}

// A decimal number of seconds: digits with at most one point.
bool ParseSeconds(std::string_view text, double* value) {
  // The scan comes first because from_chars and strtod also read signs, exponents, "inf" and
  // "nan". ".5" and "5." pass; "1e3", "-1" and a lone "." do not.
  size_t points = 0, digits = 0;
  for (char c : text) {
    if (c == '.') ++points;
    else if (c >= '0' && c <= '9') ++digits;
    else return false;
  }
  if (digits == 0 || points > 1) return false;
#if defined(__cpp_lib_to_chars)
  // After the scan this can fail only on a number out of a double's range, or if part of the text
  // were left unread.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
#else
  // A C library without floating-point from_chars (the WebAssembly build's):
  // the text is digits and a point only, which strtod reads in any locale
  // whose decimal point is '.', and the host never sets another.
  const std::string copy(text);
  // strtod reports overflow through errno and does not clear it on success, so errno must be zero
  // before the call.
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(copy.c_str(), &end);
  return errno == 0 && end == copy.c_str() + copy.size();
#endif
}

// Made from the movie code's own list, so the refusal of a --movie-size names the sizes that
// FindMovieSize searches.
std::string MovieSizeList(std::string_view separator = ", ") {
  std::string list;
  for (const movie::MovieSize& size : movie::MovieSizes()) {
    if (!list.empty()) list += separator;
    list += std::to_string(size.width) + "x" + std::to_string(size.height);
  }
  return list;
}

// A --movie- option: noted, so that one given without --movie is refused.
void NoteMovieOption(const char* name, Options* o) {
  // Only the first is kept, for the message in ParseOptions. It cannot be refused here, as --movie
  // may still follow on the command line.
  if (o->movie_option.empty()) o->movie_option = name;
}

ParseOutcome TakeMovieView(const char* name, const std::string& value, std::string* to, Options* o,
                           std::string* why) {
  // Noted before the value is checked, but a bad value ends the parsing at once, so the user hears
  // of the value and not of the absent --movie.
  NoteMovieOption(name, o);
  movie::View view;
  // Parsed only to refuse a bad view early; the text is stored as typed, and the parsed view is
  // dropped.
  if (!movie::ParseView(value, &view, why)) return ParseOutcome::Refused;
  *to = value;
  return ParseOutcome::Run;
}

// Builds the rows in the order the help shows them. An empty value text marks an option that takes
// none, and ParseOptions relies on that to decide whether the next argument belongs to it. A
// handler gets the value, the options to fill and the place for a reason; it must give that reason
// when it refuses.
std::vector<OptionSpec> MakeOptionTable() {
  const std::string displays = ChoiceList(kDisplayChoices, "|");
  return {
      {"--display", displays, "needs a value: " + ChoiceAlternatives(kDisplayChoices),
       {"where the PC's screen shows (default: a window", "where one can be opened, else the terminal;",
        "web: a page for a browser, at the address", "printed on standard error)"},
       [](const std::string& v, Options* o, std::string* why) { return TakeChoice(kDisplayChoices, v, &o->display, why); }},
      {"--keys", "SCRIPT", "needs a key script", {"keys to type, e.g. --keys \"r shot:a.png Esc\""}, TakeKeys},
      {"--keys-file", "FILE", "needs a file name", {"the key script, read from a file"}, TakeKeysFile},
      {"--vbe", ChoiceList(kVbeChoices, "|"), "needs a value: " + ChoiceAlternatives(kVbeChoices),
       {"the VBE version the video BIOS reports (3.0)"},
       [](const std::string& v, Options* o, std::string* why) {
         Vbe vbe{};
         if (TakeChoice(kVbeChoices, v, &vbe, why) != ParseOutcome::Run) return ParseOutcome::Refused;
         o->config.vbe_present = vbe.present;
         // With "none" the version keeps its earlier value, which does no harm: comparisons of the
         // VBE setting test vbe_present before it.
         if (vbe.present) o->config.vbe_version = vbe.version;
         return ParseOutcome::Run;
       }},
      {"--modes", "HEX,HEX,...", "needs a list of mode numbers in hex, such as 101,103",
       {"the VBE modes the video BIOS knows (all)"},
       [](const std::string& v, Options* o, std::string* why) {
         return ParseModes(v, &o->config.vbe_modes, why) ? ParseOutcome::Run : ParseOutcome::Refused;
       }},
      {"--no-window-function", "", "", {"mode records carry no direct window function"},
       [](const std::string&, Options* o, std::string*) {
         o->config.window_function = false;
         return ParseOutcome::Run;
       }},
      {"--memory", "KIB", "needs a size in KiB",
       {"conventional memory, " + std::to_string(kMinMemoryKib) + " to " + std::to_string(kMaxMemoryKib) + " KiB (" +
        std::to_string(kMaxMemoryKib) + ")"},
       [](const std::string& v, Options* o, std::string* why) {
         return TakeNumber(v, kMinMemoryKib, kMaxMemoryKib, "a size in KiB", &o->config.memory_kib, why);
       }},
      {"--scale", "N", "needs a whole number", {"a window of N x 640 x 480, 1 to " + std::to_string(kMaxScale)},
       [](const std::string& v, Options* o, std::string* why) {
         return TakeNumber(v, 1, kMaxScale, "a whole number", &o->scale, why);
       }},
      {"--terminal-graphics", ChoiceList(kGraphicsChoices, "|"), "needs a value: " + ChoiceList(kGraphicsChoices),
       {"how the terminal shows pictures (auto: what", "the terminal is known to speak, else symbols)"},
       [](const std::string& v, Options* o, std::string* why) {
         return TakeChoice(kGraphicsChoices, v, &o->terminal_graphics, why);
       }},
      {"--terminal-colors", ChoiceList(kColourChoices, "|"), "needs a value: " + ChoiceList(kColourChoices),
       {"the terminal's colours (auto: from COLORTERM", "and TERM)"},
       [](const std::string& v, Options* o, std::string* why) {
         return TakeChoice(kColourChoices, v, &o->terminal_colours, why);
       }},
      {"--web-port", "N", "needs a port number", {"the web page's port (0: a free one)"},
       [](const std::string& v, Options* o, std::string* why) {
         // Range-checked as an int before it is narrowed. Cast straight to 16 bits, 70000 would
         // become port 4464.
         int port = 0;
         if (TakeNumber(v, 0, kMaxPort, "a port number", &port, why) != ParseOutcome::Run) return ParseOutcome::Refused;
         o->web.port = static_cast<uint16_t>(port);
         return ParseOutcome::Run;
       }},
      {"--web-address", "ADDR", "needs an IP address, such as 127.0.0.1",
       {"listen on ADDR instead of 127.0.0.1 only:", "other machines may reach the page (warned)"},
       [](const std::string& v, Options* o, std::string* why) {
         // Sixteen bytes hold an IPv6 address, the longer of the two kinds. The bytes only prove
         // that the text is an address; host names fail, since inet_pton looks nothing up.
         unsigned char address[16];
         if (inet_pton(AF_INET, v.c_str(), address) != 1 && inet_pton(AF_INET6, v.c_str(), address) != 1) {
           *why = QuotedCulprit(v) + " is not an IP address, such as 127.0.0.1 or ::1";
           return ParseOutcome::Refused;
         }
         o->web.address = v;
         return ParseOutcome::Run;
       }},
      {"--web-open", "", "", {"open the web page with xdg-open"},
       [](const std::string&, Options* o, std::string*) {
         o->web.open = true;
         return ParseOutcome::Run;
       }},
      {"--record", "FILE", "needs a file name",
       {"what is typed, as a key script that replays", "the run exactly, with a digest of the screen",
        "at each wait (## screen ...)"},
       [](const std::string& v, Options* o, std::string* why) { return TakeName(v, "needs a file name", &o->record_file, why); }},
      {"--verify", "", "",
       {"replaying a recording, stop (status 125) at", "the first wait unlike its digest"},
       [](const std::string&, Options* o, std::string*) {
         o->verify = true;
         return ParseOutcome::Run;
       }},
      {"--frames", "DIR", "needs a folder",
       {"a PNG of the screen at each wait into an", "empty folder: frame-00001.png and up"},
       [](const std::string& v, Options* o, std::string* why) { return TakeName(v, "needs a folder", &o->frames_dir, why); }},
      {"--movie", "FILE", "needs a file name (.mp4, .webm, .gif) or a folder",
       {"a zoom video, made by typing each view into", "the program and rendering it: FILE.mp4,",
        ".webm or .gif (made by ffmpeg), or a folder", "of PNGs, frame-00001.png and up"},
       [](const std::string& v, Options* o, std::string* why) {
         return TakeName(v, "needs a file name (.mp4, .webm, .gif) or a folder", &o->movie_file, why);
       }},
      {"--movie-from", "VIEW", "needs a view, \"CX CY R\"",
       {"the first view, \"CX CY R\": its centre and", "radius (the start view, \"-0.5 0 2\")"},
       [](const std::string& v, Options* o, std::string* why) {
         return TakeMovieView("--movie-from", v, &o->movie_from, o, why);
       }},
      {"--movie-to", "VIEW", "needs a view, \"CX CY R\"",
       {"the last view, \"CX CY R\"; without it, the", "key script's last view, its centre kept", "all along"},
       [](const std::string& v, Options* o, std::string* why) {
         return TakeMovieView("--movie-to", v, &o->movie_to, o, why);
       }},
      {"--movie-seconds", "S", "needs a number of seconds", {"the video's length (10)"},
       [](const std::string& v, Options* o, std::string* why) {
         NoteMovieOption("--movie-seconds", o);
         double seconds = 0;
         // Zero is refused here, but a tiny length passes, such as 0.01. Whether it makes enough
         // frames depends on --movie-fps too, so ParseOptions checks that at the end.
         if (!ParseSeconds(v, &seconds) || seconds <= 0 || seconds > kMaxMovieSeconds) {
           *why = QuotedCulprit(v) + " is not a number of seconds above 0 and at most " +
                  std::to_string(static_cast<int>(kMaxMovieSeconds));
           return ParseOutcome::Refused;
         }
         o->movie_seconds = seconds;
         return ParseOutcome::Run;
       }},
      {"--movie-fps", "F", "needs a whole number of frames a second",
       {"frames a second, 1 to " + std::to_string(kMaxMovieFps) + " (30)"},
       [](const std::string& v, Options* o, std::string* why) {
         NoteMovieOption("--movie-fps", o);
         return TakeNumber(v, 1, kMaxMovieFps, "a whole number", &o->movie_fps, why);
       }},
      {"--movie-size", "WxH", "needs a size, such as 640x480",
       {"the mode the frames are made in: 320x200,", "640x400, 640x480 (the default), 800x600,", "1024x768 or 1280x1024"},
       [](const std::string& v, Options* o, std::string* why) {
         NoteMovieOption("--movie-size", o);
         // Width and height are set together from one row, so they always form a size the program
         // has a mode for.
         const movie::MovieSize* size = movie::FindMovieSize(v);
         if (size == nullptr) {
           *why = QuotedCulprit(v) + " is not one of the program's modes (" + MovieSizeList() + ")";
           return ParseOutcome::Refused;
         }
         o->movie_width = size->width;
         o->movie_height = size->height;
         return ParseOutcome::Run;
       }},
      {"--help", "", "", {"this text"}, [](const std::string&, Options*, std::string*) { return ParseOutcome::Help; },
       "-h"},
      {"--version", "", "", {"the program's version"},
       [](const std::string&, Options*, std::string*) { return ParseOutcome::Version; }},
  };
}

// The alias is compared only where there is one; otherwise an empty argument would match the first
// row without an alias. The pointer stays valid, since the table lives as long as the process.
const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& option : OptionTable())
    if (name == option.name || (!option.alias.empty() && name == option.alias)) return &option;
  return nullptr;
}

// Where the help of an option starts; a longer option and value take a line of their own.
constexpr size_t kHelpColumn = 34;

}  // namespace

// Built on the first call and shared from then on. The language makes that first call safe from
// several threads.
const std::vector<OptionSpec>& OptionTable() {
  static const std::vector<OptionSpec> table = MakeOptionTable();
  return table;
}

// The last part of the path: "/usr/bin/x" gives "x". A null argv0, or one that ends in a slash,
// gives the default name.
std::string ProgramName(const char* argv0) {
  std::string_view name = argv0 != nullptr ? argv0 : "vorlenta";
  size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return name.empty() ? "vorlenta" : std::string(name);
}

std::string UsageText(const std::string& program) {
  std::string text = "Usage: " + program +
                     " [options]\n"
                     "A keyboard-driven viewer of the Mandelbrot set, on a virtual PC.\n"
                     "\n";
  for (const OptionSpec& option : OptionTable()) {
    std::string line = "  " + option.name;
    if (!option.value.empty()) line += " " + option.value;
    bool first = true;
    // At least two blanks must part the option from its help, so up to 32 characters fit. "
    // --keys SCRIPT" has 15 and is padded to column 34; the --display line has 36 and is written
    // alone.
    if (line.size() + 2 > kHelpColumn) {
      text += line + "\n";
      line.clear();
    }
    for (const std::string& help : option.help) {
      // Only the first help line may share the option's line, and only if that was not already
      // written out; the others start from blanks.
      if (!first || line.empty()) line = std::string(kHelpColumn, ' ');
      else line.resize(kHelpColumn, ' ');
      text += line + help + "\n";
      first = false;
    }
  }
  return text +
         "\n"
         "Key script: blank-separated tokens. A printable character types itself; key names\n"
         "(any case): Esc Enter Backspace Tab Space F1..F12 Up Down Left Right Home End PgUp\n"
         "PgDn Ins Del KpPlus KpMinus KpEnter KpMultiply KpSlash KpPeriod Kp0..Kp9\n"
         "CapsLock NumLock ScrollLock Break Pause, or a character key, after any of\n"
         "Shift+ RShift+ Ctrl+ Alt+; \"text\" types each character; press:KEY and\n"
         "release:KEY put one key (Shift RShift Ctrl RCtrl Alt RAlt, a key name or an\n"
         "unshifted character) down and leave it there, or let it go; now:KEY presses a\n"
         "key while the program works;\n"
         "after:N:KEY presses it while the program works, at its N-th use of the PC\n"
         "(outside the keyboard interrupt) since the last wait at which the script typed;\n"
         "shot:FILE.png and text:FILE save the screen when the program next waits for a\n"
         "key; ## begins a comment to the end of the line (a lone # types #).\n";
}

// Rounded to the nearest frame, halves upwards: 2.5 s at 25 frames a second is 62.5 and gives 63.
int MovieFrames(const Options& options) {
  return static_cast<int>(std::lround(options.movie_seconds * options.movie_fps));
}

// Starts from defaults, so nothing set in *options earlier survives. On a refusal *error names the
// option and the reason, and *options may be partly filled. Help and Version leave *error as it
// was.
ParseOutcome ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  *options = Options{};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string name = arg, value;
    bool inline_value = false;
    // Split at the first "=" only, so --keys=a=b has the value "a=b". Arguments without two
    // leading dashes are not split. inline_value tells "--keys=", an empty value, from "--keys"
    // with its value still to come.
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_value = true;
    }
    const OptionSpec* option = FindOption(name);
    if (option == nullptr) {
      *error = arg.rfind("-", 0) == 0 ? Culprit(arg) + ": no such option" : QuotedCulprit(arg) + ": unexpected argument";
      return ParseOutcome::Refused;
    }
    std::string why;
    // An option that wants a value takes the next argument whatever it looks like: in "--keys
    // --verify" the script is "--verify".
    if (option->value.empty()) {
      if (inline_value) why = "takes no value";
    } else if (!inline_value) {
      // The value is the next argument.
      if (i + 1 < argc) value = argv[++i];
      else why = option->missing;
    }
    // A reason already set means the value is missing or unwanted, and the handler is then not
    // called.
    ParseOutcome outcome = why.empty() ? option->take(value, options, &why) : ParseOutcome::Refused;
    // The table's name is stored, without any "=value", because TakeRecordedPc looks options up
    // here by name. An option given twice appears twice.
    if (outcome == ParseOutcome::Run) options->given.push_back(option->name);
    if (outcome == ParseOutcome::Refused) *error = Culprit(name) + ": " + why;
    // Help and Version leave here too, so arguments after them are not read and the checks on
    // combinations below are skipped.
    if (outcome != ParseOutcome::Run) return outcome;
  }
  // Checks on combinations wait until the loop is done, so the order of the options on the command
  // line does not matter.
  if (options->movie_file.empty() && !options->movie_option.empty()) {
    *error = options->movie_option + ": only with --movie FILE";
    return ParseOutcome::Refused;
  }
  if (!options->movie_file.empty()) {
    if (!options->record_file.empty() || !options->frames_dir.empty()) {
      *error = std::string(options->record_file.empty() ? "--frames" : "--record") +
               ": not with --movie, which types keys of its own";
      return ParseOutcome::Refused;
    }
    if (options->movie_to.empty() && !options->has_script) {
      *error = "--movie: needs a view to fly to: --movie-to \"CX CY R\", or a key script (--keys, --keys-file) "
               "whose last view it is";
      return ParseOutcome::Refused;
    }
    // Seconds and rate are each in range by now, yet their product may be too small: 1 s at 1
    // frame a second makes one frame.
    if (MovieFrames(*options) < 2) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", options->movie_seconds);
      *error = std::string("--movie-seconds: ") + seconds + " s at " + std::to_string(options->movie_fps) +
               " frames a second is less than the two frames a flight needs";
      return ParseOutcome::Refused;
    }
  }
  // Tests for a script from either option, since --keys sets the same flag as --keys-file.
  if (options->verify && !options->has_script) {
    *error = "--verify: needs a recording to replay, given with --keys-file";
    return ParseOutcome::Refused;
  }
  return ParseOutcome::Run;
}

// Writes the PC as options that ParseOptions can read back, for instance "--vbe 2.0 --memory 512
// --modes 101,103". An empty mode list means all modes and is left out, as is the window function
// while it is on.
std::string PcOptionsText(const pc::Config& config) {
  std::string vbe = "none";
  for (const auto& c : kVbeChoices)
    if (c.value.present && config.vbe_present && c.value.version == config.vbe_version) vbe = std::string(c.text);
  std::string text = "--vbe " + vbe + " --memory " + std::to_string(config.memory_kib);
  if (!config.vbe_modes.empty()) {
    text += " --modes ";
    for (size_t i = 0; i < config.vbe_modes.size(); ++i) {
      // A 16-bit mode has at most four hex digits, so the buffer has room to spare.
      char hex[8];
      std::snprintf(hex, sizeof hex, "%X", config.vbe_modes[i]);
      text += (i > 0 ? "," : "") + std::string(hex);
    }
  }
  if (!config.window_function) text += " --no-window-function";
  return text;
}

// Expects the program's name first in `words`, then its PC options. Everything is checked before
// the first write, so on false *options is unchanged.
bool TakeRecordedPc(const std::vector<std::string>& words, const std::string& program, Options* options,
                    std::string* why) {
  if (words.empty() || words[0] != program) {
    *why = "it was recorded with " + (words.empty() ? std::string("no program") : Culprit(words[0])) +
           ", not " + program + "; replay it with that program";
    return false;
  }
  // The strings are complete before their addresses are taken; adding to args afterwards could
  // move them and leave argv dangling. No closing null is added, as ParseOptions goes by the
  // count.
  std::vector<std::string> args = {program};
  args.insert(args.end(), words.begin() + 1, words.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  Options recorded;
  std::string error;
  if (ParseOptions(static_cast<int>(argv.size()), argv.data(), &recorded, &error) != ParseOutcome::Run) {
    *why = "its PC options cannot be read: " + error;
    return false;
  }
  // The parser accepts every option of the host, but a recording may set only the PC. A --keys or
  // --record in it is refused here.
  for (const std::string& name : recorded.given) {
    if (name != "--vbe" && name != "--modes" && name != "--memory" && name != "--no-window-function") {
      *why = "its PC options cannot be read: " + name + " is not one";
      return false;
    }
  }
  // Each PC option: as recorded, unless the command line asks for another.
  const pc::Config& want = recorded.config;
  pc::Config& have = options->config;
  // Compares the two PCs option by option. Two PCs without VBE are equal whatever their versions
  // hold, and mode lists must agree in order as well.
  struct Pair {
    const char* name;
    bool same;
  } pairs[] = {
      {"--vbe", want.vbe_present == have.vbe_present && (!want.vbe_present || want.vbe_version == have.vbe_version)},
      {"--modes", want.vbe_modes == have.vbe_modes},
      {"--memory", want.memory_kib == have.memory_kib},
      {"--no-window-function", want.window_function == have.window_function},
  };
  for (const Pair& p : pairs) {
    // A difference counts only if the user asked for it. An option not given merely holds its
    // default, which the recording replaces below.
    const bool given = std::find(options->given.begin(), options->given.end(), p.name) != options->given.end();
    if (given && !p.same) {
      *why = "it was recorded on a PC with " + PcOptionsText(want) + ", and " + p.name +
             " here differs (this command line gives " + PcOptionsText(have) + "); leave " + p.name +
             " out to replay on the recording's PC";
      return false;
    }
  }
  // Options given here were found equal to the recording's, so only the others need copying. One
  // the recording leaves out takes the default held in `recorded`.
  const bool vbe_given = std::find(options->given.begin(), options->given.end(), "--vbe") != options->given.end();
  const bool modes_given = std::find(options->given.begin(), options->given.end(), "--modes") != options->given.end();
  const bool memory_given = std::find(options->given.begin(), options->given.end(), "--memory") != options->given.end();
  if (!vbe_given) {
    have.vbe_present = want.vbe_present;
    have.vbe_version = want.vbe_version;
  }
  if (!modes_given) have.vbe_modes = want.vbe_modes;
  if (!memory_given) have.memory_kib = want.memory_kib;
  have.window_function = want.window_function;  // given here only as false, which must match
  return true;
}

}  // namespace host
