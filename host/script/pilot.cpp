/*
 * Turns a planned flight into a queue of small actions and works through it, one key for each wait
 * of the program. The constructor queues only the resolution keys and ReadScript; reading the
 * information screen then queues the quality keys, the cursor test and the whole flight behind
 * them. AtWait takes actions from the front: a key ends the call, while looks at the screen and
 * frame captures run at the same wait and go on to the next action. Queue order is therefore what
 * ties each capture to the render before it.
 */
#include "host/script/pilot.h"

#include <cmath>
#include <cstdio>

#include "host/script/script.h"
#include "host/shared/idle.h"
#include "pc/keyboard_controller.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "pc/video.h"

namespace host {

namespace {

// Exit status of a flight refused once the script has shown its last view.
constexpr int kRefusedStatus = 2;
// Two bytes a cell; RowFrom reads the first of each pair as the character.
constexpr size_t kTextBytes = pc::kTextColumns * pc::kTextRows * 2;

// Where the information screen writes its values: 1-based column and row.
constexpr int kPositionRow = 3, kPositionColumn = 27;
constexpr int kRadiusRow = 4, kRadiusColumn = 27;
constexpr int kMagnifyRow = 5, kMagnifyColumn = 26;
constexpr int kQualityRow = 7, kQualityColumn = 47;

// Text from a 1-based row and column to the end of that row. With 80 columns, row 3 and column 27
// start at byte (2 * 80 + 26) * 2 = 372. A zero cell becomes a blank, so that Tokens splits there
// too.
std::string RowFrom(const std::vector<uint8_t>& cells, int row, int column) {
  std::string text;
  for (int c = column - 1; c < pc::kTextColumns; ++c) {
    const uint8_t ch = cells[(static_cast<size_t>(row - 1) * pc::kTextColumns + c) * 2];
    text += ch == 0 ? ' ' : static_cast<char>(ch);
  }
  return text;
}

std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// Rounds to whole seconds before splitting, so 59.6 gives "1:00" and 3725 gives "1:02:05".
std::string Clock(double seconds) {
  const long s = std::lround(seconds);
  char text[32];
  if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

// A false return may leave *info partly filled in, so callers must use it only on true.
bool ReadInfoScreen(const std::vector<uint8_t>& cells, InfoView* info) {
  if (cells.size() < kTextBytes) return false;
  // The centre reads as three tokens: X, a literal "x", Y.
  const std::vector<std::string> position = Tokens(RowFrom(cells, kPositionRow, kPositionColumn));
  const std::vector<std::string> radius = Tokens(RowFrom(cells, kRadiusRow, kRadiusColumn));
  const std::vector<std::string> magnify = Tokens(RowFrom(cells, kMagnifyRow, kMagnifyColumn));
  const std::vector<std::string> quality = Tokens(RowFrom(cells, kQualityRow, kQualityColumn));
  if (position.size() < 3 || position[1] != "x" || radius.empty() || magnify.empty() || quality.empty()) return false;
  // With r shown as 0.001 and m as 1250, the radius becomes 1 / 1250 = 0.0008; an m of 0 keeps r,
  // which avoids the division.
  long double r = 0, m = 0;
  if (!movie::ParseNumber(position[0], &info->view.x) || !movie::ParseNumber(position[2], &info->view.y) ||
      !movie::ParseNumber(radius[0], &r) || !movie::ParseNumber(magnify[0], &m))
    return false;
  // Below 1 the radius shows fewer digits than its reciprocal does.
  info->view.radius = std::fabs(r) >= 1.0L || m == 0.0L ? r : 1.0L / m;
  if (quality[0] == "Best") {
    info->quality = 1;
  } else if (quality[0].rfind("Draft/", 0) == 0) {
    // Skips the six characters of "Draft/": "Draft/4" gives 4. Text that is no number gives 0 and
    // is refused below.
    info->quality = std::atoi(quality[0].c_str() + 6);
    if (info->quality < 2) return false;
  } else {
    return false;
  }
  return true;
}

MoviePilot::MoviePilot(MoviePlan plan, movie::MovieWriter* writer, bool show_progress)
    : plan_(std::move(plan)), writer_(writer), show_progress_(show_progress) {
  // At least two frames, so that the first and the last view each have their own.
  if (plan_.frames < 2) plan_.frames = 2;
  // The resolution first: the menu's entry, then the information screen.
  Queue(PcKey::G);
  QueueText(std::to_string(plan_.size.menu_entry));
  Queue(PcKey::Enter);
  // Runs at the wait after Enter; nothing of the flight is queued until then.
  actions_.push_back({Step::ReadScript});
}

bool MoviePilot::Check(std::string* error) const {
  if (!plan_.to) {
    // The script's last view is checked once it has shown it; the start radius now.
    std::string why;
    // The centre is still unknown here, so zeros stand in for it and only the radius is tested.
    if (!movie::PromptsTake({0.0L, 0.0L, plan_.from.radius}, &why)) {
      *error = "--movie-from: the view " + movie::ViewText(plan_.from) + ": " + why;
      return false;
    }
    return true;
  }
  const std::vector<movie::View> views = movie::FlightViews(plan_.from, *plan_.to, plan_.frames);
  struct Named {
    const char* option;
    const movie::View* view;
  };
  // The ends go first, so that a bad one is reported under its own option and not as a frame
  // number.
  const Named ends[] = {{"--movie-from", &plan_.from}, {"--movie-to", &*plan_.to}};
  std::string why;
  for (const Named& end : ends) {
    if (!movie::PromptsTake(*end.view, &why) || !movie::WithinPrecision(*end.view, plan_.size, &why)) {
      *error = std::string(end.option) + ": the view " + movie::ViewText(*end.view) + ": " + why;
      return false;
    }
  }
  for (size_t k = 0; k < views.size(); ++k) {
    if (!movie::PromptsTake(views[k], &why) || !movie::WithinPrecision(views[k], plan_.size, &why)) {
      *error = "--movie: frame " + std::to_string(k + 1) + "'s view " + movie::ViewText(views[k]) + ": " + why;
      return false;
    }
  }
  return true;
}

// A character with no key, or one that needs Shift, is left out, so the text must be typable
// without Shift.
void MoviePilot::QueueText(const std::string& text) {
  for (char c : text) {
    std::optional<CharKey> key = KeyForChar(c);
    if (key && !key->shift) Queue(key->key);
  }
}

// The centre is compared as typed text: two centres that differ only beyond the typed digits count
// as one and are not typed again. TakeFrame follows the render key directly, so it runs at the
// wait after that render.
void MoviePilot::QueueFrame(int index, const movie::View& view, bool centre) {
  const std::string x = movie::TypedNumber(view.x), y = movie::TypedNumber(view.y);
  const std::string here = x + " " + y;
  if (centre && here != last_centre_) {
    Queue(PcKey::P);
    QueueText(x);
    Queue(PcKey::Enter);
    QueueText(y);
    Queue(PcKey::Enter);
    last_centre_ = here;
  }
  Queue(PcKey::O);
  QueueText(movie::TypedNumber(view.radius));
  Queue(PcKey::Enter);
  Queue(PcKey::R);
  actions_.push_back({Step::TakeFrame, PcKey::None, index});
}

// Without a typed target, views_ must already be filled by ReadScript. With n = 300, frames 0 to
// 298 are then typed and the held picture goes out as 299.
void MoviePilot::PlanFlight() {
  const int n = plan_.frames;
  if (plan_.to) {
    views_ = movie::FlightViews(plan_.from, *plan_.to, n);
    for (int k = 0; k < n; ++k) QueueFrame(k, views_[k], true);
  } else {
    // The script's view as it stands is the last frame: rendered now, before
    // any radius is typed, and kept until the others are made.
    Queue(PcKey::R);
    actions_.push_back({Step::HoldTarget});
    for (int k = 0; k + 1 < n; ++k) QueueFrame(k, views_[k], false);
    actions_.push_back({Step::EmitTarget, PcKey::None, n - 1});
  }
  actions_.push_back({Step::Quit});
}

// Everything is queued in the order it must happen: quality, cursor test, flight. From Draft/8 the
// loop queues q three times, at 8, 16 and 32.
bool MoviePilot::ReadScript(pc::Machine& machine) {
  const uint8_t* text = machine.memory().At(pc::kTextVideoSeg, 0);
  std::vector<uint8_t> cells(text, text + kTextBytes);
  InfoView info;
  if (!ReadInfoScreen(cells, &info)) pc::EndRun(kRefusedStatus, "--movie: the information screen shows no view to fly from");
  // Draft quality would make draft frames: q runs 2, 4, ... 32 and back to 1.
  for (int q = info.quality; q > 1 && q < 64; q *= 2) Queue(PcKey::Q);
  if (plan_.after_script) {
    // Whether the zoom cursor shows: nothing on the screen tells, but a
    // shown cursor redraws itself at another size. One of - and = changes
    // its size at any size; a hidden cursor changes nothing on the screen.
    Queue(PcKey::R);
    actions_.push_back({Step::CursorLook});
    Queue(PcKey::Minus);
    actions_.push_back({Step::CursorSeen});
    Queue(PcKey::Equals);
    actions_.push_back({Step::CursorSeen});
    actions_.push_back({Step::CursorHide});
  }
  if (!plan_.to) {
    const movie::View target = info.view;
    // Both ends share the script's centre, so only the radius changes and PlanFlight need not type
    // a centre.
    const movie::View from{target.x, target.y, plan_.from.radius};
    std::string why;
    if (!movie::PromptsTake(target, &why) || !movie::WithinPrecision(target, plan_.size, &why))
      pc::EndRun(kRefusedStatus, "--movie: the script's last view " + movie::ViewText(target) + ": " + why);
    views_ = movie::FlightViews(from, target, plan_.frames);
    // Stops before the last view, which is the target checked above.
    for (size_t k = 0; k + 1 < views_.size(); ++k)
      if (!movie::WithinPrecision(views_[k], plan_.size, &why))
        pc::EndRun(kRefusedStatus, "--movie: frame " + std::to_string(k + 1) + "'s view " +
                                       movie::ViewText(views_[k]) + ": " + why);
  }
  PlanFlight();
  return true;
}

void MoviePilot::Take(pc::Machine& machine, const std::string& typed) {
  writer_->Add(machine.video().Snapshot());
  log_.push_back(typed);
  ++taken_;
  Progress();
}

// The clock starts at the first frame, so the average divides by the intervals between frames: 5
// frames over 8 s give 8 / 4 = 2.00 s each, and with 300 planned the 295 left show as 9:50.
void MoviePilot::Progress() {
  if (!show_progress_) return;
  const auto now = std::chrono::steady_clock::now();
  if (taken_ <= 1) started_ = now;
  const double each = taken_ > 1 ? std::chrono::duration<double>(now - started_).count() / (taken_ - 1) : 0.0;
  const int left = plan_.frames - taken_;
  std::fprintf(stderr, "\rvorlenta: frame %d of %d", taken_, plan_.frames);
  if (taken_ > 1) std::fprintf(stderr, ", %.2f s a frame, %s left", each, Clock(each * left).c_str());
  // Clears the rest of the line, where a longer text may have stood.
  std::fprintf(stderr, "\x1b[K");
  if (taken_ >= plan_.frames) std::fprintf(stderr, "\n");
  std::fflush(stderr);
}

bool MoviePilot::AtWait(pc::Machine& machine) {
  if (machine.kbc().HasPending()) return true;  // the last key is on its way
  if (!quitting_ && !cut_ && (stop_.load() || writer_->failed())) {
    // Ctrl-C, or the file cannot take more: what is made so far stays. Keys
    // typed into a prompt are seen through to the next render, so that the
    // program is back at its command loop, where Esc ends it.
    cut_ = true;
    // Keeps the leading keys and the one action after them, so a render under way still gives its
    // frame. ReadScript is dropped instead, as it would queue the whole flight again.
    size_t keep = 0;
    while (keep < actions_.size() && actions_[keep].step == Step::Key) ++keep;
    if (keep < actions_.size() && actions_[keep].step != Step::ReadScript) ++keep;
    actions_.resize(keep);
    actions_.push_back({Step::Quit});
  }
  while (!actions_.empty()) {
    // Copied before the pop, since the actions below may change the queue.
    Action a = actions_.front();
    actions_.pop_front();
    switch (a.step) {
      case Step::Key:
        SendScanCodes(machine, PressBytes(ScriptKey{a.key}));
        return true;
      case Step::ReadScript:
        ReadScript(machine);
        break;
      case Step::TakeFrame: {
        const movie::View& v = views_[static_cast<size_t>(a.frame)];
        Take(machine, plan_.to ? movie::ViewText(v) : movie::TypedNumber(v.radius));
        break;
      }
      case Step::CursorLook:
        cursor_look_ = machine.video().Snapshot().pixels;
        break;
      case Step::CursorSeen:
        // Set by either look and not cleared by the other, since one of the two size keys may have
        // had no effect.
        if (machine.video().Snapshot().pixels != cursor_look_) cursor_shown_ = true;
        break;
      case Step::CursorHide:
        // To the front: the flight's keys are already queued, and Space must reach the program
        // before them.
        if (cursor_shown_) actions_.push_front({Step::Key, PcKey::Space, 0});
        break;
      case Step::HoldTarget:
        target_frame_ = machine.video().Snapshot();
        break;
      case Step::EmitTarget:
        // Moves the held picture out, so it can run only once and only after HoldTarget.
        writer_->Add(std::move(*target_frame_));
        log_.push_back("");
        ++taken_;
        Progress();
        break;
      case Step::Quit:
        // A flight cut short leaves this false, unless its last frame was already in.
        done_ = taken_ == plan_.frames;
        if (show_progress_ && taken_ > 0 && !done_) std::fprintf(stderr, "\n");
        // Keeps a later stop or write failure from cutting the queue again; at the next wait it is
        // empty and AtWait returns false.
        quitting_ = true;
        SendScanCodes(machine, PressBytes(ScriptKey{PcKey::Esc}));
        return true;
    }
  }
  return false;
}

}  // namespace host
