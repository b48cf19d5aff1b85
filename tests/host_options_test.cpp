// The host's command line: what it accepts and fills in, what it refuses and
// how the refusal names the culprit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/script/options.h"

namespace {

using host::Display;
using host::ParseOutcome;

// Runs the parser on an argv like the one main gets. The arguments are taken by value because argv
// needs writable strings that live until the call returns.
ParseOutcome Parse(std::vector<std::string> args, host::Options* options, std::string* error) {
  // The program name goes in before any pointer is taken, as the insertion moves the strings and
  // would leave earlier pointers dangling.
  args.insert(args.begin(), "vorlenta");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The closing null is part of argv but not of the count, which is why argc comes from args and
  // not from argv.
  argv.push_back(nullptr);
  return host::ParseOptions(static_cast<int>(args.size()), argv.data(), options, error);
}

TEST(HostOptions, DefaultsWithNoArguments) {
  host::Options o;
  std::string error;
  ASSERT_EQ(Parse({}, &o, &error), ParseOutcome::Run);
  EXPECT_EQ(o.display, Display::Automatic);
  EXPECT_FALSE(o.has_script);
  EXPECT_TRUE(o.config.vbe_present);
  // The version holds the major number in the high byte and the minor in the low one, so 1.2 is
  // 0x0102.
  EXPECT_EQ(o.config.vbe_version, 0x0300);
  EXPECT_TRUE(o.config.vbe_modes.empty());
  EXPECT_TRUE(o.config.window_function);
  EXPECT_EQ(o.config.memory_kib, 640);
  // A scale of 0 means none was given; the command line itself refuses --scale 0.
  EXPECT_EQ(o.scale, 0);
  EXPECT_EQ(o.terminal_graphics, host::TerminalGraphics::Automatic);
  EXPECT_EQ(o.terminal_colours, host::TerminalColours::Automatic);
  EXPECT_EQ(o.web.address, "127.0.0.1");
  EXPECT_EQ(o.web.port, 0);
  EXPECT_FALSE(o.web.open);
}

TEST(HostOptions, AcceptedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    // A plain function pointer, so the lambdas below can capture nothing and see only the options
    // passed to them.
    void (*check)(const host::Options&);
  };
  // Values are taken both as the next argument and after an equals sign. An empty --keys= still
  // counts as a script, which is why has_script is kept apart from the text. Mode numbers are
  // hexadecimal with or without 0x, so 13 is 0x13, and they keep their order. When --display is
  // repeated, the last one wins.
  const Case cases[] = {
      {{"--display", "none"}, [](const host::Options& o) { EXPECT_EQ(o.display, Display::None); }},
      {{"--display=terminal"}, [](const host::Options& o) { EXPECT_EQ(o.display, Display::Terminal); }},
      {{"--display", "window"}, [](const host::Options& o) { EXPECT_EQ(o.display, Display::Window); }},
      {{"--keys", "r Esc"},
       [](const host::Options& o) {
         EXPECT_TRUE(o.has_script);
         EXPECT_EQ(o.keys, "r Esc");
       }},
      {{"--keys="}, [](const host::Options& o) { EXPECT_TRUE(o.has_script); }},
      {{"--vbe", "none"}, [](const host::Options& o) { EXPECT_FALSE(o.config.vbe_present); }},
      {{"--vbe", "1.2"}, [](const host::Options& o) { EXPECT_EQ(o.config.vbe_version, 0x0102); }},
      {{"--vbe=2.0"}, [](const host::Options& o) { EXPECT_EQ(o.config.vbe_version, 0x0200); }},
      {{"--modes", "101,0x103,13"},
       [](const host::Options& o) { EXPECT_EQ(o.config.vbe_modes, (std::vector<uint16_t>{0x101, 0x103, 0x13})); }},
      {{"--no-window-function"}, [](const host::Options& o) { EXPECT_FALSE(o.config.window_function); }},
      {{"--memory", "64"}, [](const host::Options& o) { EXPECT_EQ(o.config.memory_kib, 64); }},
      {{"--memory=640"}, [](const host::Options& o) { EXPECT_EQ(o.config.memory_kib, 640); }},
      {{"--scale", "3"}, [](const host::Options& o) { EXPECT_EQ(o.scale, 3); }},
      {{"--terminal-graphics", "sixel"},
       [](const host::Options& o) { EXPECT_EQ(o.terminal_graphics, host::TerminalGraphics::Sixel); }},
      {{"--terminal-graphics=kitty"},
       [](const host::Options& o) { EXPECT_EQ(o.terminal_graphics, host::TerminalGraphics::Kitty); }},
      {{"--terminal-colors", "256"},
       [](const host::Options& o) { EXPECT_EQ(o.terminal_colours, host::TerminalColours::Indexed256); }},
      {{"--terminal-colors=16"},
       [](const host::Options& o) { EXPECT_EQ(o.terminal_colours, host::TerminalColours::Ansi16); }},
      {{"--display", "web", "--web-port", "8080", "--web-open"},
       [](const host::Options& o) {
         EXPECT_EQ(o.display, Display::Web);
         EXPECT_EQ(o.web.port, 8080);
         EXPECT_TRUE(o.web.open);
       }},
      {{"--web-port=65535"}, [](const host::Options& o) { EXPECT_EQ(o.web.port, 65535); }},
      {{"--web-address", "::1"}, [](const host::Options& o) { EXPECT_EQ(o.web.address, "::1"); }},
      {{"--web-address=0.0.0.0"}, [](const host::Options& o) { EXPECT_EQ(o.web.address, "0.0.0.0"); }},
      {{"--display", "none", "--display", "window"},
       [](const host::Options& o) { EXPECT_EQ(o.display, Display::Window); }},
  };
  for (const Case& c : cases) {
    // Fresh options for each case, so that nothing set by an earlier one can satisfy a check.
    host::Options o;
    std::string error;
    ASSERT_EQ(Parse(c.args, &o, &error), ParseOutcome::Run) << c.args[0] << ": " << error;
    c.check(o);
  }
}

