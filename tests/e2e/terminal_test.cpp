// The terminal front-end inside tmux: what the pane shows, keys typed with
// send-keys, and the terminal as it is left on each way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "e2e/e2e.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kStateTimeout = 30s;
constexpr auto kPollInterval = 100ms;
constexpr auto kSettle = 250ms;  // a capture unchanged this long is what the program shows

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

struct PaneSetup {
  // The command line of the program, run with exec so that its process id is
  // the one written to "pid"; --display terminal follows.
  std::string program = e2e::kBin;
  std::string options;  // after --display terminal
  // The terminal the program is told it runs in; COLORTERM is unset unless given.
  std::string term = "xterm-256color";
  std::string colorterm = "truecolor";
  int columns = 100, rows = 40;
};

// One tmux server of the test's own, with one pane that runs vorlenta in the
// terminal front-end between two readings of the terminal's modes, then
// writes the exit status and stays open to be looked at.
class TmuxPane {
 public:
  explicit TmuxPane(const e2e::fs::path& dir, const PaneSetup& setup = {}) : dir_(dir) {
    static std::atomic<int> count{0};
    socket_ = "vorlenta-e2e-" + std::to_string(getpid()) + "-" + std::to_string(count++);
    std::string env = "env -u COLORTERM TERM=" + setup.term + (setup.colorterm.empty() ? "" : " COLORTERM=" + setup.colorterm);
    std::string script = "cd " + Quote(dir.string()) + " && stty -g > modes.before; " + env +
                         " sh -c 'echo $$ > pid; exec " + setup.program + " --display terminal " + setup.options +
                         "' 2> vorlenta.err; echo $? > status; stty -g > modes.after; sleep 600";
    ok_ = std::system(("tmux -L " + socket_ + " -f /dev/null new-session -d -s e2e -x " + std::to_string(setup.columns) +
                       " -y " + std::to_string(setup.rows) + " " + Quote(script))
                          .c_str()) == 0;
  }
  ~TmuxPane() {
    // Nothing to do about a server that will not stop: the test has its verdict.
    if (std::system(("tmux -L " + socket_ + " kill-server >/dev/null 2>&1").c_str()) != 0) return;
  }

  bool ok() const { return ok_; }
  std::string Tmux(const std::string& args) const { return Output("tmux -L " + socket_ + " " + args); }
  std::vector<std::string> Screen() const { return Lines(Tmux("capture-pane -p -t e2e")); }
  // The pane with its colours, as escape sequences.
  std::string Coloured() const { return Tmux("capture-pane -p -e -t e2e"); }
  // Waits until the coloured capture differs from `before` and then holds
  // still; the capture, or nothing.
  std::optional<std::string> Settled(const std::string& before) const {
    auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
    std::string last = Coloured();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kPollInterval);
      std::string now = Coloured();
      if (now != last) {
        last = now;
        since = std::chrono::steady_clock::now();
      } else if (last != before && std::chrono::steady_clock::now() - since >= kSettle) {
        return last;
      }
    }
    return std::nullopt;
  }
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

// ---- a coloured capture as cells ----

constexpr uint32_t kDefaultColour = 0xFF000000u;
constexpr uint32_t kIndexed = 0x01000000u;  // a palette number, not 0xRRGGBB

struct Cell {
  char32_t glyph = ' ';
  uint32_t fg = kDefaultColour, bg = kDefaultColour;
  bool operator==(const Cell&) const = default;
};
using Cells = std::vector<std::vector<Cell>>;

