// The terminal front-end's image protocols over a pseudo-terminal of our own:
// what the pictures written show, decoded, against the program's own screenshot,
// and what a cursor step costs.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "e2e/e2e.h"

namespace {

using namespace std::chrono_literals;

// 80 x 25 cells of 12 x 24 pixels: the 640 x 480 picture is enlarged, so a
// plain nearest-pixel enlargement of the screenshot is what it must show.
constexpr unsigned short kColumns = 80, kRows = 25, kCellWidth = 12, kCellHeight = 24;
constexpr auto kTimeout = 60s;
constexpr auto kQuiet = 700ms;  // no output this long: the picture is complete

// Runs vorlenta on a pty with pictures as `graphics` and the key script
// `keys`; once `shot` (if any) exists and the output has gone quiet, types
// the next of `typed`, and after the last of them Esc. Returns the output,
// one part before each key typed (Esc the last) and one after Esc.
std::vector<std::string> RunOnPty(const e2e::fs::path& dir, const std::string& graphics, const std::string& keys,
                                  const std::vector<std::string>& typed, const std::string& shot, int* status) {
  const std::vector<std::string> args = {"--display", "terminal", "--terminal-graphics", graphics, "--keys", keys};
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
  std::vector<std::string> parts(1);
  auto deadline = std::chrono::steady_clock::now() + kTimeout;
  auto last_output = std::chrono::steady_clock::now();
  size_t next = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd p {master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buffer[65536];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the program has ended
      parts.back().append(buffer, size_t(n));
      last_output = std::chrono::steady_clock::now();
    }
    bool ready = (shot.empty() || e2e::fs::exists(dir / shot)) && std::chrono::steady_clock::now() - last_output > kQuiet;
    if (!ready || next > typed.size()) continue;
    const std::string& key = next < typed.size() ? typed[next] : std::string("\x1b");
    if (write(master, key.data(), key.size()) != ssize_t(key.size())) break;
    parts.emplace_back();
    ++next;
    last_output = std::chrono::steady_clock::now();
  }
  close(master);
  waitpid(pid, status, 0);
  return parts;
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

std::vector<int> Numbers(const std::string& text) {
  std::vector<int> numbers;
  std::istringstream in(text);
  for (std::string n; std::getline(in, n, ';');) numbers.push_back(std::atoi(n.c_str() + n.find_first_not_of('?') % (n.size() + 1)));
  return numbers;
}

// The pictures a terminal that speaks sixel and kitty's protocol shows, from
// what was written to it: the cursor moves, sixel images painted where they
// stand (with P2 = 1 the pixels they do not set are left as they were), kitty
// images placed, replaced and deleted, stacked by z.
class PictureTerminal {
 public:
  static constexpr unsigned kWidth = kColumns * kCellWidth, kHeight = kRows * kCellHeight;

  void Feed(const std::string& out) {
    for (size_t at = 0; at < out.size();) {
      if (out.compare(at, 2, "\x1b[") == 0) {
        size_t end = out.find_first_not_of("0123456789;?", at + 2);
        if (end == std::string::npos) return;
        std::vector<int> n = Numbers(out.substr(at + 2, end - at - 2));
        if (out[end] == 'H') {
          row_ = n.size() > 0 && n[0] > 0 ? n[0] - 1 : 0;
          column_ = n.size() > 1 && n[1] > 0 ? n[1] - 1 : 0;
        } else if (out[end] == 'J' && !n.empty() && n[0] == 2) {
          std::fill(sixels_.begin(), sixels_.end(), 0);
        }
        at = end + 1;
      } else if (out.compare(at, 2, "\x1bP") == 0 || out.compare(at, 3, "\x1b_G") == 0) {
        size_t end = out.find("\x1b\\", at);
        if (end == std::string::npos) return;
        if (out[at + 1] == 'P') {
          Sixel(out.substr(at + 2, end - at - 2));
        } else {
          Kitty(out.substr(at + 3, end - at - 3));
        }
        at = end + 2;
      } else {
        ++at;
      }
    }
  }

