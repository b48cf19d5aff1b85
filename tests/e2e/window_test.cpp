// The window front-end under Xvfb, with and without a window manager: real X
// key events from xdotool, the window read back with ImageMagick's import
// and compared pixel by pixel with the pictures a headless run of the same
// keys took, scaled as the window scales them.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "e2e/e2e.h"
#include "host/window/window_picture.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kStateTimeout = 30s;      // how long a state may take to show
constexpr auto kPollInterval = 100ms;
constexpr int kRightShiftKeycode = 62;   // Shift_R in the X server's default map
constexpr const char* kBigScreen = "1600x1200";
constexpr const char* kSmallScreen = "1280x800";
constexpr int kSmallWidth = 1280, kSmallHeight = 800;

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
  XServer(const e2e::fs::path& dir, const std::string& size) {
    int fds[2];
    if (pipe(fds) != 0) return;
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", size + "x24",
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

// The shot as a window of width x height shows it.
e2e::Png Scaled(const e2e::Png& shot, unsigned width, unsigned height) {
  host::RgbImage image{int(shot.width), int(shot.height), shot.rgb};
  host::Scaler scaler(image.width, image.height, host::FitPicture(image.width, image.height, width, height));
  std::vector<uint32_t> pixels(size_t(width) * height, 0);
  scaler.Draw(image, {0, 0, int(width), int(height)}, pixels.data(), int(width));
  e2e::Png out{width, height, {}};
  for (uint32_t p : pixels) out.rgb.insert(out.rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
  return out;
}

// Where the window's picture differs from the reference shot, or "" when it
// does not. In text mode the cursor blinks, so one cursor-sized box may differ.
std::string Mismatch(const e2e::Png& window, const e2e::Png& shot) {
  e2e::Png want = Scaled(shot, window.width, window.height);
  unsigned min_x = window.width, min_y = window.height, max_x = 0, max_y = 0, count = 0;
  for (unsigned y = 0; y < window.height; ++y) {
    for (unsigned x = 0; x < window.width; ++x) {
      if (window.At(x, y) == want.At(x, y)) continue;
      ++count;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  }
  if (count == 0) return "";
  host::Placement to = host::FitPicture(int(shot.width), int(shot.height), int(window.width), int(window.height));
  bool text = shot.width == 640 && shot.height == 400;
  // The cursor: a cell's width and two of its sixteen lines, with a blended pixel on each side.
  bool cursor_sized = text && int(max_x - min_x) <= to.width * 8 / 640 + 2 && int(max_y - min_y) <= to.height * 2 / 400 + 2;
  if (cursor_sized) return "";
  return std::to_string(count) + " pixels differ, within x " + std::to_string(min_x) + ".." + std::to_string(max_x) +
         ", y " + std::to_string(min_y) + ".." + std::to_string(max_y);
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};

std::string Describe(const Geometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" +
         std::to_string(g.y);
}

class WindowE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import", "xwininfo", "xprop"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  }

  // An X server of the given size, with the window manager when asked.
  void StartDisplay(const std::string& size, bool window_manager = false) {
    x_ = std::make_unique<XServer>(dir_.path(), size);
    ASSERT_FALSE(x_->display().empty()) << "Xvfb did not start";
    if (!window_manager) return;
    wm_ = std::make_unique<Child>(std::vector<std::string>{"openbox"}, dir_.path(),
                                  std::vector<std::string>{"DISPLAY=" + x_->display()});
    auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
    while (Shell(x_->display(), "xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "openbox did not start";
      std::this_thread::sleep_for(kPollInterval);
    }
  }

  // Starts vorlenta in a window (run by `prefix`, a command, when given) and
  // waits for it to show.
  void StartWindow(std::vector<std::string> options = {}, const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    for (const char* arg : {e2e::kBin, "--display", "window"}) argv.push_back(arg);
    argv.insert(argv.end(), options.begin(), options.end());
    program_ = std::make_unique<Child>(argv, run_dir_.path(), std::vector<std::string>{"DISPLAY=" + x_->display()});
    auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
    while (window_.empty() && std::chrono::steady_clock::now() < deadline) {
      // The window of that class that has its title.
      std::istringstream ids(Shell(x_->display(), "xdotool search --class vorlenta"));
      for (std::string id; window_.empty() && ids >> id;)
        if (TitleOf(id).find("Vorlenta — ") == 0) window_ = id;
      if (window_.empty()) std::this_thread::sleep_for(kPollInterval);
    }
    ASSERT_FALSE(window_.empty()) << "no window appeared\n" << e2e::ReadFile(run_dir_ / "vorlenta.err").value_or("");
    // --sync can wait for good when the focus does not take; a failed focus shows in the test instead.
    Shell(x_->display(), "timeout 10 xdotool windowfocus --sync " + window_);
  }

  void Keys(const std::string& xdotool_args) { Shell(x_->display(), "xdotool " + xdotool_args); }

  std::string Title() { return TitleOf(window_); }
  std::string TitleOf(const std::string& id) {
    std::string title = Shell(x_->display(), "LC_ALL=C.UTF-8 xdotool getwindowname " + id);
    while (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
  }

  // Waits until the title holds `part`; the title then.
  std::string WaitForTitle(const std::string& part) {
    std::string title;
    auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
    while ((title = Title()).find(part) == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(kPollInterval);
    return title;
  }

  // The window's inside, on the screen.
  Geometry WindowGeometry() {
    std::istringstream info(Shell(x_->display(), "xwininfo -id " + window_));
    Geometry g;
    for (std::string line; std::getline(info, line);) {
      auto value = [&](const char* label, int* to) {
        size_t at = line.find(label);
        if (at != std::string::npos) *to = std::stoi(line.substr(at + std::strlen(label)));
      };
      value("Absolute upper-left X:", &g.x);
      value("Absolute upper-left Y:", &g.y);
      value("Width:", &g.width);
      value("Height:", &g.height);
    }
    return g;
  }

  // The window with the window manager's frame around it.
  Geometry FrameGeometry() {
    Geometry g = WindowGeometry();
    std::string extents = Shell(x_->display(), "xprop -id " + window_ + " _NET_FRAME_EXTENTS");
    size_t at = extents.find('=');
    int left = 0, right = 0, top = 0, bottom = 0;
    if (at != std::string::npos) std::sscanf(extents.c_str() + at + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom);
    return {g.x - left, g.y - top, g.width + left + right, g.height + top + bottom};
  }

  // Waits until the window has the geometry; the last one seen.
  Geometry WaitForGeometry(const Geometry& want) {
    Geometry g;
    auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
    while ((g = WindowGeometry()) != want && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(kPollInterval);
    return g;
  }

  std::optional<e2e::Png> Grab() {
    e2e::fs::path grab = dir_ / "grab.png";
    Shell(x_->display(), "import -window " + window_ + " png:" + grab.string());
    return e2e::ReadPng(grab);
  }

  // Waits until the window shows what the shot shows; "" then, else the last difference.
  std::string WaitForPicture(const e2e::fs::path& shot_path) {
    auto shot = e2e::ReadPng(shot_path);
    if (!shot) return "no reference picture " + shot_path.string();
    std::string last = "no picture of the window";
    auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto window = Grab()) {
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
  std::unique_ptr<Child> wm_;
  std::unique_ptr<Child> program_;
  std::string window_;    // X window id
};

TEST_F(WindowE2e, ShowsWhatTheProgramShowsAndTakesRealKeys) {
  e2e::Result ref = e2e::RunKeys(ref_dir_.path(),
                                 "shot:0.png r shot:1.png Space shot:2.png RShift+Right shot:3.png a shot:4.png f Esc");
  ASSERT_EQ(ref.exit_code, 0) << e2e::Describe(ref);
  // A screenshot never replaces a file that is there.
  { std::ofstream(run_dir_ / "vorlenta-001.png") << "keep"; }

  StartDisplay(kBigScreen);
  StartWindow({"--scale", "1"});
  EXPECT_EQ(Describe(WindowGeometry()).substr(0, 8), "640x480+") << "--scale 1: exactly 640 x 480";
  ASSERT_EQ(WaitForPicture(ref_dir_ / "0.png"), "") << "the information screen";
  EXPECT_EQ(Title(), "Vorlenta — 80 × 25 text — F11 full screen, F12 screenshot");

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
  EXPECT_NE(WaitForTitle("vorlenta-002.png").find("screenshot vorlenta-002.png"), std::string::npos);
  EXPECT_NE(WaitForTitle("F12 screenshot").find("F11 full screen"), std::string::npos) << "the note goes again";

  Keys("key r");
  ASSERT_EQ(WaitForPicture(ref_dir_ / "1.png"), "") << "the default view rendered";
  EXPECT_EQ(Title(), "Vorlenta — 640 × 480, 256 colours — F11 full screen, F12 screenshot");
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

TEST_F(WindowE2e, AResizedWindowShowsThePictureScaledIntoItCentred) {
  e2e::Result ref = e2e::RunKeys(ref_dir_.path(), "r shot:view.png Esc");
  ASSERT_EQ(ref.exit_code, 0) << e2e::Describe(ref);
  StartDisplay(kBigScreen);
  StartWindow({"--scale", "1"});
  Keys("key r");
  ASSERT_EQ(WaitForPicture(ref_dir_ / "view.png"), "");

  // 1300 x 1000: 640 x 480 scaled to 1300 x 975, 12 black rows above it.
  Keys("windowmove " + window_ + " 0 0 windowsize " + window_ + " 1300 1000");
  ASSERT_EQ(Describe(WaitForGeometry({0, 0, 1300, 1000})), "1300x1000+0+0");
  EXPECT_EQ(WaitForPicture(ref_dir_ / "view.png"), "");
  auto window = Grab();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->At(650, 11) == (std::array<uint8_t, 3>{}) && window->At(650, 988) == (std::array<uint8_t, 3>{}));
}

// On a desktop smaller than the largest mode, with a window manager: the
// window and its frame fit, and its size stays whatever the PC shows.
TEST_F(WindowE2e, OnASmallDesktopTheWindowFitsAndKeepsItsSizeAcrossModes) {
  if (!OnPath("openbox")) GTEST_SKIP() << "openbox is not installed";
  e2e::Result ref = e2e::RunKeys(ref_dir_.path(), "g 4 Enter r shot:800.png g 6 Enter r shot:1280.png Esc Esc");
  ASSERT_EQ(ref.exit_code, 0) << e2e::Describe(ref);
  StartDisplay(kSmallScreen, true);
  StartWindow();
  Geometry first = WindowGeometry();
  Geometry frame = FrameGeometry();
  EXPECT_TRUE(frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= kSmallWidth &&
              frame.y + frame.height <= kSmallHeight)
      << "framed window " << Describe(frame);
  EXPECT_EQ(first.width * 3, first.height * 4) << Describe(first);
  EXPECT_GT(frame.height, kSmallHeight - 40) << "the largest 4:3 size that fits: " << Describe(frame);

  Keys("key g 4 Return r");
  ASSERT_EQ(WaitForPicture(ref_dir_ / "800.png"), "");
  EXPECT_NE(Title().find("800 × 600, 256 colours"), std::string::npos) << Title();
  EXPECT_EQ(Describe(WindowGeometry()), Describe(first)) << "800 x 600";
  Keys("key Return");
  EXPECT_NE(WaitForTitle("80 × 25 text").find("80 × 25 text"), std::string::npos) << Title();
  EXPECT_EQ(Describe(WindowGeometry()), Describe(first)) << "Enter: the information screen";
  Keys("key Return");
  ASSERT_EQ(WaitForPicture(ref_dir_ / "800.png"), "") << "Enter: the picture again";
  EXPECT_EQ(Describe(WindowGeometry()), Describe(first));

  Keys("key g 6 Return r");
  ASSERT_EQ(WaitForPicture(ref_dir_ / "1280.png"), "") << "1280 x 1024, whole inside the window";
  EXPECT_EQ(Title(), "Vorlenta — 1280 × 1024, 256 colours — F11 full screen, F12 screenshot");
  EXPECT_EQ(Describe(WindowGeometry()), Describe(first)) << "1280 x 1024";
  frame = FrameGeometry();
  EXPECT_TRUE(frame.x >= 0 && frame.y >= 0 && frame.x + frame.width <= kSmallWidth &&
              frame.y + frame.height <= kSmallHeight)
      << "framed window " << Describe(frame);
}

// 1280 x 1024 shrunk into a window on a 1280 x 800 desktop (by about 0.76):
// the zoom cursor's one-pixel crosshair stays white instead of blending
// into grey.
TEST_F(WindowE2e, AShrunkPictureKeepsTheCrosshairWhite) {
  e2e::Result ref = e2e::RunKeys(ref_dir_.path(), "g 6 Enter r shot:plain.png Space shot:cursor.png Esc Esc");
  ASSERT_EQ(ref.exit_code, 0) << e2e::Describe(ref);
  auto plain = e2e::ReadPng(ref_dir_ / "plain.png"), cursor = e2e::ReadPng(ref_dir_ / "cursor.png");
  ASSERT_TRUE(plain && cursor);
  ASSERT_EQ(cursor->width, 1280u);
  // The crosshair: the pixels of the cursor's light colour (the palette's
  // white) it drew around the picture's centre.
  std::array<uint8_t, 3> white{};
  for (unsigned y = 512 - 24; y < 512 + 24; ++y)
    for (unsigned x = 640 - 24; x < 640 + 24; ++x)
      if (cursor->At(x, y) != plain->At(x, y)) white = std::max(white, cursor->At(x, y));
  std::vector<std::pair<unsigned, unsigned>> cross;
  for (unsigned y = 512 - 24; y < 512 + 24; ++y)
    for (unsigned x = 640 - 24; x < 640 + 24; ++x)
      if (cursor->At(x, y) == white && plain->At(x, y) != white) cross.push_back({x, y});
  ASSERT_GT(cross.size(), 20u) << "no crosshair in the reference";

  StartDisplay(kSmallScreen);
  StartWindow();
  Keys("key g 6 Return r");
  ASSERT_EQ(WaitForPicture(ref_dir_ / "plain.png"), "");
  Keys("key space");
  ASSERT_EQ(WaitForPicture(ref_dir_ / "cursor.png"), "");
  auto window = Grab();
  ASSERT_TRUE(window);
  host::Placement to = host::FitPicture(1280, 1024, int(window->width), int(window->height));
  ASSERT_LT(to.width, 1280) << "shrunk";
  // The window pixel that covers source pixel x of n, shown on `shown` pixels.
  auto cover = [](unsigned x, unsigned n, int shown) { return unsigned(((uint64_t(x) + 1) * unsigned(shown) - 1) / n); };
  size_t grey = 0;
  for (auto [x, y] : cross) {
    unsigned wx = unsigned(to.x) + cover(x, 1280, to.width), wy = unsigned(to.y) + cover(y, 1024, to.height);
    bool shown = false;
    for (unsigned dy = wy - 1; dy <= wy + 1; ++dy)
      for (unsigned dx = wx - 1; dx <= wx + 1; ++dx) shown = shown || window->At(dx, dy) == white;
    if (!shown && grey++ < 5) ADD_FAILURE() << "crosshair pixel " << x << "," << y << " not white near " << wx << "," << wy;
  }
  EXPECT_EQ(grey, 0u);
}

// 200 lines shown on 798 window rows (3.99 each): every row of the picture
// is 3 or 4 window rows of its own colour, never 4 and 8.
TEST_F(WindowE2e, RowsOfA320x200PictureDifferInHeightByAtMostOneWindowPixel) {
  e2e::Result ref = e2e::RunKeys(ref_dir_.path(), "g 1 Enter r shot:320.png Esc Esc");
  ASSERT_EQ(ref.exit_code, 0) << e2e::Describe(ref);
  auto shot = e2e::ReadPng(ref_dir_ / "320.png");
  ASSERT_TRUE(shot);
  StartDisplay(kSmallScreen);
  StartWindow();
  Keys("key g 1 Return r");
  ASSERT_EQ(WaitForPicture(ref_dir_ / "320.png"), "");
  auto window = Grab();
  ASSERT_TRUE(window);
  host::Placement to = host::FitPicture(320, 200, int(window->width), int(window->height));
  ASSERT_EQ(to.height, 798);

  // A window row shows source row r alone when it has r's colours at the
  // middle of every source column; rows equal to a neighbour are left out.
  auto shows = [&](int window_row, int source_row) {
    for (unsigned c = 0; c < 320; ++c) {
      unsigned x = unsigned(to.x) + (2 * c + 1) * unsigned(to.width) / 640;
      if (window->At(x, unsigned(window_row)) != shot->At(c, unsigned(source_row))) return false;
    }
    return true;
  };
  auto same_rows = [&](int a, int b) {
    return std::equal(shot->rgb.begin() + a * 960, shot->rgb.begin() + (a + 1) * 960, shot->rgb.begin() + b * 960);
  };
  int least = 1000, most = 0, measured = 0;
  for (int r = 1; r < 199; ++r) {
    if (same_rows(r, r - 1) || same_rows(r, r + 1)) continue;
    int height = 0;
    int centre = to.y + (2 * r + 1) * to.height / 400;
    for (int y = std::max(to.y, centre - 6); y <= std::min(to.y + to.height - 1, centre + 6); ++y) height += shows(y, r);
    least = std::min(least, height);
    most = std::max(most, height);
    ++measured;
  }
  ASSERT_GT(measured, 100);
  EXPECT_GE(least, 3);
  EXPECT_LE(most - least, 1) << "rows " << least << " to " << most << " window pixels tall";
}

TEST_F(WindowE2e, FullScreenTwiceWithoutAWindowManagerGivesBackTheFirstWindow) {
  e2e::Result ref = e2e::RunKeys(ref_dir_.path(), "shot:info.png Esc");
  ASSERT_EQ(ref.exit_code, 0) << e2e::Describe(ref);
  StartDisplay(kSmallScreen);
  StartWindow();
  ASSERT_EQ(WaitForPicture(ref_dir_ / "info.png"), "");
  Geometry first = WindowGeometry();

  Keys("key F11");
  EXPECT_EQ(Describe(WaitForGeometry({0, 0, kSmallWidth, kSmallHeight})), "1280x800+0+0");
  EXPECT_EQ(WaitForPicture(ref_dir_ / "info.png"), "") << "full screen: the picture whole and centred";
  Keys("key F11");
  EXPECT_EQ(Describe(WaitForGeometry(first)), Describe(first));
  EXPECT_EQ(WaitForPicture(ref_dir_ / "info.png"), "") << "back: the first picture";
}

TEST_F(WindowE2e, AScaleThatDoesNotFitIsSaidOnceAndTheLargestSizeTaken) {
  StartDisplay(kSmallScreen);
  StartWindow({"--scale", "2"});
  EXPECT_EQ(Describe(WindowGeometry()), "1064x798+108+1");
  kill(program_->pid(), SIGTERM);
  EXPECT_EQ(program_->Wait(kStateTimeout), std::optional<int>(0));
  std::string err = e2e::ReadFile(run_dir_ / "vorlenta.err").value_or("");
  EXPECT_EQ(err, "vorlenta: --scale 2 needs a 1280 × 960 window; the desktop has room for 1064 × 798\n");
}

// SDL turns SIGTERM into the same quit event as the window manager's close
// button; no window manager runs here to press it.
TEST_F(WindowE2e, ClosingTheWindowSwitchesThePcOffWithStatusZero) {
  StartDisplay(kBigScreen);
  StartWindow();
  kill(program_->pid(), SIGTERM);
  EXPECT_EQ(program_->Wait(kStateTimeout), std::optional<int>(0))
      << e2e::ReadFile(run_dir_ / "vorlenta.err").value_or("");
}

// A zoom explored in the window with real X key events, recorded, then
// replayed headless: every wait's screen (--verify), the frames, the dump and
// the last screen as they were. The recorded run has one core and the 80-bit
// kernel, so that a render lasts long enough for an Esc to stop it; the
// replay, with the fast kernel on every core, still meets it at the same row.
// The keys of a recording in the order typed, one token each: now: and
// after:N: dropped, a "text" spelt out.
std::string TypedKeys(const std::string& script) {
  std::string out;
  auto add = [&](const std::string& key) { out += (out.empty() ? "" : " ") + key; };
  std::istringstream words(script);
  for (std::string word; words >> word;) {
    if (word.rfind("now:", 0) == 0) word = word.substr(4);
    if (word.rfind("after:", 0) == 0) word = word.substr(word.find(':', 6) + 1);
    // A key's make on its own is the key typed; a break, or a modifier's make, is none.
    static const std::regex kModifier("(R?Shift|R?Ctrl|R?Alt)");
    if (word.rfind("release:", 0) == 0) continue;
    if (word.rfind("press:", 0) == 0) {
      word = word.substr(6);
      if (std::regex_match(word, kModifier)) continue;
    }
    if (word.size() > 1 && word.front() == '"') {
      // A quoted text may hold a blank: read on to its closing quote.
      while (word.back() != '"') {
        std::string more;
        if (!(words >> more)) break;
        word += " " + more;
      }
      for (char c : word.substr(1, word.size() - 2)) add(c == ' ' ? "Space" : std::string(1, c));
      continue;
    }
    add(word);
  }
  return out;
}

TEST_F(WindowE2e, AZoomRecordedInTheWindowReplaysHeadlessAsItWas) {
  StartDisplay(kBigScreen);
  e2e::fs::create_directory(run_dir_ / "frames");
  StartWindow({"--scale", "1", "--record", "zoom.keys", "--frames", "frames"},
              {"env", "VORLENTA_KERNEL=x87", "taskset", "-c", "0"});
  const pid_t pid = program_->pid();
  ASSERT_TRUE(e2e::WaitIdle(pid));
  // At 1280 x 1024, a view inside a bulb: every point takes all the steps.
  for (const char* keys : {"key g", "key 6", "key Return", "key p", "type --delay 50 -- '-0.12 0.75'", "key Return",
                           "key m", "type --delay 50 40", "key Return", "key r", "key space",
                           // Typed ahead while the cursor moves, Shift on and off: a Shift
                           // pressed for a later key may be down when the program takes an
                           // earlier one, which the recording places exactly.
                           "key --delay 5 Right Right Down shift+Down Down shift+Right Left", "key Right",
                           "key Right", "key Up", "key 3", "key a", "key r Escape", "key q", "key f", "key F12"}) {
    Keys(keys);
    ASSERT_TRUE(e2e::WaitIdle(pid)) << keys;
  }
  auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
  while (!e2e::ReadPng(run_dir_ / "vorlenta-001.png") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kPollInterval);
  Keys("key Escape");
  ASSERT_EQ(program_->Wait(kStateTimeout), std::optional<int>(0)) << e2e::ReadFile(run_dir_ / "env.err").value_or("");

  auto recording = e2e::ReadFile(run_dir_ / "zoom.keys");
  ASSERT_TRUE(recording);
  const std::string keys_only = std::regex_replace(*recording, std::regex("##[^\n]*\n"), "");
  // Keys typed in one go may share a wait ("0 now:."), as the machine's load
  // has it; in order they are what was typed, the host's F12 not among them.
  // Shift goes with the key the program took it with, which a burst blurs.
  EXPECT_EQ(std::regex_replace(TypedKeys(keys_only), std::regex("Shift\\+"), ""),
            "g 6 Enter p - 0 . 1 2 Space 0 . 7 5 Enter m 4 0 Enter r Space Right Right Down Down Down Right Left Right "
            "Right Up 3 a r Esc q f Esc")
      << *recording;
  EXPECT_TRUE(std::regex_search(keys_only, std::regex("\n(r\nafter:[0-9]+:|r now:)Esc\nq\nf\nEsc\n$")))
      << "Esc stopped the render:\n" << *recording;

  e2e::TempDir replay;
  e2e::fs::create_directory(replay / "frames");
  e2e::Result r = e2e::Run(e2e::kBin, {"--keys-file", (run_dir_ / "zoom.keys").string(), "--display", "none",
                                       "--verify", "--frames", "frames"}, replay.path());
  ASSERT_EQ(r.exit_code, 0) << e2e::Describe(r) << *recording;
  EXPECT_TRUE(e2e::ReadFile(replay / "MandData.txt") == e2e::ReadFile(run_dir_ / "MandData.txt")) << "the dump";
  std::vector<std::string> names;
  for (const auto& entry : e2e::fs::directory_iterator(run_dir_ / "frames")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names)
    EXPECT_TRUE(e2e::ReadFile(replay / "frames" / name) == e2e::ReadFile(run_dir_ / "frames" / name)) << name;
  size_t replay_frames = 0;
  for (const auto& entry : e2e::fs::directory_iterator(replay / "frames")) replay_frames += entry.is_regular_file();
  EXPECT_EQ(replay_frames, names.size());
  // F12's picture of the last screen is the replay's last frame.
  auto screenshot = e2e::ReadPng(run_dir_ / "vorlenta-001.png");
  auto last = e2e::ReadPng(replay / "frames" / names.back());
  ASSERT_TRUE(screenshot && last);
  EXPECT_TRUE(screenshot->width == last->width && screenshot->height == last->height && screenshot->rgb == last->rgb);

  // Exact on every replay, whatever else the machine does meanwhile.
  for (int i = 0; i < 20; ++i) {
    e2e::TempDir again;
    e2e::Result v = e2e::Run(e2e::kBin, {"--keys-file", (run_dir_ / "zoom.keys").string(), "--display", "none",
                                         "--verify"}, again.path());
    ASSERT_EQ(v.exit_code, 0) << "replay " << i + 1 << "\n" << e2e::Describe(v);
    EXPECT_TRUE(e2e::ReadFile(again / "MandData.txt") == e2e::ReadFile(run_dir_ / "MandData.txt")) << i + 1;
  }
}

// A recording is written as the keys come: a closed window keeps it, with the
// screen it was closed at, and so does a crash.
TEST_F(WindowE2e, ARecordingKeepsWhatWasTypedWhenTheWindowClosesOrTheProgramDies) {
  StartDisplay(kBigScreen);
  struct Case {
    const char* name;
    int signal;
    std::optional<int> status;
    bool last_wait_kept;  // the screen the run ended at, for --verify
    int replay_status;    // closed: ends where the window was closed; killed: the script runs out
  } cases[] = {
      {"closed", SIGTERM, 0, true, 0},
      {"killed", SIGKILL, 128 + SIGKILL, false, 124},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".keys";
    window_.clear();
    StartWindow({"--record", file});
    ASSERT_TRUE(e2e::WaitIdle(program_->pid()));
    for (const char* keys : {"key r", "key space"}) {
      Keys(keys);
      ASSERT_TRUE(e2e::WaitIdle(program_->pid()));
    }
    kill(program_->pid(), c.signal);
    EXPECT_EQ(program_->Wait(kStateTimeout), c.status);
    auto recording = e2e::ReadFile(run_dir_ / file).value_or("");
    EXPECT_NE(recording.find("\nr\n## screen "), std::string::npos) << recording;
    EXPECT_NE(recording.find("\nSpace\n"), std::string::npos) << recording;
    EXPECT_EQ(recording.find("\nSpace\n## screen ") != std::string::npos, c.last_wait_kept) << recording;
    EXPECT_EQ(recording.find("\n## end: status 0, switched off at a wait\n") != std::string::npos, c.last_wait_kept)
        << recording;
    // Replayed, the run ends where it ended.
    e2e::Result replay = e2e::Run(e2e::kBin, {"--keys-file", file, "--display", "none", "--verify"}, run_dir_.path());
    EXPECT_EQ(replay.exit_code, c.replay_status) << e2e::Describe(replay) << recording;
    EXPECT_EQ(replay.err.find("left hooked"), std::string::npos) << e2e::Describe(replay);
  }
}

}  // namespace