// Reads tmux's capture-pane -e: SGR colour sequences and UTF-8 characters.
Cells ParseCapture(const std::string& text) {
  Cells cells(1);
  uint32_t fg = kDefaultColour, bg = kDefaultColour;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      cells.emplace_back();
      ++i;
      continue;
    }
    if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = text.find_first_not_of("0123456789;", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') {
        std::vector<int> p;
        std::string params = text.substr(i + 2, end - i - 2);
        for (size_t at = 0; at <= params.size();) {
          size_t semi = params.find(';', at);
          if (semi == std::string::npos) semi = params.size();
          p.push_back(semi > at ? std::stoi(params.substr(at, semi - at)) : 0);
          at = semi + 1;
        }
        for (size_t k = 0; k < p.size(); ++k) {
          int n = p[k];
          if (n == 0) fg = bg = kDefaultColour;
          else if (n == 39) fg = kDefaultColour;
          else if (n == 49) bg = kDefaultColour;
          else if (n >= 30 && n <= 37) fg = kIndexed | uint32_t(n - 30);
          else if (n >= 90 && n <= 97) fg = kIndexed | uint32_t(n - 90 + 8);
          else if (n >= 40 && n <= 47) bg = kIndexed | uint32_t(n - 40);
          else if (n >= 100 && n <= 107) bg = kIndexed | uint32_t(n - 100 + 8);
          else if ((n == 38 || n == 48) && k + 1 < p.size()) {
            uint32_t colour = kDefaultColour;
            if (p[k + 1] == 2 && k + 4 < p.size()) {
              colour = uint32_t(p[k + 2]) << 16 | uint32_t(p[k + 3]) << 8 | uint32_t(p[k + 4]);
              k += 4;
            } else if (p[k + 1] == 5 && k + 2 < p.size()) {
              colour = kIndexed | uint32_t(p[k + 2]);
              k += 2;
            }
            (n == 38 ? fg : bg) = colour;
          }
        }
      }
      i = end + 1;
      continue;
    }
    int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? c : c & (0x7F >> length);
    for (int k = 1; k < length && i + size_t(k) < text.size(); ++k) code = code << 6 | (text[i + size_t(k)] & 0x3F);
    cells.back().push_back(Cell{code, fg, bg});
    i += size_t(length);
  }
  return cells;
}

Cell CellAt(const Cells& cells, int column, int row) {
  if (row < 0 || size_t(row) >= cells.size() || column < 0 || size_t(column) >= cells[size_t(row)].size()) return {};
  return cells[size_t(row)][size_t(column)];
}

int Luminance(uint32_t rgb) {
  if (rgb & kDefaultColour) return 0;
  return int(((rgb >> 16 & 0xFF) * 299 + (rgb >> 8 & 0xFF) * 587 + (rgb & 0xFF) * 114) / 1000);
}

// Two cells look different to anyone: the lightest or the darkest colour
// they show differs by a quarter of the range, or they show other shapes in
// colours that far apart.
bool ClearlyDiffer(const Cell& a, const Cell& b) {
  auto range = [](const Cell& c) {
    int bg = Luminance(c.bg), fg = c.glyph == ' ' ? bg : Luminance(c.fg);
    return std::pair{std::min(fg, bg), std::max(fg, bg)};
  };
  constexpr int kClear = 64;
  auto [dark_a, light_a] = range(a);
  auto [dark_b, light_b] = range(b);
  if (std::abs(light_a - light_b) >= kClear || std::abs(dark_a - dark_b) >= kClear) return true;
  return a.glyph != b.glyph && light_a - dark_a >= kClear && light_b - dark_b >= kClear;
}

// The rows and columns of the cells that show a picture: a colour other
// than the default or black behind them.
struct Extent {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // right, bottom exclusive
  bool operator==(const Extent&) const = default;
};
Extent PictureExtent(const Cells& cells) {
  Extent e;
  for (size_t row = 0; row < cells.size(); ++row) {
    for (size_t column = 0; column < cells[row].size(); ++column) {
      uint32_t bg = cells[row][column].bg;
      if (bg == kDefaultColour || bg == 0 || bg == kIndexed) continue;
      e.left = std::min(e.left, int(column));
      e.right = std::max(e.right, int(column) + 1);
      e.top = std::min(e.top, int(row));
      e.bottom = std::max(e.bottom, int(row) + 1);
    }
  }
  return e;
}

std::ostream& operator<<(std::ostream& out, const Extent& e) {
  return out << "columns " << e.left << " to " << e.right << ", rows " << e.top << " to " << e.bottom;
}

