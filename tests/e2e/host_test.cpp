// The host end to end: the real binaries (and the fault probe, a program that
// fails on purpose) run headless with key scripts in a fresh directory.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "e2e/e2e.h"

namespace {

constexpr const char* kHookedWarning = "vector 9 was left hooked";
constexpr const char* kScriptEnded = "script ended while the program waits for a key";

e2e::Result RunProbe(const e2e::fs::path& dir, const std::string& fault, std::vector<std::string> args) {
  e2e::RunSettings settings;
  settings.env = {"VORLENTA_FAULT=" + fault};
  args.insert(args.begin(), {"--display", "none"});
  return e2e::Run(e2e::kFaultProbeBin, args, dir, settings);
}

TEST(E2eHost, EscEndsTheViewerCleanly) {
  e2e::TempDir dir;
  for (const char* bin : {e2e::kBin, e2e::kVbe12Bin}) {
    e2e::Result r = e2e::RunKeys(dir.path(), "Esc", {}, bin);
    EXPECT_EQ(r.exit_code, 0) << bin << "\n" << e2e::Describe(r);
    EXPECT_EQ(r.err.find(kHookedWarning), std::string::npos) << e2e::Describe(r);
  }
}

TEST(E2eHost, CtrlBreakEndsTheViewerWithCaretC) {
  e2e::TempDir dir;
  e2e::Result r = e2e::RunKeys(dir.path(), "Ctrl+Break");
  EXPECT_EQ(r.exit_code, 255) << e2e::Describe(r);
  EXPECT_NE(r.err.find("^C"), std::string::npos) << e2e::Describe(r);
  EXPECT_EQ(r.err.find(kHookedWarning), std::string::npos) << e2e::Describe(r);
}

TEST(E2eHost, KeysReachTheProgramOnePerWait) {
  e2e::TempDir dir;
  e2e::Result r = RunProbe(dir.path(), "echo", {"--keys", "a text:one.txt R Shift+Left text:two.txt Esc"});
  ASSERT_EQ(r.exit_code, 0) << e2e::Describe(r);
  EXPECT_EQ(r.err.find(kHookedWarning), std::string::npos) << e2e::Describe(r);

  // Each text: shows the screen as it was when the program next waited.
  auto one = e2e::ReadTextScreen(dir / "one.txt");
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one[0], "ready");
  EXPECT_EQ(one[1], "0061");
  EXPECT_EQ(one[2], "");
  auto two = e2e::ReadTextScreen(dir / "two.txt");
  ASSERT_FALSE(two.empty());
  EXPECT_EQ(two[2], "0252");  // R: the left Shift held
  EXPECT_EQ(two[3], "824B");  // Shift+Left: extended, left Shift
}

TEST(E2eHost, CtrlBreakEndsWithCaretCAnd255) {
  e2e::TempDir dir;
  e2e::Result r = RunProbe(dir.path(), "echo", {"--keys", "a Ctrl+Break"});
  EXPECT_EQ(r.exit_code, 255) << e2e::Describe(r);
  EXPECT_NE(r.err.find("^C"), std::string::npos) << e2e::Describe(r);
  // Lines already shown at the last wait are not repeated.
  EXPECT_EQ(r.err.find("ready"), std::string::npos) << e2e::Describe(r);
  EXPECT_EQ(r.err.find(kHookedWarning), std::string::npos) << e2e::Describe(r);
}

TEST(E2eHost, ARunOutScriptEndsWith124) {
  e2e::TempDir dir;
  for (const char* keys : {"", "a b"}) {
    e2e::Result r = RunProbe(dir.path(), "echo", {"--keys", keys});
    EXPECT_EQ(r.exit_code, 124) << e2e::Describe(r);
    EXPECT_NE(r.err.find(kScriptEnded), std::string::npos) << e2e::Describe(r);
    EXPECT_EQ(r.err.find(kHookedWarning), std::string::npos) << e2e::Describe(r);
  }
}

