#include "host/run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "host/headless/headless.h"
#include "host/script/options.h"
#include "host/script/script.h"
#include "host/shared/cp437.h"
#include "host/shared/culprit.h"
#include "host/shared/frontend.h"
#include "host/shared/idle.h"
#include "host/shared/pc_keys.h"
#include "host/terminal/terminal.h"
#include "host/window_module.h"
#include "pc/bios_keyboard.h"
#include "pc/keyboard_controller.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "pc/video.h"

namespace host {

namespace {

constexpr int kScriptEndedStatus = 124;
constexpr const char* kScriptEndedMessage = "script ended while the program waits for a key";
// How long an idle program sleeps between its polls when no key comes.
constexpr std::chrono::milliseconds kIdleWait{5};
// After the user switches the PC off, how long the program may take to reach a wait.
constexpr std::chrono::seconds kPowerOffGrace{5};

constexpr size_t kTextScreenBytes = pc::kTextColumns * pc::kTextRows * 2;

std::vector<uint8_t> TextCells(pc::Machine& machine) {
  const uint8_t* text = machine.memory().At(pc::kTextVideoSeg, 0);
  return {text, text + kTextScreenBytes};
}

// What the front-ends see of the PC: its screen and its keyboard.
class PcPort final : public FrameSource, public KeySink {
 public:
  explicit PcPort(pc::Machine& machine) : machine_(machine) {}

  pc::Frame Snapshot() const override { return machine_.video().Snapshot(); }
  void Send(const std::vector<uint8_t>& scan_codes) override { SendScanCodes(machine_, scan_codes); }
  bool Pending() const override { return machine_.kbc().HasPending(); }
  void SyncLocks(bool caps_lock, bool num_lock) override {
    // With keys on their way the BIOS's flags would be stale.
    if (Pending()) return;
    uint8_t flags = machine_.memory().Read8(pc::kBiosDataSeg, pc::kBdaKeyboardFlags);
    std::vector<uint8_t> bytes = SyncLockKeys(caps_lock, num_lock, flags);
    if (!bytes.empty()) Send(bytes);
  }

 private:
  pc::Machine& machine_;
};

// The host's side of the PC while the program runs: the script, the front-end,
// the idle wait, and the text screen as it was at the last wait.
class Session final : public pc::HostLink {
 public:
  Session(pc::Machine& machine, FrontEnd* front_end, bool headless, std::optional<ScriptPlayer> player)
      : machine_(machine), front_end_(front_end), headless_(headless), player_(std::move(player)) {}

  // Before the program starts: the now: keys that lead the script go in at once.
  void Start() {
    if (player_) player_->Start(machine_);
  }

  void OnWait() override {
    screen_at_wait_ = TextCells(machine_);
    if (front_end_ != nullptr) front_end_->ProgramWaits();
    if (switched_off_.load()) pc::EndRun(0, {});
    if (player_) {
      if (player_->AtWait(machine_) != ScriptPlayer::Outcome::Ended) return;
    } else if (machine_.kbc().HasPending()) {
      return;  // the user's key is on its way
    }
    if (headless_) pc::EndRun(kScriptEndedStatus, kScriptEndedMessage);
    if (!machine_.kbc().HasPending()) HostKeyWake().Wait(kIdleWait);
  }

  void SwitchOff() {
    switched_off_.store(true);
    HostKeyWake().Notify();
  }
  bool switched_off() const { return switched_off_.load(); }
  const std::vector<uint8_t>& screen_at_wait() const { return screen_at_wait_; }

 private:
  pc::Machine& machine_;
  FrontEnd* front_end_;
  bool headless_;
  std::optional<ScriptPlayer> player_;
  std::vector<uint8_t> screen_at_wait_;  // text cells at the last wait, empty before the first
  std::atomic<bool> switched_off_{false};
};

std::string RowText(const std::vector<uint8_t>& cells, int row) {
  std::string text;
  int last = pc::kTextColumns - 1;
  auto ch = [&](int column) { return cells[(static_cast<size_t>(row) * pc::kTextColumns + column) * 2]; };
  while (last >= 0 && (ch(last) == ' ' || ch(last) == 0)) --last;
  for (int column = 0; column <= last; ++column) AppendUtf8(Cp437ToUnicode(ch(column)), &text);
  return text;
}

bool SameRow(const std::vector<uint8_t>& a, int row_a, const std::vector<uint8_t>& b, int row_b) {
  for (int column = 0; column < pc::kTextColumns; ++column) {
    size_t ia = (static_cast<size_t>(row_a) * pc::kTextColumns + column) * 2;
    size_t ib = (static_cast<size_t>(row_b) * pc::kTextColumns + column) * 2;
    uint8_t ca = a[ia] == 0 ? ' ' : a[ia], cb = b[ib] == 0 ? ' ' : b[ib];
    if (ca != cb) return false;
  }
  return true;
}

// A desktop session is there, so the user will look for a window.
bool DisplayExpected() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) return true;
  }
  return false;
}