  // RGB of the pixels from (x, y), width x height: kitty's images over the sixel pixels.
  std::vector<uint8_t> Picture(unsigned x, unsigned y, unsigned width, unsigned height) const {
    std::vector<uint8_t> canvas = sixels_;
    std::vector<const Placement*> order;
    for (const Placement& p : placements_) order.push_back(&p);
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->z < b->z; });
    for (const Placement* p : order) {
      const KittyImage& image = images_.at(p->id);
      for (int iy = 0; iy < image.height; ++iy) {
        for (int ix = 0; ix < image.width; ++ix) {
          int cx = p->x + ix, cy = p->y + iy;
          if (cx < 0 || cy < 0 || cx >= int(kWidth) || cy >= int(kHeight)) continue;
          const uint8_t* from = &image.pixels[(size_t(iy) * size_t(image.width) + size_t(ix)) * size_t(image.bpp)];
          if (image.bpp == 4 && from[3] == 0) continue;
          std::copy_n(from, 3, &canvas[(size_t(cy) * kWidth + size_t(cx)) * 3]);
        }
      }
    }
    std::vector<uint8_t> part;
    for (unsigned row = y; row < y + height; ++row)
      part.insert(part.end(), canvas.begin() + long((row * kWidth + x) * 3),
                  canvas.begin() + long((row * kWidth + x + width) * 3));
    return part;
  }
  int kitty_images() const { return int(images_.size()); }
  size_t largest_kitty_image_bytes() const { return largest_; }

 private:
  struct KittyImage {
    int width = 0, height = 0, bpp = 3;
    std::vector<uint8_t> pixels;
  };
  struct Placement {
    int id = 0, x = 0, y = 0, z = 0;
  };

  void Sixel(const std::string& body) {
    size_t q = body.find('q');
    if (q == std::string::npos) return;
    std::vector<int> p = Numbers(body.substr(0, q));
    bool transparent = p.size() > 1 && p[1] == 1;
    int x0 = column_ * int(kCellWidth), y0 = row_ * int(kCellHeight);
    std::map<int, std::array<uint8_t, 3>> colours;
    int colour = 0, x = 0, band = 0;
    auto paint = [&](int bits, int times) {
      for (int k = 0; k < 6; ++k) {
        if (!(bits & (1 << k))) continue;
        for (int t = 0; t < times; ++t) {
          int px = x0 + x + t, py = y0 + band * 6 + k;
          if (px < int(kWidth) && py < int(kHeight))
            std::copy_n(colours[colour].data(), 3, &sixels_[(size_t(py) * kWidth + size_t(px)) * 3]);
        }
      }
      x += times;
    };
    for (size_t i = q + 1; i < body.size();) {
      char c = body[i];
      size_t end = body.find_first_not_of("0123456789;", i + 1);
      if (end == std::string::npos) end = body.size();
      if (c == '"') {  // raster attributes: Pan;Pad;Ph;Pv
        std::vector<int> r = Numbers(body.substr(i + 1, end - i - 1));
        if (!transparent && r.size() >= 4)
          for (int y = 0; y < r[3]; ++y)
            for (int xx = 0; xx < r[2]; ++xx)
              if (x0 + xx < int(kWidth) && y0 + y < int(kHeight))
                std::fill_n(&sixels_[(size_t(y0 + y) * kWidth + size_t(x0 + xx)) * 3], 3, 0);
        i = end;
      } else if (c == '#') {
        std::vector<int> r = Numbers(body.substr(i + 1, end - i - 1));
        colour = r.empty() ? 0 : r[0];
        if (r.size() >= 5 && r[1] == 2)
          colours[colour] = {uint8_t((r[2] * 255 + 50) / 100), uint8_t((r[3] * 255 + 50) / 100),
                             uint8_t((r[4] * 255 + 50) / 100)};
        i = end;
      } else if (c == '!') {
        int times = std::atoi(body.substr(i + 1, end - i - 1).c_str());
        if (end < body.size()) paint(body[end] - '?', times);
        i = end + 1;
      } else if (c == '$') {
        x = 0;
        ++i;
      } else if (c == '-') {
        x = 0;
        ++band;
        ++i;
      } else {
        if (c >= '?' && c <= '~') paint(c - '?', 1);
        ++i;
      }
    }
  }

  void Kitty(const std::string& body) {
    size_t semicolon = body.find(';');
    std::map<std::string, std::string> keys;
    std::istringstream in(body.substr(0, semicolon));
    for (std::string pair; std::getline(in, pair, ',');) {
      size_t eq = pair.find('=');
      if (eq != std::string::npos) keys[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    auto number = [&](const char* key, int otherwise) { return keys.count(key) ? std::stoi(keys[key]) : otherwise; };
    std::string payload = semicolon == std::string::npos ? "" : body.substr(semicolon + 1);
    if (building_) {  // a continuation: only m
      building_->payload += payload;
    } else if (keys["a"] == "d") {
      if (keys["d"] == "I" || keys["d"] == "i") {
        int id = number("i", 0);
        images_.erase(id);
        std::erase_if(placements_, [&](const Placement& p) { return p.id == id; });
      } else {
        images_.clear();
        placements_.clear();
      }
      return;
    } else {
      building_ = Transfer{keys, payload};
    }
    if (number("m", 0) == 1) return;
    Transfer t = std::move(*building_);
    building_.reset();
    keys = t.keys;
    KittyImage image{number("s", 0), number("v", 0), number("f", 32) / 8, {}};
    std::vector<uint8_t> data = Base64(t.payload);
    largest_ = std::max(largest_, t.payload.size());
    if (keys["o"] == "z") {
      std::vector<uint8_t> raw(size_t(image.width) * size_t(image.height) * size_t(image.bpp));
      uLongf raw_size = raw.size();
      if (uncompress(raw.data(), &raw_size, data.data(), data.size()) != Z_OK || raw_size != raw.size()) {
        ADD_FAILURE() << "a kitty payload that does not inflate";
        return;
      }
      data = std::move(raw);
    }
    EXPECT_EQ(data.size(), size_t(image.width) * size_t(image.height) * size_t(image.bpp));
    image.pixels = std::move(data);
    int id = number("i", 0);
    images_[id] = std::move(image);
    std::erase_if(placements_, [&](const Placement& p) { return p.id == id; });
    placements_.push_back({id, column_ * int(kCellWidth) + number("X", 0), row_ * int(kCellHeight) + number("Y", 0),
                           number("z", 0)});
  }

  struct Transfer {
    std::map<std::string, std::string> keys;  // of the first chunk
    std::string payload;
  };
  int row_ = 0, column_ = 0;
  std::vector<uint8_t> sixels_ = std::vector<uint8_t>(size_t(kWidth) * kHeight * 3, 0);
  std::map<int, KittyImage> images_;
  std::vector<Placement> placements_;
  std::optional<Transfer> building_;
  size_t largest_ = 0;
};

// Every pixel of `image` (width x height, 3 bytes a pixel) against the
// screenshot enlarged to that size, each channel within `tolerance`.
void ExpectScreenshot(const e2e::Png& shot, unsigned width, unsigned height, const std::vector<uint8_t>& image,
                      int tolerance) {
  ASSERT_EQ(image.size(), size_t(width) * height * 3);
  size_t bad = 0;
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      auto want = shot.At(x * shot.width / width, y * shot.height / height);
      const uint8_t* got = &image[(size_t(y) * width + x) * 3];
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

// Where the 4:3 picture stands, fitted to `rows` of the cells and centred.
struct Fit {
  unsigned left, top, columns, rows;
  unsigned x() const { return left * kCellWidth; }
  unsigned y() const { return top * kCellHeight; }
  unsigned width() const { return columns * kCellWidth; }
  unsigned height() const { return rows * kCellHeight; }
};
Fit FitFor(unsigned rows) {
  unsigned columns = rows * kCellHeight * 640 / (480 * kCellWidth);
  return {(kColumns - columns) / 2, (rows - rows) / 2, columns, rows};
}

// What each protocol shows of the start view, the zoom cursor put on it and
// moved: the program's own screenshot, from whole pictures and their changes.
TEST(TerminalImages, WhatIsShownIsTheScreenshot) {
  struct Case {
    const char* graphics;
    unsigned rows;  // a sixel picture reaching the last row would scroll: one row less
    int tolerance;  // sixel colours are percentages: 255 / 100 a step
  } cases[] = {{"sixel", kRows - 1, 3}, {"kitty", kRows, 0}};
  for (const Case& c : cases) {
    for (const char* keys : {"r shot:s.png", "r Space Right Up shot:s.png"}) {
      SCOPED_TRACE(std::string(c.graphics) + ", " + keys);
      e2e::TempDir dir;
      int status = -1;
      std::vector<std::string> out = RunOnPty(dir.path(), c.graphics, keys, {}, "s.png", &status);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      PictureTerminal terminal;
      terminal.Feed(out[0]);
      auto shot = e2e::ReadPng(dir / "s.png");
      ASSERT_TRUE(shot);
      Fit fit = FitFor(c.rows);
      ExpectScreenshot(*shot, fit.width(), fit.height(), terminal.Picture(fit.x(), fit.y(), fit.width(), fit.height()),
                       c.tolerance);
    }
  }
}

// The sixel pictures are our own encoding: an independent reader
// (ImageMagick) reads the whole picture as the decoder above does.
TEST(TerminalImages, ImageMagickReadsTheSixelPictureAsItIsShown) {
  e2e::TempDir dir;
  int status = -1;
  std::vector<std::string> out = RunOnPty(dir.path(), "sixel", "r shot:s.png", {}, "s.png", &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  size_t at = out[0].find("\x1bP"), end = out[0].find("\x1b\\", at);
  ASSERT_NE(end, std::string::npos) << "no sixel picture";
  std::string sixel = out[0].substr(at, end + 2 - at);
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
  ASSERT_TRUE(picture);
  PictureTerminal terminal;
  terminal.Feed(sixel);
  std::vector<uint8_t> ours = terminal.Picture(0, 0, picture->width, picture->height);
  size_t off = 0;
  for (size_t i = 0; i < ours.size(); ++i) off += std::abs(int(ours[i]) - int(picture->rgb[i])) > 1;
  EXPECT_EQ(off, 0u) << "channels read otherwise, of " << ours.size();
}

// Over a slow link a cursor step must cost little: the kitty picture goes
// compressed, and a step sends only what changed, at most 5 % of the bytes
// of the whole picture.
TEST(TerminalImages, AKittyCursorStepCostsAtMostAFiftiethOfThePicture) {
  e2e::TempDir dir;
  int status = -1;
  std::vector<std::string> out = RunOnPty(dir.path(), "kitty", "r Space", {"\x1b[C"}, "", &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(out.size(), 3u);
  PictureTerminal before;
  before.Feed(out[0]);
  size_t whole = before.largest_kitty_image_bytes();
  // Uncompressed the picture would be 4/3 of its RGB bytes.
  Fit fit = FitFor(kRows);
  EXPECT_LT(whole, size_t(fit.width()) * fit.height() * 3 / 10) << "not compressed";
  const std::string& step = out[1];
  EXPECT_GT(step.size(), 0u) << "the step sent nothing";
  EXPECT_LE(step.size() * 20, whole) << step.size() << " bytes for a step, " << whole << " for the picture";

  // And what it shows is the step's screen.
  e2e::TempDir ref;
  e2e::Result r = e2e::RunKeys(ref.path(), "r Space Right shot:s.png Esc Esc");
  ASSERT_EQ(r.exit_code, 0) << e2e::Describe(r);
  auto shot = e2e::ReadPng(ref / "s.png");
  ASSERT_TRUE(shot);
  PictureTerminal after;
  after.Feed(out[0] + out[1]);
  ExpectScreenshot(*shot, fit.width(), fit.height(), after.Picture(fit.x(), fit.y(), fit.width(), fit.height()), 0);
}

// A front-end shows a screen once the program has finished changing it:
// from the picture, t shows the text screen, never a cleared or half-cleared
// picture on the way.
TEST(TerminalImages, SwitchingToTheTextScreenSendsNoPictureOnTheWay) {
  for (const char* graphics : {"sixel", "kitty"}) {
    SCOPED_TRACE(graphics);
    for (int attempt = 0; attempt < 3; ++attempt) {
      e2e::TempDir dir;
      int status = -1;
      std::vector<std::string> out = RunOnPty(dir.path(), graphics, "r", {"t"}, "", &status);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      ASSERT_EQ(out.size(), 3u);
      EXPECT_NE(out[0].find(std::string(graphics) == "sixel" ? "\x1bP" : "\x1b_Ga=T"), std::string::npos)
          << "no picture before t";
      EXPECT_EQ(out[1].find("\x1bP"), std::string::npos) << "a sixel picture after t";
      EXPECT_EQ(out[1].find("a=T"), std::string::npos) << "a kitty picture after t";
      EXPECT_NE(out[1].find("Vorlenta"), std::string::npos) << "the text screen";
    }
  }
}

}  // namespace