TEST(HostOptions, HelpAndVersion) {
  host::Options o;
  std::string error;
  EXPECT_EQ(Parse({"--help"}, &o, &error), ParseOutcome::Help);
  // Version is reported even when a valid option stands before it.
  EXPECT_EQ(Parse({"--display", "none", "--version"}, &o, &error), ParseOutcome::Version);
  EXPECT_NE(host::UsageText("vorlenta").find("--no-window-function"), std::string::npos);
  EXPECT_EQ(host::ProgramName("/usr/bin/vorlenta-vbe12"), "vorlenta-vbe12");
}

// The option as its line in the manual page's OPTIONS names it, in the help's
// spelling: `.BR \-\-vbe " " \fInone\fR | \fI1.2\fR` is "--vbe none|1.2".
std::string ManualOption(std::string line) {
  // Drops the macro, such as .BR, up to the first space. In a line without a space find gives
  // npos, and adding 1 wraps it to 0, so the line is kept whole.
  line = line.substr(line.find(' ') + 1);
  std::string plain;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line.compare(i, 2, "\\-") == 0) {
      plain += '-';
      // Steps over the second character of the escape; the loop steps over the first.
      ++i;
    } else if (line.compare(i, 3, "\\fI") == 0 || line.compare(i, 3, "\\fR") == 0) {
      // A font change is three characters long: two are skipped here and the third by the loop.
      i += 2;
    } else if (line[i] != '"') {
      plain += line[i];
    }
  }
  std::string spelled;
  for (char c : plain) {
    // Quoted blanks and the blanks between the macro's arguments pile up, so runs shrink to one
    // space, and spaces at the start or after a bar go. For --vbe the three spaces before none
    // become one, and "none | 1.2" becomes "none|1.2".
    if (c == ' ' && (spelled.empty() || spelled.back() == ' ' || spelled.back() == '|')) continue;
    // One pop is enough, because the line above never lets two spaces in a row through.
    if (c == '|' && !spelled.empty() && spelled.back() == ' ') spelled.pop_back();
    spelled += c;
  }
  return spelled;
}

