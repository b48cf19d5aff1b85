// The video adapter of the virtual PC.
//
// What it models:
//   video memory   `vram_bytes` (4 MiB by default); graphics modes show it from
//                  offset 0, one byte per pixel, rows of `width` bytes
//   window A       64 KiB at A000:0000 showing video memory from position x 64 KiB;
//                  a position past the end shows a scratch bank that keeps nothing
//   text mode 3    cells live in main memory at B800:0000 (the text BIOS writes them)
//   DAC            256 entries of red, green, blue. 3C8h sets the write index, 3C7h
//                  the read index; 3C9h moves one component and, after the third,
//                  goes on to the next entry. Values are kept as written; a real
//                  6-bit DAC shows only the low six bits (front-ends mask them).
//   input status   3DAh bit 3 is set during the vertical retrace, bit 0 while the
//                  display is blanked (here: the same interval). The frame the bit
//                  shows moves on only as the program watches it: a read that
//                  repeats the last one (no other use of the PC between) finds the
//                  frame's next edge, out of the retrace at once, into the next one
//                  once the host's clock reaches the start of its next 70 Hz frame
//                  (the program's thread sleeps until then). What a read returns,
//                  and so how many reads a retrace wait takes and where a key typed
//                  while the program works goes in, follows from the program's own
//                  work alone; the clock only paces the waits, as a monitor does,
//                  and never shows in the count of uses.
//
// The hand-over of the picture: the host's thread asks for a Snapshot() at
// any time, but only a thread that may read the PC's memory copies it. While
// the program's thread runs program code, it copies the frame itself at its
// next use of the PC (a check the drawing path makes anyway, for IRQ 1); while
// it is parked (asleep in a retrace wait, waiting for a key, not started or
// ended) the host's thread copies it under the lock that parking takes. A
// program at work without using the PC draws nothing: the last frame stands.
// What a front-end shows is the settled frame: taken on the program's thread
// where it has finished changing the screen for now (it polls the keyboard or
// waits for a key), so a person never sees the middle of a clear or of a mode
// switch, while a render that polls after each row still shows row by row.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "pc/display_modes.h"
#include "pc/frame.h"
#include "pc/zeroed_memory.h"

namespace pc {

class Machine;

// ---- the display modes the adapter can show: pc/display_modes.h ----

// The entry for a mode number, or nullptr.
const DisplayMode* FindDisplayMode(uint16_t number);

inline constexpr uint32_t kBankBytes = 0x10000;  // window size and granularity
inline constexpr uint16_t kDacEntries = 256;

inline constexpr uint8_t kStatusDisplayBlank = 0x01;   // 3DAh bit 0
inline constexpr uint8_t kStatusVerticalRetrace = 0x08;  // 3DAh bit 3

class VideoAdapter {
 public:
  // Nanoseconds on a steady clock; the retrace bit is derived from it.
  using Clock = std::function<int64_t()>;
  // Sleeps the calling thread until the clock reads at least the given time.
  using Sleep = std::function<void(int64_t until_ns)>;

  VideoAdapter(Machine& machine, uint32_t vram_bytes);

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

  // Sets up a mode of kDisplayModes; clears video memory unless asked to keep it,
  // puts the window at 0 and loads the default palette. False for an unknown mode.
  bool SetMode(uint16_t number, bool keep_memory);
  const DisplayMode& mode() const { return *mode_.load(std::memory_order_relaxed); }
  // Whether a graphics mode's screen fits in video memory.
  bool Fits(const DisplayMode& mode) const;

  // Maps window A at position x 64 KiB. False (and the scratch bank mapped)
  // for a position whose bank lies past the end of video memory.
  bool SetWindowPosition(uint16_t position);
  uint16_t window_position() const { return window_position_; }

  uint32_t vram_bytes() const { return vram_bytes_; }
  uint8_t* vram() { return vram_.data(); }
  const uint8_t* vram() const { return vram_.data(); }

  // One DAC entry's components, as written.
  std::array<uint8_t, 3> DacEntry(uint8_t index) const;
  void LoadDefaultPalette();

  // Tests pace the retrace with a clock of their own; without a sleep, a
  // retrace wait takes no time at all.
  void SetClock(Clock clock, Sleep sleep = {}) {
    clock_ = std::move(clock);
    sleep_ = std::move(sleep);
  }

  // The screen as shown now; safe to call from any thread.
  Frame Snapshot() const;
  // Program's thread: a frame the host asked for is copied now.
  void ServeFrame();
  // The program's thread stops running program code (parked) or starts again.
  void SetParked(bool parked);

  // Program's thread: the program has finished changing the screen for now.
  // The settled frame is taken again when a front-end asked for it since the
  // last time, or `always`.
  void Settle(bool always = false);
  // Any thread: the screen as the program last left it (as shown now, before
  // it first settles), and its `changes`; both ask for a new one at the
  // program's next settle.
  Frame Settled() const;
  uint64_t SettledChanges() const;

 private:
  void Changed() { events_.fetch_add(1, std::memory_order_relaxed); }
  uint8_t InputStatus();

  Machine& machine_;
  uint32_t vram_bytes_;                          // video memory the adapter has
  ZeroedMemory vram_;                            // video memory, rounded up to whole banks
  ZeroedMemory scratch_bank_;                    // what the window shows past the end
  uint16_t window_position_ = 0;                 // window A, in 64 KiB units
  std::atomic<const DisplayMode*> mode_;         // the mode now shown
  std::array<uint8_t, 3 * kDacEntries> dac_{};   // red, green, blue per entry
  uint8_t dac_write_index_ = 0;                  // entry the next 3C9h write sets
  uint8_t dac_read_index_ = 0;                   // entry the next 3C9h read returns
  uint8_t dac_write_component_ = 0;              // 0 red, 1 green, 2 blue
  uint8_t dac_read_component_ = 0;
  bool dac_reading_ = false;                     // 3C7h was written last: 3C7h reads 3
  Clock clock_;                                  // steady clock in nanoseconds
  Sleep sleep_;                                  // until a time of clock_; empty: never sleeps
  uint64_t status_read_use_ = ~uint64_t{0};      // the PC use of the last 3DAh read (none yet)
  bool in_retrace_ = false;                      // what 3DAh shows: the frame's phase
  std::atomic<uint64_t> events_{0};              // mode sets, window moves, DAC writes

  Frame TakeFrame() const;           // the copy, on a thread that may read the PC's memory
  Frame Counted(Frame frame) const;  // with its change count

  // The hand-over, under frame_mutex_.
  mutable std::mutex frame_mutex_;
  mutable std::condition_variable frame_served_;
  bool parked_ = true;                   // no program code runs: the host may copy itself
  mutable bool frame_wanted_ = false;    // the host waits for the program's thread to copy
  mutable uint64_t frames_served_ = 0;   // copies the program's thread made
  mutable Frame last_frame_;             // the last frame copied, by either thread

  // The host's side: the last frame's contents, to tell when they changed.
  mutable std::mutex snapshot_mutex_;
  mutable std::vector<uint8_t> last_content_;
  mutable bool last_text_ = true;
  mutable uint64_t content_generation_ = 0;

  // The settled frame, shared with the front-ends' threads.
  mutable std::atomic<bool> settle_wanted_{false};  // a front-end looked since the last settle
  mutable std::mutex settled_mutex_;
  Frame settled_;                                   // as the program last left the screen
  bool has_settled_ = false;                        // ... once it has
};

}  // namespace pc