TEST(E2eHost, ShotIsThePictureOfTheTextScreen) {
  e2e::TempDir dir;
  e2e::Result r = RunProbe(dir.path(), "echo", {"--keys", "shot:screen.png Esc"});
  ASSERT_EQ(r.exit_code, 0) << e2e::Describe(r);
  auto png = e2e::ReadPng(dir / "screen.png");
  ASSERT_TRUE(png.has_value());
  ASSERT_EQ(png->width, 640u);
  ASSERT_EQ(png->height, 400u);
  // "ready" in light grey on black in the first cell row; black below it.
  const std::array<uint8_t, 3> grey{0xAA, 0xAA, 0xAA}, black{0, 0, 0};
  int lit = 0;
  for (unsigned y = 0; y < 16; ++y)
    for (unsigned x = 0; x < 40; ++x) {
      auto c = png->At(x, y);
      EXPECT_TRUE(c == grey || c == black) << x << "," << y;
      lit += c == grey ? 1 : 0;
    }
  EXPECT_GT(lit, 20);
  for (unsigned y = 16; y < 400; y += 7) EXPECT_EQ(png->At(y % 640, y), black) << y;
}

TEST(E2eHost, RefusedCommandLinesEndWith2AndNameTheCulprit) {
  e2e::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--display", "tv"}, "--display: 'tv'"},
      {{"--bogus"}, "--bogus: no such option"},
      {{"--memory", "9"}, "--memory: '9'"},
      {{"--vbe", "9.9"}, "--vbe: '9.9'"},
      {{"--modes", "1z"}, "--modes: '1z'"},
      {{"--keys-file", "missing.keys"}, "cannot read missing.keys"},
      {{"--display", "none", "--keys", "i Escape"}, "'Escape'"},
      {{"--display", "none", "--keys", "shot:a.gif"}, "'shot:a.gif'"},
  };
  for (const Case& c : cases) {
    e2e::Result r = e2e::Run(e2e::kBin, c.args, dir.path());
    EXPECT_EQ(r.exit_code, 2) << c.says << "\n" << e2e::Describe(r);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << e2e::Describe(r);
    EXPECT_NE(r.err.find("--help"), std::string::npos) << e2e::Describe(r);
  }
}

TEST(E2eHost, AWindowThatCannotOpenIsRefused) {
#ifndef VORLENTA_HAVE_SDL2
  GTEST_SKIP() << "this build has no window";
#endif
  e2e::TempDir dir;
  e2e::RunSettings settings;
  // A video driver that does not exist: no window can open, whatever display this machine has.
  settings.env = {"SDL_VIDEODRIVER=no-such-driver"};
  e2e::Result r = e2e::Run(e2e::kBin, {"--display", "window", "--keys", "Esc"}, dir.path(), settings);
  EXPECT_EQ(r.exit_code, 2) << e2e::Describe(r);
  EXPECT_NE(r.err.find("--display window: "), std::string::npos) << e2e::Describe(r);
  EXPECT_NE(r.err.find("no-such-driver"), std::string::npos) << e2e::Describe(r);
}

// The window lives in a module found beside the program or where it is installed;
// without it, or with one that does not load, no window opens and the user is
// told why. Runs without a window never load SDL2.
TEST(E2eHost, TheWindowModuleIsLoadedOnlyForAWindowAndFromItsPlaces) {
  const e2e::fs::path built = e2e::kBin;
  const e2e::fs::path module = built.parent_path() / "vorlenta-window.so";
  if (!e2e::fs::exists(module)) GTEST_SKIP() << "this build has no window module";
  struct Case {
    const char* what;
    const char* module_at;  // relative to the copied program's folder; nullptr: none
    bool broken;            // a file of that name that is no module
    const char* told;
  };
  const Case cases[] = {
      {"installed layout", VORLENTA_WINDOW_MODULE_DIR "/vorlenta-window.so", false, "no-such-driver"},
      {"beside the program", "vorlenta-window.so", false, "no-such-driver"},
      {"no module", nullptr, false, "no vorlenta-window.so beside the program or in " VORLENTA_WINDOW_MODULE_DIR},
      {"a broken module", "vorlenta-window.so", true, "cannot load the window module: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    const e2e::fs::path bin = dir.path() / "bin";
    e2e::fs::create_directories(bin);
    e2e::fs::copy_file(built, bin / "vorlenta");
    if (c.module_at != nullptr) {
      e2e::fs::create_directories((bin / c.module_at).parent_path());
      if (c.broken)
        std::ofstream(bin / c.module_at) << "not a shared object";
      else
        e2e::fs::copy_file(module, bin / c.module_at);
    }
    e2e::RunSettings settings;
    settings.env = {"SDL_VIDEODRIVER=no-such-driver"};
    e2e::Result r = e2e::Run((bin / "vorlenta").string(), {"--display", "window", "--keys", "Esc"}, dir.path(), settings);
    EXPECT_EQ(r.exit_code, 2) << e2e::Describe(r);
    EXPECT_NE(r.err.find("--display window: "), std::string::npos) << e2e::Describe(r);
    EXPECT_NE(r.err.find(c.told), std::string::npos) << e2e::Describe(r);
  }

  e2e::TempDir dir;
  e2e::RunSettings settings;
  settings.env = {"LD_DEBUG=libs"};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--display", "none", "--version"}, {"--display", "none", "--keys", "Esc"}}) {
    e2e::Result r = e2e::Run(e2e::kBin, args, dir.path(), settings);
    EXPECT_EQ(r.exit_code, 0) << e2e::Describe(r);
    EXPECT_EQ(r.err.find("libSDL2"), std::string::npos) << args.back();
  }
}

