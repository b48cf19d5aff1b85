// The terminal front-end's image protocols over a pseudo-terminal of our own:
// the last picture written, decoded, against the program's own screenshot.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "e2e/e2e.h"

namespace {

using namespace std::chrono_literals;

// 80 x 25 cells of 12 x 24 pixels: the 640 x 480 picture is enlarged, so a
// plain nearest-pixel enlargement of the screenshot is what it must show.
constexpr unsigned short kColumns = 80, kRows = 25, kCellWidth = 12, kCellHeight = 24;
constexpr auto kTimeout = 60s;
constexpr auto kQuiet = 700ms;  // no output this long: the picture is complete

// Runs vorlenta on a pty with pictures as `graphics`: it renders the start
// view and saves the screenshot s.png; once that exists and the output has
// gone quiet, Esc ends it. Returns all output.
std::string ShowStartView(const e2e::fs::path& dir, const std::string& graphics, int* status) {
  const std::vector<std::string> args = {"--display", "terminal", "--terminal-graphics", graphics,
                                         "--keys", "r shot:s.png"};
  const e2e::fs::path shot = dir / "s.png";
  struct winsize size {kRows, kColumns, kColumns * kCellWidth, kRows * kCellHeight};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("COLORTERM");
    std::vector<char*> argv{const_cast<char*>(e2e::kBin)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(e2e::kBin, argv.data());
    _exit(127);
  }
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + kTimeout;
  auto last_output = std::chrono::steady_clock::now();
  bool esc_sent = false;
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd p {master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buffer[65536];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the program has ended
      out.append(buffer, size_t(n));
      last_output = std::chrono::steady_clock::now();
    }
    if (!esc_sent && e2e::fs::exists(shot) && std::chrono::steady_clock::now() - last_output > kQuiet) {
      out += '\0';  // where the picture ends
      if (write(master, "\x1b", 1) != 1) break;
      esc_sent = true;
    }
  }
  close(master);
  waitpid(pid, status, 0);
  return out;
}

// The last complete sequence from `begin` to `end` before the marker.
std::string LastSequence(const std::string& out, const std::string& begin, const std::string& end) {
  std::string shown = out.substr(0, out.find('\0'));
  size_t at = shown.rfind(begin);
  if (at == std::string::npos) return "";
  size_t stop = shown.find(end, at);
  return stop == std::string::npos ? "" : shown.substr(at, stop + end.size() - at);
}

// Every pixel of `image` (width x height, 3 or 4 bytes a pixel) against the
// screenshot enlarged to that size, each channel within `tolerance`.
void ExpectScreenshot(const e2e::Png& shot, unsigned width, unsigned height, const std::vector<uint8_t>& image,
                      unsigned bytes_per_pixel, int tolerance) {
  ASSERT_EQ(image.size(), size_t(width) * height * bytes_per_pixel);
  size_t bad = 0;
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      auto want = shot.At(x * shot.width / width, y * shot.height / height);
      const uint8_t* got = &image[(size_t(y) * width + x) * bytes_per_pixel];
      for (int k = 0; k < 3; ++k) {
        if (std::abs(int(got[k]) - int(want[size_t(k)])) > tolerance) {
          if (bad++ < 5)
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << int(got[k]) << " for "
                          << int(want[size_t(k)]);
          break;
        }
      }
    }
  }
  EXPECT_EQ(bad, 0u) << "pixels off";
}

// The picture's size in pixels: the 4:3 picture fitted to the cells.
struct Fit {
  unsigned columns, rows;
};
Fit FitFor(unsigned rows) {
  unsigned columns = rows * kCellHeight * 640 / (480 * kCellWidth);
  return {columns, rows};
}

