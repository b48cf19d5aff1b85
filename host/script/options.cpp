#include "host/script/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <string_view>

#include "host/shared/culprit.h"
#include "pc/video.h"

namespace host {

namespace {

struct VbeChoice {
  std::string_view text;
  bool present;
  uint16_t version;  // BCD, as the BIOS reports it
};

constexpr VbeChoice kVbeChoices[] = {
    {"none", false, 0},
    {"1.2", true, 0x0102},
    {"2.0", true, 0x0200},
    {"3.0", true, 0x0300},
};

template <class T>
struct NamedChoice {
  std::string_view text;
  T value;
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

// "a, b, c": the choices, for a refusal.
template <class T, size_t N>
std::string ChoiceList(const NamedChoice<T> (&choices)[N]) {
  std::string list;
  for (const auto& c : choices) {
    if (!list.empty()) list += ", ";
    list += c.text;
  }
  return list;
}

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

constexpr uint32_t kMaxModeNumber = 0x7FFF;  // bit 15 asks the BIOS to keep video memory

// Whole decimal number, nothing else.
bool ParseInt(std::string_view text, int* value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

// The adapter's graphics modes in hex, for a refusal.
std::string KnownModes() {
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

bool ParseModes(std::string_view text, std::vector<uint16_t>* modes, std::string* why) {
  modes->clear();
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string_view item = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    std::string_view digits = item;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
    uint32_t mode = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), mode, 16);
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
  const std::string name = Culprit(path);
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *why = "cannot read " + name + ": not a regular file";
    return false;
  }
  text->clear();
  // Read to one byte past the limit, so a file that grows meanwhile is caught too.
  char buffer[4096];
  int errnum = 0;
  while (static_cast<off_t>(text->size()) <= kMaxKeyFileBytes) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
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
  const size_t mark = text->size() - WithoutByteOrderMark(*text).size();
  text->erase(0, mark);
  return true;
}

}  // namespace

std::string ProgramName(const char* argv0) {
  std::string_view name = argv0 != nullptr ? argv0 : "vorlenta";
  size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return name.empty() ? "vorlenta" : std::string(name);
}

std::string UsageText(const std::string& program) {
  return "Usage: " + program +
         " [options]\n"
         "A keyboard-driven viewer of the Mandelbrot set, on a virtual PC.\n"
         "\n"
         "  --display window|terminal|none  where the PC's screen shows (default: a window\n"
         "                                  where one can be opened, else the terminal)\n"
         "  --keys SCRIPT                   keys to type, e.g. --keys \"i Enter shot:a.png Esc\"\n"
         "  --keys-file FILE                the key script, read from a file\n"
         "  --vbe none|1.2|2.0|3.0          the VBE version the video BIOS reports (3.0)\n"
         "  --modes HEX,HEX,...             the VBE modes the video BIOS knows (all)\n"
         "  --no-window-function            mode records carry no direct window function\n"
         "  --memory KIB                    conventional memory, 64 to 640 KiB (640)\n"
         "  --scale N                       a window of N x 640 x 480, 1 to 16\n"
         "  --terminal-graphics auto|symbols|sixel|kitty|iterm2\n"
         "                                  how the terminal shows pictures (auto: what\n"
         "                                  the terminal is known to speak, else symbols)\n"
         "  --terminal-colors auto|truecolor|256|16\n"
         "                                  the terminal's colours (auto: from COLORTERM\n"
         "                                  and TERM)\n"
         "  --record FILE                   what is typed, as a key script that replays\n"
         "                                  the run exactly, with a digest of the screen\n"
         "                                  at each wait (## screen ...)\n"
         "  --verify                        replaying a recording, stop (status 125) at\n"
         "                                  the first wait unlike its digest\n"
         "  --frames DIR                    a PNG of the screen at each wait into an\n"
         "                                  empty folder: frame-00001.png and up\n"
         "  --help                          this text\n"
         "  --version                       the program's version\n"
         "\n"
         "Key script: blank-separated tokens. A printable character types itself; key names\n"
         "(any case): Esc Enter Backspace Tab Space F1..F12 Up Down Left Right Home End PgUp\n"
         "PgDn Ins Del KpPlus KpMinus KpEnter KpMultiply KpSlash KpPeriod Kp0..Kp9\n"
         "CapsLock NumLock ScrollLock Break Pause, or a character key, after any of\n"
         "Shift+ RShift+ Ctrl+ Alt+; \"text\" types each character; now:KEY presses a key\n"
         "while the program works; after:N:KEY presses it while the program works, at its\n"
         "N-th use of the PC (outside the keyboard interrupt) since the last wait at which\n"
         "the script typed; shot:FILE.png and text:FILE save the screen when the program\n"
         "next waits for a key; ## begins a comment to the end of the line (a lone #\n"
         "types #).\n";
}

ParseOutcome ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  *options = Options{};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string name = arg, value;
    bool inline_value = false;
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inline_value = true;
    }
    auto refuse = [&](const std::string& why) {
      *error = Culprit(name) + ": " + why;
      return ParseOutcome::Refused;
    };
    auto flag = [&]() { return !inline_value; };
    // Takes the value of an option: after "=", or the next argument.
    auto take = [&]() {
      if (inline_value) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };

    if (name == "--help" || name == "-h") {
      if (!flag()) return refuse("takes no value");
      return ParseOutcome::Help;
    }
    if (name == "--version") {
      if (!flag()) return refuse("takes no value");
      return ParseOutcome::Version;
    }
    if (name == "--no-window-function") {
      if (!flag()) return refuse("takes no value");
      options->config.window_function = false;
      continue;
    }
    if (name == "--display") {
      if (!take()) return refuse("needs a value: window, terminal or none");
      if (value == "window") options->display = Display::Window;
      else if (value == "terminal") options->display = Display::Terminal;
      else if (value == "none") options->display = Display::None;
      else return refuse(QuotedCulprit(value) + " is not one of window, terminal, none");
      continue;
    }
    if (name == "--keys" || name == "--keys-file") {
      if (!take()) return refuse(name == "--keys" ? "needs a key script" : "needs a file name");
      bool from_file = name == "--keys-file";
      if (options->has_script) return refuse("give one key script, with --keys or --keys-file, once");
      options->has_script = true;
      if (!from_file) {
        options->keys = value;
        continue;
      }
      std::string why;
      if (value.empty()) return refuse("needs a file name");
      if (!ReadKeyFile(value, &options->keys, &why)) return refuse(why);
      options->keys_file = value;
      continue;
    }
    if (name == "--verify") {
      if (!flag()) return refuse("takes no value");
      options->verify = true;
      continue;
    }
    if (name == "--record" || name == "--frames") {
      if (!take() || value.empty()) return refuse(name == "--record" ? "needs a file name" : "needs a folder");
      (name == "--record" ? options->record_file : options->frames_dir) = value;
      continue;
    }
    if (name == "--vbe") {
      if (!take()) return refuse("needs a value: none, 1.2, 2.0 or 3.0");
      const VbeChoice* choice = nullptr;
      for (const VbeChoice& c : kVbeChoices)
        if (c.text == value) choice = &c;
      if (choice == nullptr) return refuse(QuotedCulprit(value) + " is not one of none, 1.2, 2.0, 3.0");
      options->config.vbe_present = choice->present;
      if (choice->present) options->config.vbe_version = choice->version;
      continue;
    }
    if (name == "--modes") {
      if (!take()) return refuse("needs a list of mode numbers in hex, such as 101,103");
      std::string why;
      if (!ParseModes(value, &options->config.vbe_modes, &why)) return refuse(why);
      continue;
    }
    if (name == "--memory") {
      int kib = 0;
      if (!take()) return refuse("needs a size in KiB");
      if (!ParseInt(value, &kib) || kib < kMinMemoryKib || kib > kMaxMemoryKib)
        return refuse(QuotedCulprit(value) + " is not a size in KiB from " + std::to_string(kMinMemoryKib) + " to " +
                      std::to_string(kMaxMemoryKib));
      options->config.memory_kib = kib;
      continue;
    }
    if (name == "--scale") {
      int scale = 0;
      if (!take()) return refuse("needs a whole number");
      if (!ParseInt(value, &scale) || scale < 1 || scale > kMaxScale)
        return refuse(QuotedCulprit(value) + " is not a whole number from 1 to " + std::to_string(kMaxScale));
      options->scale = scale;
      continue;
    }
    if (name == "--terminal-graphics") {
      if (!take()) return refuse("needs a value: " + ChoiceList(kGraphicsChoices));
      if (!FindChoice(kGraphicsChoices, value, &options->terminal_graphics))
        return refuse(QuotedCulprit(value) + " is not one of " + ChoiceList(kGraphicsChoices));
      continue;
    }
    if (name == "--terminal-colors") {
      if (!take()) return refuse("needs a value: " + ChoiceList(kColourChoices));
      if (!FindChoice(kColourChoices, value, &options->terminal_colours))
        return refuse(QuotedCulprit(value) + " is not one of " + ChoiceList(kColourChoices));
      continue;
    }
    *error = arg.rfind("-", 0) == 0 ? Culprit(arg) + ": no such option" : QuotedCulprit(arg) + ": unexpected argument";
    return ParseOutcome::Refused;
  }
  if (options->verify && !options->has_script) {
    *error = "--verify: needs a recording to replay, given with --keys-file";
    return ParseOutcome::Refused;
  }
  return ParseOutcome::Run;
}

}  // namespace host
