#include "host/run.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "host/front_ends.h"
#include "host/movie/encoder.h"
#include "host/movie/flight.h"
#include "host/script/options.h"
#include "host/script/pilot.h"
#include "host/script/recorder.h"
#include "host/script/script.h"
#include "host/shared/cp437.h"
#include "host/shared/culprit.h"
#include "host/shared/frontend.h"
#include "host/shared/idle.h"
#include "host/shared/pc_keys.h"
#include "host/shared/whole_file.h"
#include "pc/bios_keyboard.h"
#include "pc/keyboard_controller.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "pc/video.h"

namespace host {

namespace {

constexpr int kScriptEndedStatus = 124;
// The file the program's dump command writes, in the current directory.
constexpr const char* kDumpFile = "MandData.txt";

// Whether two names are one file: the same inode where it is there, else the
// same absolute name.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ignored;
  return std::filesystem::weakly_canonical(a, ignored) == std::filesystem::weakly_canonical(b, ignored);
}
// Exit status of a run whose recording or frames could not all be written.
constexpr int kRecordFailedStatus = 1;
// A video that could not be made whole; one stopped by Ctrl-C.
constexpr int kMovieFailedStatus = 1;
constexpr int kMovieStoppedStatus = 130;
constexpr const char* kScriptEndedMessage = "script ended while the program waits for a key";
// A program that waits for a key sleeps until a key or a host event wakes
// it: while it waits it can observe nothing else (no timer tick, no retrace
// between its polls), so sleeping changes nothing it sees. The time-out only
// guards against a wake-up lost.
constexpr std::chrono::milliseconds kIdleWait{1000};
// After the user switches the PC off, how long the program may take to reach a wait.
constexpr std::chrono::seconds kPowerOffGrace{5};

[[maybe_unused]] constexpr char kProgramThreadName[] = "vorlenta-pc";  // at most 15 characters

constexpr size_t kTextScreenBytes = pc::kTextColumns * pc::kTextRows * 2;

std::vector<uint8_t> TextCells(pc::Machine& machine) {
  const uint8_t* text = machine.memory().At(pc::kTextVideoSeg, 0);
  return {text, text + kTextScreenBytes};
}

// Esc pressed, or Break (Ctrl-C in the terminal), among set-1 bytes.
bool StopsFlight(const std::vector<uint8_t>& bytes) {
  for (PcKey key : {PcKey::Esc, PcKey::Break}) {
    const std::vector<uint8_t> make = MakeCodes(key);
    if (std::search(bytes.begin(), bytes.end(), make.begin(), make.end()) != bytes.end()) return true;
  }
  return false;
}

// The host's side of the PC while the program runs: the script, the front-end,
// the idle wait, the recorder, and the text screen as it was at the last wait.
//
// While a recorder runs, keys typed while the program waits go in at one of its
// waits, as a script's keys do, so that a replay gives them to the program at
// the same point of its work; keys typed while it works go in at once.
class Session final : public pc::HostLink {
 public:
  Session(pc::Machine& machine, FrontEnd* front_end, bool headless, std::optional<ScriptPlayer> player,
          Recorder* recorder, FrameWriter* frames, MoviePilot* pilot)
      : machine_(machine),
        front_end_(front_end),
        headless_(headless),
        player_(std::move(player)),
        recorder_(recorder),
        frames_(frames),
        pilot_(pilot) {}

  // Before the program starts: the now: keys that lead the script go in at once.
  void Start() {
    if (player_) player_->Start(machine_);
  }

  void OnWait() override {
    screen_at_wait_ = TextCells(machine_);
    // The screen as the wait shows it, for the front-end to show now.
    if (!headless_) machine_.video().Settle(true);
    if (front_end_ != nullptr) front_end_->ProgramWaits();
    if (switched_off_.load()) {
      // The last wait of a recording: its screen kept, nothing typed.
      if (recorder_ != nullptr && !machine_.kbc().HasPending()) Waited({}, true);
      pc::EndRun(0, {});
    }
    if (player_) {
      uint64_t waits = player_->waits();
      ScriptPlayer::Outcome outcome = player_->AtWait(machine_);
      if (player_->waits() != waits) Waited(machine_.kbc().PendingBytes(), true);
      if (outcome != ScriptPlayer::Outcome::Ended) return;
    } else if (pilot_ != nullptr) {
      // The pilot looks at the keyboard itself.
    } else if (machine_.kbc().HasPending()) {
      return;  // the user's key is on its way
    } else if (headless_ && recorder_ != nullptr) {
      Waited({}, true);
    }
    if (pilot_ != nullptr) {
      if (pilot_->AtWait(machine_)) return;
      pc::EndRun(kMovieFailedStatus, "--movie: the program went on after the flight's Esc");
    }
    if (headless_) {
      if (player_ && !player_->stuck().empty())
        pc::EndRun(kScriptEndedStatus, std::string(kScriptEndedMessage) + ": " + player_->stuck());
      pc::EndRun(kScriptEndedStatus, kScriptEndedMessage);
    }
    if (recorder_ != nullptr) {
      TakeTypedKeys();
      return;
    }
    if (!machine_.kbc().HasPending()) HostKeyWake().Wait(kIdleWait);
  }