// The help is made from the option table; the manual page is written by hand
// and must list the same options, in the same order, with the same values.
TEST(HostOptions, HelpAndManualPageListTheOptionTable) {
  std::ifstream page(VORLENTA_MANUAL_PAGE);
  ASSERT_TRUE(page) << VORLENTA_MANUAL_PAGE;
  std::vector<std::string> listed;
  std::string synopsis, line, section;
  bool after_tp = false;
  while (std::getline(page, line)) {
    if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
    if (section == "SYNOPSIS") synopsis += line + "\n";
    if (section == "OPTIONS" && after_tp) listed.push_back(ManualOption(line));
    // Set at the end of each pass, so it tells the next pass that its line follows a .TP and names
    // an option.
    after_tp = line == ".TP";
  }
  std::vector<std::string> table;
  const std::string help = host::UsageText("vorlenta");
  for (const host::OptionSpec& option : host::OptionTable()) {
    // An option without a value is spelled by its name alone, with no trailing space.
    const std::string spelled = option.value.empty() ? option.name : option.name + " " + option.value;
    table.push_back(spelled);
    const size_t at = help.find("\n  " + spelled);
    // The 3 counts the newline and the two spaces of the search text. The character after the
    // spelling must be a space or a newline, or else an option could be matched by a longer one
    // that starts the same way. The npos test comes first in the condition, so help is not indexed
    // when nothing was found.
    const size_t after = at + 3 + spelled.size();
    EXPECT_TRUE(at != std::string::npos && (help[after] == ' ' || help[after] == '\n')) << spelled;
    std::string escaped;
    // The page writes each dash as \-, so --vbe is searched for as \-\-vbe.
    for (char c : option.name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    if (option.name != "--help" && option.name != "--version") {
      EXPECT_NE(synopsis.find(escaped), std::string::npos) << option.name << " is not in the SYNOPSIS";
    }
  }
  // Comparing the whole lists checks the order and catches an option that only the page has.
  EXPECT_EQ(listed, table);
}

TEST(HostOptions, RefusedCommandLinesNameTheCulprit) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  // The texts are fragments to be found in the message. Numbers must be whole and in range: 12k,
  // -5 and a value too large for 32 bits are refused and not cut short or wrapped. --keys and
  // --keys-file exclude each other, and --keys may not be repeated. Bytes that could upset a
  // terminal are shown escaped: ESC becomes \x1B, and a lone C3 becomes \xC3, while the complete
  // UTF-8 pair C3 A9 stays as it is.
  const Case cases[] = {
      {{"--bogus"}, "--bogus: no such option"},
      {{"stray"}, "'stray': unexpected argument"},
      {{"--display"}, "--display: needs a value"},
      {{"--display", "tv"}, "--display: 'tv' is not one of"},
      {{"--display="}, "--display: '' is not one of"},
      {{"--vbe", "2"}, "--vbe: '2' is not one of"},
      {{"--vbe", "4.0"}, "--vbe: '4.0'"},
      {{"--modes", ""}, "--modes: an empty mode"},
      {{"--modes", "101,,103"}, "--modes: an empty mode"},
      {{"--modes", "101,xyz"}, "--modes: 'xyz' is not a mode number"},
      {{"--modes", "8000"}, "--modes: '8000'"},
      {{"--modes", "101,110"}, "--modes: '110' is not a graphics mode of the adapter (13, 100, 101, 103, 105, 107, 120)"},
      {{"--modes", "3"}, "--modes: '3' is not a graphics mode"},
      {{"--modes", "0x"}, "--modes: '0x'"},
      {{"--memory", "63"}, "--memory: '63' is not a size in KiB from 64 to 640"},
      {{"--memory", "641"}, "--memory: '641'"},
      {{"--memory", "12k"}, "--memory: '12k'"},
      {{"--memory", "-5"}, "--memory: '-5'"},
      {{"--memory", "99999999999"}, "--memory: '99999999999'"},
      {{"--scale", "0"}, "--scale: '0'"},
      {{"--scale"}, "--scale: needs a whole number"},
      {{"--terminal-graphics", "ascii"},
       "--terminal-graphics: 'ascii' is not one of auto, symbols, sixel, kitty, iterm2"},
      {{"--terminal-graphics"}, "--terminal-graphics: needs a value"},
      {{"--terminal-colors", "24bit"}, "--terminal-colors: '24bit' is not one of auto, truecolor, 256, 16"},
      {{"--terminal-colors="}, "--terminal-colors: '' is not one of"},
      {{"--no-window-function=1"}, "--no-window-function: takes no value"},
      {{"--keys", "a", "--keys", "b"}, "--keys: give one key script"},
      {{"--keys", "a", "--keys-file", "f"}, "--keys-file: give one key script"},
      {{"--keys-file", "/no/such/file"}, "--keys-file: cannot read /no/such/file: No such file or directory"},
      {{"--keys-file", "/"}, "--keys-file: cannot read /: not a regular file"},
      {{"--keys-file", "/dev/zero"}, "--keys-file: cannot read /dev/zero: not a regular file"},
      {{"--keys-file", "/no/such\x1b[2J"}, "--keys-file: cannot read /no/such\\x1B[2J: No such file"},
      {{"--web-port", "65536"}, "--web-port: '65536' is not a port number from 0 to 65535"},
      {{"--web-port", "-1"}, "--web-port: '-1'"},
      {{"--web-port"}, "--web-port: needs a port number"},
      {{"--web-address", "localhost"}, "--web-address: 'localhost' is not an IP address"},
      {{"--web-address", "127.0.0.1:80"}, "--web-address: '127.0.0.1:80' is not an IP address"},
      {{"--web-open=yes"}, "--web-open: takes no value"},
      {{"--display", "t\xc3\xa9l\xc3"}, "--display: 't\xc3\xa9l\\xC3' is not one of"},
  };
  for (const Case& c : cases) {
    host::Options o;
    std::string error;
    EXPECT_EQ(Parse(c.args, &o, &error), ParseOutcome::Refused) << c.args[0];
    EXPECT_NE(error.find(c.says), std::string::npos) << "wanted \"" << c.says << "\", got \"" << error << "\"";
  }
}

