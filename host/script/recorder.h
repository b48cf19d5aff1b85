// What a person types, kept as a key script that replays the run exactly, and
// the screen at each wait as a digest and as numbered pictures.
//
// A recording has one line per wait at which keys went in, under a comment
// with the digest of the screen the wait showed:
//
//   ## screen 5c0e7a3d91b2f468
//   r
//   after:181734:Esc
//
// Keys the program got while it worked are after:N:KEY tokens (N: its uses of
// the PC since the last wait at which keys went in); several keys that came
// in one go are the first key and now: keys; characters typed at one wait
// each read as one "text". Everything here runs on the program's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/script/script.h"
#include "pc/video.h"

namespace pc {
class Machine;
}

namespace host {

// A short digest of what the PC shows: the text screen at B800:0000, the mode,
// the picture's video memory, the palette and the text cursor; 16 hex digits.
std::string ScreenDigest(pc::Machine& machine);

// The comments a recording is read back by (the text after ##):
//   screen D1 D2 ...            the screen's digest at the next waits, 16 hex digits each
//   pc: PROGRAM OPTION ...      the program and the PC's options it was made with
//   end: status N, HOW          how the run ended (one of the kEnd... below)
struct RecordingComment {
  enum class Kind { Plain, Screen, Pc, End };
  Kind kind = Kind::Plain;
  std::vector<std::string> words;  // Screen: the digests; Pc: the program, then its options
  int status = 0;                  // End
  std::string how;                 // End
};
// False, with the reason, for a comment that reads as one of those but is
// malformed: a digest cut short, "screeen" before digests, an end without its status.
bool ReadRecordingComment(std::string_view comment, RecordingComment* out, std::string* why);
// The digests of a well-formed "screen" comment; none for any other.
std::vector<std::string> ScreenDigestsInComment(std::string_view comment);

// How a recorded run ended.
inline constexpr std::string_view kEndProgram = "the program ended";
inline constexpr std::string_view kEndScriptRanOut = "the script ran out at a wait";
inline constexpr std::string_view kEndSwitchedOffAtWait = "switched off at a wait";
inline constexpr std::string_view kEndSwitchedOffWorking = "switched off while the program worked";

// The script token that presses `key` (with its modifiers); empty for a key
// the grammar has no name for.
std::string KeyToken(const ScriptKey& key);

class Recorder {
 public:
  ~Recorder();
  // Opens the file, or creates it, leaving what it holds; false with the reason.
  bool Open(const std::string& path, std::string* error);
  // The run starts: the file is emptied and gets its header, with the
  // program and PC options (a "pc:" comment's words) the run is made with.
  bool Begin(const std::string& made_with, std::string* error);
  // A file is being written (else the recorder only tells waits that type).
  bool recording() const { return fd_ >= 0; }
  // Why the recording is cut short (a full disk, say); empty while it is whole.
  const std::string& failure() const { return failure_; }

  // The program waits and `bytes` go in now (none: it waits on) while the
  // screen has `digest`; `work_uses`: Machine::work_uses() now. True when the
  // bytes type a key: a wait that a replay acts at too.
  bool Wait(const std::vector<uint8_t>& bytes, const std::string& digest, uint64_t work_uses);
  // A byte reaches the CPU at the program's work use `work_uses`.
  void KeyByte(uint8_t byte, uint64_t work_uses);
  // The keyboard BIOS stored a key word from the byte just given to KeyByte;
  // the program took the oldest stored one, with these BIOS shift flags. A
  // key typed while the program works is written once taken, with the
  // modifiers the program took it with (a Shift let go before the program
  // came to the key does not count, one pressed since does).
  void KeyStored();
  void KeyTaken(uint8_t shift_flags);
  // The run is over: a last wait at which nothing went in keeps its digest,
  // and the end is written (how: one of the kEnd... above).
  void Finish(int status = 0, std::string_view how = kEndProgram);

