// The terminal front-end: the PC's screen drawn with escape sequences on the
// controlling terminal, keys read from it in raw mode.
//
// Raw mode without ISIG, so Ctrl-C arrives as 03h and becomes the PC's
// Ctrl-Break. The terminal is given back (modes, cursor, main screen) on
// every way out: Close, exit (atexit), and every signal that ends a process
// and can be caught (SIGINT, SIGTERM, SIGHUP, a crash's SIGSEGV ...), whose
// handlers restore it and raise the signal again with its default action.
// SIGFPE belongs to the run time's traps and is left alone.
//
// Job control: Ctrl-Z (the PC's program has no use for it) stops the host as
// a shell's Ctrl-Z would, and so does SIGTSTP: the terminal is given back
// first. On SIGCONT (fg) the terminal is taken again and redrawn.
// Alt+arrows scroll a text screen that the terminal is too small to hold.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <string>

#include "host/terminal/terminal.h"
#include "host/terminal/terminal_caps.h"
#include "host/terminal/terminal_draw.h"
#include "host/terminal/terminal_keymap.h"
#include "pc/frame.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInputFd = STDIN_FILENO;
constexpr int kOutputFd = STDOUT_FILENO;
// No more frames than the adapter's refresh gives.
constexpr auto kFrameInterval = std::chrono::microseconds(1'000'000 / pc::kRetraceHz);
constexpr auto kLoneEscape = std::chrono::milliseconds(kLoneEscapeMs);
// With no key and no change for a while the screen is looked at less often:
// each look copies and compares the whole frame.
constexpr auto kIdleAfter = std::chrono::seconds(1);
constexpr auto kIdleInterval = std::chrono::milliseconds(100);
// A key's modifiers stay down until the program takes the key, or this long
// when it is busy (a render) so that the keys after it still arrive.
constexpr auto kLongestHold = std::chrono::milliseconds(250);
constexpr auto kHoldPoll = std::chrono::microseconds(2'000);
// The host's job-control key, as in a shell; the program never uses it.
constexpr TermKey kSuspendKey{PcKey::Z, false, true, false};
// Every signal whose default action ends the process and that a handler can
// catch; SIGPIPE and SIGXFSZ the host ignores.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGABRT, SIGSEGV, SIGBUS,    SIGILL,
                                  SIGTRAP, SIGSYS,  SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2,   SIGXCPU,
                                  SIGIO,   SIGPWR,  SIGSTKFLT};

// Alternate screen, no autowrap (the last column must not scroll), keypad
// application mode (keypad + and - tell themselves apart), cursor hidden.
constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[?7l\x1b=\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kLeaveSequence[] = "\x1b[0m\x1b[?25h\x1b>\x1b[?7h\x1b[?1049l";

// ---- what restoring needs; reachable from signal handlers ----
// A process has one controlling terminal, so this state is the process's.
struct termios g_saved_modes;
std::atomic<bool> g_modes_changed{false};
// Set by signal handlers on whichever thread the signal reaches, read by the
// front-end's: lock-free atomics, safe in a handler and across threads.
std::atomic<int> g_resized{0};
std::atomic<int> g_continued{0};  // SIGCONT came: take the terminal again

// Async-signal-safe: write and tcsetattr only.
void RestoreTerminal() {
  if (!g_modes_changed.exchange(false)) return;
  ssize_t ignored = write(kOutputFd, kLeaveSequence, sizeof kLeaveSequence - 1);
  (void)ignored;
  tcsetattr(kInputFd, TCSAFLUSH, &g_saved_modes);
}

void OnEndingSignal(int signal_number) {
  RestoreTerminal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void OnResize(int) { g_resized = 1; }

// SIGTSTP is carried out by the front-end's loop, between two writes, so the
// terminal is never given back in the middle of an escape sequence.
volatile sig_atomic_t g_stop = 0;

void OnStop(int) { g_stop = 1; }

void OnContinue(int) { g_continued = 1; }

void DefaultHandlers() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) sigaction(s, &action, nullptr);
  for (int s : {SIGWINCH, SIGTSTP, SIGCONT}) sigaction(s, &action, nullptr);
}