// Picks the front-end: the one asked for, or the first that opens.
std::unique_ptr<FrontEnd> ChooseFrontEnd(const Options& options, bool* headless, std::string* error) {
  *headless = false;
  auto open = [&](std::unique_ptr<FrontEnd> fe, const char* what, std::string* why) -> std::unique_ptr<FrontEnd> {
    if (fe == nullptr) {
      *why = std::string("this build has no ") + what;
      return nullptr;
    }
    if (!fe->Open(why)) {
      fe->Close();
      return nullptr;
    }
    return fe;
  };
  std::string why;
  switch (options.display) {
    case Display::None:
      *headless = true;
      return MakeHeadlessFrontEnd();
    case Display::Window:
      if (auto fe = open(LoadWindowFrontEnd(options), "window display", &why)) return fe;
      *error = "--display window: " + why;
      return nullptr;
    case Display::Terminal:
      if (auto fe = open(MakeTerminalFrontEnd(options), "terminal display", &why)) return fe;
      *error = "--display terminal: " + why;
      return nullptr;
    case Display::Automatic: {
      std::unique_ptr<FrontEnd> window = LoadWindowFrontEnd(options);
      bool window_built = window != nullptr;
      if (auto fe = open(std::move(window), "window display", &why)) return fe;
      // Someone with a display expected a window: say why there is none (a
      // missing font, say) before the terminal takes the screen; the line
      // stays on the terminal's main screen.
      bool told = window_built && DisplayExpected();
      if (told) std::fprintf(stderr, "vorlenta: no window: %s\n", why.c_str());
      std::string window_why = why;
      if (auto fe = open(MakeTerminalFrontEnd(options), "terminal display", &why)) return fe;
      std::string reasons = told ? why : window_why + "; " + why;
      std::fprintf(stderr, "vorlenta: no window or terminal to show the screen (%s); running without a display\n",
                   reasons.c_str());
      *headless = true;
      return MakeHeadlessFrontEnd();
    }
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> LinesWrittenSince(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  std::vector<std::string> lines;
  if (after.size() < kTextScreenBytes) return lines;
  constexpr int kRows = pc::kTextRows;
  // The scroll that leaves most rows as they were: row r now shows row r + shift then.
  int shift = kRows;
  if (before.size() >= kTextScreenBytes) {
    int best_matches = -1;
    for (int s = 0; s < kRows; ++s) {
      int matches = 0;
      for (int r = 0; r + s < kRows; ++r) matches += SameRow(after, r, before, r + s) ? 1 : 0;
      if (matches > best_matches) {
        best_matches = matches;
        shift = s;
      }
    }
  }
  for (int r = 0; r < kRows; ++r) {
    bool written = r + shift >= kRows || !SameRow(after, r, before, r + shift);
    if (!written) continue;
    std::string text = RowText(after, r);
    if (!text.empty()) lines.push_back(std::move(text));
  }
  return lines;
}

int RunHost(int argc, char** argv, void (*entry)(), const char* version) {
  // A write to a pipe whose reader has gone, or past the file size limit,
  // fails with its errno and is reported; neither may end the process unseen.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
  Options options;
  std::string error;
  auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), why.c_str(), program.c_str());
    return kUsageStatus;
  };
  switch (ParseOptions(argc, argv, &options, &error)) {
    case ParseOutcome::Help:
      std::fputs(UsageText(program).c_str(), stdout);
      return 0;
    case ParseOutcome::Version:
      std::printf("%s %s\n", program.c_str(), version);
      return 0;
    case ParseOutcome::Refused:
      return refuse(error);
    case ParseOutcome::Run:
      break;
  }
  std::optional<ScriptPlayer> player;
  if (options.has_script) {
    std::vector<ScriptStep> steps;
    if (!ParseScript(options.keys, &steps, &error))
      return refuse(options.keys_file.empty() ? error : Culprit(options.keys_file) + ": " + error);
    player.emplace(std::move(steps));
  }

  bool headless = false;
  std::unique_ptr<FrontEnd> front_end = ChooseFrontEnd(options, &headless, &error);
  if (front_end == nullptr) return refuse(error);

  pc::Machine machine(options.config);
  const pc::FarPtr bios_keyboard_handler = machine.memory().Vector(pc::kKeyboardIrqVector);
  Session session(machine, front_end.get(), headless, std::move(player));
  machine.SetHost(&session);
  session.Start();

  std::atomic<bool> finished{false};
  int code = 0;
  std::thread program_thread([&] {
    code = pc::RunProgram(machine, entry);
    finished.store(true);
    finished.notify_all();
  });

  PcPort port(machine);
  bool switched_off = front_end->Run(port, port, finished);
  if (switched_off && !finished.load()) {
    session.SwitchOff();
    auto deadline = std::chrono::steady_clock::now() + kPowerOffGrace;
    while (!finished.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  front_end->Close();
  if (!finished.load()) {
    // The program never reached a wait after the PC was switched off.
    std::fprintf(stderr, "vorlenta: switched off while the program was still working\n");
    std::fflush(nullptr);
    std::_Exit(0);
  }
  program_thread.join();

  // What the user would have read on the PC's screen as the program stopped.
  const pc::Runtime& rt = machine.runtime();
  if (!rt.report.empty()) {
    std::printf("%s\n", rt.report.c_str());
    std::fflush(stdout);
  }
  bool report_shown = false;
  if (machine.video().Snapshot().text) {
    for (const std::string& line : LinesWrittenSince(session.screen_at_wait(), TextCells(machine))) {
      std::fprintf(stderr, "%s\n", line.c_str());
      if (!rt.report.empty() && line.find(rt.report) != std::string::npos) report_shown = true;
    }
  }
  if (!rt.report.empty() && !report_shown) std::fprintf(stderr, "%s\n", rt.report.c_str());
  if (!rt.host_message.empty()) std::fprintf(stderr, "vorlenta: %s\n", rt.host_message.c_str());

  // The host ended those runs itself, so the program had no chance to unhook.
  bool ended_by_host = !rt.host_message.empty() || session.switched_off();
  if (!ended_by_host && machine.memory().Vector(pc::kKeyboardIrqVector) != bios_keyboard_handler)
    std::fprintf(stderr, "vorlenta: vector 9 was left hooked\n");
  std::fflush(nullptr);
  return code;
}

}  // namespace host