// Without --display the host falls back from the window to the terminal to
// none; whoever has a display is told why no window came.
TEST(E2eHost, TheDefaultDisplaySaysWhyNoWindowOpened) {
#ifndef VORLENTA_HAVE_SDL2
  GTEST_SKIP() << "this build has no window";
#endif
  e2e::TempDir dir;
  struct Case {
    std::string display;
    bool window_reason_told;
  };
  for (const Case& c : {Case{"DISPLAY=:9", true}, Case{"DISPLAY=", false}}) {
    e2e::RunSettings settings;
    settings.env = {"SDL_VIDEODRIVER=no-such-driver", c.display};
    settings.unset = {"WAYLAND_DISPLAY"};
    e2e::Result r = e2e::Run(e2e::kBin, {"--keys", "Esc"}, dir.path(), settings);
    EXPECT_EQ(r.exit_code, 0) << c.display << "\n" << e2e::Describe(r);
    EXPECT_NE(r.err.find("no window or terminal to show the screen"), std::string::npos) << e2e::Describe(r);
    EXPECT_NE(r.err.find("not a terminal"), std::string::npos) << e2e::Describe(r);
    // The window's reason reaches the user once, in either case.
    size_t first = r.err.find("no-such-driver");
    ASSERT_NE(first, std::string::npos) << c.display << "\n" << e2e::Describe(r);
    EXPECT_EQ(r.err.find("no-such-driver", first + 1), std::string::npos) << e2e::Describe(r);
    EXPECT_EQ(r.err.find("vorlenta: no window: ") != std::string::npos, c.window_reason_told) << e2e::Describe(r);
  }
}