TEST_F(TerminalE2e, ShowsTheTextScreenThenThePictureRedrawnOnResizeAndGivesTheTerminalBack) {
  std::vector<std::string> info = InfoScreen();
  ASSERT_EQ(info.size(), 25u);
  ASSERT_TRUE(pane_->WaitFor([&](const std::vector<std::string>& screen) {
    return screen.size() >= info.size() && std::equal(info.begin(), info.end(), screen.begin());
  })) << "the information screen; the pane shows:\n"
      << pane_->Tmux("capture-pane -p -t e2e") << pane_->Stderr();
  // The info screen leaves the cursor at column 1 of row 17.
  EXPECT_EQ(pane_->Format("#{cursor_x} #{cursor_y} #{cursor_flag}"), "0 16 1\n");

  // Shift+1 reaches the program as the key word with left Shift: magnify 1.
  pane_->Send("'!'");
  EXPECT_TRUE(pane_->WaitFor([](const std::vector<std::string>& screen) {
    return e2e::ScreenShows(screen, "Current cursor magnify:   1.00");
  })) << pane_->Tmux("capture-pane -p -t e2e");

  // 640 x 480 in 100 x 40 cells of 1 x 2: 100 columns, 37 rows from row 1.
  std::string before = pane_->Coloured();
  pane_->Send("r");
  auto picture = pane_->Settled(before);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(PictureExtent(ParseCapture(*picture)), (Extent{0, 1, 100, 38})) << *picture;

  // A smaller terminal: 60 columns, 22 rows from row 4, drawn again.
  pane_->Tmux("resize-window -t e2e -x 60 -y 30");
  auto smaller = pane_->Settled(*picture);
  ASSERT_TRUE(smaller.has_value());
  EXPECT_EQ(PictureExtent(ParseCapture(*smaller)), (Extent{0, 4, 60, 26})) << *smaller;

  pane_->Send("Escape");
  EXPECT_EQ(pane_->WaitForStatus(), std::optional<int>(0)) << pane_->Stderr();
  pane_->ExpectRestored();
}

TEST(TerminalCursorE2e, TheZoomCursorShowsAndEverySingleStepChangesTheScreen) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  e2e::TempDir dir;
  TmuxPane pane(dir.path(), PaneSetup{.options = "--terminal-graphics symbols", .columns = 80, .rows = 25});
  ASSERT_TRUE(pane.ok());
  ASSERT_TRUE(pane.WaitFor([](const std::vector<std::string>& screen) {
    return !screen.empty() && screen[0].find("Vorlenta v2.0") != std::string::npos;
  })) << pane.Stderr();
  std::string info = pane.Coloured();
  pane.Send("r");
  auto without = pane.Settled(info);
  ASSERT_TRUE(without.has_value());
  pane.Send("Space");
  auto with = pane.Settled(*without);
  ASSERT_TRUE(with.has_value()) << "the cursor changed nothing";
  Cells a = ParseCapture(*without), b = ParseCapture(*with);

  // 640 x 480 in 80 x 25 cells of 1 x 2: 66 columns from column 7.
  ASSERT_EQ(PictureExtent(a), (Extent{7, 0, 73, 25}));
  auto column = [](int x) { return 7 + x * 66 / 640; };
  auto row = [](int y) { return y * 25 / 480; };
  // The start cursor: centre (319, 239), frame 64 x 48 pixels either side,
  // marks reaching 16 pixels from the centre and inward from the corners.
  struct Mark {
    const char* name;
    int x, y;
  } marks[] = {{"centre cross", 319, 239},
               {"top-left bracket", 255, 191},
               {"top-right bracket", 383, 191},
               {"bottom-left bracket", 255, 287},
               {"bottom-right bracket", 383, 287}};
  for (const Mark& m : marks) {
    int differing = 0;
    for (int r = row(m.y - 16); r <= row(m.y + 16); ++r)
      for (int c = column(m.x - 16); c <= column(m.x + 16); ++c)
        differing += ClearlyDiffer(CellAt(a, c, r), CellAt(b, c, r)) ? 1 : 0;
    EXPECT_GE(differing, 1) << m.name << " cannot be seen";
  }
  // Away from the cursor nothing changed.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      if (r < row(191 - 18) || r > row(287 + 18) || c < column(255 - 18) || c > column(383 + 18)) {
        EXPECT_EQ(CellAt(a, c, r), CellAt(b, c, r)) << "cell " << c << "," << r;
      }

  // Each one-pixel step shows.
  std::string shown = *with;
  for (const char* key : {"Right", "Right", "Right", "Right", "Right", "Left", "Left", "Left", "Left", "Left", "Up",
                          "Up", "Up", "Up", "Up", "Down", "Down", "Down", "Down", "Down"}) {
    pane.Send(key);
    auto moved = pane.Settled(shown);
    ASSERT_TRUE(moved.has_value()) << key << " changed nothing on screen";
    shown = *moved;
  }
  pane.Send("Escape");
  EXPECT_EQ(pane.WaitForStatus(), std::optional<int>(0)) << pane.Stderr();
}

