// The terminal front-end inside tmux: what the pane shows, keys typed with
// send-keys, and the terminal as it is left on each way out.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "e2e/e2e.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kStateTimeout = 30s;
constexpr auto kPollInterval = 100ms;
constexpr int kColumns = 100;
constexpr int kRows = 40;
constexpr const char* kUpperHalfBlock = "\u2580";

bool HaveTmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// One tmux server of the test's own, with one pane that runs vorlenta in the
// terminal front-end between two readings of the terminal's modes, then
// writes the exit status and stays open to be looked at.
class TmuxPane {
 public:
  // `program`: the command line of the program, run with exec so that its
  // process id is the one written to "pid".
  explicit TmuxPane(const e2e::fs::path& dir, const std::string& program = std::string(e2e::kBin))
      : dir_(dir) {
    static std::atomic<int> count{0};
    socket_ = "vorlenta-e2e-" + std::to_string(getpid()) + "-" + std::to_string(count++);
    std::string script = "cd " + Quote(dir.string()) + " && stty -g > modes.before; sh -c 'echo $$ > pid; exec " + program +
                         " --display terminal' 2> vorlenta.err; echo $? > status; " +
                         "stty -g > modes.after; sleep 600";
    ok_ = std::system(("tmux -L " + socket_ + " -f /dev/null new-session -d -s e2e -x " + std::to_string(kColumns) +
                       " -y " + std::to_string(kRows) + " " + Quote(script))
                          .c_str()) == 0;
  }
  ~TmuxPane() { std::system(("tmux -L " + socket_ + " kill-server >/dev/null 2>&1").c_str()); }

  bool ok() const { return ok_; }
  std::string Tmux(const std::string& args) const { return Output("tmux -L " + socket_ + " " + args); }
  std::vector<std::string> Screen() const { return Lines(Tmux("capture-pane -p -t e2e")); }
  std::string Format(const std::string& format) const { return Tmux("display -p -t e2e " + Quote(format)); }
  void Send(const std::string& keys) const { Tmux("send-keys -t e2e " + keys); }

  // Waits for the screen to satisfy `done`; true when it did.
  template <class F>
  bool WaitFor(F done) const {
    auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done(Screen())) return true;
      std::this_thread::sleep_for(kPollInterval);
    }
    return false;
  }
  // The exit status once the program has ended, else nothing.
  std::optional<int> WaitForStatus() const {
    auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto modes = e2e::ReadFile(dir_ / "modes.after");
      auto status = e2e::ReadFile(dir_ / "status");
      if (modes && status && !status->empty() && !modes->empty()) return std::stoi(*status);
      std::this_thread::sleep_for(kPollInterval);
    }
    return std::nullopt;
  }
  // The terminal as the program left it: the same modes, the main screen, the cursor on.
  void ExpectRestored() const {
    EXPECT_EQ(e2e::ReadFile(dir_ / "modes.after"), e2e::ReadFile(dir_ / "modes.before")) << "terminal modes";
    EXPECT_EQ(Format("#{alternate_on} #{cursor_flag} #{keypad_flag}"), "0 1 0\n")
        << "main screen, cursor shown, keypad back in numeric mode";
  }
  std::string Stderr() const { return e2e::ReadFile(dir_ / "vorlenta.err").value_or(""); }
  pid_t ProgramPid() const { return static_cast<pid_t>(std::stoi(e2e::ReadFile(dir_ / "pid").value_or("0"))); }

 private:
  e2e::fs::path dir_;
  std::string socket_;
  bool ok_ = false;
};

class TerminalE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    pane_ = std::make_unique<TmuxPane>(dir_.path());
    ASSERT_TRUE(pane_->ok()) << "tmux did not start";
  }

  // The information screen as the headless program shows it.
  std::vector<std::string> InfoScreen() {
    e2e::TempDir ref;
    e2e::Result r = e2e::RunKeys(ref.path(), "text:info.txt Esc");
    EXPECT_EQ(r.exit_code, 0) << e2e::Describe(r);
    return e2e::ReadTextScreen(ref / "info.txt");
  }

  e2e::TempDir dir_;
  std::unique_ptr<TmuxPane> pane_;
};