TEST(E2eHost, HelpAndVersion) {
  e2e::TempDir dir;
  e2e::Result help = e2e::Run(e2e::kBin, {"--help"}, dir.path());
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--keys SCRIPT"), std::string::npos) << help.out;
  struct Case {
    const char* bin;
    const char* name;
  };
  for (const Case& c : {Case{e2e::kBin, "vorlenta 2.0\n"}, Case{e2e::kVbe12Bin, "vorlenta-vbe12 2.0\n"}}) {
    e2e::Result r = e2e::Run(c.bin, {"--version"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.name);
  }
}

// The help's example does what it promises when copied: its keys have
// commands, and its screenshot shows what they did.
TEST(E2eHost, TheHelpsExampleTakesAScreenshotOfWhatItsKeysDid) {
  e2e::TempDir dir;
  e2e::Result help = e2e::Run(e2e::kBin, {"--help"}, dir.path());
  std::smatch example;
  ASSERT_TRUE(std::regex_search(help.out, example, std::regex("e\\.g\\. --keys \"([^\"]*)\""))) << help.out;
  const std::string keys = example[1];
  std::smatch shot;
  ASSERT_TRUE(std::regex_search(keys, shot, std::regex("shot:([^ ]+)"))) << keys;
  const std::string file = shot[1];

  e2e::Result typed = e2e::RunKeys(dir.path(), keys);
  ASSERT_EQ(typed.exit_code, 0) << e2e::Describe(typed);
  const std::optional<std::string> after = e2e::ReadFile(dir / file);
  ASSERT_TRUE(after && !after->empty()) << file;
  // The same screenshot with none of the keys before it.
  e2e::Result untyped = e2e::RunKeys(dir.path(), keys.substr(keys.find("shot:")));
  ASSERT_EQ(untyped.exit_code, 0) << e2e::Describe(untyped);
  const std::optional<std::string> before = e2e::ReadFile(dir / file);
  ASSERT_TRUE(before);
  EXPECT_NE(*after, *before) << "the example's keys before shot: change nothing on the screen";
}

// Each fault ends with its report on standard output and standard error, at
// the same address run after run, and with the keyboard vector given back.
TEST(E2eHost, RunTimeErrorsReportAStableAddress) {
  struct Case {
    const char* fault;
    int code;
  };
  const Case cases[] = {{"overflow", 205}, {"divide", 200}, {"invalid", 207}, {"heap", 203}};
  for (const Case& c : cases) {
    std::string address[2];
    for (int run = 0; run < 2; ++run) {
      e2e::TempDir dir;
      e2e::Result r = RunProbe(dir.path(), c.fault, {"--memory", "128", "--keys", ""});
      ASSERT_EQ(r.exit_code, c.code) << c.fault << "\n" << e2e::Describe(r);
      std::smatch m;
      std::regex line("Runtime error " + std::to_string(c.code) + " at ([0-9A-F]{4}:[0-9A-F]{4})\\.\n");
      ASSERT_TRUE(std::regex_search(r.out, m, line)) << c.fault << "\n" << e2e::Describe(r);
      address[run] = m[1];
      EXPECT_NE(r.err.find("Runtime error " + std::to_string(c.code) + " at " + address[run] + "."),
                std::string::npos)
          << e2e::Describe(r);
      EXPECT_EQ(r.err.find(kHookedWarning), std::string::npos) << e2e::Describe(r);
    }
    EXPECT_EQ(address[0], address[1]) << c.fault;
  }
}

}  // namespace

namespace {

// A setting of the environment that is not understood is said, not ignored.
TEST(E2eHost, AnUnknownKernelOrThreadCountIsWarnedOfAndTheRunGoesOn) {
  e2e::TempDir dir;
  struct Case {
    std::string env;
    const char* warning;  // nullptr: none
  } cases[] = {
      {"VORLENTA_KERNEL=avx9", "VORLENTA_KERNEL=avx9 is not x87, portable or certified; using the "},
      {"VORLENTA_KERNEL=x87", nullptr},
      {"VORLENTA_KERNEL=certified", nullptr},
      {"VORLENTA_KERNEL=portable", nullptr},
      {"VORLENTA_THREADS=many", "VORLENTA_THREADS=many is not a number of threads"},
  };
  for (const Case& c : cases) {
    e2e::RunSettings settings;
    settings.env = {c.env};
    e2e::Result r = e2e::Run(e2e::kBin, {"--display", "none", "--keys", "r Esc"}, dir.path(), settings);
    EXPECT_EQ(r.exit_code, 0) << c.env << "\n" << e2e::Describe(r);
    if (c.warning != nullptr)
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.env << "\n" << e2e::Describe(r);
    else
      EXPECT_EQ(r.err.find("VORLENTA_"), std::string::npos) << c.env << "\n" << e2e::Describe(r);
  }
}

}  // namespace

namespace {

// An after: key due far past the program's next wait can never come: the run
// ends at that wait, as a script that ran out does, naming the token.
TEST(E2eHost, AnAfterKeyThatCanNeverComeEndsTheScriptAtTheWait) {
  e2e::TempDir dir;
  e2e::RunSettings settings;
  settings.timeout = std::chrono::seconds(20);
  e2e::Result r = e2e::Run(e2e::kBin, {"--display", "none", "--keys", "r after:9999999999999999999:Esc"}, dir.path(),
                           settings);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 124) << e2e::Describe(r);
  EXPECT_NE(r.err.find("script ended while the program waits for a key: after:9999999999999999999:Esc is due past "
                       "the program's next wait"),
            std::string::npos)
      << e2e::Describe(r);
}

}  // namespace