TEST(TerminalColoursE2e, TheTerminalsColourDepthIsKept) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* term;
    bool (*allowed)(const std::string& sgr);
  } cases[] = {
      {"xterm-256color", [](const std::string& p) { return p.find("8;2;") == std::string::npos; }},
      {"linux",
       [](const std::string& p) {
         for (size_t at = 0; at <= p.size();) {
           size_t semi = p.find(';', at);
           if (semi == std::string::npos) semi = p.size();
           int n = semi > at ? std::stoi(p.substr(at, semi - at)) : 0;
           bool ok = n == 0 || n == 39 || n == 49 || (n >= 30 && n <= 37) || (n >= 40 && n <= 47) ||
                     (n >= 90 && n <= 97) || (n >= 100 && n <= 107);
           if (!ok) return false;
           at = semi + 1;
         }
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    e2e::TempDir dir;
    TmuxPane pane(dir.path(), PaneSetup{.options = {}, .term = c.term, .colorterm = "", .columns = 80, .rows = 25});
    ASSERT_TRUE(pane.ok());
    ASSERT_TRUE(pane.WaitFor([](const std::vector<std::string>& screen) {
      return !screen.empty() && screen[0].find("Vorlenta v2.0") != std::string::npos;
    })) << pane.Stderr();
    auto text = pane.Settled("");  // the first capture with colours
    pane.Send("r");
    auto picture = pane.Settled(*text);
    ASSERT_TRUE(text && picture);
    for (const std::string* shown : {&*text, &*picture}) {
      size_t checked = 0;
      for (size_t at = shown->find("\x1b["); at != std::string::npos; at = shown->find("\x1b[", at + 2)) {
        size_t end = shown->find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || (*shown)[end] != 'm') continue;
        std::string sgr = shown->substr(at + 2, end - at - 2);
        EXPECT_TRUE(c.allowed(sgr)) << sgr;
        ++checked;
      }
      EXPECT_GT(checked, 10u);
    }
    pane.Send("Escape");
    EXPECT_EQ(pane.WaitForStatus(), std::optional<int>(0)) << pane.Stderr();
  }
}

// The rgb every 256-colour terminal gives colours 16 to 255: a 6 x 6 x 6
// cube, then 24 greys.
uint32_t FixedColour(uint32_t index) {
  if (index >= 232) {
    uint32_t v = 8 + 10 * (index - 232);
    return v << 16 | v << 8 | v;
  }
  constexpr uint32_t kLevels[] = {0, 95, 135, 175, 215, 255};
  uint32_t i = index - 16;
  return kLevels[i / 36] << 16 | kLevels[i / 6 % 6] << 8 | kLevels[i % 6];
}