TEST_F(TerminalE2e, ShowsTheTextScreenThenHalfBlocksAndGivesTheTerminalBack) {
  std::vector<std::string> info = InfoScreen();
  ASSERT_EQ(info.size(), 25u);
  ASSERT_TRUE(pane_->WaitFor([&](const std::vector<std::string>& screen) {
    return screen.size() >= info.size() && std::equal(info.begin(), info.end(), screen.begin());
  })) << "the information screen; the pane shows:\n"
      << pane_->Tmux("capture-pane -p -t e2e") << pane_->Stderr();
  // The info screen leaves the cursor at column 1 of row 17.
  EXPECT_EQ(pane_->Format("#{cursor_x} #{cursor_y} #{cursor_flag}"), "0 16 1\n");

  pane_->Send("r");
  // 640 x 480 in 100 x 40 cells: 100 x 75 dots, 38 rows of half blocks across the width.
  auto picture_rows = [](const std::vector<std::string>& screen, int columns) {
    int rows = 0;
    std::string full_row;
    for (int i = 0; i < columns; ++i) full_row += kUpperHalfBlock;
    for (const std::string& line : screen) rows += line == full_row ? 1 : 0;
    return rows;
  };
  ASSERT_TRUE(pane_->WaitFor([&](const std::vector<std::string>& screen) { return picture_rows(screen, kColumns) == 38; }))
      << pane_->Tmux("capture-pane -p -t e2e");
  // The middle of the default view lies in the set: black on black.
  std::vector<std::string> coloured = Lines(pane_->Tmux("capture-pane -p -e -t e2e"));
  ASSERT_GT(coloured.size(), 20u);
  EXPECT_NE(coloured[20].find("38;2;0;0;0"), std::string::npos) << coloured[20];

  // A smaller terminal: 60 x 45 dots, 23 rows, drawn again to the new size.
  pane_->Tmux("resize-window -t e2e -x 60 -y 30");
  EXPECT_TRUE(pane_->WaitFor([&](const std::vector<std::string>& screen) {
    return screen.size() == 30 && picture_rows(screen, 60) == 23;
  })) << pane_->Tmux("capture-pane -p -t e2e");

  pane_->Send("Escape");
  EXPECT_EQ(pane_->WaitForStatus(), std::optional<int>(0)) << pane_->Stderr();
  pane_->ExpectRestored();
}

TEST_F(TerminalE2e, TheTerminalIsGivenBackOnEveryWayOut) {
  enum class End { kCtrlC, kSigterm, kByItself };
  struct Case {
    const char* name;
    std::string program;
    End end;
    int status;
    const char* left_on_screen;  // after the end, on the terminal's main screen
  } cases[] = {
      {"Ctrl-C is Ctrl-Break", e2e::kBin, End::kCtrlC, 255, ""},
      {"SIGTERM", e2e::kBin, End::kSigterm, 128 + SIGTERM, ""},
      {"a run-time error", "env VORLENTA_FAULT=divide " + std::string(e2e::kFaultProbeBin), End::kByItself, 200,
       "Runtime error 200 at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::TempDir dir;
    TmuxPane pane(dir.path(), c.program);
    ASSERT_TRUE(pane.ok());
    if (c.end != End::kByItself) {
      ASSERT_TRUE(pane.WaitFor([](const std::vector<std::string>& screen) {
        return !screen.empty() && screen[0].find("Vorlenta v2.0") != std::string::npos;
      })) << pane.Stderr();
    }
    if (c.end == End::kCtrlC) pane.Send("C-c");
    if (c.end == End::kSigterm) kill(pane.ProgramPid(), SIGTERM);
    EXPECT_EQ(pane.WaitForStatus(), std::optional<int>(c.status)) << pane.Stderr();
    pane.ExpectRestored();
    std::string screen = pane.Tmux("capture-pane -p -t e2e");
    EXPECT_NE(screen.find(c.left_on_screen), std::string::npos) << screen;
  }
}

}  // namespace