  void OnKeyByte(uint8_t byte) override {
    if (recorder_ != nullptr) recorder_->KeyByte(byte, machine_.work_uses());
  }
  void OnKeyStored() override {
    if (recorder_ != nullptr) recorder_->KeyStored();
  }
  void OnKeyTaken(uint8_t shift_flags) override {
    if (recorder_ != nullptr) recorder_->KeyTaken(shift_flags, machine_.work_uses());
  }
  void OnAlarm() override {
    if (player_) player_->AtAlarm(machine_);
  }

  // Keys from the front-end; any thread.
  void Type(const std::vector<uint8_t>& bytes) {
    // The pilot has the keyboard while it flies; Esc or Ctrl-C (the PC's
    // Ctrl-Break, as the terminal sends it) from the person stops the flight.
    if (pilot_ != nullptr) {
      if (StopsFlight(bytes)) pilot_->Stop();
      return;
    }
    if (recorder_ == nullptr) {
      SendScanCodes(machine_, bytes);
      return;
    }
    std::lock_guard<std::mutex> lock(typed_mutex_);
    if (idle_) {
      typed_.insert(typed_.end(), bytes.begin(), bytes.end());
      HostKeyWake().Notify();
      return;
    }
    SendScanCodes(machine_, bytes);
  }
  bool KeysOnTheirWay() const {
    if (machine_.kbc().HasPending()) return true;
    std::lock_guard<std::mutex> lock(typed_mutex_);
    return !typed_.empty();
  }

  void SwitchOff() {
    switched_off_.store(true);
    HostKeyWake().Notify();
  }
  bool switched_off() const { return switched_off_.load(); }
  const std::vector<uint8_t>& screen_at_wait() const { return screen_at_wait_; }
  const std::optional<ScriptPlayer>& player() const { return player_; }

 private:
  // A wait that a replay acts at too (keys go in, or the run ends there): the
  // recorder gets the screen's digest, --frames a picture.
  void Waited(const std::vector<uint8_t>& bytes, bool counts) {
    if (recorder_ == nullptr) return;
    std::string digest = recorder_->recording() ? ScreenDigest(machine_) : std::string();
    bool typed = recorder_->Wait(bytes, digest, machine_.work_uses());
    if (frames_ != nullptr && (typed || counts)) frames_->Write(machine_);
  }

  // The program waits: what the user typed since goes in now, else it idles.
  void TakeTypedKeys() {
    std::unique_lock<std::mutex> lock(typed_mutex_);
    if (machine_.kbc().HasPending()) return;  // typed while it worked, on its way
    idle_ = true;
    if (typed_.empty()) {
      lock.unlock();
      HostKeyWake().Wait(kIdleWait);
      lock.lock();
    }
    if (typed_.empty()) return;
    // Held until the keys are in: one typed from now on comes while the
    // program works. The screen is the wait's until they reach the CPU.
    Waited(typed_, false);
    SendScanCodes(machine_, typed_);
    typed_.clear();
    idle_ = false;
  }

  pc::Machine& machine_;
  FrontEnd* front_end_;
  bool headless_;
  std::optional<ScriptPlayer> player_;
  Recorder* recorder_;    // with --record or --frames
  FrameWriter* frames_;   // with --frames
  MoviePilot* pilot_;     // with --movie
  std::vector<uint8_t> screen_at_wait_;  // text cells at the last wait, empty before the first
  std::atomic<bool> switched_off_{false};
  mutable std::mutex typed_mutex_;
  bool idle_ = false;             // the program waits: typed keys are kept for its next wait
  std::vector<uint8_t> typed_;    // typed while it waits, not yet in
};

// What the front-ends see of the PC: its screen and its keyboard.
class PcPort final : public FrameSource, public KeySink {
 public:
  PcPort(pc::Machine& machine, Session& session) : machine_(machine), session_(session) {}