TEST(TerminalImages, SixelIsTheScreenshot) {
  e2e::TempDir dir;
  int status = -1;
  std::string out = ShowStartView(dir.path(), "sixel", &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // DCS, parameters, q, the picture, ST.
  std::string sixel = LastSequence(out, "\x1bP", "\x1b\\");
  ASSERT_FALSE(sixel.empty()) << "no sixel picture written";
  EXPECT_NE(sixel.find('q'), std::string::npos);
  { std::ofstream(dir / "picture.six", std::ios::binary) << sixel; }
  // ImageMagick 6.9's sixel reader keeps the colours as palette numbers
  // only: a GIF on the way takes them.
  std::string six = (dir / "picture.six").string(), gif = (dir / "picture.gif").string();
  ASSERT_EQ(std::system(("convert sixel:" + six + " gif:" + gif + " && convert gif:" + gif + " png24:" +
                         (dir / "picture.png").string())
                            .c_str()),
            0)
      << "ImageMagick cannot read the sixel picture";
  auto picture = e2e::ReadPng(dir / "picture.png");
  auto shot = e2e::ReadPng(dir / "s.png");
  ASSERT_TRUE(picture && shot);
  // A sixel picture reaching the last row would scroll: one row less.
  Fit fit = FitFor(kRows - 1);
  EXPECT_EQ(picture->width, fit.columns * kCellWidth);
  EXPECT_EQ(picture->height, fit.rows * kCellHeight);
  // Sixel colours are percentages: 255 / 100 a step.
  ExpectScreenshot(*shot, picture->width, picture->height, picture->rgb, 3, 3);
}

// Standard base64, as kitty's payloads carry it.
std::vector<uint8_t> Base64(const std::string& text) {
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) continue;
    bits = bits << 6 | uint32_t(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(uint8_t(bits >> count));
    }
  }
  return bytes;
}

// kitty's graphics protocol: ESC _ G key=value,... ; payload ESC \, an image
// sent in chunks while m=1.
struct KittyImage {
  std::map<std::string, std::string> keys;  // of the first chunk
  std::vector<uint8_t> data;
};

std::optional<KittyImage> LastKittyImage(const std::string& out) {
  std::string shown = out.substr(0, out.find('\0'));
  std::optional<KittyImage> last, building;
  for (size_t at = shown.find("\x1b_G"); at != std::string::npos; at = shown.find("\x1b_G", at + 3)) {
    size_t end = shown.find("\x1b\\", at);
    if (end == std::string::npos) break;
    std::string body = shown.substr(at + 3, end - at - 3);
    size_t semicolon = body.find(';');
    std::string control = body.substr(0, semicolon);
    std::map<std::string, std::string> keys;
    for (size_t start = 0; start < control.size();) {
      size_t comma = control.find(',', start);
      if (comma == std::string::npos) comma = control.size();
      std::string pair = control.substr(start, comma - start);
      size_t eq = pair.find('=');
      if (eq != std::string::npos) keys[pair.substr(0, eq)] = pair.substr(eq + 1);
      start = comma + 1;
    }
    if (keys.count("a") && keys["a"] == "d") continue;  // a deletion
    if (!building) building = KittyImage{keys, {}};
    if (semicolon != std::string::npos) {
      std::vector<uint8_t> chunk = Base64(body.substr(semicolon + 1));
      building->data.insert(building->data.end(), chunk.begin(), chunk.end());
    }
    if (keys.count("m") == 0 || keys["m"] == "0") {
      last = std::move(building);
      building.reset();
    }
  }
  return last;
}

TEST(TerminalImages, KittyIsTheScreenshot) {
  e2e::TempDir dir;
  int status = -1;
  std::string out = ShowStartView(dir.path(), "kitty", &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::optional<KittyImage> image = LastKittyImage(out);
  ASSERT_TRUE(image.has_value()) << "no kitty image written";
  ASSERT_TRUE(image->keys.count("s") && image->keys.count("v") && image->keys.count("f"));
  EXPECT_EQ(image->keys.count("o"), 0u) << "not compressed";
  unsigned width = unsigned(std::stoi(image->keys["s"])), height = unsigned(std::stoi(image->keys["v"]));
  unsigned bytes_per_pixel = image->keys["f"] == "32" ? 4 : 3;
  Fit fit = FitFor(kRows);
  EXPECT_EQ(width, fit.columns * kCellWidth);
  EXPECT_EQ(height, fit.rows * kCellHeight);
  auto shot = e2e::ReadPng(dir / "s.png");
  ASSERT_TRUE(shot);
  ExpectScreenshot(*shot, width, height, image->data, bytes_per_pixel, 0);
}

}  // namespace