 private:
  // Takes one byte; a key pressed (not a modifier, not a release) when it
  // completes one, with the work use of its first byte.
  std::optional<ScriptKey> Decode(uint8_t byte, uint64_t work_uses, uint64_t* first_use);
  // Starts a new part of the file after what is there, or adds `run_char`
  // to the "text" run that is open; written through at once.
  void Add(std::string digests, std::string keys, char run_char);
  void WriteTail();
  // The key of the byte last given to KeyByte, stored or not, joins the line.
  void Settle();
  // Writes the keys at the front of the line whose modifiers are known; with
  // `all`, every key (the BIOS buffer is empty, or the run is over).
  void Flush(bool all);

  // A key typed while the program works, or a stored word of some other key.
  struct Ahead {
    bool own = false;       // a key typed while the program worked, to be written
    bool stored = false;    // a key word of it is in the BIOS buffer
    bool taken = false;     // the program has taken it
    ScriptKey key;          // own: the key, with its modifiers as typed until taken
    uint64_t at = 0;        // own: work uses since the wait keys last went in at
    int wait_key = -1;      // else: the key of the open wait line it is, if it is one
  };
  // The keys typed at a wait, as their line reads.
  static std::string WaitKeysText(const std::vector<ScriptKey>& keys);
  std::vector<ScriptKey> wait_keys_;  // the open part's keys typed at a wait, as taken so far
  size_t wait_stored_ = 0;            // of those, the ones the BIOS has stored
  std::deque<Ahead> ahead_;          // in the order the keys reached the CPU
  enum class Last { None, WaitKey, Own } last_ = Last::None;  // what the last byte was
  Ahead last_key_;                   // Own: that key

  int fd_ = -1;
  std::string path_;
  bool write_failed_ = false;
  std::string failure_;              // why the file stopped growing, once it has
  std::string good_tail_;            // the open part as last written whole,
  uint64_t good_tail_at_ = ~uint64_t{0};  // and where
  uint64_t committed_ = 0;           // bytes of the file that stay as they are
  std::string tail_digests_;         // the open part: its digest line,
  std::string tail_keys_;            // its keys,
  bool tail_run_ = false;            // and whether more characters may join it,
  std::string run_text_;             // the characters of that run

  std::string pending_digest_;       // the screen of a wait no key went in at yet
  size_t batch_left_ = 0;            // bytes of a wait's keys still to reach the CPU
  uint64_t reference_ = 0;           // work uses at the last wait keys went in at

  // The keyboard as the bytes say it is.
  bool extended_ = false;            // an E0 came
  uint64_t extended_use_ = 0;
  int pause_left_ = 0;               // bytes of the Pause sequence still to come
  bool left_shift_ = false, right_shift_ = false, left_ctrl_ = false, right_ctrl_ = false;
  bool left_alt_ = false, right_alt_ = false;
};

// --frames DIR: a PNG of the screen, as shot: draws it, at each wait. The
// pictures are drawn and written on a thread of their own, so that a wait
// costs the program no more than a copy of the screen.
// Exit status of a run whose frames could not all be written.
inline constexpr int kFramesFailedStatus = 1;

class FrameWriter {
 public:
  ~FrameWriter();
  // Refuses a folder that is not there or already has a frame-*.png.
  bool Open(const std::string& dir, std::string* error);
  // The next frame-NNNNN.png, of the screen now; a failure is told on
  // standard error.
  void Write(pc::Machine& machine);
  // Waits until every frame asked for is written.
  void Finish();
  // Why a frame could not be written; empty while all were.
  std::string failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

 private:
  void Work();

  std::string dir_;
  int next_ = 1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<int, pc::Frame>> queue_;  // frames to write, with their numbers
  bool busy_ = false;                            // the writer has one in hand
  bool stop_ = false;
  std::string failure_;                          // the first frame that could not be written, and why
  std::thread writer_;
};

}  // namespace host