  pc::Frame Snapshot() const override { return machine_.video().Settled(); }
  uint64_t Changes() const override { return machine_.video().SettledChanges(); }
  void Send(const std::vector<uint8_t>& scan_codes) override { session_.Type(scan_codes); }
  bool Pending() const override { return session_.KeysOnTheirWay(); }
  void SyncLocks(bool caps_lock, bool num_lock) override {
    // With keys on their way the BIOS's flags would be stale.
    if (Pending()) return;
    const uint8_t flags = machine_.video().Snapshot().keyboard_flags;
    std::vector<uint8_t> bytes = SyncLockKeys(caps_lock, num_lock, flags);
    if (!bytes.empty()) Send(bytes);
  }

 private:
  pc::Machine& machine_;
  Session& session_;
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

// ---- the front-ends ----

// The front-end opened, or nullptr with *why; *built says whether this build has it.
std::unique_ptr<FrontEnd> OpenFrontEnd(const FrontEndRow& row, const DisplayOptions& options, std::string* why,
                                       bool* built = nullptr) {
  std::unique_ptr<FrontEnd> front_end = row.make(options);
  if (built != nullptr) *built = front_end != nullptr;
  if (front_end == nullptr) {
    *why = std::string("this build has no ") + row.name + " display";
    return nullptr;
  }
  if (!front_end->Open(why)) {
    front_end->Close();
    return nullptr;
  }
  return front_end;
}

// Picks the front-end: the one asked for, or the first that opens, else none.
std::unique_ptr<FrontEnd> ChooseFrontEnd(const DisplayOptions& options, bool* headless, std::string* error) {
  std::string why;
  if (options.display != Display::Automatic) {
    for (const FrontEndRow& row : FrontEnds()) {
      if (row.display != options.display) continue;
      *headless = row.headless;
      if (auto front_end = OpenFrontEnd(row, options, &why)) return front_end;
      *error = std::string("--display ") + row.name + ": " + why;
      return nullptr;
    }
    *error = "--display: this build has no such display";
    return nullptr;
  }
  std::string tried, reasons;
  for (const FrontEndRow& row : FrontEnds()) {
    if (!row.automatic) continue;
    tried += (tried.empty() ? "" : " or ") + std::string(row.name);
    bool built = false;
    if (auto front_end = OpenFrontEnd(row, options, &why, &built)) {
      *headless = row.headless;
      return front_end;
    }
    // Someone with a display expected a window: say why there is none (a
    // missing font, say) before the terminal takes the screen; the line stays
    // on the terminal's main screen.
    if (row.desktop && built && DisplayExpected()) {
      std::fprintf(stderr, "vorlenta: no %s: %s\n", row.name, why.c_str());
      continue;
    }
    reasons += (reasons.empty() ? "" : "; ") + why;
  }
  std::fprintf(stderr, "vorlenta: no %s to show the screen (%s); running without a display\n", tried.c_str(),
               reasons.c_str());
  for (const FrontEndRow& row : FrontEnds()) {
    if (!row.headless) continue;
    *headless = true;
    if (auto front_end = OpenFrontEnd(row, options, &why)) return front_end;
  }
  *error = "no display to show the screen";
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

namespace {

void DropClosingEsc(std::vector<ScriptStep>* steps) {
  for (size_t i = steps->size(); i-- > 0;) {
    const ScriptStep& step = (*steps)[i];
    if (step.kind == ScriptStep::Kind::Screen) continue;
    // The flight goes on past where the recording ended, on purpose.
    if (step.kind == ScriptStep::Kind::End) {
      steps->erase(steps->begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const ScriptKey plain{PcKey::Esc};
    const ScriptKey& k = step.key;
    if (step.kind == ScriptStep::Kind::Key && k.key == plain.key && !k.left_shift && !k.right_shift && !k.ctrl &&
        !k.alt) {
      steps->erase(steps->begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    return;
  }
}

// SIGINT while a flight is made: the pilot stops at the next frame.
std::atomic<MoviePilot*> interrupted_pilot{nullptr};

void OnMovieInterrupt(int) {
  if (MoviePilot* pilot = interrupted_pilot.load()) pilot->Stop();
}

class MovieInterrupt {
 public:
  explicit MovieInterrupt(MoviePilot* pilot) {
    if (pilot == nullptr) return;
    interrupted_pilot.store(pilot);
    struct sigaction action {};
    action.sa_handler = OnMovieInterrupt;
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    installed_ = sigaction(SIGINT, &action, &previous_) == 0;
  }
  ~MovieInterrupt() {
    if (installed_) sigaction(SIGINT, &previous_, nullptr);
    interrupted_pilot.store(nullptr);
  }
  MovieInterrupt(const MovieInterrupt&) = delete;
  MovieInterrupt& operator=(const MovieInterrupt&) = delete;

 private:
  bool installed_ = false;
  struct sigaction previous_ {};
};

// The flight's log beside PNG frames: the view typed for each.
void WriteFlightLog(const std::string& folder, const MoviePilot& pilot) {
  std::string text = "## frame, the view typed for it (centre and radius, or the radius alone)\n";
  const std::vector<std::string>& views = pilot.views_typed();
  for (size_t k = 0; k < views.size(); ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05zu.png ", k + 1);
    text += name + (views[k].empty() ? std::string("## the key script's last view") : views[k]) + "\n";
  }
  std::string error;
  if (!WriteWholeFile(folder + "/flight.txt", text, /*replace=*/true, &error))
    std::fprintf(stderr, "vorlenta: --movie: %s\n", error.c_str());
}

// Closes the video and says how the flight ended; the exit status it asks
// for, 0 when the program's own stands.
int FinishMovie(const Options& options, const MoviePilot& pilot, movie::MovieWriter& writer, int program_code) {
  std::string error;
  const bool written = writer.Finish(&error);
  const std::string name = Culprit(options.movie_file);
  // A run that ended with its own status before any frame (a refused view,
  // a run-time error) has said why already.
  if (pilot.frames_taken() == 0 && program_code != 0) return 0;
  if (writer.kind() == movie::MovieKind::PngFolder) WriteFlightLog(options.movie_file, pilot);
  if (!written) {
    std::fprintf(stderr, "vorlenta: --movie: %s: %s\n", name.c_str(), error.c_str());
    return kMovieFailedStatus;
  }
  if (pilot.done()) return 0;
  const std::string made = std::to_string(pilot.frames_taken()) + " of " + std::to_string(pilot.frames_planned());
  if (pilot.stopped()) {
    std::fprintf(stderr, "vorlenta: --movie: stopped after %s frames; %s holds them\n", made.c_str(), name.c_str());
    return kMovieStoppedStatus;
  }
  std::fprintf(stderr, "vorlenta: --movie: the program ended after %s frames; %s holds them\n", made.c_str(),
               name.c_str());
  return program_code != 0 ? 0 : kMovieFailedStatus;
}

// What the command line asks for, checked and opened: nothing runs yet.
struct Plan {
  Options options;
  std::optional<ScriptPlayer> player;
  std::unique_ptr<Recorder> recorder;    // with --record or --frames
  std::unique_ptr<FrameWriter> frames;   // with --frames
  std::unique_ptr<movie::MovieWriter> movie;  // with --movie
  std::unique_ptr<MoviePilot> pilot;          // with --movie
  std::unique_ptr<FrontEnd> front_end;
  bool headless = false;
};

// Reads the command line, the key script, the files to write and the display.
// An exit status when the run ends here (help, version, a refusal).
std::optional<int> Prepare(int argc, char** argv, const char* version, const char* identity, Plan* plan) {
  const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
  // The program a recording names: the one built, whatever the file is called.
  const std::string made_by = identity != nullptr ? identity : program;
  Options& options = plan->options;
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
  if (options.has_script) {
    std::vector<ScriptStep> steps;
    if (!ParseScript(options.keys, &steps, &error))
      return refuse(options.keys_file.empty() ? error : Culprit(options.keys_file) + ": " + error);
    if (options.verify && std::none_of(steps.begin(), steps.end(), [](const ScriptStep& step) {
          return step.kind == ScriptStep::Kind::Screen;
        }))
      return refuse("--verify: the script has no screen digests (## screen ...) to compare; --record writes them");
    // A script's closing Esc would end the program before the flight: a
    // recording ends with the key that quit it.
    if (!options.movie_file.empty()) DropClosingEsc(&steps);
    // A recording replays on the PC it was made on.
    for (const ScriptStep& step : steps) {
      if (step.kind != ScriptStep::Kind::Pc) continue;
      if (!TakeRecordedPc(step.words, made_by, &options, &error))
        return refuse((options.keys_file.empty() ? std::string("the key script") : Culprit(options.keys_file)) +
                      " line " + std::to_string(step.line) + ": " + error);
      break;
    }
    // A picture or text the script saves must not wait on a FIFO nor go to a device.
    for (const ScriptStep& step : steps) {
      const bool shot = step.kind == ScriptStep::Kind::Shot;
      if (!shot && step.kind != ScriptStep::Kind::Text) continue;
      if (!WritableAsFile(step.file, &error))
        return refuse(std::string("key script: ") + (shot ? "shot:" : "text:") + step.file + ": " + error);
      if (!options.record_file.empty() && SameFile(options.record_file, step.file))
        return refuse("--record: " + Culprit(options.record_file) + " is where the script's " +
                      (shot ? "shot:" : "text:") + step.file + " goes too; record to another file");
    }
    plan->player.emplace(std::move(steps));
    if (options.verify) plan->player->Verify(options.keys_file);
  }
  // The recording may take the place of no other file the run reads or writes.
  if (!options.record_file.empty()) {
    if (!options.keys_file.empty() && SameFile(options.record_file, options.keys_file))
      return refuse("--record: " + Culprit(options.record_file) +
                    " is the key script read with --keys-file; record to another file");
    if (SameFile(options.record_file, kDumpFile))
      return refuse("--record: " + Culprit(options.record_file) + " is the file the program dumps the picture to (" +
                    kDumpFile + "); record to another file");
  }
  if (!options.record_file.empty() || !options.frames_dir.empty()) plan->recorder = std::make_unique<Recorder>();
  if (!options.record_file.empty() && !plan->recorder->Open(options.record_file, &error))
    return refuse("--record: " + error);
  if (!options.frames_dir.empty()) {
    plan->frames = std::make_unique<FrameWriter>();
    if (!plan->frames->Open(options.frames_dir, &error)) return refuse("--frames: " + error);
  }
  if (!options.movie_file.empty()) {
    plan->movie = std::make_unique<movie::MovieWriter>();
    if (!plan->movie->Open(options.movie_file, options.movie_fps, &error)) return refuse("--movie: " + error);
    MoviePlan flight;
    std::string why;
    if (!options.movie_from.empty()) movie::ParseView(options.movie_from, &flight.from, &why);
    if (!options.movie_to.empty()) {
      flight.to.emplace();
      movie::ParseView(options.movie_to, &*flight.to, &why);
    }
    flight.frames = MovieFrames(options);
    flight.after_script = options.has_script;
    for (const movie::MovieSize& size : movie::MovieSizes())
      if (size.width == options.movie_width && size.height == options.movie_height) flight.size = size;
    // A progress line where a person watches standard error, unless the
    // terminal is the PC's screen.
    const bool progress = ::isatty(STDERR_FILENO) == 1 && options.display != Display::Terminal;
    plan->pilot = std::make_unique<MoviePilot>(flight, plan->movie.get(), progress);
    if (!plan->pilot->Check(&error)) return refuse(error);
  }
  plan->front_end = ChooseFrontEnd(options, &plan->headless, &error);
  if (plan->front_end == nullptr) return refuse(error);
  // Nothing was refused: only now may an old recording give way to the new one.
  if (plan->recorder != nullptr && !plan->recorder->Begin(made_by + " " + PcOptionsText(options.config), &error)) {
    plan->front_end->Close();
    return refuse("--record: " + error);
  }
  return std::nullopt;
}

// Runs the program on its own thread and the front-end on this one, to the
// program's end; returns its exit code. A PC switched off while the program
// still works ends the process here.
int RunShown(Plan& plan, pc::Machine& machine, Session& session, void (*entry)()) {
  machine.SetHost(&session);
  session.Start();
  // Ctrl-C stops a flight at its next frame and keeps what is made; a
  // second one ends the host at once.
  MovieInterrupt interrupt(plan.pilot.get());

  std::atomic<bool> finished{false};
  int code = 0;
  std::thread program_thread([&] {
    // Named, so that a bench or a debugger finds the PC's thread.
#ifndef __EMSCRIPTEN__
    pthread_setname_np(pthread_self(), kProgramThreadName);
#endif
    code = pc::RunProgram(machine, entry);
    finished.store(true);
    finished.notify_all();
    plan.front_end->ProgramStopped(code);
  });

  PcPort port(machine, session);
  bool switched_off = plan.front_end->Run(port, port, finished);
  if (switched_off && !finished.load()) {
    session.SwitchOff();
    auto deadline = std::chrono::steady_clock::now() + kPowerOffGrace;
    while (!finished.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  plan.front_end->Close();
  if (!finished.load()) {
    // The program never reached a wait after the PC was switched off.
    std::fprintf(stderr, "vorlenta: switched off while the program was still working\n");
    if (plan.recorder != nullptr) plan.recorder->Finish(0, kEndSwitchedOffWorking);
    if (plan.frames != nullptr) plan.frames->Finish();
    if (plan.pilot != nullptr) {
      plan.pilot->Stop();
      FinishMovie(plan.options, *plan.pilot, *plan.movie, 0);
    }
    std::fflush(nullptr);
    std::_Exit(plan.pilot != nullptr ? kMovieStoppedStatus : 0);
  }
  program_thread.join();
  if (plan.recorder != nullptr) {
    const std::string_view how = session.switched_off()                                       ? kEndSwitchedOffAtWait
                                 : machine.runtime().host_message.rfind(kScriptEndedMessage, 0) == 0 ? kEndScriptRanOut
                                                                                          : kEndProgram;
    plan.recorder->Finish(code, how);
  }
  if (plan.frames != nullptr) plan.frames->Finish();
  return code;
}

// What the user would have read on the PC's screen as the program stopped,
// what the host saw go wrong, and the exit status.
int Report(const Plan& plan, pc::Machine& machine, const Session& session, pc::FarPtr bios_keyboard_handler,
           int code) {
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
  if (plan.frames != nullptr && !plan.frames->failure().empty() && code != kFramesFailedStatus) {
    std::fprintf(stderr, "vorlenta: --frames: %s\n", plan.frames->failure().c_str());
    if (code == 0) code = kFramesFailedStatus;
  }
  // A recording cut short is lost work: the run does not count as a success.
  if (plan.recorder != nullptr && !plan.recorder->failure().empty()) {
    std::fprintf(stderr, "vorlenta: --record: the recording is incomplete: %s\n", plan.recorder->failure().c_str());
    if (code == 0) code = kRecordFailedStatus;
  }
  // A replay that ends before the recording did, or otherwise, differs from it too.
  if (plan.options.verify && code != kVerifyFailedStatus && session.player()) {
    std::string left = session.player()->UncheckedDigest();
    std::string differs = session.player()->EndDiffers(code);
    if (!left.empty()) {
      std::fprintf(stderr, "vorlenta: --verify: the program ended (status %d) before %s of the recording\n", code,
                   left.c_str());
      code = kVerifyFailedStatus;
    } else if (!differs.empty()) {
      std::fprintf(stderr, "vorlenta: %s\n", differs.c_str());
      code = kVerifyFailedStatus;
    }
  }
  std::fflush(nullptr);
  return code;
}

}  // namespace

int RunHost(int argc, char** argv, void (*entry)(), const char* version, const char* program) {
  // A write to a pipe whose reader has gone, or past the file size limit,
  // fails with its errno and is reported; neither may end the process unseen.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  Plan plan;
  if (std::optional<int> status = Prepare(argc, argv, version, program, &plan)) return *status;

  pc::Machine machine(plan.options.config);
  const pc::FarPtr bios_keyboard_handler = machine.memory().Vector(pc::kKeyboardIrqVector);
  Session session(machine, plan.front_end.get(), plan.headless, std::move(plan.player), plan.recorder.get(),
                  plan.frames.get(), plan.pilot.get());
  const int code = RunShown(plan, machine, session, entry);

  const int status = Report(plan, machine, session, bios_keyboard_handler, code);
  if (plan.pilot == nullptr) return status;
  // Closing the window stops a flight as Ctrl-C does.
  if (session.switched_off()) plan.pilot->Stop();
  const int movie_status = FinishMovie(plan.options, *plan.pilot, *plan.movie, status);
  std::fflush(nullptr);
  return status != 0 ? status : movie_status;
}

}  // namespace host
