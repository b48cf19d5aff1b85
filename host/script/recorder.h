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
// each read as one "text". Where a key's modifiers, held from its arrival to
// the next key, would not give the program the shift state it had (a Shift
// typed ahead for a later key), the stretch has each make and break at its
// own use instead: after:N:press:Shift after:M:press:Down ... Everything
// here runs on the program's thread.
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
#include "host/shared/pc_keys.h"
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
  // the program took the oldest stored one at `work_uses`, with these BIOS
  // shift flags. A key typed while the program works is written once taken,
  // with the modifiers the program took it with (a Shift let go before the
  // program came to the key does not count, one pressed since does).
  void KeyStored();
  void KeyTaken(uint8_t shift_flags, uint64_t work_uses);
  // The run is over: a last wait at which nothing went in keeps its digest,
  // and the end is written (how: one of the kEnd... above).
  void Finish(int status = 0, std::string_view how = kEndProgram);

  // The keyboard as its bytes tell it, as the BIOS reads them.
  struct KeyboardReader {
    struct Byte {
      // Edge: a modifier went down or up; Again: a modifier's make while down;
      // Press: a key's make; Release: a key's break.
      enum class Kind { Other, Edge, Again, Press, Release } kind = Kind::Other;
      ScriptKey key;           // Edge, Again: the modifier and its edge; Press: the key, with the modifiers down
      uint64_t first_use = 0;  // the use of the key's first byte (its E0, if it has one)
    };
    Byte Feed(uint8_t byte, uint64_t use);
    uint8_t down = 0;        // the modifiers down (kMod... bits)
    bool extended = false;   // an E0 came
    uint64_t extended_use = 0;
    int pause_left = 0;      // bytes of the Pause sequence still to come
  };

 private:
  // A stretch is the run from one wait at which keys went in (or the start)
  // to the next: the keys typed at the wait and those typed while the program
  // worked. It is written in the plain form (each key with the modifiers it
  // was taken with, held by the replay until the next key) unless that would
  // not replay: a Shift that came or went between a key's arrival and its
  // taking, with other keys between. Then it is written in the exact form:
  // every make and break at the use it came (press:/release:), so that the
  // replay's bytes reach the CPU where the recording's did.
  struct Typed {
    ScriptKey key;         // plain form: with the modifiers as taken (as typed until then)
    bool at_wait = false;  // typed at the stretch's wait, else while the program worked
    uint64_t at = 0;       // not at the wait: its work uses since the wait
    bool taken = false;    // the program has taken it (or it stored no word)
  };
  // Where the program read the shift state: as a key was stored, or taken.
  struct Seen {
    size_t key = 0;  // of keys_
    bool store = false;
    uint64_t use = 0;
    uint8_t flags = 0;
  };
  // What a replay puts into the keyboard, at which use.
  struct Push {
    uint64_t use = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, size_t>> codes;  // (byte index, key of the form) for the bytes that store a key
  };

  // The bytes a replay of `form` pushes, starting from replay_; the keyboard
  // as the replay leaves it in *after.
  std::vector<Push> Pushes(const std::vector<Typed>& form, KeyPresser* after) const;
  // Whether the plain form gives the program the shift state it had at every
  // key stored and taken so far.
  bool PlainReplays() const;
  void GoExact();
  // The stretch ends: its form settled, the keyboard as its replay leaves it.
  void EndStretch();
  void StartStretch(uint64_t work_uses);
  // The open part of the file, as it reads now.
  std::string TailText() const;
  void Rewrite();
  // The open part is written for good; what follows starts a new one.
  void Commit();
  void WriteTail(const std::string& text);
  // The key of the byte last given to KeyByte, stored or not, joins the line.
  void Settle();
  // The keys typed while the program worked that are written: those taken,
  // in order; with `all`, every one.
  void Flush(bool all);
  bool AllTaken() const;

  // A stored key word, or a key that reached the CPU, in the order they came.
  struct Ahead {
    bool stored = false;  // a key word of it is in the BIOS buffer
    bool taken = false;   // the program has taken it
    int key = -1;         // its key of keys_, if it is one
  };
  static std::string WaitKeysText(const std::vector<const ScriptKey*>& keys);
  std::deque<Ahead> ahead_;
  enum class Last { None, WaitKey, Own } last_ = Last::None;  // what the last byte was
  size_t last_own_ = 0;              // Own: its key of keys_
  uint64_t last_use_ = 0;            // the use of the last byte

  // The open stretch.
  uint64_t reference_ = 0;           // work uses at the wait keys last went in at
  std::vector<Typed> keys_;          // plain form: the wait's keys, then the others in order
  std::vector<Typed> exact_;         // exact form: edges and bare keys
  size_t wait_keys_ = 0;             // of keys_, the ones typed at the wait
  size_t wait_stored_ = 0;           // of those, the ones the BIOS has stored
  size_t written_ = 0;               // of the others, the ones written
  std::vector<Seen> seen_;
  uint8_t start_down_ = 0;           // the modifiers down as the stretch began
  std::vector<std::pair<uint64_t, uint8_t>> edges_;  // the uses a modifier came or went at, and those down then
  uint64_t line_use_ = 0;            // the use the wait's first byte reached the CPU at
  bool line_delivered_ = false;
  bool exact_form_ = false;
  KeyPresser replay_;                // the keyboard as a replay holds it at the stretch's start

  // The open part of the file: the digests over it, the characters of a
  // "text" run of waits in a row (the stretch's is the last), the stretch.
  std::vector<std::string> part_digests_;
  std::string run_text_;

  int fd_ = -1;
  std::string path_;
  bool write_failed_ = false;
  std::string failure_;              // why the file stopped growing, once it has
  std::string tail_;                 // the open part as last written
  std::string good_tail_;            // the open part as last written whole,
  uint64_t good_tail_at_ = ~uint64_t{0};  // and where
  uint64_t committed_ = 0;           // bytes of the file that stay as they are

  std::string pending_digest_;       // the screen of a wait no key went in at yet
  size_t batch_left_ = 0;            // bytes of a wait's keys still to reach the CPU
  bool batch_first_ = false;         // the next of them is the first of the stretch's wait

  KeyboardReader typed_;             // the bytes as they go in (a wait's at once)
  KeyboardReader cpu_;               // the bytes as they reach the CPU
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
