// The window front-end under Xvfb: real X key events from xdotool, the
// window read back with ImageMagick's import and compared pixel by pixel
// with the pictures a headless run of the same keys took.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "e2e/e2e.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kStateTimeout = 30s;      // how long a state may take to show
constexpr auto kPollInterval = 100ms;
constexpr int kRightShiftKeycode = 62;   // Shift_R in the X server's default map
constexpr int kCursorBoxWidth = 8;       // the blinking text cursor: one cell wide,
constexpr int kCursorBoxHeight = 3;      // its two lines shown on at most three rows

bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

// A process of the test's own, in its own process group, killed if the test
// leaves it running.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const e2e::fs::path& dir, const std::vector<std::string>& env,
        int extra_fd = -1) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      int out = open((dir / (Base(argv[0]) + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open((dir / (Base(argv[0]) + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      if (chdir(dir.c_str()) != 0) _exit(126);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      (void)extra_fd;  // stays open across exec
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // The exit status (128 + signal for a signal), or nothing after the time-out.
  std::optional<int> Wait(std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t got = waitpid(pid_, &status, WNOHANG);
      if (got == pid_) {
        reaped_ = true;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(kPollInterval);
    }
    return std::nullopt;
  }

 private:
  static std::string Base(const std::string& path) { return e2e::fs::path(path).filename().string(); }
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A virtual X server on a display number it picks itself.
class XServer {
 public:
  explicit XServer(const e2e::fs::path& dir) {
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1200x24",
                                 "-nolisten", "tcp"},
        dir, std::vector<std::string>{}, fds[1]);
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    std::string number;
    while (poll(&p, 1, 10000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<Child> server_;
  std::string display_;  // empty when the server did not start
};

// Runs a command with DISPLAY set; its standard output.
std::string Shell(const std::string& display, const std::string& command) {
  std::string line = "DISPLAY=" + display + " " + command + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(line.c_str(), "r")) {
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// Where the window's picture differs from the reference shot, or "" when it
// does not. The window shows 640 x 400 text as 640 x 480 (each fifth row
// twice); the text cursor blinks, so one cursor-sized box may differ.
std::string Mismatch(const e2e::Png& window, const e2e::Png& shot) {
  unsigned shown_height = shot.height * 4 < shot.width * 3 ? shot.width * 3 / 4 : shot.height;
  if (window.width != shot.width || window.height != shown_height) {
    return "window is " + std::to_string(window.width) + "x" + std::to_string(window.height) + ", expected " +
           std::to_string(shot.width) + "x" + std::to_string(shown_height);
  }
  unsigned min_x = window.width, min_y = window.height, max_x = 0, max_y = 0, count = 0;
  for (unsigned y = 0; y < window.height; ++y) {
    unsigned source = static_cast<unsigned>(uint64_t{y} * shot.height / shown_height);
    for (unsigned x = 0; x < window.width; ++x) {
      if (window.At(x, y) == shot.At(x, source)) continue;
      ++count;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  if (count == 0) return "";
  bool cursor_sized = shot.height != shown_height && max_x - min_x < kCursorBoxWidth && max_y - min_y < kCursorBoxHeight;
  if (cursor_sized) return "";
  return std::to_string(count) + " pixels differ, within x " + std::to_string(min_x) + ".." + std::to_string(max_x) +
         ", y " + std::to_string(min_y) + ".." + std::to_string(max_y);
}

// Where the window differs from the shot drawn `scale` times over at (x, y)
// with black around it, or "" when it does not.
std::string MismatchScaled(const e2e::Png& window, const e2e::Png& shot, unsigned left, unsigned top, unsigned scale) {
  unsigned count = 0;
  std::string first;
  for (unsigned y = 0; y < window.height; ++y) {
    for (unsigned x = 0; x < window.width; ++x) {
      bool inside = x >= left && y >= top && x < left + shot.width * scale && y < top + shot.height * scale;
      std::array<uint8_t, 3> want = inside ? shot.At((x - left) / scale, (y - top) / scale) : std::array<uint8_t, 3>{};
      if (window.At(x, y) == want) continue;
      if (count++ == 0) first = "first at " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  return count == 0 ? "" : std::to_string(count) + " pixels differ, " + first;
}

class WindowE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    x_ = std::make_unique<XServer>(dir_.path());
    ASSERT_FALSE(x_->display().empty()) << "Xvfb did not start";
  }

  // Starts vorlenta in a window and waits for it to show.
  void StartWindow() {
    program_ = std::make_unique<Child>(
        std::vector<std::string>{e2e::kBin, "--display", "window", "--scale", "1"}, run_dir_.path(),
        std::vector<std::string>{"DISPLAY=" + x_->display()});
    auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
    while (window_.empty() && std::chrono::steady_clock::now() < deadline) {
      std::istringstream ids(Shell(x_->display(), "xdotool search --name '^Vorlenta$'"));
      ids >> window_;
      if (window_.empty()) std::this_thread::sleep_for(kPollInterval);
    }
    ASSERT_FALSE(window_.empty()) << "no window appeared\n" << e2e::ReadFile(run_dir_ / "vorlenta.err").value_or("");
    Shell(x_->display(), "xdotool windowfocus --sync " + window_);
  }

  void Keys(const std::string& xdotool_args) { Shell(x_->display(), "xdotool " + xdotool_args); }

  // Waits until the window shows what the shot shows; "" then, else the last difference.
  std::string WaitForPicture(const e2e::fs::path& shot_path) {
    auto shot = e2e::ReadPng(shot_path);
    if (!shot) return "no reference picture " + shot_path.string();
    std::string last = "no picture of the window";
    auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
    e2e::fs::path grab = dir_ / "grab.png";
    while (std::chrono::steady_clock::now() < deadline) {
      Shell(x_->display(), "import -window " + window_ + " png:" + grab.string());
      if (auto window = e2e::ReadPng(grab)) {
        last = Mismatch(*window, *shot);
        if (last.empty()) return "";
      }
      std::this_thread::sleep_for(kPollInterval);
    }
    return last;
  }

  e2e::TempDir dir_;      // the X server's and the grabs' folder
  e2e::TempDir ref_dir_;  // the headless reference run's
  e2e::TempDir run_dir_;  // the window run's
  std::unique_ptr<XServer> x_;
  std::unique_ptr<Child> program_;
  std::string window_;    // X window id
};

TEST_F(WindowE2e, ShowsWhatTheProgramShowsAndTakesRealKeys) {
  e2e::Result ref = e2e::RunKeys(ref_dir_.path(),
                                 "shot:0.png r shot:1.png Space shot:2.png RShift+Right shot:3.png a shot:4.png f Esc");
  ASSERT_EQ(ref.exit_code, 0) << e2e::Describe(ref);
  // A screenshot never replaces a file that is there.
  { std::ofstream(run_dir_ / "vorlenta-001.png") << "keep"; }

  StartWindow();
  ASSERT_EQ(WaitForPicture(ref_dir_ / "0.png"), "") << "the information screen";

  Keys("key F12");
  auto written = e2e::fs::path(run_dir_ / "vorlenta-002.png");
  auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
  while (!e2e::ReadPng(written) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kPollInterval);
  auto screenshot = e2e::ReadPng(written);
  ASSERT_TRUE(screenshot) << "F12 wrote no vorlenta-002.png";
  auto info = e2e::ReadPng(ref_dir_ / "0.png");
  EXPECT_TRUE(screenshot->width == info->width && screenshot->height == info->height && screenshot->rgb == info->rgb)
      << "the screenshot is the screen";
  EXPECT_EQ(e2e::ReadFile(run_dir_ / "vorlenta-001.png").value_or(""), "keep");

  Keys("key r");
  ASSERT_EQ(WaitForPicture(ref_dir_ / "1.png"), "") << "the default view rendered";
  Keys("key space");
  ASSERT_EQ(WaitForPicture(ref_dir_ / "2.png"), "") << "the cursor shown";
  Keys("keydown " + std::to_string(kRightShiftKeycode) + " key Right keyup " + std::to_string(kRightShiftKeycode));
  ASSERT_EQ(WaitForPicture(ref_dir_ / "3.png"), "") << "right Shift+Right: the cursor 16 pixels on";
  Keys("key a");
  ASSERT_EQ(WaitForPicture(ref_dir_ / "4.png"), "") << "the zoomed view";

  Keys("key f");
  auto want = e2e::ReadFile(ref_dir_ / "MandData.txt");
  ASSERT_TRUE(want);
  std::optional<std::string> got;
  deadline = std::chrono::steady_clock::now() + kStateTimeout;
  while ((got = e2e::ReadFile(run_dir_ / "MandData.txt")) != want && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kPollInterval);
  EXPECT_TRUE(got == want) << "the pixel dump of the zoomed view";

  Keys("key Escape");
  EXPECT_EQ(program_->Wait(kStateTimeout), std::optional<int>(0))
      << e2e::ReadFile(run_dir_ / "vorlenta.err").value_or("");
}

TEST_F(WindowE2e, AResizedWindowShowsThePictureByAWholeMultipleCentred) {
  e2e::Result ref = e2e::RunKeys(ref_dir_.path(), "r shot:view.png Esc");
  ASSERT_EQ(ref.exit_code, 0) << e2e::Describe(ref);
  auto shot = e2e::ReadPng(ref_dir_ / "view.png");
  ASSERT_TRUE(shot);
  StartWindow();
  Keys("key r");
  ASSERT_EQ(WaitForPicture(ref_dir_ / "view.png"), "");

  // 1300 x 1000 holds 640 x 480 twice over, with 10 and 20 pixels to spare.
  Keys("windowmove " + window_ + " 0 0 windowsize " + window_ + " 1300 1000");
  std::string last = "no picture of the window";
  auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
  e2e::fs::path grab = dir_ / "grab.png";
  while (!last.empty() && std::chrono::steady_clock::now() < deadline) {
    Shell(x_->display(), "import -window " + window_ + " png:" + grab.string());
    auto window = e2e::ReadPng(grab);
    if (window && window->width == 1300 && window->height == 1000) last = MismatchScaled(*window, *shot, 10, 20, 2);
    if (!last.empty()) std::this_thread::sleep_for(kPollInterval);
  }
  EXPECT_EQ(last, "");
}

// SDL turns SIGTERM into the same quit event as the window manager's close
// button; no window manager runs here to press it.
TEST_F(WindowE2e, ClosingTheWindowSwitchesThePcOffWithStatusZero) {
  StartWindow();
  kill(program_->pid(), SIGTERM);
  EXPECT_EQ(program_->Wait(kStateTimeout), std::optional<int>(0))
      << e2e::ReadFile(run_dir_ / "vorlenta.err").value_or("");
}

}  // namespace