// Without COLORTERM a 256-colour terminal gets the picture in its 240 fixed
// colours: colours 0 to 15 are each terminal's own (xterm's 8 is #7f7f7f),
// and would put the start view's bands in the wrong order of brightness.
TEST(TerminalColoursE2e, A256ColourPictureKeepsToTheFixedColoursAndTheBandsInOrder) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  e2e::TempDir dir;
  TmuxPane pane(dir.path(), PaneSetup{.options = "--terminal-graphics symbols", .term = "xterm-256color",
                                      .colorterm = "", .columns = 80, .rows = 25});
  ASSERT_TRUE(pane.ok());
  ASSERT_TRUE(pane.WaitFor([](const std::vector<std::string>& screen) {
    return !screen.empty() && screen[0].find("Vorlenta v2.0") != std::string::npos;
  })) << pane.Stderr();
  auto text = pane.Settled("");
  ASSERT_TRUE(text.has_value());
  pane.Send("r");
  auto picture = pane.Settled(*text);
  ASSERT_TRUE(picture.has_value());
  Cells cells = ParseCapture(*picture);
  // How many cells show each colour all over (a space shows its background,
  // a full block its foreground).
  std::map<uint32_t, int> counts;
  for (const auto& row : cells) {
    for (const Cell& cell : row) {
      for (uint32_t colour : {cell.fg, cell.bg}) {
        ASSERT_TRUE(colour & kIndexed) << "not a palette colour: " << std::hex << colour;
        EXPECT_GE(colour & 0xFF, 16u) << "a colour the terminal sets for itself";
      }
      if (cell.glyph == ' ') ++counts[cell.bg & 0xFF];
      if (cell.glyph == 0x2588) ++counts[cell.fg & 0xFF];
    }
  }
  // The outer band (rgb 65, 65, 65) covers half the picture, the next band
  // (81, 81, 81) most of the rest, black (the set, the border) aside.
  std::vector<std::pair<int, uint32_t>> by_count;
  for (auto [colour, n] : counts)
    if (FixedColour(colour) != 0) by_count.push_back({n, colour});
  ASSERT_GE(by_count.size(), 2u);
  std::sort(by_count.rbegin(), by_count.rend());
  uint32_t outer = by_count[0].second, next = by_count[1].second;
  EXPECT_LT(Luminance(FixedColour(outer)), Luminance(FixedColour(next)))
      << "outer band colour " << outer << ", next band " << next;
  pane.Send("Escape");
  EXPECT_EQ(pane.WaitForStatus(), std::optional<int>(0)) << pane.Stderr();
}

// The part of `screen`'s rows [top, top + rows) in columns [left, left +
// columns), a column a character of the UTF-8 lines.
std::vector<std::string> Part(const std::vector<std::string>& screen, int top, int rows, int left, int columns) {
  std::vector<std::string> part;
  for (int r = top; r < top + rows; ++r) {
    const std::string& text = screen[size_t(r)];
    std::string line;
    int column = 0;
    for (size_t i = 0; i < text.size(); ++column) {
      size_t length = 1;
      while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
      if (column >= left && column < left + columns) line += text.substr(i, length);
      i += length;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    part.push_back(line);
  }
  return part;
}

// A terminal smaller than the text screen shows the part with the text
// cursor, says on its last row which part that is, scrolls with Alt+arrows
// (keys the program never gets), and grown shows it all again.
TEST(TerminalSizeE2e, ASmallTerminalSaysWhichPartItShowsAndScrolls) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  e2e::TempDir ref;
  e2e::Result r = e2e::RunKeys(ref.path(), "h text:help.txt Esc Esc");
  std::vector<std::string> help = e2e::ReadTextScreen(ref / "help.txt");
  ASSERT_EQ(help.size(), 25u) << e2e::Describe(r);

  e2e::TempDir dir;
  TmuxPane pane(dir.path(), PaneSetup{.options = {}, .columns = 60, .rows = 20});
  ASSERT_TRUE(pane.ok());
  ASSERT_TRUE(pane.WaitFor([](const std::vector<std::string>& screen) {
    return !screen.empty() && screen[0].find("Vorlenta v2.0") != std::string::npos;
  })) << pane.Stderr();
  // The help screen leaves the cursor on row 24: rows 6 to 24 above the notice.
  pane.Send("h");
  auto shows = [&](int top, int left) {
    return pane.WaitFor([&](const std::vector<std::string>& screen) {
      std::string notice = "Rows " + std::to_string(top + 1) + "-" + std::to_string(top + 19) + ", columns " +
                           std::to_string(left + 1) + "-" + std::to_string(left + 60) +
                           " of 80 x 25; Alt+arrows scroll";
      return screen.size() == 20 && Part(screen, 0, 19, 0, 60) == Part(help, top, 19, left, 60) &&
             screen[19] == notice;
    });
  };
  EXPECT_TRUE(shows(5, 0)) << pane.Tmux("capture-pane -p -t e2e");
  EXPECT_EQ(pane.Format("#{cursor_y}"), "18\n");
  // The right half, then the top.
  for (int i = 0; i < 25; ++i) pane.Send("M-Right");
  EXPECT_TRUE(shows(5, 20)) << pane.Tmux("capture-pane -p -t e2e");
  for (int i = 0; i < 10; ++i) pane.Send("M-Up");
  EXPECT_TRUE(shows(0, 20)) << pane.Tmux("capture-pane -p -t e2e");
  // Grown to 80 x 25: the whole screen, drawn again, no notice.
  pane.Tmux("resize-window -t e2e -x 80 -y 25");
  EXPECT_TRUE(pane.WaitFor([&](const std::vector<std::string>& screen) {
    return screen.size() == 25 && std::equal(screen.begin(), screen.end(), help.begin());
  })) << pane.Tmux("capture-pane -p -t e2e");
  pane.Send("Escape");
  pane.Send("Escape");
  EXPECT_EQ(pane.WaitForStatus(), std::optional<int>(0)) << pane.Stderr();
  std::string err = pane.Stderr();
  std::string notice = "smaller than the PC's 80 x 25 text screen";
  EXPECT_NE(err.find(notice), std::string::npos) << err;
  EXPECT_EQ(err.find(notice), err.rfind(notice)) << "said once: " << err;
}

