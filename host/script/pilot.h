// The host at the controls for a zoom video: it drives the program through
// its own keys and prompts, as a person would, and takes the picture at the
// wait after each render as one frame, so every frame is the program's own.
//
// At the start (after a key script, if one was given) it chooses the
// resolution in the menu (g), makes the render quality Best (q), and then,
// for each frame, types the centre (p X Enter Y Enter) where it moves, the
// radius (o R Enter), and renders (r). Flying into the last view of a key
// script, it types only radii, since the information screen's 15 decimals
// cannot give back a deep centre exactly: it renders that view first, as
// the script left it, and puts its frame last. A zoom cursor the script left
// shown is hidden first (Space): the frames are the pictures, not the
// cursor. At the end it presses Esc.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host/movie/encoder.h"
#include "host/movie/flight.h"
#include "host/shared/pc_keys.h"

namespace pc {
class Machine;
}

namespace host {

struct MoviePlan {
  movie::View from = movie::kStartView;  // with a script target, only its radius is used
  std::optional<movie::View> to;         // none: the last view of the key script
  int frames = 300;
  movie::MovieSize size{movie::kDefaultMovieWidth, movie::kDefaultMovieHeight, 3};
  bool after_script = false;  // a key script runs first: the zoom cursor may be shown
};

class MoviePilot {
 public:
  MoviePilot(MoviePlan plan, movie::MovieWriter* writer, bool show_progress);

  // Before the PC starts: every view of a flight to a typed view must be one
  // the prompts take and the program's precision shows. False with the
  // reason, naming the view.
  bool Check(std::string* error) const;

  // The program waits, and the key script (if any) has nothing left to type:
  // the next key goes in, or a frame is taken. False when the pilot has
  // nothing left to do. Called on the program's thread.
  bool AtWait(pc::Machine& machine);

  // Ctrl-C: the flight ends at the program's next wait, with the frames made
  // so far. Any thread, a signal handler too.
  void Stop() { stop_.store(true); }
  bool stopped() const { return stop_.load(); }
  // Every frame taken.
  bool done() const { return done_; }
  int frames_taken() const { return taken_; }
  int frames_planned() const { return plan_.frames; }

  // The view typed for each frame taken, as "CX CY R" ("" for the script's
  // own last view), in frame order.
  const std::vector<std::string>& views_typed() const { return log_; }

 private:
  enum class Step { Key, ReadScript, CursorLook, CursorSeen, CursorHide, TakeFrame, HoldTarget, EmitTarget, Quit };
  struct Action {
    Step step = Step::Key;
    PcKey key = PcKey::None;
    int frame = 0;  // TakeFrame: the frame's index in flight order
  };

  void Queue(PcKey key) { actions_.push_back({Step::Key, key, 0}); }
  void QueueText(const std::string& text);
  // The keys that set the view (centre only where it changed) and render.
  void QueueFrame(int index, const movie::View& view, bool centre);
  void PlanFlight();
  // Reads the script's last view and the render quality off the
  // information screen; false (the run ends) for a view a flight cannot take.
  bool ReadScript(pc::Machine& machine);
  void Take(pc::Machine& machine, const std::string& typed);
  void Progress();

  MoviePlan plan_;
  movie::MovieWriter* writer_;
  bool show_progress_;
  std::deque<Action> actions_;
  std::vector<movie::View> views_;  // of every frame, in flight order
  std::string last_centre_;         // the centre typed last, as typed
  std::optional<pc::Frame> target_frame_;  // the script's own last view, kept for the end
  std::vector<uint8_t> cursor_look_;       // the picture before the cursor's size changed
  bool cursor_shown_ = false;              // a size change showed on the screen
  std::vector<std::string> log_;
  int taken_ = 0;
  bool done_ = false;
  bool quitting_ = false;
  bool cut_ = false;  // the flight was cut short
  std::atomic<bool> stop_{false};
  std::chrono::steady_clock::time_point started_{};
};

// The views on the information screen: the centre, the radius (from the
// magnification where that holds more digits) and the render quality
// (1 for Best); false when the screen does not show them.
struct InfoView {
  movie::View view;
  int quality = 1;
};
bool ReadInfoScreen(const std::vector<uint8_t>& cells, InfoView* info);

}  // namespace host