// Raw mode from the terminal's own modes: bytes as typed, no echo, no
// signals from keys (Ctrl-C is the PC's Ctrl-Break).
struct termios RawModes(const struct termios& modes) {
  struct termios raw = modes;
  raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INPCK | ISTRIP | IXON | INLCR | IGNCR);
  raw.c_oflag &= ~tcflag_t(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool WriteAll(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(kOutputFd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Gives the painter the terminal's size in cells and, where the terminal
// tells it, in pixels.
void ResizePainter(TerminalPainter* painter) {
  struct winsize size {};
  if (ioctl(kOutputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    painter->Resize(size.ws_col, size.ws_row, size.ws_xpixel / size.ws_col, size.ws_ypixel / size.ws_row);
  } else {
    painter->Resize(80, 25);
  }
}

class TerminalFrontEnd final : public FrontEnd {
 public:
  explicit TerminalFrontEnd(const DisplayOptions& options)
      : painter_(ResolveGraphics(options.terminal_graphics, environ),
                 ResolveColours(options.terminal_colours, std::getenv("COLORTERM"), std::getenv("TERM"))) {}
  ~TerminalFrontEnd() override { Close(); }

  bool Open(std::string* error) override {
    if (!isatty(kInputFd) || !isatty(kOutputFd)) {
      *error = "standard input and output are not a terminal";
      return false;
    }
    if (tcgetattr(kInputFd, &g_saved_modes) != 0) {
      *error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
      return false;
    }
    struct termios raw = RawModes(g_saved_modes);

    static bool atexit_registered = false;
    if (!atexit_registered) {
      std::atexit(RestoreTerminal);
      atexit_registered = true;
    }
    // The handlers go in before the modes change, so no signal can leave the
    // terminal raw.
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kEndingSignals) sigaction(s, &action, nullptr);
    action.sa_handler = OnStop;
    sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = OnContinue;
    sigaction(SIGCONT, &action, nullptr);
    action.sa_handler = OnResize;
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);

    if (tcsetattr(kInputFd, TCSAFLUSH, &raw) != 0) {
      *error = std::string("cannot put the terminal in raw mode: ") + std::strerror(errno);
      DefaultHandlers();
      return false;
    }
    g_modes_changed = true;
    open_ = true;
    WriteAll(kEnterSequence);
    ResizePainter(&painter_);
    return true;
  }

  bool Run(const FrameSource& screen, KeySink& key_sink, const std::atomic<bool>& finished) override {
    Clock::time_point last_look{};
    Clock::time_point last_activity = Clock::now();  // a key sent, a change shown
    Clock::time_point last_byte = Clock::now();
    uint64_t painted_changes = 0;
    bool painted = false;
    std::vector<TermKey> keys;
    Clock::time_point held_since{};
    key_sink_ = &key_sink;
    struct Forget {
      std::atomic<const KeySink*>* sink;
      ~Forget() { *sink = nullptr; }
    } forget{&key_sink_};
    while (!finished.load()) {
      auto now = Clock::now();
      std::chrono::microseconds interval = now - last_activity > kIdleAfter ? kIdleInterval : kFrameInterval;
      auto wait = interval;
      if (decoder_.Pending()) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(last_byte + kLoneEscape - now);
        wait = std::max(std::chrono::microseconds(0), std::min(wait, left));
      }
      if (typer_.Holding()) wait = std::min(wait, kHoldPoll);
      struct pollfd input {kInputFd, POLLIN, 0};
      int ready = poll(&input, 1, static_cast<int>((wait.count() + 999) / 1000));
      if (ready > 0 && (input.revents & POLLIN)) {
        uint8_t buffer[256];
        ssize_t n = read(kInputFd, buffer, sizeof buffer);
        // The terminal hung up: the PC is switched off.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
        for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buffer[i], &keys);
        if (n > 0) last_byte = Clock::now();
      } else if (ready > 0 && (input.revents & (POLLHUP | POLLERR))) {
        return true;
      }
      if (decoder_.Pending() && Clock::now() - last_byte >= kLoneEscape) decoder_.Flush(&keys);
      for (const TermKey& key : keys) {
        if (key == kSuspendKey) {
          g_stop = 1;
          continue;
        }
        if (ScrollKey(key)) {
          painted = false;
          continue;
        }
        typer_.Add(key);
      }
      keys.clear();
      if (g_stop) {
        g_stop = 0;
        Stop();
        g_continued = 1;
      }
      if (g_continued) {
        g_continued = 0;
        TakeTerminalAgain();
        painted = false;
      }
      bool taken = key_taken_.load() || Clock::now() - held_since >= kLongestHold;
      if (std::vector<uint8_t> bytes = typer_.Next(taken); !bytes.empty()) {
        key_sink.Send(bytes);
        // Only a wait after this key reached the PC counts as its taking.
        key_taken_ = false;
        held_since = Clock::now();
        last_activity = held_since;
      }

      if (g_resized) {
        g_resized = 0;
        ResizePainter(&painter_);
        painted = false;
      }
      now = Clock::now();
      if (now - last_look < interval && !wake_.exchange(false)) continue;
      last_look = now;
      if (painted && screen.Changes() == painted_changes) continue;
      pc::Frame frame = screen.Snapshot();
      std::string out;
      painter_.Paint(frame, &out);
      WriteAll(out);
      painted = true;
      painted_changes = frame.changes;
      last_activity = now;
    }
    return false;
  }

  void Close() override {
    if (!open_) return;
    open_ = false;
    RestoreTerminal();
    DefaultHandlers();
    // Said once, on the main screen where it stays.
    if (painter_.TextScreenWasCut())
      std::fprintf(stderr, "vorlenta: the terminal was smaller than the PC's 80 x 25 text screen; "
                           "it showed the part with the text cursor\n");
  }

  // Alt+arrows move the part of a cut text screen shown: the host's keys,
  // which the program never uses.
  bool ScrollKey(const TermKey& key) {
    if (!key.alt || key.ctrl || key.shift) return false;
    switch (key.key) {
      case PcKey::Up: painter_.ScrollText(-1, 0); return true;
      case PcKey::Down: painter_.ScrollText(1, 0); return true;
      case PcKey::Left: painter_.ScrollText(0, -1); return true;
      case PcKey::Right: painter_.ScrollText(0, 1); return true;
      default: return false;
    }
  }

  // Ctrl-Z: the terminal given back, the process stopped with SIGTSTP's
  // default action, as a shell's job; back here after fg.
  void Stop() {
    RestoreTerminal();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    ::raise(SIGTSTP);
    action.sa_handler = OnStop;
    sigaction(SIGTSTP, &action, nullptr);
  }

  // After fg: the shell has had the terminal, with modes of its own that are
  // given back at the end in their place; the screen is drawn anew.
  void TakeTerminalAgain() {
    if (!open_) return;
    struct termios modes {};
    if (tcgetattr(kInputFd, &modes) == 0) g_saved_modes = modes;
    struct termios raw = RawModes(g_saved_modes);
    if (tcsetattr(kInputFd, TCSAFLUSH, &raw) != 0) return;
    g_modes_changed = true;
    WriteAll(kEnterSequence);
    ResizePainter(&painter_);
  }

  void ProgramWaits() override {
    wake_ = true;
    // Waiting with nothing on its way: the program has taken the last key.
    const KeySink* sink = key_sink_.load();
    if (sink != nullptr && !sink->Pending()) key_taken_ = true;
  }

 private:
  bool open_ = false;             // the terminal is in our modes
  std::atomic<bool> wake_{false}; // paint at once: the program waits for a key
  TerminalKeyDecoder decoder_;
  TerminalKeyTyper typer_;
  std::atomic<const KeySink*> key_sink_{nullptr};  // while Run runs
  std::atomic<bool> key_taken_{false};             // a wait since the last send
  TerminalPainter painter_;
};

}  // namespace

std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(const DisplayOptions& options) {
  return std::make_unique<TerminalFrontEnd>(options);
}

}  // namespace host