// Ctrl-Z in an interactive shell's job: the terminal is the shell's while
// the job is stopped, and fg draws the screen again over the shell's text.
TEST(TerminalJobControlE2e, CtrlZGivesTheTerminalBackAndFgRedrawsIt) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  e2e::TempDir dir;
  const std::string socket = "vorlenta-e2e-jobs-" + std::to_string(getpid());
  auto tmux = [&](const std::string& args) { return Output("tmux -L " + socket + " " + args); };
  struct Server {
    std::function<std::string(const std::string&)> tmux;
    ~Server() { tmux("kill-server"); }
  } server{tmux};
  std::string shell = "cd " + Quote(dir.path().string()) +
                      " && env -u COLORTERM TERM=xterm-256color PS1='$ ' bash --norc --noprofile -i";
  ASSERT_EQ(std::system(("tmux -L " + socket + " -f /dev/null new-session -d -s e2e -x 80 -y 25 " + Quote(shell)).c_str()), 0);
  auto screen = [&] { return tmux("capture-pane -p -t e2e"); };
  auto wait_for = [&](auto done) {
    auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(kPollInterval);
    }
    return false;
  };
  // The capture once it has held still for a while.
  auto settled = [&] {
    std::string last = tmux("capture-pane -p -e -t e2e");
    for (int still = 0; still < 5;) {
      std::this_thread::sleep_for(kPollInterval);
      std::string now = tmux("capture-pane -p -e -t e2e");
      still = now == last ? still + 1 : 0;
      last = now;
    }
    return last;
  };
  tmux("send-keys -t e2e " + Quote(std::string(e2e::kBin) + " --display terminal --terminal-graphics symbols") + " Enter");
  ASSERT_TRUE(wait_for([&] { return screen().find("Vorlenta v2.0") != std::string::npos; })) << screen();
  tmux("send-keys -t e2e r");
  ASSERT_TRUE(wait_for([&] { return screen().find("Vorlenta v2.0") == std::string::npos; })) << screen();
  std::string picture = settled();

  tmux("send-keys -t e2e C-z");
  ASSERT_TRUE(wait_for([&] { return screen().find("Stopped") != std::string::npos; })) << screen();
  EXPECT_EQ(tmux("display -p -t e2e '#{alternate_on} #{cursor_flag} #{keypad_flag}'"), "0 1 0\n")
      << "main screen, cursor shown, keypad back in numeric mode";
  // The shell's own modes: what it types is echoed, lines end as lines.
  tmux("send-keys -t e2e 'echo typed-in-the-shell' Enter");
  ASSERT_TRUE(wait_for([&] {
    std::string s = screen();
    return s.find("typed-in-the-shell") != s.rfind("typed-in-the-shell");
  })) << screen();

  tmux("send-keys -t e2e fg Enter");
  ASSERT_TRUE(wait_for([&] { return screen().find("typed-in-the-shell") == std::string::npos; })) << screen();
  EXPECT_EQ(settled(), picture) << "fg draws the picture as it was";
  EXPECT_EQ(tmux("display -p -t e2e '#{alternate_on} #{cursor_flag}'"), "1 0\n");

  tmux("send-keys -t e2e Escape");
  ASSERT_TRUE(wait_for([&] { return tmux("display -p -t e2e '#{alternate_on}'") == "0\n"; })) << screen();
  tmux("send-keys -t e2e 'echo status $?' Enter");
  EXPECT_TRUE(wait_for([&] { return screen().find("status 0") != std::string::npos; })) << screen();
}