// A key file is a regular file of sane size, checked without blocking.
TEST(HostOptions, KeysFileThatIsNoScriptIsRefused) {
  const auto dir = std::filesystem::temp_directory_path() / ("vorlenta_keys_dir_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto fifo = dir / "fifo";
  // Opening a pipe for reading blocks until a writer comes, and none ever does here, so a parser
  // that opened it that way would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const auto big = dir / "big";
  // One byte over the limit of 1048576; the file below has exactly that size and must be taken.
  // The temporary stream closes at the end of the statement, so the data is on file before the
  // parser looks.
  std::ofstream(big) << std::string((1 << 20) + 1, ' ');
  const auto limit = dir / "limit";
  std::ofstream(limit) << std::string(1 << 20, ' ');
  struct Case {
    std::filesystem::path file;
    std::string says;  // empty: taken
  };
  const Case cases[] = {
      {fifo, "--keys-file: cannot read " + fifo.string() + ": not a regular file"},
      {big, "--keys-file: " + big.string() + " is larger than 1 MiB"},
      {limit, ""},
  };
  for (const Case& c : cases) {
    host::Options o;
    std::string error;
    const ParseOutcome outcome = Parse({"--keys-file", c.file.string()}, &o, &error);
    if (c.says.empty()) {
      EXPECT_EQ(outcome, ParseOutcome::Run) << error;
    } else {
      EXPECT_EQ(outcome, ParseOutcome::Refused) << c.file;
      // The whole message is compared here, not a fragment of it.
      EXPECT_EQ(error, c.says);
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(HostOptions, KeysFileIsReadWholeWithoutALeadingByteOrderMark) {
  struct Case {
    std::string contents;
    std::string keys;
  };
  // Newlines and quotes must arrive unchanged. In the second case only the three bytes EF BB BF
  // are dropped. The hex escape before "i" ends there because i is no hex digit; a text starting
  // with a to f or a digit would be swallowed by it.
  const Case cases[] = {
      {"i\nEnter\n\"1 2\"\n", "i\nEnter\n\"1 2\"\n"},
      {"\xEF\xBB\xBFi Esc", "i Esc"},
  };
  auto path = std::filesystem::temp_directory_path() / ("vorlenta_keys_" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    // Opening the stream truncates the file, so one path serves all cases with nothing left from
    // the case before.
    std::ofstream(path) << c.contents;
    host::Options o;
    std::string error;
    ASSERT_EQ(Parse({"--keys-file", path.string()}, &o, &error), ParseOutcome::Run) << error;
    EXPECT_TRUE(o.has_script);
    EXPECT_EQ(o.keys, c.keys);
    // The path is kept beside the contents that were read from it.
    EXPECT_EQ(o.keys_file, path.string());
  }
  std::filesystem::remove(path);
}

}  // namespace