TEST_F(TerminalE2e, TheTerminalIsGivenBackOnEveryWayOut) {
  enum class End { kCtrlC, kSignal, kByItself };
  struct Case {
    const char* name;
    std::string program;
    End end;
    int status;
    const char* left_on_screen;  // after the end, on the terminal's main screen
    int signal = 0;
  } cases[] = {
      {"Ctrl-C is Ctrl-Break", e2e::kBin, End::kCtrlC, 255, ""},
      {"SIGTERM", e2e::kBin, End::kSignal, 128 + SIGTERM, "", SIGTERM},
      {"SIGUSR1", e2e::kBin, End::kSignal, 128 + SIGUSR1, "", SIGUSR1},
      {"SIGALRM", e2e::kBin, End::kSignal, 128 + SIGALRM, "", SIGALRM},
      {"a run-time error", "env VORLENTA_FAULT=divide " + std::string(e2e::kFaultProbeBin), End::kByItself, 200,
       "Runtime error 200 at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::TempDir dir;
    TmuxPane pane(dir.path(), PaneSetup{.program = c.program, .options = {}});
    ASSERT_TRUE(pane.ok());
    if (c.end != End::kByItself) {
      ASSERT_TRUE(pane.WaitFor([](const std::vector<std::string>& screen) {
        return !screen.empty() && screen[0].find("Vorlenta v2.0") != std::string::npos;
      })) << pane.Stderr();
    }
    if (c.end == End::kCtrlC) pane.Send("C-c");
    if (c.end == End::kSignal) kill(pane.ProgramPid(), c.signal);
    EXPECT_EQ(pane.WaitForStatus(), std::optional<int>(c.status)) << pane.Stderr();
    pane.ExpectRestored();
    std::string screen = pane.Tmux("capture-pane -p -t e2e");
    EXPECT_NE(screen.find(c.left_on_screen), std::string::npos) << screen;
  }
}

// The zoom of the window's test typed into the terminal, recorded, then
// replayed headless: every wait's screen (--verify), the frames and the dump
// as they were. On one core with the 80-bit kernel, so that Esc comes while a
// render is under way.
TEST(TerminalRecordE2e, AZoomRecordedInTheTerminalReplaysHeadlessAsItWas) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  e2e::TempDir dir;
  e2e::fs::create_directory(dir / "frames");
  PaneSetup setup;
  setup.program = "env VORLENTA_KERNEL=x87 taskset -c 0 " + setup.program;
  setup.options = "--record zoom.keys --frames frames";
  TmuxPane pane(dir.path(), setup);
  ASSERT_TRUE(pane.ok());
  ASSERT_TRUE(pane.WaitFor([](const std::vector<std::string>& screen) {
    return !screen.empty() && screen[0].find("Vorlenta v2.0") != std::string::npos;
  })) << pane.Stderr();
  const pid_t pid = pane.ProgramPid();
  ASSERT_TRUE(e2e::WaitIdle(pid));
  // A value typed in one go reaches the program as keys typed ahead.
  // A burst of cursor keys, Shift on and off, typed ahead while the cursor moves.
  for (const char* keys : {"g", "6", "Enter", "p", "-l -- '-0.12 0.75'", "Enter", "m", "4", "0", "Enter", "r", "Space",
                           "Right Right Down S-Down Down S-Right Left", "Right", "Right", "Up", "3", "a", "r Escape", "q",
                           "f", "F12"}) {
    pane.Send(keys);
    ASSERT_TRUE(e2e::WaitIdle(pid)) << keys;
  }
  pane.Send("Escape");
  ASSERT_EQ(pane.WaitForStatus(), std::optional<int>(0)) << pane.Stderr();

  auto recording = e2e::ReadFile(dir / "zoom.keys");
  ASSERT_TRUE(recording);
  // Esc at a busy moment may reach the same wait as r.
  EXPECT_TRUE(std::regex_search(*recording, std::regex("\n(r\nafter:[0-9]+:|r now:)Esc\n"))) << *recording;
  // A terminal's F12 is the PC's.
  EXPECT_NE(recording->find("\nF12\n"), std::string::npos) << *recording;

  e2e::TempDir replay;
  e2e::fs::create_directory(replay / "frames");
  e2e::Result r = e2e::Run(e2e::kBin, {"--keys-file", (dir / "zoom.keys").string(), "--display", "none", "--verify",
                                       "--frames", "frames"}, replay.path());
  ASSERT_EQ(r.exit_code, 0) << e2e::Describe(r) << *recording;
  EXPECT_TRUE(e2e::ReadFile(replay / "MandData.txt") == e2e::ReadFile(dir / "MandData.txt")) << "the dump";
  size_t frames = 0;
  for (const auto& entry : e2e::fs::directory_iterator(dir / "frames")) {
    ++frames;
    EXPECT_TRUE(e2e::ReadFile(entry.path()) == e2e::ReadFile(replay / "frames" / entry.path().filename()))
        << entry.path().filename();
  }
  EXPECT_GT(frames, 10u);
  size_t replay_frames = 0;
  for (const auto& entry : e2e::fs::directory_iterator(replay / "frames")) replay_frames += entry.is_regular_file();
  EXPECT_EQ(replay_frames, frames);

  // Exact on every replay, whatever else the machine does meanwhile.
  for (int i = 0; i < 20; ++i) {
    e2e::TempDir again;
    e2e::Result v = e2e::Run(e2e::kBin, {"--keys-file", (dir / "zoom.keys").string(), "--display", "none", "--verify"},
                             again.path());
    ASSERT_EQ(v.exit_code, 0) << "replay " << i + 1 << "\n" << e2e::Describe(v);
    EXPECT_TRUE(e2e::ReadFile(again / "MandData.txt") == e2e::ReadFile(dir / "MandData.txt")) << i + 1;
  }
}

// A zoom video made with the terminal showing it: the flight's keys are the
// pilot's, and Ctrl-C from the person (the PC's Ctrl-Break) ends it at the next
// frame with the frames so far, the terminal given back.
TEST(TerminalMovieE2e, CtrlCStopsAFlightAndKeepsItsFrames) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  e2e::TempDir dir;
  e2e::fs::create_directory(dir / "frames");
  TmuxPane pane(dir.path(), PaneSetup{.program = std::string("taskset -c 0-1 ") + e2e::kBin,
                                      .options = "--movie frames --movie-to \"-0.743643887037151 0.131825904205330 "
                                                 "0.001\" --movie-seconds 60 --movie-size 800x600"});
  ASSERT_TRUE(pane.ok());
  auto deadline = std::chrono::steady_clock::now() + kStateTimeout;
  while (!e2e::fs::exists(dir / "frames/frame-00003.png") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kPollInterval);
  pane.Send("C-c");
  EXPECT_EQ(pane.WaitForStatus(), std::optional<int>(130)) << pane.Stderr();
  pane.ExpectRestored();
  int frames = 0;
  for (const auto& entry : e2e::fs::directory_iterator(dir / "frames"))
    frames += entry.path().extension() == ".png";
  EXPECT_GE(frames, 3);
  EXPECT_LT(frames, 1800);
  EXPECT_NE(pane.Stderr().find("stopped after " + std::to_string(frames) + " of 1800 frames"), std::string::npos)
      << pane.Stderr();
}

}  // namespace
